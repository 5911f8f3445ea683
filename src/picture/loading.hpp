// Loading picture files upright for the show: the loader that decodes a file on the
// calling thread (see decoding.hpp), and the warning for a file that gives no picture.
#pragma once

#include <string>

#include "picture/decoding.hpp"
#include "picture/load_result.hpp"

namespace vitrine {

// Logs the warning for a picture file that gives no picture: "Failed to load image from
// new pixbuf respect exif func: <path>", with a debug message beside it that names
// `why`. The show calls it once for each failed attempt to load a file.
void warn_unloadable(const std::string& path, LoadFailure why);

// The program's synchronous loader: decode_file for `path` with the sizes it will be
// shown at (none: full size). Logs nothing. An object rather than a function so that it
// also serves as a Loader, where only a path is given.
struct PictureLoader {
  LoadResult operator()(const std::string& path, const ShownSizes& shown_sizes = {}) const;
};
inline constexpr PictureLoader load_picture{};

}  // namespace vitrine
