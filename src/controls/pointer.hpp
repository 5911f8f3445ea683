// Panning the picture with the mouse in pan mode.
#pragma once

#include "placement/slots.hpp"

namespace vitrine {

inline constexpr unsigned first_button = 1;

// A button pressed on the slot's window at (x, y), in screen pixels. True when the
// program takes it: the first button in pan mode, which starts a drag there.
bool on_button_press(MonitorSlot& slot, unsigned button, double x, double y);

// A button released. True for the first button in pan mode, which ends the drag.
bool on_button_release(MonitorSlot& slot, unsigned button);

// The pointer moved to (x, y), in screen pixels. While the first button is held in pan
// mode the picture follows the pointer: the scroll positions move by minus the pointer's
// movement since the previous event of the drag. Never takes the event.
bool on_pointer_motion(MonitorSlot& slot, bool first_button_held, double x, double y);

}  // namespace vitrine
