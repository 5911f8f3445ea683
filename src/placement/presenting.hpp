// Putting pictures on a slot's surface: fitted to the slot's monitor, and shown again
// outside the placement rules for the keys that change how pictures are shown.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>
#include <string>

#include "picture/picture.hpp"
#include "placement/regions.hpp"
#include "placement/show_settings.hpp"
#include "placement/slots.hpp"

namespace vitrine {

// `picture` prepared for `region`: fitted to its monitors' extent (with `settings`' bezel),
// shrunk to it with `settings`' shrink-to-fit, in its first monitor's colours. Null only
// when a scaled copy cannot be made.
PictureRef fit_for_region(const Region& region, const PictureRef& picture,
                          const ShowSettings& settings);
// `colour`, given in sRGB, in the colours of `profile` (null: sRGB).
Colour colour_in(const ProfileRef& profile, Colour colour);
// `picture` in the colours of `profile` (null: sRGB); itself when it is in them already or a
// converted copy cannot be made.
PictureRef picture_in(const ProfileRef& profile, const PictureRef& picture);
// What fills the place around `fitted` with `settings`' background: its backdrop when
// blurred, else null.
PictureRef backdrop_for(const PictureRef& fitted, const ShowSettings& settings);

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

// A picture on its way to a region, with what the region records of it.
struct Moving {
  PictureRef picture;
  PictureRef backdrop;
  std::optional<std::string> path;
  RegionList placement;
  std::uint64_t placed = 0;
};

// Records `moving` on `region` and shows it there, after taking off every picture on the
// regions that overlap it (`region` included) and handing each to `displaced`, when given.
// Its caption and title name `shown_path` when given, else the path recorded.
void place_on_region(RegionTable& table, Region& region, Moving moving,
                     const ShowSettings& settings, std::vector<Moving>* displaced,
                     const std::string* shown_path = nullptr);

// Shows the picture `region` records on each of its monitors' surfaces, its part of the
// window on each (a whole region the whole window), in that monitor's colours, as
// `settings` say, its caption and title naming its `shown_path`, and notes where it stands.
// The pictures shown before on what it covers leave those windows.
void present_region(Region& region, const ShowSettings& settings);
// Puts the pictures on `slot`'s window where their regions lie now, when the window has
// changed its size since a picture on a part of it was shown: at once, none fading.
void lay_out_again(RegionTable& table, MonitorSlot& slot, const ShowSettings& settings);

// Takes the picture of `region` off the windows of those of `slots` it was shown on, where
// it was shown, at once.
void take_off_screen(const Region& region, const std::vector<MonitorSlot*>& slots);

// Shows `picture`, loaded from `path`, on `region` outside the placement rules, fitted with
// `settings`, with its caption and never fading. The region then records it as its picture
// with that path, keeping its placement list, so the next cascade moves on what the region
// really shows; pictures on the regions it overlaps leave the screen.
void reshow_picture(RegionTable& table, Region& region, const std::string& path,
                    const PictureRef& picture, const ShowSettings& settings);

}  // namespace vitrine
