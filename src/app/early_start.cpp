#include "app/early_start.hpp"

#include <gio/gio.h>
#ifdef VITRINE_HAVE_XRANDR
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#endif

#include <string_view>

namespace vitrine {

std::vector<SlotShape> monitors_before_toolkit() {
#ifndef VITRINE_HAVE_XRANDR
  return {};
#else
  // GTK takes a Wayland display first where there is one; its sizes are not the X ones.
  const char* backend = g_getenv("GDK_BACKEND");
  if (g_getenv("WAYLAND_DISPLAY") && !(backend && std::string_view(backend) == "x11")) return {};
  Display* display = XOpenDisplay(nullptr);
  if (!display) return {};
  std::vector<SlotShape> shapes;
  int count = 0;
  if (XRRMonitorInfo* monitors =
          XRRGetMonitors(display, DefaultRootWindow(display), True, &count)) {
    for (int index = 0; index < count; ++index) {
      const Size size{monitors[index].width, monitors[index].height};
      // In sRGB: the monitor's own profile is read once the toolkit is up, and the picture
      // is converted for it from the decoded pixels then.
      shapes.push_back({size, size, true, nullptr});
    }
    XRRFreeMonitors(monitors);
  }
  XCloseDisplay(display);
  return shapes;
#endif
}

void start_decoding_early(Show& show, const std::optional<EarlyStart>& early) {
  // A shuffled show draws its first picture only once the list is read for good; a
  // schedule, or where the show stopped last time, may choose another first picture.
  if (!early || !early->first_known || early->options.order == Order::shuffle) return;
  ScanSettings settings = show.folder_reading();
  if (early->options.order) settings.order = *early->options.order;
  if (early->options.recursive) settings.recursive = true;
  if (early->options.formats) {
    settings.formats = *early->options.formats;
    show.set_folder_reading(std::nullopt, false, settings.formats);
  }
  const PlacementMode mode = early->options.mode.value_or(show.settings().mode);
  show.preload_start(early->start_path, settings, mode, monitors_before_toolkit());
}

}  // namespace vitrine
