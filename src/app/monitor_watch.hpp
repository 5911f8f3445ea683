// Keeps one monitor window on every monitor of the display while the show runs: a monitor
// that joins gets its windows as at start-up, a monitor that goes takes its window with it,
// and a monitor that changes (resolution, rotation, position, scale) keeps its window, moved
// and sized to fit it again.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include "placement/show.hpp"
#include "support/gref.hpp"

namespace vitrine {

// The log domain of the program's debug lines about its windows and what they show;
// G_MESSAGES_DEBUG=vitrine prints them.
inline constexpr const char* window_log_domain = "vitrine";

// The monitor's size in device pixels: its geometry times its scale factor, the pixels
// pictures are measured, fitted and drawn in.
Size device_size(GdkMonitor* monitor);

// Where the monitor stands: the top left corner of its geometry in the display's logical
// pixels, and its scale factor.
MonitorPlace monitor_place(GdkMonitor* monitor);

// The current number of `monitor` among the display's monitors, or -1 when it is no longer
// one of them. Numbers shift as monitors come and go, so they are looked up when needed.
int monitor_number(GdkDisplay* display, GdkMonitor* monitor);

class MonitorWatch {
 public:
  // Opens the windows of one monitor as at start-up and gives its slot in `show`; returns
  // the monitor window, which the toolkit owns.
  using OpenWindows = std::function<GtkWindow*(GdkMonitor* monitor, const MonitorSlot*& slot)>;

  // Watches `display` for monitors, opening windows with `open_windows` and changing slots
  // of `show`, which must outlive the watch. Opens nothing by itself: call open_on.
  MonitorWatch(GdkDisplay* display, Show& show, OpenWindows open_windows);
  ~MonitorWatch();
  MonitorWatch(const MonitorWatch&) = delete;
  MonitorWatch& operator=(const MonitorWatch&) = delete;

  // Opens the windows of `monitor` and follows them until the window is destroyed.
  void open_on(GdkMonitor* monitor);

 private:
  struct Tracked {
    GRef<GdkMonitor> monitor;
    GtkWindow* window;  // owned by the toolkit; the entry goes when it is destroyed
    unsigned slot_id;
  };

  static void on_monitor_added(GdkDisplay* display, GdkMonitor* monitor, gpointer self);
  static void on_monitor_removed(GdkDisplay* display, GdkMonitor* monitor, gpointer self);
  static void on_geometry_changed(GdkMonitor* monitor, GParamSpec*, gpointer self);
  static void on_window_destroyed(GtkWidget* window, gpointer self);
  static gboolean on_window_configured(GtkWidget* window, GdkEvent*, gpointer self);

  Tracked* find(GdkMonitor* monitor);
  Tracked* find(GtkWidget* window);
  void fit_window_to_monitor(const Tracked& tracked);
  void log_window(const Tracked& tracked) const;

  GdkDisplay* m_display;
  Show& m_show;
  OpenWindows m_open_windows;
  std::vector<Tracked> m_tracked;
};

}  // namespace vitrine
