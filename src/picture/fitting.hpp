// Shrinking pictures to a monitor and putting them on a slot's surface.
#pragma once

#include <string>

#include "picture/picture.hpp"

namespace vitrine {

struct MonitorSlot;

// The size a picture of `picture` pixels is shown at on a monitor of `monitor` pixels.
// With `shrink_to_fit` off, or when the picture fits, it keeps its size: pictures are
// never enlarged. Otherwise its aspect ratio is kept, computed in double precision and
// truncated, and each side is at least one pixel.
Size fitted_size(Size picture, Size monitor, bool shrink_to_fit);

// `picture` prepared for `slot`: the picture itself when it needs no scaling, else a
// scaled copy. Null only when the copy cannot be made.
PictureRef fit_picture(const MonitorSlot& slot, const PictureRef& picture);

// Shows `picture` centred on the slot's surface in place of what it showed. In the
// all-best placement mode the slot also records it as its picture.
void present_picture(MonitorSlot& slot, const PictureRef& picture);

// Loads `path` and shows it on `slot` outside the placement rules, fitted with the
// slot's current shrink-to-fit. The slot then records it as its picture with that path,
// keeping its placement list, so the next cascade moves on what the slot really shows.
// A file that cannot be loaded leaves the slot as it was.
void reshow_picture(MonitorSlot& slot, const std::string& path, const Loader& loader);

}  // namespace vitrine
