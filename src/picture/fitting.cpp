#include "picture/fitting.hpp"

#include <glib.h>

#include <algorithm>

#include "app/slot_table.hpp"

namespace vitrine {

Size fitted_size(Size picture, Size monitor, bool shrink_to_fit) {
  const int w = picture.width;
  const int h = picture.height;
  if (!shrink_to_fit || (w <= monitor.width && h <= monitor.height)) return picture;

  const double aspect = static_cast<double>(w) / static_cast<double>(h);
  int new_width = monitor.width;
  int new_height = monitor.height;
  if (w > h) {
    new_height = static_cast<int>(monitor.width / aspect);
    if (new_height > monitor.height) {
      new_height = monitor.height;
      new_width = static_cast<int>(monitor.height * aspect);
    }
  } else {
    new_width = static_cast<int>(monitor.height * aspect);
    if (new_width > monitor.width) {
      new_width = monitor.width;
      new_height = static_cast<int>(monitor.width / aspect);
    }
  }
  // A very long thin picture would truncate to nothing on one side.
  return {std::max(1, new_width), std::max(1, new_height)};
}

PictureRef fit_picture(const MonitorSlot& slot, const PictureRef& picture) {
  const Size size = picture->size();
  const Size target =
      fitted_size(size, {slot.monitor_width, slot.monitor_height}, slot.shrink_to_fit != 0);
  if (target == size) return picture;
  return picture->scaled(target);
}

void present_picture(MonitorSlot& slot, const PictureRef& picture) {
  slot.surface->present(picture);
  if (slot.mode == PlacementMode::MODE_ALL_BEST) slot.picture = picture;
}

void reshow_picture(MonitorSlot& slot, const std::string& path, const Loader& loader) {
  g_debug("Showing image: %s", path.c_str());
  const PictureRef loaded = loader(path);
  if (!loaded) return;
  const PictureRef fitted = fit_picture(slot, loaded);
  if (!fitted) return;
  slot.surface->present(fitted);
  slot.picture = fitted;
  slot.path = path;
}

}  // namespace vitrine
