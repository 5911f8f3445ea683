// Pictures as the screen draws them: cairo images, 32 bits a pixel in cairo's native
// order, made on the thread that decodes, so that showing a picture costs the event loop
// no conversion. The decoders write straight into them; turning and scaling read and
// make them.
#pragma once

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "picture/picture.hpp"

namespace vitrine {

// Whether an image's pixels may be less than opaque: an opaque image is CAIRO_FORMAT_RGB24
// (the top byte of each pixel unused), a translucent one CAIRO_FORMAT_ARGB32 with colours
// premultiplied by their alpha.
enum class Opacity { opaque, translucent };

// Which memory a new image's pixels are made in: `given`, what the image allocator below
// gives (cairo's own memory unless a process set one), for images that may leave the
// process; or `own`, always this process's own heap, for pixels it only works on, such as a
// whole picture decoded to be scaled down.
enum class ImageMemory { given, own };

// A new cairo image of `size` pixels (both sides 1..32767), its content not yet set: the
// caller writes every pixel through image_row and then calls cairo_surface_mark_dirty.
// Null when memory cannot be had. Safe on any thread.
DisplayImage new_display_image(Size size, Opacity opacity, ImageMemory memory = ImageMemory::given);

// Where new images' pixels live: by default memory of cairo's own. A process that hands its
// pictures to another sets its own, once, before it makes any image; `make` returns an
// image of exactly the size and opacity asked for, or null. Images of ImageMemory::own never
// come from it.
using ImageAllocator = DisplayImage (*)(Size size, Opacity opacity);
void set_image_allocator(ImageAllocator make);

// The bytes between rows of an image of `width` pixels.
int image_stride(int width);

// Whether the pixels an image wraps may be changed in place. A read-only image is never
// changed in place; whoever would change it works on a copy.
enum class Writes { allowed, refused };

// An image over `height` rows of pixels at `data`, `stride` bytes apart, that the image does
// not own: `release` is called once when the image goes. Null when cairo refuses.
DisplayImage wrap_display_image(unsigned char* data, Size size, Opacity opacity, int stride,
                                std::function<void()> release, Writes writes);
bool image_read_only(const DisplayImage& image);

// The size of `image`'s pixels, its opacity, and how many bytes its pixels take.
Size image_size(const DisplayImage& image);
Opacity image_opacity(const DisplayImage& image);
std::size_t image_bytes(const DisplayImage& image);

// Row `y` (0..height-1) of `image`: width 32-bit pixels, 0xAARRGGBB in native order.
std::uint32_t* image_row(const DisplayImage& image, int y);

// One pixel of colour `r`, `g`, `b` and alpha `a`, as cairo keeps it: the colour rounded
// to its product with the alpha over 255.
inline std::uint32_t premultiplied_pixel(std::uint32_t r, std::uint32_t g, std::uint32_t b,
                                         std::uint32_t a) {
  if (a != 255) {
    const auto premultiply = [a](std::uint32_t c) {
      const std::uint32_t t = c * a + 0x80;  // rounded a * c / 255
      return (t + (t >> 8)) >> 8;
    };
    r = premultiply(r);
    g = premultiply(g);
    b = premultiply(b);
  }
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// Turns the RGB bytes of a row of `width` pixels into cairo's opaque pixels.
inline void rgb_to_pixels(const std::uint8_t* rgb, std::uint32_t* pixels, int width) {
  for (int x = 0; x < width; ++x, rgb += 3) {
    pixels[x] = 0xff000000u | std::uint32_t{rgb[0]} << 16 | std::uint32_t{rgb[1]} << 8 | rgb[2];
  }
}

// Turns the RGBA bytes (straight alpha) of a row of `width` pixels into cairo's pixels,
// premultiplied; `rgba` may be the bytes of `pixels` themselves, as each pixel is read
// before it is written.
inline void rgba_to_pixels(const std::uint8_t* rgba, std::uint32_t* pixels, int width) {
  for (int x = 0; x < width; ++x, rgba += 4) {
    pixels[x] = premultiplied_pixel(rgba[0], rgba[1], rgba[2], rgba[3]);
  }
}

// A new cairo image of the pixbuf's pixels: opaque pixels as they are, others with their
// colour multiplied by their alpha, as cairo keeps them. Null when memory cannot be had.
// Safe on any thread. For the reference paths of tests and benchmarks; the program's
// decoders make their images directly.
DisplayImage make_display_image(GdkPixbuf* pixbuf);

}  // namespace vitrine
