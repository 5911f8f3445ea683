// The session's way of powering the monitors down, where it offers one: GNOME's display
// configuration on the session bus, the compositor's output power protocol (wlroots), or
// the X server's DPMS.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "controls/screen_switch.hpp"

namespace vitrine {

// The means this session offers of powering the monitors of `display` down, best first;
// null where it offers none (the caller then falls back to black windows and lets the
// desktop's own blanking take over). `application` must outlive it.
std::unique_ptr<ScreenSwitch> screen_switch_for(GdkDisplay* display, GtkApplication* application);

// Each means, compiled where its libraries are found.

// GNOME's display configuration (mutter, on Wayland or X), reached through the session bus
// connection of `application`; null when the application has none or no one owns the
// display configuration's name on it. Only this asks the bus and waits for the answer, once.
std::unique_ptr<ScreenSwitch> gnome_screen_switch(GtkApplication* application);

// The compositor's output power protocol on every output it announces, now and later;
// null when `display` is not a Wayland display or its compositor does not offer it.
std::unique_ptr<ScreenSwitch> wayland_screen_switch(GdkDisplay* display);

// The X server's DPMS; null when `display` is not an X display or its server cannot power
// the monitors down.
std::unique_ptr<ScreenSwitch> x11_screen_switch(GdkDisplay* display);

}  // namespace vitrine
