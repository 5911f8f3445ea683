// Scaling the screen's images to the sizes they are shown at, with pixman (the library
// cairo draws images with) and a filter made for shrinking: halvings that average each
// 2×2 box, then linear interpolation for the last step of less than a halving, so that
// every source pixel counts. pixman's separable convolution (a box over each pixel's
// area, as cairo's "good" filter) gives much the same picture at 6 to 15 times the cost.
#pragma once

#include <cstdint>

#include "picture/pixels/display_image.hpp"

namespace vitrine {

// A new image of exactly `target` pixels (both sides at least 1) showing all of `image`,
// of the same opacity; enlarging interpolates linearly. Null when memory for it cannot be had.
// The result is made in ImageMemory::given, the halvings on the way to it in the process's
// own memory: scaling hands over nothing but the result.
// `image` is only read, so any number of threads may scale the same image at once.
DisplayImage scale_image(const DisplayImage& image, Size target);

// Some consecutive rows of a picture: `rows` rows from row `top` on, `stride` bytes apart.
struct PictureBand {
  std::uint32_t* pixels;
  int stride;
  int top;
  int rows;
};

// Rows `first` to `end` of `into` made from `band`, exactly as one step of scale_image's
// linear interpolation makes them from the whole picture of `whole` pixels and `opacity`:
// the band must hold every row rows_sampled names for them. False when pixman cannot.
bool scale_band(const PictureBand& band, Size whole, Opacity opacity, const DisplayImage& into,
                int first, int end);

// The rows of a picture of `whole` pixels that scaling it to `target` reads for `row` of
// the result: from `first` to `last`, both included, with a row to spare either side.
struct RowSpan {
  int first;
  int last;
};
RowSpan rows_sampled(Size whole, Size target, int row);

}  // namespace vitrine
