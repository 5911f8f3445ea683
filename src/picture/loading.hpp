// Loading picture files upright for the show on its own thread: the loaders that decode a
// file (see decoding.hpp) and warn when it gives no picture.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

#include "picture/decoding.hpp"
#include "picture/orientation.hpp"
#include "picture/pixbuf_picture.hpp"
#include "support/gref.hpp"

namespace vitrine {

// Logs the warning for a picture file that gives no picture: one line with its path.
void warn_unloadable(const std::string& path);

// Decodes the whole file at `path` (decode_file) and returns it upright at full size. A
// file that gives no picture logs the warning "Failed to load image from new pixbuf
// respect exif func: <path>" once and gives null.
GRef<GdkPixbuf> load_oriented(const std::string& path);

// The program's synchronous loader: decode_file for `path` with the sizes it will be
// shown at (none: full size), and on failure the same warning as load_oriented, logged
// once per call in the default log domain. An object rather than a function so that it
// also serves as a Loader, where only a path is given.
struct PictureLoader {
  PictureRef operator()(const std::string& path, const ShownSizes& shown_sizes = {}) const;
};
inline constexpr PictureLoader load_picture{};

}  // namespace vitrine
