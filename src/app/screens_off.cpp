/*
 * Darkness is decided in m_rest: requests and input events go there, and it calls back power for
 * the windows and monitors and rest for the show's timer. Each window carries its own hidden black
 * cover, found again by a key on the window. The handlers reach the object through a plain pointer
 * that owns nothing.
 */
#include "app/screens_off.hpp"

#include <cmath>

#include "app/screen_power.hpp"

namespace vitrine {

namespace {

constexpr const char* cover_key = "vitrine-cover";
// How far the pointer moves before it wakes the screens, in pixels: a hand on the mouse,
// not a table that shakes.
constexpr double waking_move = 8;

ScreensOff* current_screens = nullptr;

// A window that never went through attach_cover has no widget under the key and is passed over.
void cover(GtkWindow* window, bool dark) {
  auto* widget = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), cover_key));
  if (!widget) return;
  if (dark)
    gtk_widget_show(widget);
  else
    gtk_widget_hide(widget);
}

}  // namespace

ScreensOff* screens_off() {
  return current_screens;
}
void set_screens_off(ScreensOff* screens) {
  current_screens = screens;
}

void attach_cover(GtkWindow* window, GtkOverlay* overlay) {
  GtkWidget* widget = gtk_event_box_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), "vitrine-cover");
  gtk_widget_set_halign(widget, GTK_ALIGN_FILL);
  gtk_widget_set_valign(widget, GTK_ALIGN_FILL);
  // Keeps a gtk_widget_show_all on the window from bringing the black up.
  gtk_widget_set_no_show_all(widget, TRUE);
  gtk_overlay_add_overlay(overlay, widget);
  gtk_overlay_set_overlay_pass_through(overlay, widget, TRUE);
  // The overlay owns the widget, and the window the overlay.
  g_object_set_data(G_OBJECT(window), cover_key, widget);
}

ScreensOff::ScreensOff(GtkApplication* application, Show& show, Scheduler& scheduler,
                       std::function<void(bool dark)> dark_changed)
    : m_application(application),
      m_show(show),
      m_dark_changed(std::move(dark_changed)),
      m_rest({[this](bool on) { power(on); }, [this](bool resting) { rest(resting); }}, scheduler) {
}

// The monitors must not stay off once the program's object is gone; the switch is null if none was
// made.
ScreensOff::~ScreensOff() {
  if (m_rest.dark() && m_switch) m_switch->set_powered(true);
}

void ScreensOff::turn_off() {
  g_debug("The screens are turned off");
  m_pointer_known = false;
  m_rest.turn_off();
}

void ScreensOff::turn_on() {
  if (m_rest.turned_off()) g_debug("The screens are turned on");
  m_rest.turn_on();
}

bool ScreensOff::pointer_at(double x, double y) {
  if (!m_rest.turned_off()) return false;
  // The first position after turn_off only sets the reference to measure from.
  if (!m_pointer_known) {
    m_pointer_known = true;
    m_pointer_x = x;
    m_pointer_y = y;
    return m_rest.dark();
  }
  // A small move leaves the reference in place, so slow drift adds up: 3 across and 4 down is 5
  // and too little, 6 and 8 is 10 and enough.
  if (std::hypot(x - m_pointer_x, y - m_pointer_y) < waking_move) return m_rest.dark();
  m_pointer_x = x;
  m_pointer_y = y;
  return m_rest.nudge();
}

void ScreensOff::timer_started() {
  if (!m_rest.dark()) return;
  m_timer_was_running = true;
  m_show.stop_timer();
}

void ScreensOff::window_opened(GtkWindow* window) {
  if (m_rest.dark()) cover(window, true);
}

void ScreensOff::power(bool on) {
  // Black first: a monitor that wakes by itself, as DPMS does on any input, shows no
  // picture of a show at rest.
  for (GList* each = gtk_application_get_windows(m_application); each; each = each->next)
    cover(GTK_WINDOW(each->data), !on);
  // A flag apart from the pointer, so that a session without a switch is asked only once.
  if (!m_switch_made) {
    m_switch_made = true;
    m_switch = screen_switch_for(gdk_display_get_default(), m_application);
    if (!m_switch)
      g_debug(
          "This session offers no way to power the monitors down: the windows are black "
          "and the desktop's own blanking takes over");
  }
  if (m_switch) {
    g_debug("The monitors are powered %s through %s", on ? "on" : "off", m_switch->name());
    m_switch->set_powered(on);
  }
  if (m_dark_changed) m_dark_changed(!on);
}

void ScreensOff::rest(bool resting) {
  if (resting) {
    // Read before the stop, which would hide that the timer ran.
    m_timer_was_running = m_show.timer_running();
    m_show.stop_timer();
    return;
  }
  if (m_timer_was_running) m_show.restart_timer();
}

}  // namespace vitrine
