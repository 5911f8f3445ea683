// Why a start path gives no pictures, told to the user in words: on every monitor and on the
// standard error stream, beside the fixed line that says only that none were found.
#pragma once

#include <string>

#include "catalogue/image_list.hpp"
#include "support/picture_formats.hpp"

namespace vitrine {

// What the monitors say beneath the reason: where pictures can still come from.
inline constexpr const char* drop_pictures_text = "Drop pictures here";

enum class EmptyStart {
  missing,           // nothing at the path, or a dangling link
  not_a_picture,     // a file that names no picture, a device, a FIFO
  no_permission,     // the path or its folder cannot be read
  no_pictures,       // a folder with no picture in it
  formats_not_asked  // a folder with pictures only of formats not asked for
};

struct EmptyStartReason {
  EmptyStart why = EmptyStart::no_pictures;
  // For formats_not_asked: the formats of the pictures found.
  FormatSet found_formats;
};

// Why `start_path`, read as `settings` say, gave no picture. Asks the file system, which may
// take any time: call it where the folder was read, never on the event loop. Only the
// folder's own entries are looked at, not those of its sub-folders.
EmptyStartReason why_start_is_empty(const std::string& start_path, const ScanSettings& settings);

// The reason in one line, naming the path as messages write it, such as
// "No such folder or picture: /home/ann/Pictures". For formats_not_asked, it names the
// formats found and the option that shows them.
std::string empty_start_text(const EmptyStartReason& reason, const std::string& start_path,
                             FormatSet asked);

}  // namespace vitrine
