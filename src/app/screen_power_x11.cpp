// Powering the monitors of an X display down through the server's DPMS. Each request is
// sent without waiting for its answer, under an error trap: the server may refuse a forced
// level, and the toolkit ends the program on an error no one expects. Only questions wait
// for the server's short answer, as the hold on the screen's do: whether it offers DPMS,
// once, and whether DPMS is enabled, when the monitors go off and when they come on.
#include <gdk/gdk.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
// After Xlib, which gdkx.h brings, as the extension's header needs it.
#include <X11/extensions/dpms.h>
#endif

#include <memory>

#include "app/screen_awake.hpp"
#include "app/screen_power.hpp"
#include "controls/dpms_switch.hpp"
#include "support/gref.hpp"

namespace vitrine {

#ifdef GDK_WINDOWING_X11

namespace {

class XDpmsServer final : public DpmsServer {
 public:
  // `capable` as the server said when asked.
  XDpmsServer(GdkDisplay* display, bool capable)
      : m_display(GRef<GdkDisplay>::retain(display)), m_capable(capable) {}

  bool capable() const override { return m_capable; }
  bool enabled() const override {
    CARD16 level = 0;
    BOOL enabled = False;
    return DPMSInfo(x(), &level, &enabled) && enabled;
  }
  bool held_off() const override {
#ifdef VITRINE_HAVE_X11_SCREEN_SAVER
    return x11_dpms_held_off(m_display.get());
#else
    // No hold on this build ever disables it.
    return false;
#endif
  }
  void enable(bool on) override {
    gdk_x11_display_error_trap_push(m_display.get());
    if (on)
      DPMSEnable(x());
    else
      DPMSDisable(x());
    finish();
  }
  void force(bool on) override {
    gdk_x11_display_error_trap_push(m_display.get());
    DPMSForceLevel(x(), on ? DPMSModeOn : DPMSModeOff);
    finish();
  }

 private:
  Display* x() const {
    return gdk_x11_display_get_xdisplay(m_display.get());
  }
  // Sends the request; an error it brings later is ignored when it comes.
  void finish() {
    XFlush(x());
    gdk_x11_display_error_trap_pop_ignored(m_display.get());
  }

  GRef<GdkDisplay> m_display;
  bool m_capable;
};

}  // namespace

std::unique_ptr<ScreenSwitch> x11_screen_switch(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display)) return nullptr;
  Display* x = gdk_x11_display_get_xdisplay(display);
  int event_base = 0;
  int error_base = 0;
  const bool capable = DPMSQueryExtension(x, &event_base, &error_base) && DPMSCapable(x);
  if (!capable) g_debug("The X server offers no DPMS to power the monitors down");
  return dpms_switch(std::make_unique<XDpmsServer>(display, capable));
}

#else

std::unique_ptr<ScreenSwitch> x11_screen_switch(GdkDisplay*) {
  return nullptr;
}

#endif

}  // namespace vitrine
