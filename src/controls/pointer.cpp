/*
 * Turns button and motion events into scrolling, with the last pointer position in PointerDrag as
 * the only state carried between events.
 */
#include "controls/pointer.hpp"

namespace vitrine {

bool on_button_press(const Show& show, PointerDrag& drag, unsigned button, double x, double y) {
  if (!show.settings().pan_mode || button != first_button) return false;
  drag.last = PointerDrag::Position{x, y};
  return true;
}

bool on_button_release(const Show& show, PointerDrag& drag, unsigned button) {
  if (!show.settings().pan_mode || button != first_button) return false;
  drag.last.reset();
  return true;
}

bool on_pointer_motion(Show& show, const MonitorSlot& slot, PointerDrag& drag,
                       bool first_button_held, double x, double y) {
  if (!show.settings().pan_mode || !first_button_held) {
    // Without this reset, a later drag would start with a jump from the old position.
    drag.last.reset();
    return false;
  }
  // A drag that began before pan mode was on, or outside the window, starts here.
  if (drag.last) show.scroll(slot, -(x - drag.last->x), -(y - drag.last->y));
  // Updated after scrolling, so each event counts its own movement only: from (100, 50) to (110,
  // 45) scrolls by (-10, 5).
  drag.last = PointerDrag::Position{x, y};
  return false;
}

}  // namespace vitrine
