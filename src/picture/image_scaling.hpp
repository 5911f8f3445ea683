// Scaling the screen's images to the sizes they are shown at, with pixman (the library
// cairo draws images with) and a filter made for shrinking: halvings that average each
// 2×2 box, then linear interpolation for the last step of less than a halving, so that
// every source pixel counts. pixman's separable convolution (a box over each pixel's
// area, as cairo's "good" filter) gives much the same picture at 6 to 15 times the cost.
#pragma once

#include "picture/display_image.hpp"

namespace vitrine {

// A new image of exactly `target` pixels (both sides at least 1) showing all of `image`,
// of the same opacity; enlarging interpolates linearly. Null when memory for it cannot be had.
// `image` is only read, so any number of threads may scale the same image at once.
DisplayImage scale_image(const DisplayImage& image, Size target);

}  // namespace vitrine
