// Putting pictures on a slot's surface: fitted to the slot's monitor, and shown again
// outside the placement rules for the keys that change how pictures are shown.
#pragma once

#include <string>

#include "picture/picture.hpp"
#include "placement/slots.hpp"

namespace vitrine {

// `picture` prepared for `slot`: fitted to its monitor, shrunk to it when `shrink_to_fit`,
// in the monitor's colours.
// Null only when a scaled copy cannot be made.
PictureRef fit_for_slot(const MonitorSlot& slot, const PictureRef& picture, bool shrink_to_fit);

// Shows `picture` centred on the slot's surface in place of what it showed.
void present_picture(MonitorSlot& slot, const PictureRef& picture);

// Shows `picture`, loaded from `path`, on `slot` outside the placement rules, fitted with
// `shrink_to_fit`. The slot then records it as its picture with that path, keeping its
// placement list, so the next cascade moves on what the slot really shows.
void reshow_picture(MonitorSlot& slot, const std::string& path, const PictureRef& picture,
                    bool shrink_to_fit);

}  // namespace vitrine
