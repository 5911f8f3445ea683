#include "app/screen_power.hpp"

namespace vitrine {

std::unique_ptr<ScreenSwitch> screen_switch_for([[maybe_unused]] GdkDisplay* display,
                                                GtkApplication* application) {
  // GNOME's own way first, on either kind of display: under GNOME the desktop keeps the
  // monitors' power itself.
  std::unique_ptr<ScreenSwitch> chosen = gnome_screen_switch(application);
#ifdef VITRINE_HAVE_WAYLAND_OUTPUT_POWER
  if (!chosen && display) chosen = wayland_screen_switch(display);
#endif
#ifdef VITRINE_HAVE_X11_DPMS
  if (!chosen && display) chosen = x11_screen_switch(display);
#endif
  if (chosen) g_debug("The session offers %s to power the monitors down", chosen->name());
  return chosen;
}

}  // namespace vitrine
