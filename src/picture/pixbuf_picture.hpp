// The program's pictures: GdkPixbuf images standing upright, with the copies already
// scaled to the sizes they are shown at.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <vector>

#include "picture/display_image.hpp"
#include "picture/picture.hpp"
#include "support/gref.hpp"

namespace vitrine {

// A Picture backed by GdkPixbufs: the pixels it holds, standing upright, and copies
// already scaled to the sizes it was decoded for. Immutable, so it may be shared between
// threads.
class PixbufPicture final : public Picture {
 public:
  // A picture whose every pixel is in `pixbuf` (never null), drawn on screen from `image`
  // when one is given (its cairo image, see display_image.hpp).
  explicit PixbufPicture(GRef<GdkPixbuf> pixbuf, DisplayImage image = nullptr);

  // A picture of `size` upright pixels, of which `pixels` (never null) holds a version
  // reduced to fewer pixels, or the whole; `scaled` holds copies already made (none null).
  // Makes the cairo images of what will be shown: each copy, or the pixels themselves
  // when there are no copies and they are the whole picture. Meant for the decoding
  // threads.
  PixbufPicture(Size size, GRef<GdkPixbuf> pixels, std::vector<GRef<GdkPixbuf>> scaled);

  Size size() const override { return m_size; }
  Size pixel_size() const override;
  // The held pixels, the scaled copies and the cairo images, each counted once.
  std::size_t byte_size() const override;

  // A picture of exactly `target` pixels: sharing the copy made for that size when there
  // is one (no new pixels), else scaled from the held pixels with bilinear interpolation.
  // Its size() and pixel_size() are both `target`. Null when `target` has a side below 1
  // or memory for the copy cannot be had.
  PictureRef scaled(Size target) const override;

  // The held pixels, upright: pixel_size() of them, owned by the picture. Fewer than
  // size() when the picture was decoded for smaller shown sizes, so what is put on screen
  // is a picture from scaled(), whose pixels are all of its size.
  GdkPixbuf* pixbuf() const { return m_pixels.get(); }
  // The cairo image of pixbuf(): the one made with the picture, or else one made now
  // (on the calling thread). Null only when memory for it cannot be had.
  DisplayImage display_image() const override;

 private:
  Size m_size;
  GRef<GdkPixbuf> m_pixels;
  DisplayImage m_image;
  std::vector<GRef<GdkPixbuf>> m_scaled;
  std::vector<DisplayImage> m_scaled_images;  // by the same index; null where memory ran out
};

// `kept` made ready for `sizes` without decoding again: a picture sharing its pixels, with
// copies scaled to each of `sizes` that it does not have yet. Null when the pixels `kept`
// holds fall short of one of `sizes`, or of the full size when `sizes` is empty. For the
// loading service, on its worker threads.
PictureRef prepared_for(const PictureRef& kept, const std::vector<Size>& sizes);

}  // namespace vitrine
