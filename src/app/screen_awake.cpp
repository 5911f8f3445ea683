/*
 * Turns an on/off request into a session inhibition and, only when that yields cookie 0, into a
 * hold on the display server. The hold is made at the first such refusal and kept for later ones;
 * the cookie and the held flag record what to undo.
 */
#include "app/screen_awake.hpp"

namespace vitrine {

namespace {

// The display's own means of keeping awake, for the display the program runs on; null
// where this build or the display has none.
std::unique_ptr<DisplayHold> make_display_hold([[maybe_unused]] GtkApplication* application) {
  [[maybe_unused]] GdkDisplay* display = gdk_display_get_default();
  if (!display) return nullptr;
#ifdef VITRINE_HAVE_X11_SCREEN_SAVER
  if (auto hold = x11_display_hold(display)) return hold;
#endif
#ifdef VITRINE_HAVE_WAYLAND_IDLE_INHIBIT
  if (auto hold = wayland_display_hold(display, application)) return hold;
#endif
  return nullptr;
}

}  // namespace

ScreenAwake::ScreenAwake(GtkApplication* application) : m_application(application) {}

ScreenAwake::~ScreenAwake() {
  keep_awake(false);
}

void ScreenAwake::keep_awake(bool on) {
  // A repeated "on" must stop here, or a second cookie would overwrite the one needed to end the
  // first inhibition.
  if (on == m_awake) return;
  m_awake = on;
  if (on) {
    m_cookie = gtk_application_inhibit(m_application, nullptr, GTK_APPLICATION_INHIBIT_IDLE,
                                       "Slideshow running");
    g_debug("Keeping the screen awake (cookie %u)", m_cookie);
    if (m_cookie != 0) return;
    if (!m_display_hold_made) {
      m_display_hold = make_display_hold(m_application);
      // Set even when the result is null, so a display without means is not probed again.
      m_display_hold_made = true;
      if (!m_display_hold) g_debug("The display offers no other way to stay awake");
    }
    if (m_display_hold) {
      m_display_hold->set_held(true);
      m_display_held = true;
    }
    return;
  }
  if (m_cookie != 0) gtk_application_uninhibit(m_application, m_cookie);
  // The flag is set only after a non-null hold was used, so the pointer needs no check.
  if (m_display_held) m_display_hold->set_held(false);
  m_display_held = false;
  g_debug("Letting the screen sleep (cookie %u)", m_cookie);
  m_cookie = 0;
}

}  // namespace vitrine
