#include "placement/presenting.hpp"

#include "picture/fitting.hpp"

namespace vitrine {

PictureRef fit_for_slot(const MonitorSlot& slot, const PictureRef& picture, bool shrink_to_fit) {
  return fit_picture(picture, slot.monitor_size(), shrink_to_fit, slot.profile);
}

void present_picture(MonitorSlot& slot, const PictureRef& picture) {
  slot.surface->present(picture);
}

void reshow_picture(MonitorSlot& slot, const std::string& path, const PictureRef& picture,
                    bool shrink_to_fit) {
  const PictureRef fitted = fit_for_slot(slot, picture, shrink_to_fit);
  if (!fitted) return;
  slot.surface->present(fitted);
  slot.picture = fitted;
  slot.path = path;
}

}  // namespace vitrine
