/*
 * Creates the cairo images that pictures are drawn from, answers questions about them and fills
 * them from pixbufs. The surface's format is the only record of opacity, so nothing has to be kept
 * beside it. A new image comes back flushed; whoever writes through its row pointers must mark it
 * dirty afterwards, as the pixbuf copy does.
 */
#include "picture/display_image.hpp"

#include <cstddef>
#include <cstdint>

namespace vitrine {

DisplayImage new_display_image(Size size, Opacity opacity) {
  if (size.width < 1 || size.height < 1) return nullptr;
  cairo_surface_t* image = cairo_image_surface_create(
      opacity == Opacity::opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, size.width,
      size.height);
  // Ownership is taken before the status check because cairo reports failure with an error
  // surface, not a null pointer.
  DisplayImage owned(image, cairo_surface_destroy);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(image);
  return owned;
}

Size image_size(const DisplayImage& image) {
  return {cairo_image_surface_get_width(image.get()), cairo_image_surface_get_height(image.get())};
}

Opacity image_opacity(const DisplayImage& image) {
  return cairo_image_surface_get_format(image.get()) == CAIRO_FORMAT_RGB24 ? Opacity::opaque
                                                                           : Opacity::translucent;
}

std::size_t image_bytes(const DisplayImage& image) {
  // The stride counts any padding at the end of a row, so this can exceed width * height * 4.
  return static_cast<std::size_t>(cairo_image_surface_get_stride(image.get())) *
         static_cast<std::size_t>(cairo_image_surface_get_height(image.get()));
}

std::uint32_t* image_row(const DisplayImage& image, int y) {
  // The stride is in bytes, so the offset is added before the cast to 32-bit pixels; `y` must lie
  // within the image.
  return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(image.get()) +
                                          static_cast<std::ptrdiff_t>(y) *
                                              cairo_image_surface_get_stride(image.get()));
}

DisplayImage make_display_image(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  DisplayImage image =
      new_display_image({width, height}, alpha ? Opacity::translucent : Opacity::opaque);
  if (!image) return nullptr;
  const guchar* source_rows = gdk_pixbuf_read_pixels(pixbuf);
  const int source_stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < height; ++y) {
    const guchar* source = source_rows + static_cast<std::ptrdiff_t>(y) * source_stride;
    std::uint32_t* target = image_row(image, y);
    for (int x = 0; x < width; ++x, source += channels) {
      // The fourth byte is read only with alpha: in three-channel data it belongs to the next
      // pixel, or lies past the row's last one.
      target[x] = premultiplied_pixel(source[0], source[1], source[2], alpha ? source[3] : 255);
    }
  }
  cairo_surface_mark_dirty(image.get());
  return image;
}

}  // namespace vitrine
