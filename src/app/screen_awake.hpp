// Keeping the screen awake while the show plays. The desktop session is asked first
// (gtk_application_inhibit); where it does not listen, as on a plain X session or a bare
// Wayland compositor, the display server is told directly: on X the screen saver is
// suspended and DPMS held off, on Wayland every monitor window carries an idle inhibitor.
#pragma once

#include <gtk/gtk.h>

#include <memory>

namespace vitrine {

// What keeps one kind of display awake when the session would not. Each kind is compiled
// where its libraries are found.
class DisplayHold {
 public:
  virtual ~DisplayHold() = default;
  // Keeps the display awake (true) or lets it sleep again (false); called on changes only.
  virtual void set_held(bool held) = 0;
};

// The X server's screen saver suspended and DPMS held off, or null when `display` is not
// an X display or has no screen saver extension.
std::unique_ptr<DisplayHold> x11_display_hold(GdkDisplay* display);

// Whether the X hold has the DPMS of `display` disabled now, having found it enabled: the
// user's setting is then enabled, and the hold enables it again when it lets go.
bool x11_dpms_held_off(GdkDisplay* display);

// An idle inhibitor on the surface of every mapped window of `application`, which must
// outlive the hold, or null when `display` is not a Wayland display.
std::unique_ptr<DisplayHold> wayland_display_hold(GdkDisplay* display, GtkApplication* application);

class ScreenAwake {
 public:
  // Keeps the screen awake on behalf of `application`, which must outlive it.
  explicit ScreenAwake(GtkApplication* application);
  // Lets the screen sleep, if it was kept awake.
  ~ScreenAwake();
  ScreenAwake(const ScreenAwake&) = delete;
  ScreenAwake& operator=(const ScreenAwake&) = delete;

  // Keeps the screen awake from now on (true) or lets it sleep again (false).
  void keep_awake(bool on);

 private:
  GtkApplication* m_application;
  bool m_awake = false;
  // The session's cookie; 0 while the session is not asked, or would not listen.
  unsigned m_cookie = 0;
  // The display's own means, made the first time the session would not listen; null
  // where the display offers none.
  std::unique_ptr<DisplayHold> m_display_hold;
  bool m_display_hold_made = false;
  bool m_display_held = false;
};

}  // namespace vitrine
