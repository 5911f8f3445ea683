// Decoding picture files with GdkPixbuf and turning them upright by their EXIF
// orientation tag.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

#include "picture/picture.hpp"
#include "support/gref.hpp"

namespace vitrine {

// A Picture backed by a GdkPixbuf.
class PixbufPicture final : public Picture {
 public:
  explicit PixbufPicture(GRef<GdkPixbuf> pixbuf) : m_pixbuf(std::move(pixbuf)) {}
  Size size() const override;
  PictureRef scaled(Size target) const override;
  GdkPixbuf* pixbuf() const { return m_pixbuf.get(); }

 private:
  GRef<GdkPixbuf> m_pixbuf;  // never null
};

// The orientation the decoder recorded for `pixbuf`: 1 when none, the option text read
// as a decimal integer otherwise (0 when it starts with no digits).
int read_orientation(GdkPixbuf* pixbuf);

// `pixbuf` turned upright: a turned copy for 3 (half turn), 6 (quarter turn clockwise)
// and 8 (quarter turn counter-clockwise), the same pixbuf for every other value.
// Null only when memory for the copy cannot be had.
GRef<GdkPixbuf> apply_orientation(GdkPixbuf* pixbuf, int orientation);

// Logs the warning for a picture file that gives no picture: one line with its path.
void warn_unloadable(const std::string& path);

// Decodes the whole file at `path` and turns it upright, or gives null.
GRef<GdkPixbuf> load_oriented(const std::string& path);

// The upright picture of the file at `path`, or null, without a word: safe on any thread.
PictureRef decode_picture_file(const std::string& path);

// decode_picture_file, logging the warning for a file that gives no picture.
PictureRef load_picture(const std::string& path);

}  // namespace vitrine
