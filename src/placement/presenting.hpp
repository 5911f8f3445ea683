// Putting pictures on a slot's surface: fitted to the slot's monitor, and shown again
// outside the placement rules for the keys that change how pictures are shown.
#pragma once

#include <optional>
#include <string>

#include "picture/picture.hpp"
#include "placement/show_settings.hpp"
#include "placement/slots.hpp"

namespace vitrine {

// `picture` prepared for `slot`: fitted to its monitor, shrunk to it when `shrink_to_fit`,
// in the monitor's colours.
// Null only when a scaled copy cannot be made.
PictureRef fit_for_slot(const MonitorSlot& slot, const PictureRef& picture, bool shrink_to_fit);

// The caption `caption` asks for a picture from `path` taken at `taken_date` (EXIF's
// "YYYY:MM:DD HH:MM:SS"): the file's name as the program's messages write it, the date as
// "YYYY-MM-DD HH:MM", or both, "name · date". Empty when there is nothing to say: no caption
// asked for, or only the date and the picture has none (or none that is a real date).
std::string caption_text(Caption caption, const std::optional<std::string>& path,
                         const std::optional<std::string>& taken_date);

// How a step with `settings` puts `picture`, from `path`, on screen: with its caption, and
// fading in unless pan mode is on.
Presentation presentation_for(const ShowSettings& settings, const std::optional<std::string>& path,
                              const Picture& picture);

// Shows `picture` centred on the slot's surface in place of what it showed.
void present_picture(MonitorSlot& slot, const PictureRef& picture,
                     const Presentation& presentation = {});

// Shows `picture`, loaded from `path`, on `slot` outside the placement rules, fitted with
// `settings.shrink_to_fit`, with its caption and never fading. The slot then records it as
// its picture with that path, keeping its placement list, so the next cascade moves on what
// the slot really shows.
void reshow_picture(MonitorSlot& slot, const std::string& path, const PictureRef& picture,
                    const ShowSettings& settings);

}  // namespace vitrine
