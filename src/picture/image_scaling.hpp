// Scaling the screen's images to the sizes they are shown at, with pixman (the library
// cairo draws images with) and a filter made for shrinking: each pixel of the result is
// the average of the area of the source it covers.
#pragma once

#include "picture/display_image.hpp"

namespace vitrine {

// A new image of exactly `target` pixels (both sides at least 1) showing all of `image`,
// of the same opacity. Null when memory for it cannot be had. `image` is only read, so
// any number of threads may scale the same image at once.
DisplayImage scale_image(const DisplayImage& image, Size target);

}  // namespace vitrine
