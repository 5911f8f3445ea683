// The toolkit's side of the controls: window events turned into the show's commands.
#pragma once

#include <gtk/gtk.h>

#include "placement/show.hpp"

namespace vitrine {

// Connects the key, pointer, drop and destroy events of a monitor window, and the close
// of its options window, to `slot` of `show`; makes the window a drop destination for
// files. The window's events act on `slot` for as long as the window lives.
void connect_window_handlers(Show& show, const MonitorSlot& slot, GtkWindow* window,
                             GtkWindow* options_window);

// The slot of the monitor window of `application` that has the keyboard focus; null when
// none of them has it.
const MonitorSlot* focused_slot(GtkApplication* application);

}  // namespace vitrine
