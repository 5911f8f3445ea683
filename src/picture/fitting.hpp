// Shrinking pictures to the box they are shown in.
#pragma once

#include "picture/picture.hpp"

namespace vitrine {

// The size a picture of `picture` pixels is shown at in a box of `box` pixels (a monitor).
// With `shrink_to_fit` off, or when the picture fits, it keeps its size: pictures are
// never enlarged. Otherwise its aspect ratio is kept, computed in double precision and
// truncated, and each side is at least one pixel.
Size fitted_size(Size picture, Size box, bool shrink_to_fit);

// `picture` prepared for a box of `box` pixels on a monitor with `profile` (null: sRGB):
// the picture itself when it needs neither scaling nor converting, else a copy of the size
// fitted_size gives, in the monitor's colours. Null only when the copy cannot be made.
PictureRef fit_picture(const PictureRef& picture, Size box, bool shrink_to_fit,
                       const ProfileRef& profile = nullptr);

}  // namespace vitrine
