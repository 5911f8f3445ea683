// Telling whether a file is still the one that was read: its size, modification time and
// place on its device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vitrine {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;  // modification time in nanoseconds since the epoch
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file at `path` (following symbolic links), or none when it cannot
// be read. Reads only the file's metadata; never opens it.
std::optional<FileIdentity> file_identity(const std::string& path);

}  // namespace vitrine
