/*
 * Shows the local time in a label over a window, kept current by a one-shot timer that each tick
 * sets again. A nonzero m_timer also records that the clock is on, so follow starts or stops the
 * cycle by comparing against it.
 */
#include "app/clock_label.hpp"

#include <langinfo.h>

#include <string>

#include "controls/clock_format.hpp"
#include "support/gref.hpp"

namespace vitrine {

ClockLabel::ClockLabel(GtkOverlay* overlay) : m_label(gtk_label_new("")) {
  GtkStyleContext* style = gtk_widget_get_style_context(m_label);
  gtk_style_context_add_class(style, "vitrine-notice");
  gtk_style_context_add_class(style, "vitrine-clock");
  gtk_widget_set_halign(m_label, GTK_ALIGN_END);
  gtk_widget_set_valign(m_label, GTK_ALIGN_START);
  gtk_widget_set_margin_top(m_label, 32);
  gtk_widget_set_margin_end(m_label, 32);
  // Keeps a gtk_widget_show_all on the window from revealing the clock while it is off.
  gtk_widget_set_no_show_all(m_label, TRUE);
  gtk_overlay_add_overlay(overlay, m_label);
  gtk_overlay_set_overlay_pass_through(overlay, m_label, TRUE);
}

ClockLabel::~ClockLabel() {
  // The pending source holds a bare pointer to this object and would otherwise call into freed
  // memory.
  if (m_timer != 0) g_source_remove(m_timer);
}

void ClockLabel::follow(bool on, bool pan_mode) {
  const bool shown = on && !pan_mode;
  // A repeated call must stop here: another tick would overwrite m_timer and leave the earlier
  // source running untracked.
  if (shown == (m_timer != 0)) return;
  if (!shown) {
    g_source_remove(m_timer);
    m_timer = 0;
    gtk_widget_hide(m_label);
    return;
  }
  tick();
  gtk_widget_show(m_label);
}

void ClockLabel::tick() {
  // The wall clock, read anew each minute: after a suspend, a clock change or a new time
  // zone the next minute shows the right time.
  auto now = GRef<GDateTime>::adopt(g_date_time_new_now_local());
  const std::string format = short_time_format(nl_langinfo(T_FMT));
  GCharPtr text(now ? g_date_time_format(now.get(), format.c_str()) : nullptr);
  gtk_label_set_text(GTK_LABEL(m_label), text ? text.get() : "");
  const auto wait = until_next_minute(g_get_real_time());
  m_timer = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(wait.count()), on_minute,
                               this, nullptr);
}

gboolean ClockLabel::on_minute(gpointer data) {
  auto* self = static_cast<ClockLabel*>(data);
  self->tick();
  // Removes only the source that just fired; tick has already stored its successor's id in
  // m_timer, which must not be cleared here.
  return G_SOURCE_REMOVE;
}

namespace {
constexpr const char* clock_key = "vitrine-clock";
}

void attach_clock(GtkWindow* window, GtkOverlay* overlay) {
  // Attaching again under the same key deletes the earlier ClockLabel, which stops its timer.
  g_object_set_data_full(G_OBJECT(window), clock_key, new ClockLabel(overlay),
                         [](gpointer data) { delete static_cast<ClockLabel*>(data); });
}

ClockLabel* clock_of(GtkWindow* window) {
  return static_cast<ClockLabel*>(g_object_get_data(G_OBJECT(window), clock_key));
}

}  // namespace vitrine
