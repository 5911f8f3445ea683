#include "picture/pixels/image_scaling.hpp"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace vitrine {
namespace {

struct PixmanImageUnref {
  void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanImageUnref>;

// A pixman view of `rows` rows of `width` pixels at `pixels`, `stride` bytes apart, sharing them.
PixmanImage pixman_view(std::uint32_t* pixels, int width, int rows, int stride, Opacity opacity) {
  const pixman_format_code_t format =
      opacity == Opacity::opaque ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8;
  return PixmanImage(pixman_image_create_bits(format, width, rows, pixels, stride));
}

PixmanImage pixman_view(const DisplayImage& image) {
  const Size size = image_size(image);
  return pixman_view(reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(image.get())),
                     size.width, size.height, cairo_image_surface_get_stride(image.get()),
                     image_opacity(image));
}

// `image` drawn into a new image of `target` pixels, made in `memory`, with bilinear
// interpolation.
DisplayImage bilinear(const DisplayImage& image, Size target, ImageMemory memory) {
  DisplayImage scaled = new_display_image(target, image_opacity(image), memory);
  if (!scaled) return nullptr;
  cairo_surface_flush(image.get());
  const PictureBand whole{
      reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(image.get())),
      cairo_image_surface_get_stride(image.get()), 0, image_size(image).height};
  if (!scale_band(whole, image_size(image), image_opacity(image), scaled, 0, target.height))
    return nullptr;
  cairo_surface_mark_dirty(scaled.get());
  return scaled;
}

// A side of `from` pixels halved while it stays at least twice `to`; kept otherwise.
int halved_towards(int from, int to) {
  return from >= 2 * to ? from / 2 : from;
}

}  // namespace

// Each target pixel is sampled at its centre. With a side halved, each sample falls midway
// between two source pixels (nearly so for an odd side), so it is their average: a box
// filter of two. The transform takes a target place to the source place it shows, less
// the band's first row: a whole number, so that the weights are those of the whole picture.
bool scale_band(const PictureBand& band, Size whole, Opacity opacity, const DisplayImage& into,
                int first, int end) {
  const Size target = image_size(into);
  if (first >= end) return true;
  const PixmanImage source = pixman_view(band.pixels, whole.width, band.rows, band.stride, opacity);
  const PixmanImage destination = pixman_view(into);
  if (!source || !destination) return false;
  pixman_transform_t transform;
  pixman_transform_init_scale(
      &transform, pixman_double_to_fixed(static_cast<double>(whole.width) / target.width),
      pixman_double_to_fixed(static_cast<double>(whole.height) / target.height));
  transform.matrix[1][2] = pixman_int_to_fixed(-band.top);
  pixman_image_set_transform(source.get(), &transform);
  // Past the edges the edge pixels go on, so that the border is not darkened. A band
  // reaches an edge of its own only where the picture's is.
  pixman_image_set_repeat(source.get(), PIXMAN_REPEAT_PAD);
  pixman_image_set_filter(source.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_composite32(PIXMAN_OP_SRC, source.get(), nullptr, destination.get(), 0, first, 0, 0,
                           0, first, target.width, end - first);
  return true;
}

RowSpan rows_sampled(Size whole, Size target, int row) {
  // Where pixman samples, give or take one row: the target row's centre in the source,
  // less half a pixel, and the row below it.
  const double centre = (row + 0.5) * whole.height / target.height - 0.5;
  const int above = static_cast<int>(std::floor(centre));
  return {std::max(0, above - 1), std::min(whole.height - 1, above + 2)};
}

DisplayImage scale_image(const DisplayImage& image, Size target) {
  if (target.width < 1 || target.height < 1) return nullptr;
  // Shrinking: halve each side with a box filter while it is at least twice the target,
  // then interpolate the rest, less than a halving, linearly. Every source pixel weighs
  // in, and pixman does both steps with its fastest code. A side of odd length is halved
  // rounding down, by a ratio a little above two, so that the whole picture still maps
  // onto the whole result.
  // Only the result may leave the process; the halvings before it are its own work.
  DisplayImage current = image;
  for (;;) {
    const Size size = image_size(current);
    const Size halved{halved_towards(size.width, target.width),
                      halved_towards(size.height, target.height)};
    if (halved == size) break;
    const bool last = halved == target;
    current = bilinear(current, halved, last ? ImageMemory::given : ImageMemory::own);
    if (!current || last) return current;
  }
  return bilinear(current, target, ImageMemory::given);
}

}  // namespace vitrine
