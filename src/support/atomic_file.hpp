// Writing a whole file so that it is either the old one or the new one, whatever happens
// meanwhile: a power cut, a full disk, a crash. The only place in the program that writes
// files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/expected.hpp"

namespace vitrine {

// Why a file was not written. In every case the file that was at the path before is still
// there, whole, and nothing else is left behind.
enum class WriteError {
  cannot_create,   // no new file could be made in the target's folder (missing, not writable)
  cannot_write,    // the bytes could not all be written and made lasting (full disk, I/O error)
  cannot_replace,  // the new file could not take the target's place (a folder stands there)
};

// Makes `path` (a file name in the platform's own encoding) hold exactly `bytes`: they go
// into a new file of the same folder, which is synced to the disk and then renamed over
// `path`, and the folder is synced too, so that the rename lasts. A reader of `path` thus
// finds the old file or the new one, never a part of either. The new file may be read and
// written by its owner only. Returns the number of bytes written. Blocks for as long as
// the disk takes: never on the event loop. Safe on any thread; logs nothing.
Expected<std::size_t, WriteError> write_file_atomically(const std::string& path,
                                                        std::string_view bytes);

}  // namespace vitrine
