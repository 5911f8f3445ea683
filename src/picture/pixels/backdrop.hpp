// The backdrop of a picture: a small, blurred and darkened copy of it that the screen
// scales up to fill the space around the picture, so that a picture of another shape than
// its place stands on its own colours instead of on black.
#pragma once

#include "picture/pixels/display_image.hpp"

namespace vitrine {

// The longest side of a backdrop, in pixels: scaled up many times, a blurred copy this
// small looks the same as a larger one and costs next to nothing to make and keep.
constexpr int backdrop_long_side = 64;
// How bright a backdrop is against its picture, in 256ths: dark enough that the picture
// stands out, light enough that its colours still show.
constexpr int backdrop_brightness = 146;

// A new image showing all of `image`, of its opacity, reduced so that its longer side is
// backdrop_long_side (or the image's own, when that is shorter), blurred about as much as
// a gaussian of a twentieth of that side and darkened to backdrop_brightness. Its colours
// are in the same profile as `image`'s. `image` is only read. Null when memory for it
// cannot be had. Safe on any thread.
DisplayImage make_backdrop(const DisplayImage& image);

// The size of the backdrop of an image of `size` pixels.
Size backdrop_size(Size size);

}  // namespace vitrine
