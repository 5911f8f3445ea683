#include "picture/image_scaling.hpp"

#include <pixman.h>

#include <algorithm>
#include <cstdlib>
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

// The filter's phases per source pixel, as a power of two: enough that the weights follow
// a fractional step closely, few enough that the table stays small.
constexpr int subsample_bits = 2;

}  // namespace

DisplayImage scale_image(const DisplayImage& image, Size target) {
  if (target.width < 1 || target.height < 1) return nullptr;
  DisplayImage scaled = new_display_image(target, image_opacity(image));
  if (!scaled) return nullptr;
  const Size size = image_size(image);
  const PixmanImage source = pixman_view(image);
  const PixmanImage destination = pixman_view(scaled);
  if (!source || !destination) return nullptr;

  // Source pixels per target pixel, each way; the transform takes a target place to the
  // source place it shows.
  const double scale_x = static_cast<double>(size.width) / target.width;
  const double scale_y = static_cast<double>(size.height) / target.height;
  pixman_transform_t transform;
  pixman_transform_init_scale(&transform, pixman_double_to_fixed(scale_x),
                              pixman_double_to_fixed(scale_y));
  pixman_image_set_transform(source.get(), &transform);
  // Past the edges the edge pixels go on, so that the border is not darkened.
  pixman_image_set_repeat(source.get(), PIXMAN_REPEAT_PAD);

  if (scale_x <= 1.0 && scale_y <= 1.0) {
    // Enlarging: linear interpolation between the nearest pixels.
    pixman_image_set_filter(source.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_composite32(PIXMAN_OP_SRC, source.get(), nullptr, destination.get(), 0, 0, 0, 0, 0,
                             0, target.width, target.height);
    cairo_surface_mark_dirty(scaled.get());
    return scaled;
  }
  // Shrinking averages the box of source pixels each target pixel covers, the source seen
  // as square pixels; a side that is not shrunk is interpolated linearly.
  const auto kernel_for = [](double scale) {
    return scale > 1.0 ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_LINEAR;
  };
  int count = 0;
  pixman_fixed_t* parameters = pixman_filter_create_separable_convolution(
      &count, pixman_double_to_fixed(std::max(scale_x, 1.0)),
      pixman_double_to_fixed(std::max(scale_y, 1.0)), kernel_for(scale_x), kernel_for(scale_y),
      PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, subsample_bits, subsample_bits);
  if (!parameters) return nullptr;
  const bool filtered =
      pixman_image_set_filter(source.get(), PIXMAN_FILTER_SEPARABLE_CONVOLUTION, parameters, count);
  std::free(parameters);
  if (!filtered) return nullptr;

  pixman_image_composite32(PIXMAN_OP_SRC, source.get(), nullptr, destination.get(), 0, 0, 0, 0, 0,
                           0, target.width, target.height);
  cairo_surface_mark_dirty(scaled.get());
  return scaled;
}

}  // namespace vitrine
