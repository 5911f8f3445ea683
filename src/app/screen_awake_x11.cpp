// Keeping an X display awake: the screen saver extension's suspension, which the server
// ends by itself should the program die, and DPMS held off for as long, then put back as
// it was. DPMS is a setting of the server's own, which stays off should the program die
// holding it.
#include <gdk/gdk.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
// After Xlib, which gdkx.h brings, as the extensions' headers need it.
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>
#endif

#include <utility>

#include "app/screen_awake.hpp"
#include "support/gref.hpp"

namespace vitrine {

#ifdef GDK_WINDOWING_X11

namespace {

// Marks the display whose DPMS the hold disabled, for the monitors' power switch.
constexpr const char* dpms_held_off_key = "vitrine-dpms-held-off";

class X11Hold final : public DisplayHold {
 public:
  X11Hold(GdkDisplay* display, bool has_dpms)
      : m_display(GRef<GdkDisplay>::retain(display)), m_has_dpms(has_dpms) {}
  ~X11Hold() override {
    if (m_held) set_held(false);
  }
  X11Hold(const X11Hold&) = delete;
  X11Hold& operator=(const X11Hold&) = delete;

  void set_held(bool held) override {
    m_held = held;
    Display* x = gdk_x11_display_get_xdisplay(m_display.get());
    XScreenSaverSuspend(x, held ? True : False);
    if (held && m_has_dpms) {
      // Only a DPMS that is on is turned off, and only that one is turned on again.
      CARD16 level = 0;
      BOOL enabled = False;
      if (DPMSInfo(x, &level, &enabled) && enabled) {
        DPMSDisable(x);
        m_dpms_turned_off = true;
        g_object_set_data(G_OBJECT(m_display.get()), dpms_held_off_key, GINT_TO_POINTER(1));
      }
      g_debug("X screen saver suspended%s", m_dpms_turned_off ? ", DPMS off" : "");
    } else if (held) {
      g_debug("X screen saver suspended");
    } else {
      const bool dpms_back = std::exchange(m_dpms_turned_off, false);
      if (dpms_back) {
        DPMSEnable(x);
        g_object_set_data(G_OBJECT(m_display.get()), dpms_held_off_key, nullptr);
      }
      g_debug("X screen saver resumed%s", dpms_back ? ", DPMS on again" : "");
    }
    XFlush(x);
  }

 private:
  GRef<GdkDisplay> m_display;
  bool m_has_dpms;
  bool m_held = false;
  bool m_dpms_turned_off = false;
};

}  // namespace

std::unique_ptr<DisplayHold> x11_display_hold(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display)) return nullptr;
  Display* x = gdk_x11_display_get_xdisplay(display);
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  // Suspending came with version 1.1 of the extension.
  if (!XScreenSaverQueryExtension(x, &event_base, &error_base) ||
      !XScreenSaverQueryVersion(x, &major, &minor) || major < 1 || (major == 1 && minor < 1)) {
    g_debug("The X server has no screen saver extension to suspend");
    return nullptr;
  }
  const bool has_dpms = DPMSQueryExtension(x, &event_base, &error_base) && DPMSCapable(x);
  return std::make_unique<X11Hold>(display, has_dpms);
}

bool x11_dpms_held_off(GdkDisplay* display) {
  return g_object_get_data(G_OBJECT(display), dpms_held_off_key) != nullptr;
}

#else

std::unique_ptr<DisplayHold> x11_display_hold(GdkDisplay*) {
  return nullptr;
}

bool x11_dpms_held_off(GdkDisplay*) {
  return false;
}

#endif

}  // namespace vitrine
