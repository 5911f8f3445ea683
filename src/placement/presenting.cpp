#include "placement/presenting.hpp"

#include "picture/fitting.hpp"
#include "picture/loading.hpp"

namespace vitrine {

PictureRef fit_for_slot(const MonitorSlot& slot, const PictureRef& picture) {
  return fit_picture(picture, slot.monitor_size(), slot.shrink_to_fit != 0);
}

void present_picture(MonitorSlot& slot, const PictureRef& picture) {
  slot.surface->present(picture);
  if (slot.mode == PlacementMode::MODE_ALL_BEST) slot.picture = picture;
}

void reshow_picture(MonitorSlot& slot, const std::string& path, LoadResult loaded) {
  if (!loaded) {
    warn_unloadable(path, loaded.failure);
    return;
  }
  const PictureRef fitted = fit_for_slot(slot, loaded.picture);
  if (!fitted) return;
  slot.surface->present(fitted);
  slot.picture = fitted;
  slot.path = path;
}

}  // namespace vitrine
