#include "picture/image_scaling.hpp"

#include <pixman.h>

#include <memory>

namespace vitrine {
namespace {

struct PixmanImageUnref {
  void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanImageUnref>;

// A pixman view of `image`'s pixels, sharing them.
PixmanImage pixman_view(const DisplayImage& image) {
  const Size size = image_size(image);
  const pixman_format_code_t format =
      image_opacity(image) == Opacity::opaque ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8;
  return PixmanImage(pixman_image_create_bits(
      format, size.width, size.height,
      reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(image.get())),
      cairo_image_surface_get_stride(image.get())));
}

// `image` drawn into a new image of `target` pixels with bilinear interpolation, each
// target pixel sampled at its centre. With a side halved, each sample falls midway
// between two source pixels (nearly so for an odd side), so it is their average: a box
// filter of two.
DisplayImage bilinear(const DisplayImage& image, Size target) {
  DisplayImage scaled = new_display_image(target, image_opacity(image));
  if (!scaled) return nullptr;
  const Size size = image_size(image);
  const PixmanImage source = pixman_view(image);
  const PixmanImage destination = pixman_view(scaled);
  if (!source || !destination) return nullptr;
  // The transform takes a target place to the source place it shows.
  pixman_transform_t transform;
  pixman_transform_init_scale(
      &transform, pixman_double_to_fixed(static_cast<double>(size.width) / target.width),
      pixman_double_to_fixed(static_cast<double>(size.height) / target.height));
  pixman_image_set_transform(source.get(), &transform);
  // Past the edges the edge pixels go on, so that the border is not darkened.
  pixman_image_set_repeat(source.get(), PIXMAN_REPEAT_PAD);
  pixman_image_set_filter(source.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
  cairo_surface_flush(image.get());
  pixman_image_composite32(PIXMAN_OP_SRC, source.get(), nullptr, destination.get(), 0, 0, 0, 0, 0,
                           0, target.width, target.height);
  cairo_surface_mark_dirty(scaled.get());
  return scaled;
}

// A side of `from` pixels halved while it stays at least twice `to`; kept otherwise.
int halved_towards(int from, int to) {
  return from >= 2 * to ? from / 2 : from;
}

}  // namespace

DisplayImage scale_image(const DisplayImage& image, Size target) {
  if (target.width < 1 || target.height < 1) return nullptr;
  // Shrinking: halve each side with a box filter while it is at least twice the target,
  // then interpolate the rest, less than a halving, linearly. Every source pixel weighs
  // in, and pixman does both steps with its fastest code. A side of odd length is halved
  // rounding down, by a ratio a little above two, so that the whole picture still maps
  // onto the whole result.
  DisplayImage current = image;
  for (;;) {
    const Size size = image_size(current);
    const Size halved{halved_towards(size.width, target.width),
                      halved_towards(size.height, target.height)};
    if (halved == size) break;
    current = bilinear(current, halved);
    if (!current) return nullptr;
  }
  if (image_size(current) == target) return current == image ? bilinear(image, target) : current;
  return bilinear(current, target);
}

}  // namespace vitrine
