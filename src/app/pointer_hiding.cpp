/*
 * Blanks a window's cursor when no motion has come for the rest period, and restores it at the
 * next motion or wake() call. A single one-shot timeout does the timing: wake() replaces it, and
 * its callback hides the pointer unless the `keep_shown` callback objects. The object is stored as
 * data on the window, which deletes it.
 */
#include "app/pointer_hiding.hpp"

namespace vitrine {

PointerHiding::PointerHiding(GtkWindow* window, std::function<bool()> keep_shown)
    : m_window(window),
      m_keep_shown(std::move(keep_shown)),
      m_blank(GRef<GdkCursor>::adopt(gdk_cursor_new_for_display(
          gtk_widget_get_display(GTK_WIDGET(window)), GDK_BLANK_CURSOR))),
      m_shown(GRef<GdkCursor>::adopt(
          gdk_cursor_new_from_name(gtk_widget_get_display(GTK_WIDGET(window)), "default"))) {
  // Looking a cursor up by name gives null when the theme has none of that name.
  if (!m_shown)
    m_shown = GRef<GdkCursor>::adopt(
        gdk_cursor_new_for_display(gtk_widget_get_display(GTK_WIDGET(window)), GDK_LEFT_PTR));
  m_motion_handler = g_signal_connect(window, "motion-notify-event", G_CALLBACK(on_motion), this);
  m_realize_handler = g_signal_connect(window, "realize", G_CALLBACK(on_realize), this);
  m_rest_id = g_timeout_add(rest_ms, on_rested, this);
}

PointerHiding::~PointerHiding() {
  // The timeout carries `this`, so it must not outlive the object.
  if (m_rest_id != 0) g_source_remove(m_rest_id);
  // The window is being disposed; its handlers go with it, but not before this returns.
  for (gulong handler : {m_motion_handler, m_realize_handler})
    if (handler != 0 && g_signal_handler_is_connected(m_window, handler))
      g_signal_handler_disconnect(m_window, handler);
}

void PointerHiding::wake() {
  if (m_hidden) {
    // An unrealized window has no GdkWindow to set a cursor on; on_realize() then does it, as
    // m_hidden is cleared either way.
    if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(m_window)))
      gdk_window_set_cursor(surface, m_shown.get());
    m_hidden = false;
  }
  if (m_rest_id != 0) g_source_remove(m_rest_id);
  m_rest_id = g_timeout_add(rest_ms, on_rested, this);
}

gboolean PointerHiding::on_rested(gpointer data) {
  auto* self = static_cast<PointerHiding*>(data);
  // The source ends with this call, so wake() must not try to remove it.
  self->m_rest_id = 0;
  // No new timeout is started here, so after a refusal the pointer stays until a wake() begins
  // another rest period.
  if (self->m_keep_shown()) return G_SOURCE_REMOVE;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(self->m_window));
  if (!surface) return G_SOURCE_REMOVE;
  gdk_window_set_cursor(surface, self->m_blank.get());
  self->m_hidden = true;
  return G_SOURCE_REMOVE;
}

void PointerHiding::on_realize(GtkWidget* window, gpointer data) {
  auto* self = static_cast<PointerHiding*>(data);
  // Realizing makes a new GdkWindow, which does not have the cursor yet.
  if (!self->m_hidden) gdk_window_set_cursor(gtk_widget_get_window(window), self->m_shown.get());
}

gboolean PointerHiding::on_motion(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<PointerHiding*>(data)->wake();
  // FALSE lets the motion event go on to other handlers.
  return FALSE;
}

namespace {
constexpr const char* pointer_hiding_key = "vitrine-pointer-hiding";
}

void attach_pointer_hiding(GtkWindow* window, std::function<bool()> keep_shown) {
  g_object_set_data_full(G_OBJECT(window), pointer_hiding_key,
                         new PointerHiding(window, std::move(keep_shown)),
                         [](gpointer data) { delete static_cast<PointerHiding*>(data); });
}

PointerHiding* pointer_hiding_of(GtkWindow* window) {
  return static_cast<PointerHiding*>(g_object_get_data(G_OBJECT(window), pointer_hiding_key));
}

}  // namespace vitrine
