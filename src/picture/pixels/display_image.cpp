/*
 * Makes cairo image surfaces, in cairo's own memory, through an allocator or over pixels held
 * elsewhere, and answers questions about them from the surface itself, so nothing about an image
 * is kept beside it. Opacity lives in the surface's format; the ban on writing and the release of
 * wrapped pixels hang on it as user data. Whoever fills a new image writes its rows through
 * image_row and then marks the surface dirty, as make_display_image does.
 */
#include "picture/pixels/display_image.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vitrine {

namespace {

std::atomic<ImageAllocator> image_allocator{nullptr};

cairo_format_t format_of(Opacity opacity) {
  return opacity == Opacity::opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
}

// Set on images that are never to be changed in place; its value is unused.
const cairo_user_data_key_t read_only_key{};
// Holds what releases the pixels of a wrapped image.
const cairo_user_data_key_t release_key{};

}  // namespace

void set_image_allocator(ImageAllocator make) {
  // Pairs with the acquire load in new_display_image: a thread that sees the function also sees
  // what was written before it was set.
  image_allocator.store(make, std::memory_order_release);
}

// ARGB32 serves for both opacities, since RGB24 takes 32 bits a pixel too.
int image_stride(int width) {
  return cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
}

DisplayImage wrap_display_image(unsigned char* data, Size size, Opacity opacity, int stride,
                                std::function<void()> release, Writes writes) {
  auto* releasing = new std::function<void()>(std::move(release));
  cairo_surface_t* image =
      cairo_image_surface_create_for_data(data, format_of(opacity), size.width, size.height, stride);
  // Until cairo has accepted the user data, destroying the surface does not run `release`, so the
  // failure path calls it by hand. Either way it runs once, also when null is returned, and the
  // caller must not free the pixels itself.
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(image, &release_key, releasing, [](void* held) {
        auto* release = static_cast<std::function<void()>*>(held);
        (*release)();
        delete release;
      }) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    (*releasing)();
    delete releasing;
    return nullptr;
  }
  if (writes == Writes::refused) {
    cairo_surface_set_user_data(image, &read_only_key, const_cast<cairo_user_data_key_t*>(&read_only_key),
                                nullptr);
  }
  return DisplayImage(image, cairo_surface_destroy);
}

bool image_read_only(const DisplayImage& image) {
  return cairo_surface_get_user_data(image.get(), &read_only_key) != nullptr;
}

DisplayImage new_display_image(Size size, Opacity opacity, ImageMemory memory) {
  if (size.width < 1 || size.height < 1) return nullptr;
  if (const ImageAllocator make = memory == ImageMemory::given
                                      ? image_allocator.load(std::memory_order_acquire)
                                      : nullptr) {
    DisplayImage made = make(size, opacity);
    // Callers write rows by the size they asked for, so a smaller image from the allocator would
    // be overrun.
    if (made && (image_size(made) != size || image_opacity(made) != opacity)) return nullptr;
    return made;
  }
  cairo_surface_t* image = cairo_image_surface_create(
      opacity == Opacity::opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, size.width,
      size.height);
  // Owned before the status is checked: cairo reports failure through an error surface, not null,
  // and the early return must release that as well.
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
  return static_cast<std::size_t>(cairo_image_surface_get_stride(image.get())) *
         static_cast<std::size_t>(cairo_image_surface_get_height(image.get()));
}

// The offset is computed in ptrdiff_t, as y times the stride could pass the range of int. Nothing
// here asks image_read_only; that is up to whoever writes.
std::uint32_t* image_row(const DisplayImage& image, int y) {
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
      // Without alpha there is no fourth byte: source[3] would be the next pixel's red, or lie
      // past the last row's end.
      target[x] = premultiplied_pixel(source[0], source[1], source[2], alpha ? source[3] : 255);
    }
  }
  cairo_surface_mark_dirty(image.get());
  return image;
}

}  // namespace vitrine
