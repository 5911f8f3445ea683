#include "app/gtk_surface.hpp"

#ifdef VITRINE_HAVE_GTK_LAYER_SHELL
#include <gtk-layer-shell/gtk-layer-shell.h>
#endif

#include <algorithm>
#include <string>
#include <utility>

#include "app/monitor_watch.hpp"
#include "app/notice.hpp"
#include "app/picture_view.hpp"
#include "app/program_name.hpp"
#include "controls/keyboard.hpp"
#include "picture/picture.hpp"

namespace vitrine {

namespace {

// The room between the key help's text and its window's edges, in logical pixels.
constexpr int help_margin_px = 8;

// Makes `window` a layer surface on `monitor`'s output, at its top left over everything,
// fullscreen windows included, and out of the keyboard's way; false where the compositor
// has no layer shell (X, mutter) or the build lacks the library.
bool anchor_to_output([[maybe_unused]] GtkWindow* window, [[maybe_unused]] GdkMonitor* monitor) {
#ifdef VITRINE_HAVE_GTK_LAYER_SHELL
  if (!gtk_layer_is_supported()) return false;
  gtk_layer_init_for_window(window);
  gtk_layer_set_namespace(window, "vitrine-options");
  gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
  gtk_layer_set_monitor(window, monitor);
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
  gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  return true;
#else
  return false;
#endif
}

bool is_anchored([[maybe_unused]] GtkWindow* window) {
#ifdef VITRINE_HAVE_GTK_LAYER_SHELL
  return gtk_layer_is_layer_window(window);
#else
  return false;
#endif
}

// A key that reaches an options window all the same, where a window manager gave it the
// keyboard regardless, is the key of the monitor window it stands over.
gboolean pass_key_on(GtkWidget* options_window, GdkEventKey* event, gpointer) {
  GtkWindow* monitor_window = gtk_window_get_transient_for(GTK_WINDOW(options_window));
  if (!monitor_window) return FALSE;
  gboolean handled = FALSE;
  g_signal_emit_by_name(monitor_window, "key-press-event", event, &handled);
  return TRUE;
}

}  // namespace

GtkWindow* create_options_window(GtkWindow* monitor_window, GdkMonitor* monitor) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, "Options");
  gtk_window_set_default_size(window, 200, 200);
  // Help to read, not a window to work in: no frame, no entry in task bars, and never the
  // keyboard's, neither when it is shown nor when it is clicked.
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
  gtk_window_set_accept_focus(window, FALSE);
  gtk_window_set_focus_on_map(window, FALSE);
  if (!anchor_to_output(window, monitor)) {
    // Window managers keep it above the fullscreen window it belongs to.
    gtk_window_set_transient_for(window, monitor_window);
    gtk_window_set_keep_above(window, TRUE);
    g_signal_connect(window, "key-press-event", G_CALLBACK(pass_key_on), nullptr);
  }
  const std::string text(help_text);
  GtkWidget* label = gtk_label_new(text.c_str());
  // Without a frame, the text keeps some room from the window's edges.
  gtk_widget_set_margin_start(label, help_margin_px);
  gtk_widget_set_margin_end(label, help_margin_px);
  gtk_widget_set_margin_top(label, help_margin_px);
  gtk_widget_set_margin_bottom(label, help_margin_px);
  gtk_container_add(GTK_CONTAINER(window), label);
  return window;
}

GtkSurface::GtkSurface(GtkWindow* window, PictureView& view, GtkWindow* options_window,
                       GdkMonitor* monitor)
    : m_window(window),
      m_view(view),
      m_options_window(options_window),
      m_monitor(GRef<GdkMonitor>::retain(monitor)) {}

Size GtkSurface::allocation() const {
  // A window not shown yet is given its size when it is: its monitor's, as it is fullscreen.
  if (!gtk_widget_get_visible(GTK_WIDGET(m_window))) return device_size(m_monitor.get());
  GtkAllocation allocation;
  gtk_widget_get_allocation(GTK_WIDGET(m_window), &allocation);
  // In device pixels, as pictures are measured: the window stands on its monitor, whose
  // scale it takes once it is shown there (and only then, on Wayland).
  const int scale = std::max(1, gdk_monitor_get_scale_factor(m_monitor.get()));
  return {allocation.width * scale, allocation.height * scale};
}

void GtkSurface::present(const PictureRef& picture, const Presentation& presentation) {
  // Pictures from the decoding threads come with their cairo image; others make it here.
  DisplayImage image = picture ? picture->display_image() : nullptr;
  if (!image) return;
  // The area and the view are both in the window's device pixels.
  PictureView::Placing placing{presentation.area, presentation.backdrop.colour, nullptr};
  if (presentation.backdrop.blurred)
    placing.blurred = presentation.backdrop.blurred->display_image();
  m_view.show(std::move(image), presentation.caption, presentation.fade, std::move(placing),
              presentation.fade_start_us);
  // The title names the picture last shown, as viewers' titles do, for task bars and
  // window lists.
  const std::string title =
      presentation.name.empty() ? window_title : presentation.name + " \u2013 " + window_title;
  gtk_window_set_title(m_window, title.c_str());
  if (NoticeLabel* label = notice_of(m_window)) label->end_standing();
  g_log(window_log_domain, G_LOG_LEVEL_DEBUG, "Picture %dx%d shown on monitor %d",
        picture->size().width, picture->size().height,
        monitor_number(gtk_widget_get_display(GTK_WIDGET(m_window)), m_monitor.get()));
  if (m_presented) std::exchange(m_presented, nullptr)();
}

void GtkSurface::clear(const Area& area, std::chrono::milliseconds fade,
                       std::int64_t fade_start_us) {
  m_view.clear(area, fade, fade_start_us);
  // A window left with no picture names none.
  if (!m_view.has_picture()) gtk_window_set_title(m_window, window_title);
}

void GtkSurface::show_captions(bool on) {
  m_view.show_captions(on);
}

void GtkSurface::finish_fade() {
  m_view.finish_fade();
}

bool GtkSurface::has_picture() const {
  return m_view.has_picture();
}

void GtkSurface::scroll_by(double dx, double dy) {
  m_view.scroll_by(dx, dy);
}

void GtkSurface::set_fullscreen(bool on) {
  // The monitor's number may have changed since the window opened.
  const int number = monitor_number(gtk_widget_get_display(GTK_WIDGET(m_window)), m_monitor.get());
  if (on && number >= 0) {
    gtk_window_fullscreen_on_monitor(m_window, gtk_window_get_screen(m_window), number);
  } else if (on) {
    gtk_window_fullscreen(m_window);
  } else {
    gtk_window_unfullscreen(m_window);
  }
}

void GtkSurface::set_options_visible(bool on) {
  if (!on) {
    gtk_widget_hide(GTK_WIDGET(m_options_window));
    return;
  }
  // At the top left of its own monitor, clear of panels, wherever that monitor stands now;
  // a window anchored to the monitor's output stands there already.
  if (!is_anchored(m_options_window)) {
    GdkRectangle area;
    gdk_monitor_get_workarea(m_monitor.get(), &area);
    gtk_window_move(m_options_window, area.x, area.y);
  }
  gtk_widget_show_all(GTK_WIDGET(m_options_window));
}

void GtkSurface::show_notice(const std::string& text) {
  if (NoticeLabel* label = notice_of(m_window)) label->show(text);
}

void GtkSurface::show_standing_notice(const std::string& text) {
  if (NoticeLabel* label = notice_of(m_window)) label->show_standing(text);
}

}  // namespace vitrine
