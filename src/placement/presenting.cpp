/*
 * Turns the picture a region records into calls on the surfaces of its monitors, and keeps the
 * record in step with the windows. place_on_region empties the overlapping regions, stores the new
 * picture and hands over to present_region, which runs present_part for each monitor;
 * reshow_picture fits a picture first and then goes the same way. They share shown_at:
 * present_part writes it, and the clearing functions read it to clear the area a picture was drawn
 * in, whatever size the window has since. Pictures and colours are converted per monitor just
 * before they are shown.
 */
#include "placement/presenting.hpp"

#include <glib.h>

#include <algorithm>
#include <filesystem>

#include "picture/fitting.hpp"
#include "picture/pixels/display_image.hpp"
#include "picture/pixels/image_picture.hpp"
#include "picture/pixels/orientation.hpp"
#include "support/printable.hpp"

namespace vitrine {

std::string caption_text(Caption caption, const std::optional<std::string>& path,
                         const std::optional<std::string>& taken_date) {
  std::string name;
  if (path && (caption == Caption::name || caption == Caption::both))
    name = printable_name(std::filesystem::path(*path).filename().native());
  std::optional<std::string> date;
  if (taken_date && (caption == Caption::date || caption == Caption::both))
    date = readable_taken_date(*taken_date);
  // readable_taken_date may give nothing for a date it cannot read, so Caption::both falls back to
  // the name alone here, and to the date alone when there is no path.
  if (!date) return name;
  if (name.empty()) return *date;
  return name + " \u00b7 " + *date;
}

Presentation presentation_for(const ShowSettings& settings, const std::optional<std::string>& path,
                              const Picture& picture) {
  Presentation presentation;
  presentation.caption = caption_text(settings.caption, path, picture.taken_date());
  if (path) {
    presentation.name = printable_name(std::filesystem::path(*path).filename().native());
    presentation.file = *path;
  }
  // A picture the user pans stays put.
  if (!settings.pan_mode) presentation.fade = settings.fade;
  return presentation;
}

// The region must have at least one slot. A span is fitted in its first monitor's profile;
// present_part converts the result for the others.
PictureRef fit_for_region(const Region& region, const PictureRef& picture,
                          const ShowSettings& settings) {
  return fit_picture(picture, monitor_size(region, settings.layout.bezel), settings.shrink_to_fit,
                     region.slots.front()->profile);
}

PictureRef backdrop_for(const PictureRef& fitted, const ShowSettings& settings) {
  if (settings.background.kind != Background::Kind::blur || !fitted) return nullptr;
  return fitted->backdrop();
}

// Draws the colour as a single opaque pixel and converts that, so a plain colour goes through the
// same conversion as a picture. When the pixel cannot be made or converted, the colour comes back
// unconverted.
Colour colour_in(const ProfileRef& profile, Colour colour) {
  if (same_profile(profile, nullptr)) return colour;
  DisplayImage pixel = new_display_image({1, 1}, Opacity::opaque);
  if (!pixel) return colour;
  image_row(pixel, 0)[0] = premultiplied_pixel(colour.red, colour.green, colour.blue, 255);
  // The pixel was written behind cairo's back, and cairo has to be told before the surface is used
  // again.
  cairo_surface_mark_dirty(pixel.get());
  const DisplayImage converted = convert_colours(std::move(pixel), nullptr, profile);
  if (!converted) return colour;
  const std::uint32_t value = image_row(converted, 0)[0];
  // The pixel holds red, green and blue in its lower three bytes: 0xff336699 gives 0x33, 0x66 and
  // 0x99. With alpha at 255, premultiplying has left them unscaled.
  return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value)};
}

PictureRef picture_in(const ProfileRef& profile, const PictureRef& picture) {
  if (!picture || same_profile(picture->profile(), profile)) return picture;
  PictureRef converted = picture->shown_as(ShownSize(picture->size(), profile));
  return converted ? converted : picture;
}

namespace {

Colour in_colours_of(const MonitorSlot& slot, Colour colour) { return colour_in(slot.profile, colour); }

PictureRef in_colours_of(const MonitorSlot& slot, const PictureRef& picture) {
  return picture_in(slot.profile, picture);
}

// What `region` records, taken from it: the region is empty afterwards.
Moving take_from(Region& region) {
  // A moved-from optional still counts as holding a value, so the paths must be reset below or the
  // region would seem to have a file.
  Moving taken{std::move(region.picture), std::move(region.backdrop), std::move(region.path),
               std::move(region.placement), region.placed};
  region.picture = nullptr;
  region.backdrop = nullptr;
  region.path.reset();
  region.shown_path.reset();
  region.placement.clear();
  region.shown_at.clear();
  region.placed = 0;
  return taken;
}

// Takes what `region` shows off the windows, except where `coming` is about to be shown
// in exactly its place, which replaces it there.
void clear_for(const Region& region, const Region& coming, const ShowSettings& settings) {
  const std::chrono::milliseconds fade = settings.pan_mode ? std::chrono::milliseconds{} : settings.fade;
  for (const auto& [slot_id, area] : region.shown_at) {
    const auto slot = std::find_if(coming.slots.begin(), coming.slots.end(),
                                   [id = slot_id](const MonitorSlot* each) { return each->id == id; });
    // A picture on the whole window replaces everything there.
    if (slot != coming.slots.end() &&
        (coming.is_whole() || area_on(coming, **slot, settings.layout.bezel) == area))
      continue;
    // Windows are matched by id, and the recorded area is cleared rather than one worked out anew,
    // since the window may have changed its size.
    for (MonitorSlot* each : region.slots)
      if (each->id == slot_id) each->surface->clear(area, fade);
  }
}

}  // namespace

// A region overlaps itself, so its own old picture is cleared and taken by the same loop.
// `shown_path` is read after the overlapping regions are emptied: it must not point at a string
// inside one of them.
void place_on_region(RegionTable& table, Region& region, Moving moving,
                     const ShowSettings& settings, std::vector<Moving>* displaced,
                     const std::string* shown_path) {
  for (int position = 0; position < table.region_count(); ++position) {
    Region& other = table.at(position);
    if (!other.picture || !overlap(other, region)) continue;
    // Where the new picture does not stand in its place, nothing else does.
    clear_for(other, region, settings);
    // Must follow clear_for, which needs the shown_at that this empties. Without `displaced` the
    // taken picture is dropped.
    Moving taken = take_from(other);
    if (displaced) displaced->push_back(std::move(taken));
  }
  region.picture = std::move(moving.picture);
  region.backdrop = std::move(moving.backdrop);
  region.path = std::move(moving.path);
  region.placement = std::move(moving.placement);
  region.placed = moving.placed;
  region.shown_path = shown_path ? std::optional<std::string>(*shown_path) : region.path;
  present_region(region, settings);
}

namespace {

// How the picture `region` records goes on screen with `settings`.
Presentation presentation_of(const Region& region, const ShowSettings& settings) {
  // The region must record a picture. Caption and name come from shown_path, while the file is set
  // to the recorded path below; the two can differ.
  Presentation presentation = presentation_for(settings, region.shown_path, *region.picture);
  if (region.path) presentation.file = *region.path;
  // The parts of a span fade in step.
  if (region.is_span() && presentation.fade.count() > 0)
    presentation.fade_start_us = g_get_monotonic_time();
  if (settings.background.kind == Background::Kind::colour)
    presentation.backdrop.colour = settings.background.colour;
  return presentation;
}

// Shows the part of `region` on `slot`'s window and notes where it stands.
void present_part(Region& region, MonitorSlot& slot, Presentation presentation,
                  const ShowSettings& settings) {
  const Area area = area_on(region, slot, settings.layout.bezel);
  // A part of a window too small to hold a pixel shows nothing.
  if (!region.is_whole() && (area.width <= 0 || area.height <= 0)) return;
  // Keeps one entry per window: lay_out_again comes here with the old entry still in the list.
  std::erase_if(region.shown_at, [&slot](const auto& shown) { return shown.first == slot.id; });
  region.shown_at.emplace_back(slot.id, area);
  if (!region.is_whole()) presentation.area = area;
  // `presentation` is this call's own copy, so converting its colours for one monitor leaves the
  // next one's untouched.
  presentation.backdrop.blurred = in_colours_of(slot, region.backdrop);
  if (presentation.backdrop.colour)
    presentation.backdrop.colour = in_colours_of(slot, *presentation.backdrop.colour);
  slot.surface->present(in_colours_of(slot, region.picture), presentation);
}

}  // namespace

void present_region(Region& region, const ShowSettings& settings) {
  if (!region.picture) return;
  // Made once for all the slots, so the parts of a span get the same fade start.
  const Presentation presentation = presentation_of(region, settings);
  // Emptied first, so that a window whose part is now too small to show keeps no entry from
  // before.
  region.shown_at.clear();
  for (MonitorSlot* slot : region.slots) present_part(region, *slot, presentation, settings);
}

// Handles one window. A span's part here also depends on the sizes of the windows before it in the
// run, so when one changes, the others need this call too.
void lay_out_again(RegionTable& table, MonitorSlot& slot, const ShowSettings& settings) {
  const auto on_slot = [&slot](const Region& region) {
    return region.picture &&
           std::find(region.slots.begin(), region.slots.end(), &slot) != region.slots.end();
  };
  // A whole window's picture stands in the middle of the window whatever its size.
  bool moved = false;
  for (const auto& region : table) {
    if (!on_slot(*region) || region->is_whole()) continue;
    for (const auto& [slot_id, area] : region->shown_at)
      if (slot_id == slot.id && area != area_on(*region, slot, settings.layout.bezel)) moved = true;
  }
  if (!moved) return;
  // Everything off first, so that nothing put back meets what stood there before.
  for (const auto& region : table)
    if (on_slot(*region))
      for (const auto& [slot_id, area] : region->shown_at)
        if (slot_id == slot.id) slot.surface->clear(area);
  ShowSettings cut = settings;
  cut.fade = {};
  for (int position = 0; position < table.region_count(); ++position) {
    Region& region = table.at(position);
    if (on_slot(region)) present_part(region, slot, presentation_of(region, cut), cut);
  }
}

// Goes by shown_at and the given slots, not by region.slots, whose pointers may no longer be valid
// for a region that has left the table.
void take_off_screen(const Region& region, const std::vector<MonitorSlot*>& slots) {
  for (const auto& [slot_id, area] : region.shown_at)
    for (MonitorSlot* slot : slots)
      if (slot->id == slot_id) slot->surface->clear(area);
}

void reshow_picture(RegionTable& table, Region& region, const std::string& path,
                    const PictureRef& picture, const ShowSettings& settings) {
  const PictureRef fitted = fit_for_region(region, picture, settings);
  // Nothing has been changed yet, so a failed copy leaves the old picture on screen and on record.
  if (!fitted) return;
  ShowSettings cut = settings;
  cut.fade = {};
  // The placement list is moved out before place_on_region empties this region, which would lose
  // it. Keeping `placed` leaves the picture's age among the others as it was.
  Moving shown{fitted, backdrop_for(fitted, settings), path, std::move(region.placement),
               region.placed};
  region.placement.clear();
  place_on_region(table, region, std::move(shown), cut, nullptr);
}

}  // namespace vitrine
