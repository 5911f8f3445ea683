#include "app/gtk_surface.hpp"

#include <algorithm>
#include <utility>

#include "app/monitor_watch.hpp"
#include "app/notice.hpp"
#include "app/picture_view.hpp"
#include "picture/picture.hpp"

namespace vitrine {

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
  m_view.show(std::move(image), presentation.caption, presentation.fade);
  g_log(window_log_domain, G_LOG_LEVEL_DEBUG, "Picture %dx%d shown on monitor %d",
        picture->size().width, picture->size().height,
        monitor_number(gtk_widget_get_display(GTK_WIDGET(m_window)), m_monitor.get()));
  if (m_presented) std::exchange(m_presented, nullptr)();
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
  // At the top left of its own monitor, clear of panels, wherever that monitor stands now.
  GdkRectangle area;
  gdk_monitor_get_workarea(m_monitor.get(), &area);
  gtk_window_move(m_options_window, area.x, area.y);
  gtk_widget_show_all(GTK_WIDGET(m_options_window));
}

void GtkSurface::show_notice(const std::string& text) {
  if (NoticeLabel* label = notice_of(m_window)) label->show(text);
}

}  // namespace vitrine
