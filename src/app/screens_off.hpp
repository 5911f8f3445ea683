// Turning the screens off and on again: the monitors powered down the way the session
// allows, or, where it offers no way, every window black and the screen no longer held
// awake, so that the desktop's own blanking and power saving take over. While the screens
// are dark the show neither steps nor decodes; a key or a move of the pointer wakes them
// for a while.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>

#include "controls/screen_rest.hpp"
#include "controls/screen_switch.hpp"
#include "placement/show.hpp"

namespace vitrine {

class ScreensOff {
 public:
  // Turns the screens of `application`'s windows off and on; `show` rests while they are
  // dark. `dark_changed` is told when they go dark or come on. All must outlive it.
  ScreensOff(GtkApplication* application, Show& show, Scheduler& scheduler,
             std::function<void(bool dark)> dark_changed);
  ~ScreensOff();
  ScreensOff(const ScreensOff&) = delete;
  ScreensOff& operator=(const ScreensOff&) = delete;

  void set_wake(std::chrono::minutes wake) { m_rest.set_wake(wake); }
  void turn_off();
  void turn_on();
  // A key on a monitor window: true when it only woke the screens.
  bool key_pressed() { return m_rest.nudge(); }
  // The pointer at `x`, `y` on the display: a move of more than a few pixels while the
  // screens are off wakes them. True when it only woke them.
  bool pointer_at(double x, double y);
  // The show's timer started while the screens are dark: it is stopped, to start again when
  // they come on.
  void timer_started();
  // Gives a window opened while the screens are dark its black.
  void window_opened(GtkWindow* window);

 private:
  void power(bool on);
  void rest(bool resting);

  GtkApplication* m_application;
  Show& m_show;
  std::function<void(bool)> m_dark_changed;
  ScreenRest m_rest;
  // The session's way of powering the monitors down, made when first needed; null where
  // it offers none.
  std::unique_ptr<ScreenSwitch> m_switch;
  bool m_switch_made = false;
  // Whether the timer ran when the show came to rest.
  bool m_timer_was_running = false;
  // Where the pointer was last seen while the screens are off; none before.
  bool m_pointer_known = false;
  double m_pointer_x = 0;
  double m_pointer_y = 0;
};

// The CSS that paints the black over the windows.
inline constexpr const char* cover_css = ".vitrine-cover { background: black; }";

// Gives `window` a black cover over everything in `overlay` (its child), hidden.
void attach_cover(GtkWindow* window, GtkOverlay* overlay);

// The program's screens, while it has windows; null before and after. The key and
// pointer handlers of the windows ask it.
ScreensOff* screens_off();
void set_screens_off(ScreensOff* screens);

}  // namespace vitrine
