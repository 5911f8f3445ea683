#include "app/gtk_surface.hpp"

#include "app/monitor_watch.hpp"
#include "picture/loading.hpp"

namespace vitrine {

GtkSurface::GtkSurface(GtkWindow* window, GtkScrolledWindow* view, GtkWindow* options_window,
                       GdkMonitor* monitor)
    : m_window(window),
      m_view(view),
      m_viewport(GTK_VIEWPORT(gtk_viewport_new(nullptr, nullptr))),
      m_options_window(options_window),
      m_monitor(GRef<GdkMonitor>::retain(monitor)) {
  gtk_viewport_set_shadow_type(m_viewport, GTK_SHADOW_NONE);
  gtk_container_add(GTK_CONTAINER(m_view), GTK_WIDGET(m_viewport));
}

Size GtkSurface::allocation() const {
  GtkAllocation allocation;
  gtk_widget_get_allocation(GTK_WIDGET(m_window), &allocation);
  return {allocation.width, allocation.height};
}

void GtkSurface::present(const PictureRef& picture) {
  const auto* pixbuf_picture = dynamic_cast<const PixbufPicture*>(picture.get());
  if (!pixbuf_picture) return;
  GtkWidget* image = gtk_image_new_from_pixbuf(pixbuf_picture->pixbuf());
  gtk_widget_set_halign(image, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(image, GTK_ALIGN_CENTER);
  gtk_widget_set_hexpand(image, TRUE);
  gtk_widget_set_vexpand(image, TRUE);
  if (GtkWidget* shown = gtk_bin_get_child(GTK_BIN(m_viewport)))
    gtk_container_remove(GTK_CONTAINER(m_viewport), shown);
  gtk_container_add(GTK_CONTAINER(m_viewport), image);
  gtk_widget_show_all(GTK_WIDGET(m_view));
  g_log(window_log_domain, G_LOG_LEVEL_DEBUG, "Picture %dx%d shown on monitor %d",
        picture->size().width, picture->size().height,
        monitor_number(gtk_widget_get_display(GTK_WIDGET(m_window)), m_monitor.get()));
}

bool GtkSurface::has_picture() const {
  return gtk_bin_get_child(GTK_BIN(m_viewport)) != nullptr;
}

void GtkSurface::scroll_by(double dx, double dy) {
  GtkAdjustment* horizontal = gtk_scrolled_window_get_hadjustment(m_view);
  GtkAdjustment* vertical = gtk_scrolled_window_get_vadjustment(m_view);
  gtk_adjustment_set_value(horizontal, gtk_adjustment_get_value(horizontal) + dx);
  gtk_adjustment_set_value(vertical, gtk_adjustment_get_value(vertical) + dy);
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
  if (on) {
    gtk_widget_show_all(GTK_WIDGET(m_options_window));
  } else {
    gtk_widget_hide(GTK_WIDGET(m_options_window));
  }
}

}  // namespace vitrine
