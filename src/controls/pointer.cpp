#include "controls/pointer.hpp"

namespace vitrine {

bool on_button_press(MonitorSlot& slot, unsigned button, double x, double y) {
  if (!slot.pan_mode || button != first_button) return false;
  slot.drag_position = PointerPosition{x, y};
  return true;
}

bool on_button_release(MonitorSlot& slot, unsigned button) {
  if (!slot.pan_mode || button != first_button) return false;
  slot.drag_position.reset();
  return true;
}

bool on_pointer_motion(MonitorSlot& slot, bool first_button_held, double x, double y) {
  if (!slot.pan_mode || !first_button_held) {
    slot.drag_position.reset();
    return false;
  }
  // A drag that began before pan mode was on, or outside the window, starts here.
  if (slot.drag_position && slot.surface->has_picture())
    slot.surface->scroll_by(-(x - slot.drag_position->x), -(y - slot.drag_position->y));
  slot.drag_position = PointerPosition{x, y};
  return false;
}

}  // namespace vitrine
