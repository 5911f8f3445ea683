// The session's way of powering the monitors down, where it offers one.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "controls/screen_switch.hpp"

namespace vitrine {

// The means this session offers of powering the monitors of `display` down, best first;
// null where it offers none (the caller then falls back to black windows and lets the
// desktop's own blanking take over). `application` must outlive it.
std::unique_ptr<ScreenSwitch> screen_switch_for(GdkDisplay* display, GtkApplication* application);

}  // namespace vitrine
