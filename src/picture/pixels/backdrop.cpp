#include "picture/pixels/backdrop.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "picture/pixels/image_scaling.hpp"

namespace vitrine {

namespace {

// Three passes of a box blur give nearly a gaussian.
constexpr int blur_passes = 3;

// The channels of an image's pixels, each a plane of width × height values, as cairo keeps
// them (colours premultiplied by alpha), so that blurring weighs each pixel by its alpha.
struct Planes {
  int width = 0;
  int height = 0;
  std::array<std::vector<float>, 4> channels;  // blue, green, red, alpha
};

Planes planes_of(const DisplayImage& image) {
  const Size size = image_size(image);
  Planes planes{size.width, size.height, {}};
  for (auto& channel : planes.channels) channel.resize(std::size_t(size.width) * size.height);
  const bool opaque = image_opacity(image) == Opacity::opaque;
  for (int y = 0; y < size.height; ++y) {
    const std::uint32_t* row = image_row(image, y);
    for (int x = 0; x < size.width; ++x) {
      const std::size_t at = std::size_t(y) * size.width + x;
      for (int c = 0; c < 3; ++c) planes.channels[c][at] = float((row[x] >> (8 * c)) & 0xff);
      planes.channels[3][at] = opaque ? 255.f : float(row[x] >> 24);
    }
  }
  return planes;
}

// One pass of a box of 2 × `radius` + 1 values over each line of `count` values that starts
// at a multiple of `line_step` and runs `step` apart; past the ends the end values go on.
void box_pass(std::vector<float>& values, int lines, int line_step, int count, int step,
              int radius) {
  std::vector<float> line(std::size_t(count) + 2 * radius);
  const float weight = 1.f / float(2 * radius + 1);
  for (int l = 0; l < lines; ++l) {
    float* first = values.data() + std::size_t(l) * line_step;
    for (int i = 0; i < count + 2 * radius; ++i)
      line[i] = first[std::size_t(std::clamp(i - radius, 0, count - 1)) * step];
    float sum = 0;
    for (int i = 0; i < 2 * radius + 1; ++i) sum += line[i];
    for (int i = 0; i < count; ++i) {
      first[std::size_t(i) * step] = sum * weight;
      if (i + 1 < count) sum += line[i + 2 * radius + 1] - line[i];
    }
  }
}

std::uint32_t to_byte(float value, float scale) {
  return static_cast<std::uint32_t>(std::clamp(std::lround(value * scale), 0L, 255L));
}

}  // namespace

Size backdrop_size(Size size) {
  const int longest = std::max(size.width, size.height);
  if (longest <= backdrop_long_side) return size;
  const auto side = [longest](int length) {
    return std::max(1,
                    static_cast<int>(std::lround(double(length) * backdrop_long_side / longest)));
  };
  return {side(size.width), side(size.height)};
}

DisplayImage make_backdrop(const DisplayImage& image) {
  if (!image) return nullptr;
  // A new image, no one else's, that the blur may write over.
  DisplayImage small = scale_image(image, backdrop_size(image_size(image)));
  if (!small) return nullptr;
  cairo_surface_flush(small.get());
  Planes planes = planes_of(small);
  // A box of radius r, three times over, spreads as a gaussian of r(r + 1) variance.
  const double sigma = std::max(planes.width, planes.height) / 20.0;
  const int radius =
      std::max(1, static_cast<int>(std::lround(std::sqrt(sigma * sigma + 0.25) - 0.5)));
  for (auto& channel : planes.channels) {
    for (int pass = 0; pass < blur_passes; ++pass) {
      box_pass(channel, planes.height, planes.width, planes.width, 1, radius);
      box_pass(channel, planes.width, 1, planes.height, planes.width, radius);
    }
  }
  // Darkening premultiplied colours keeps each below its alpha, as cairo wants.
  const float darken = backdrop_brightness / 256.f;
  const bool opaque = image_opacity(small) == Opacity::opaque;
  for (int y = 0; y < planes.height; ++y) {
    std::uint32_t* row = image_row(small, y);
    for (int x = 0; x < planes.width; ++x) {
      const std::size_t at = std::size_t(y) * planes.width + x;
      const std::uint32_t alpha = opaque ? 255 : to_byte(planes.channels[3][at], 1.f);
      std::uint32_t pixel = alpha << 24;
      for (int c = 0; c < 3; ++c)
        pixel |= std::min(alpha, to_byte(planes.channels[c][at], darken)) << (8 * c);
      row[x] = pixel;
    }
  }
  cairo_surface_mark_dirty(small.get());
  return small;
}

}  // namespace vitrine
