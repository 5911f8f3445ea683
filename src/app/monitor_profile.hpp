// The colour profile a monitor publishes, where the display has a way to: on X, the ICC
// profile a colour manager sets on the monitor's RandR output (_ICC_PROFILE), or on the
// root window for the n-th monitor (_ICC_PROFILE for the first, _ICC_PROFILE_n after it).
// Wayland offers clients no monitor profile yet: its monitors count as sRGB.
#pragma once

#include <gtk/gtk.h>

#include "picture/colour.hpp"

namespace vitrine {

// The profile of `monitor`, number `number` of its display; sRGB when none is published or
// the one published cannot be read (said at debug level).
ProfileRef monitor_profile(GdkMonitor* monitor, int number);

}  // namespace vitrine
