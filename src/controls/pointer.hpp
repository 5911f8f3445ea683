// Panning the picture with the mouse in pan mode.
#pragma once

#include <optional>

#include "placement/show.hpp"

namespace vitrine {

inline constexpr unsigned first_button = 1;

// A first-button drag on one window: where the pointer was at the drag's previous event,
// none while no drag is under way. One per window, kept by whoever delivers its events.
struct PointerDrag {
  struct Position {
    double x = 0;
    double y = 0;
  };
  std::optional<Position> last;
};

// A button pressed on the slot's window at (x, y), in screen pixels. True when the
// program takes it: the first button in pan mode, which starts a drag there.
bool on_button_press(const Show& show, PointerDrag& drag, unsigned button, double x, double y);

// A button released. True for the first button in pan mode, which ends the drag.
bool on_button_release(const Show& show, PointerDrag& drag, unsigned button);

// The pointer moved to (x, y), in screen pixels. While the first button is held in pan
// mode the picture on the slot's window follows the pointer: the scroll positions move by
// minus the pointer's movement since the previous event of the drag. Never takes the
// event.
bool on_pointer_motion(Show& show, const MonitorSlot& slot, PointerDrag& drag,
                       bool first_button_held, double x, double y);

}  // namespace vitrine
