#include "placement/presenting.hpp"

#include <filesystem>

#include "picture/fitting.hpp"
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
  if (!date) return name;
  if (name.empty()) return *date;
  return name + " \u00b7 " + *date;
}

Presentation presentation_for(const ShowSettings& settings, const std::optional<std::string>& path,
                              const Picture& picture) {
  Presentation presentation;
  presentation.caption = caption_text(settings.caption, path, picture.taken_date());
  if (path) presentation.name = printable_name(std::filesystem::path(*path).filename().native());
  // A picture the user pans stays put.
  if (!settings.pan_mode) presentation.fade = settings.fade;
  return presentation;
}

PictureRef fit_for_slot(const MonitorSlot& slot, const PictureRef& picture, bool shrink_to_fit) {
  return fit_picture(picture, slot.monitor_size(), shrink_to_fit, slot.profile);
}

void present_picture(MonitorSlot& slot, const PictureRef& picture,
                     const Presentation& presentation) {
  slot.surface->present(picture, presentation);
}

void reshow_picture(MonitorSlot& slot, const std::string& path, const PictureRef& picture,
                    const ShowSettings& settings) {
  const PictureRef fitted = fit_for_slot(slot, picture, settings.shrink_to_fit);
  if (!fitted) return;
  Presentation presentation = presentation_for(settings, path, *fitted);
  presentation.fade = {};
  slot.surface->present(fitted, presentation);
  slot.picture = fitted;
  slot.path = path;
}

}  // namespace vitrine
