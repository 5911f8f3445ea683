/*
 * Ties each monitor to the window opened for it and keeps the pair in step through GTK signals.
 * open_on records a monitor, its window and its slot's id in m_tracked, and the signal handlers
 * find their entry there by monitor or by window. A monitor that leaves has its window destroyed,
 * and the destroy handler alone takes the entry out, so both ways of closing end in the same
 * place. A monitor that changes has its slot updated in the show first and its window fitted
 * after. Handlers get the watch as a raw pointer, which the destructor disconnects.
 */
#include "app/monitor_watch.hpp"

#include <algorithm>
#include <string>

#include "app/wall_session.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace vitrine {

int monitor_number(GdkDisplay* display, GdkMonitor* monitor) {
  const int count = gdk_display_get_n_monitors(display);
  for (int number = 0; number < count; ++number)
    if (gdk_display_get_monitor(display, number) == monitor) return number;
  return -1;
}

// GDK gives geometry in logical pixels, so a monitor of 1920x1080 at scale 2 measures 3840x2160
// here. The scale is held to at least 1, so the size never collapses to zero through it.
Size device_size(GdkMonitor* monitor) {
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  return {geometry.width * scale, geometry.height * scale};
}

MonitorPlace monitor_place(GdkMonitor* monitor) {
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  const MonitorPlace place{geometry.x, geometry.y, std::max(1, gdk_monitor_get_scale_factor(monitor))};
  // On a wall, monitors stand where the wall's origin puts this computer's.
  if (const WallSession* wall = wall_session()) return wall->place(place);
  return place;
}

MonitorWatch::MonitorWatch(GdkDisplay* display, Show& show, OpenWindows open_windows)
    : m_display(display), m_show(show), m_open_windows(std::move(open_windows)) {
  g_signal_connect(display, "monitor-added", G_CALLBACK(on_monitor_added), this);
  g_signal_connect(display, "monitor-removed", G_CALLBACK(on_monitor_removed), this);
}

// The handlers carry a raw pointer to this watch, so they must go before it does. Windows still
// listed are alive, since a destroyed one has had its entry erased, and they can be disconnected
// without a further check.
MonitorWatch::~MonitorWatch() {
  g_signal_handlers_disconnect_by_data(m_display, this);
  for (const Tracked& tracked : m_tracked) {
    g_signal_handlers_disconnect_by_data(tracked.monitor.get(), this);
    g_signal_handlers_disconnect_by_data(tracked.window, this);
  }
}

void MonitorWatch::open_on(GdkMonitor* monitor) {
  const MonitorSlot* slot = nullptr;
  GtkWindow* window = m_open_windows(monitor, slot);
  // Without a window or a slot nothing is recorded, so later changes of this monitor find no entry
  // and do nothing.
  if (!window || !slot) return;
  // The reference keeps the monitor object valid after the display has dropped it, for the
  // disconnecting that follows. The slot is kept by id, not by the pointer just received, and is
  // looked up again at each use.
  m_tracked.push_back({GRef<GdkMonitor>::retain(monitor), window, slot->id});
  g_signal_connect(monitor, "notify::geometry", G_CALLBACK(on_geometry_changed), this);
  g_signal_connect(monitor, "notify::scale-factor", G_CALLBACK(on_geometry_changed), this);
  // After the show's own destroy handler, so the slot is gone when the entry goes.
  g_signal_connect_after(window, "destroy", G_CALLBACK(on_window_destroyed), this);
  g_signal_connect_after(window, "configure-event", G_CALLBACK(on_window_configured), this);
  g_signal_connect_after(window, "window-state-event", G_CALLBACK(on_window_configured), this);
}

// The pointer returned leads into m_tracked: adding or erasing an entry makes it invalid, so it is
// used at once and not kept.
MonitorWatch::Tracked* MonitorWatch::find(GdkMonitor* monitor) {
  const auto found = std::find_if(m_tracked.begin(), m_tracked.end(), [monitor](const Tracked& t) {
    return t.monitor.get() == monitor;
  });
  return found == m_tracked.end() ? nullptr : &*found;
}

MonitorWatch::Tracked* MonitorWatch::find(GtkWidget* window) {
  const auto found = std::find_if(m_tracked.begin(), m_tracked.end(), [window](const Tracked& t) {
    return GTK_WIDGET(t.window) == window;
  });
  return found == m_tracked.end() ? nullptr : &*found;
}

void MonitorWatch::on_monitor_added(GdkDisplay*, GdkMonitor* monitor, gpointer data) {
  auto* self = static_cast<MonitorWatch*>(data);
  // A monitor that already has its entry does not get a second window.
  if (!self->find(monitor)) self->open_on(monitor);
}

// The window goes the way a window the user closes goes, so its slot leaves the table and
// every list, and the last one ends the show.
void MonitorWatch::on_monitor_removed(GdkDisplay*, GdkMonitor* monitor, gpointer data) {
  auto* self = static_cast<MonitorWatch*>(data);
  // Destroying the window runs on_window_destroyed, which erases this very entry, so `tracked`
  // must not be read after the call.
  if (Tracked* tracked = self->find(monitor)) gtk_widget_destroy(GTK_WIDGET(tracked->window));
}

void MonitorWatch::on_geometry_changed(GdkMonitor* monitor, GParamSpec*, gpointer data) {
  auto* self = static_cast<MonitorWatch*>(data);
  if (const Tracked* tracked = self->find(monitor)) self->fit_window_to_monitor(*tracked);
}

void MonitorWatch::on_window_destroyed(GtkWidget* window, gpointer data) {
  auto* self = static_cast<MonitorWatch*>(data);
  Tracked* tracked = self->find(window);
  if (!tracked) return;
  // Done before the erase, which drops the entry's reference to the monitor and could free it. The
  // window's own handlers end with the window.
  g_signal_handlers_disconnect_by_data(tracked->monitor.get(), self);
  self->m_tracked.erase(self->m_tracked.begin() + (tracked - self->m_tracked.data()));
}

gboolean MonitorWatch::on_window_configured(GtkWidget* window, GdkEvent*, gpointer data) {
  auto* self = static_cast<MonitorWatch*>(data);
  if (const Tracked* tracked = self->find(window)) self->log_window(*tracked);
  // FALSE lets the event go on to other handlers; this one only watches.
  return FALSE;
}

// The slot keeps its pictures; the next fit uses the monitor's new size, and the spans its
// new place. A window out of fullscreen is only moved back onto its monitor.
void MonitorWatch::fit_window_to_monitor(const Tracked& tracked) {
  GdkRectangle geometry;
  gdk_monitor_get_geometry(tracked.monitor.get(), &geometry);
  const MonitorSlot* slot = m_show.slots().find(tracked.slot_id);
  // The slot can have left the show's table already; then there is nothing to fit.
  if (!slot) return;
  // The show learns size and place before the window moves. Geometry and scale are notified
  // separately, so this may run twice for one change; comparing the place spares a second move of
  // the slot.
  m_show.resize_monitor(*slot, device_size(tracked.monitor.get()));
  if (const MonitorPlace place = monitor_place(tracked.monitor.get()); place != slot->place)
    m_show.move_monitor(*slot, place);
  g_log(window_log_domain, G_LOG_LEVEL_DEBUG, "Monitor %d changed to %dx%d+%d+%d",
        monitor_number(m_display, tracked.monitor.get()), geometry.width, geometry.height,
        geometry.x, geometry.y);
  gtk_window_move(tracked.window, geometry.x, geometry.y);
  if (!slot->fullscreen) return;
  gtk_window_resize(tracked.window, geometry.width, geometry.height);
  // Looked up now because numbers shift as monitors come and go. At -1 the monitor has left the
  // display, and asking for fullscreen on it would have no valid target.
  const int number = monitor_number(m_display, tracked.monitor.get());
  if (number >= 0)
    gtk_window_fullscreen_on_monitor(tracked.window, gdk_display_get_default_screen(m_display),
                                     number);
}

void MonitorWatch::log_window(const Tracked& tracked) const {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(tracked.window));
  // Before the window is realized and mapped, its size and state say nothing about what is on
  // screen.
  if (!gdk_window || !gtk_widget_get_mapped(GTK_WIDGET(tracked.window))) return;
  // Where a window stands is known to the program only on X; a Wayland compositor keeps
  // it to itself, and GDK would name the first monitor for every window.
  std::string placed;
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(m_display)) {
    GdkMonitor* shown_on = gdk_display_get_monitor_at_window(m_display, gdk_window);
    placed = ", on monitor " + std::to_string(monitor_number(m_display, shown_on));
  }
#endif
  GdkRectangle geometry;
  gdk_monitor_get_geometry(tracked.monitor.get(), &geometry);
  GtkAllocation allocation;
  gtk_widget_get_allocation(GTK_WIDGET(tracked.window), &allocation);
  int width = 0;
  int height = 0;
  gtk_window_get_size(tracked.window, &width, &height);
  const bool fullscreen = (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  g_log(window_log_domain, G_LOG_LEVEL_DEBUG,
        "Window asked for on monitor %d (%dx%d+%d+%d), size %dx%d, fullscreen %d%s",
        monitor_number(m_display, tracked.monitor.get()), geometry.width, geometry.height,
        geometry.x, geometry.y, width, height, fullscreen ? 1 : 0, placed.c_str());
}

}  // namespace vitrine
