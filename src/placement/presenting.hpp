// Putting pictures on a slot's surface: fitted to the slot's monitor, and shown again
// outside the placement rules for the keys that change how pictures are shown.
#pragma once

#include <string>

#include "picture/load_result.hpp"
#include "picture/picture.hpp"
#include "placement/slots.hpp"

namespace vitrine {

// `picture` prepared for `slot`: fitted to its monitor with its shrink-to-fit setting.
// Null only when a scaled copy cannot be made.
PictureRef fit_for_slot(const MonitorSlot& slot, const PictureRef& picture);

// Shows `picture` centred on the slot's surface in place of what it showed. In the
// all-best placement mode the slot also records it as its picture.
void present_picture(MonitorSlot& slot, const PictureRef& picture);

// Shows `picture`, loaded from `path`, on `slot` outside the placement rules, fitted with
// the slot's current shrink-to-fit. The slot then records it as its picture with that
// path, keeping its placement list, so the next cascade moves on what the slot really
// shows. A file that could not be loaded logs the warning for it and leaves the slot as
// it was.
void reshow_picture(MonitorSlot& slot, const std::string& path, LoadResult loaded);

}  // namespace vitrine
