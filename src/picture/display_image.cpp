#include "picture/display_image.hpp"

#include <cstddef>
#include <cstdint>

namespace vitrine {

DisplayImage make_display_image(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  cairo_surface_t* image =
      cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
  DisplayImage owned(image, cairo_surface_destroy);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(image);
  const guchar* source_rows = gdk_pixbuf_read_pixels(pixbuf);
  const int source_stride = gdk_pixbuf_get_rowstride(pixbuf);
  unsigned char* target_rows = cairo_image_surface_get_data(image);
  const int target_stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < height; ++y) {
    const guchar* source = source_rows + static_cast<std::ptrdiff_t>(y) * source_stride;
    auto* target = reinterpret_cast<std::uint32_t*>(target_rows +
                                                    static_cast<std::ptrdiff_t>(y) * target_stride);
    for (int x = 0; x < width; ++x, source += channels) {
      std::uint32_t r = source[0], g = source[1], b = source[2];
      const std::uint32_t a = alpha ? source[3] : 255;
      if (a != 255) {
        // Rounded a * c / 255.
        const auto premultiply = [a](std::uint32_t c) {
          const std::uint32_t t = c * a + 0x80;
          return (t + (t >> 8)) >> 8;
        };
        r = premultiply(r);
        g = premultiply(g);
        b = premultiply(b);
      }
      target[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(image);
  return owned;
}

}  // namespace vitrine
