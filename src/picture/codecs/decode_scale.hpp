// The scale a picture is decoded at for the sizes it is shown at: the smallest that still
// covers every one of them, so that no more pixels are decoded than are shown. A JPEG is
// decoded in eighths of its stored size, a PNG reduced by whole blocks of pixels, and a
// library that scales as it decodes (libwebp) is asked for the size a PNG would be reduced to.
#pragma once

#include <span>

#include "picture/picture.hpp"

namespace vitrine {

// The factor by which a PNG stored at `stored` pixels is reduced as it is decoded so that
// it still covers every size in `shown` on both sides: the largest such whole number, or
// 1 when none is larger or `shown` is empty.
int png_reduction(Size stored, std::span<const Size> shown);

// The scale, in eighths (1..8), at which a JPEG stored at `stored` pixels is decoded so
// that, once turned by `orientation`, it still covers every size in `shown` on both
// sides: the smallest such scale, or 8 when none is smaller or `shown` is empty. Sizes are
// those libjpeg decodes at: each side times the eighths over 8, rounded up.
int jpeg_scale_eighths(Size stored, int orientation, std::span<const Size> shown);

}  // namespace vitrine
