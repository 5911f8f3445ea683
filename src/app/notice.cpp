/*
 * Shows text on a label laid over the picture and takes it away with two timers in turn: one
 * waits, the next lowers the opacity step by step. A text passed to show_standing is also kept in
 * m_standing, and the end of a fade puts it back if it is still there. At most one of the two
 * timer ids is non-zero at a time.
 */
#include "app/notice.hpp"

#include <algorithm>
#include <string>

namespace vitrine {

NoticeLabel::NoticeLabel(GtkOverlay* overlay) : m_label(gtk_label_new("")) {
  gtk_style_context_add_class(gtk_widget_get_style_context(m_label), "vitrine-notice");
  gtk_widget_set_halign(m_label, GTK_ALIGN_CENTER);
  gtk_label_set_justify(GTK_LABEL(m_label), GTK_JUSTIFY_CENTER);
  gtk_widget_set_valign(m_label, GTK_ALIGN_END);
  gtk_widget_set_margin_bottom(m_label, 64);
  // Hidden until there is something to say, and never in the way of the pointer.
  gtk_widget_set_no_show_all(m_label, TRUE);
  gtk_overlay_add_overlay(overlay, m_label);
  gtk_overlay_set_overlay_pass_through(overlay, m_label, TRUE);
}

NoticeLabel::~NoticeLabel() {
  stop_timers();
}

void NoticeLabel::stop_timers() {
  // Zero means no timer. The callbacks zero their id as they end, since removing a source that is
  // already gone makes GLib complain.
  if (m_wait_id != 0) g_source_remove(m_wait_id);
  if (m_fade_id != 0) g_source_remove(m_fade_id);
  m_wait_id = 0;
  m_fade_id = 0;
}

void NoticeLabel::put(std::string_view text) {
  stop_timers();
  // A string_view need not end in a null character, which GTK's text call relies on.
  const std::string owned(text);
  gtk_label_set_text(GTK_LABEL(m_label), owned.c_str());
  gtk_widget_set_opacity(m_label, 1.0);
  gtk_widget_show(m_label);
}

void NoticeLabel::show(std::string_view text) {
  put(text);
  m_wait_id = g_timeout_add(shown_ms, on_fade_start, this);
}

void NoticeLabel::show_standing(std::string_view text) {
  m_standing = std::string(text);
  put(m_standing);
}

void NoticeLabel::end_standing() {
  if (m_standing.empty()) return;
  m_standing.clear();
  // With no timer running, the standing text itself is on screen and must be faded here. Otherwise
  // a passing notice is up, and its own fade will find m_standing empty and hide the label.
  if (m_wait_id == 0 && m_fade_id == 0) on_fade_start(this);
}

gboolean NoticeLabel::on_fade_start(gpointer data) {
  auto* self = static_cast<NoticeLabel*>(data);
  self->m_wait_id = 0;
  self->m_fade_started = g_get_monotonic_time();
  self->m_fade_id = g_timeout_add(30, on_fade_step, self);
  return G_SOURCE_REMOVE;
}

gboolean NoticeLabel::on_fade_step(gpointer data) {
  auto* self = static_cast<NoticeLabel*>(data);
  const double elapsed_ms = (g_get_monotonic_time() - self->m_fade_started) / 1000.0;
  // Opacity follows the clock, not the count of steps, so late timers do not lengthen the fade:
  // 150 ms into 300 gives 0.5.
  const double opacity = std::max(0.0, 1.0 - elapsed_ms / fade_ms);
  if (opacity <= 0.0) {
    // Zeroed before put(), whose stop_timers() would otherwise remove the source now running.
    self->m_fade_id = 0;
    if (!self->m_standing.empty()) {
      self->put(self->m_standing);
      return G_SOURCE_REMOVE;
    }
    gtk_widget_hide(self->m_label);
    return G_SOURCE_REMOVE;
  }
  gtk_widget_set_opacity(self->m_label, opacity);
  return G_SOURCE_CONTINUE;
}

}  // namespace vitrine

namespace vitrine {

namespace {
constexpr const char* notice_key = "vitrine-notice";
}

void attach_notice(GtkWindow* window, GtkOverlay* overlay) {
  g_object_set_data_full(G_OBJECT(window), notice_key, new NoticeLabel(overlay),
                         [](gpointer data) { delete static_cast<NoticeLabel*>(data); });
}

NoticeLabel* notice_of(GtkWindow* window) {
  return static_cast<NoticeLabel*>(g_object_get_data(G_OBJECT(window), notice_key));
}

}  // namespace vitrine
