// A short notice over a monitor window's picture, such as "Paused", that fades by itself,
// and one that stands until the window has something to show, such as why it has nothing.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>

namespace vitrine {

class NoticeLabel {
 public:
  // Adds the notice, hidden, to `overlay` over its main child, centred near the bottom.
  // The toolkit owns the label through `overlay`; the NoticeLabel must not outlive it.
  explicit NoticeLabel(GtkOverlay* overlay);
  ~NoticeLabel();
  NoticeLabel(const NoticeLabel&) = delete;
  NoticeLabel& operator=(const NoticeLabel&) = delete;

  // Shows `text`, replacing a notice still on screen; it fades after `shown_ms`. A
  // standing notice comes back once it has faded.
  void show(std::string_view text);
  // Shows `text` until end_standing(): passing notices go over it for their while.
  void show_standing(std::string_view text);
  // The standing notice, if any, fades.
  void end_standing();

  // How long a notice stays fully visible, and how long it then takes to fade, in ms.
  static constexpr unsigned shown_ms = 1200;
  static constexpr unsigned fade_ms = 300;

 private:
  static gboolean on_fade_start(gpointer self);
  static gboolean on_fade_step(gpointer self);
  void stop_timers();

  // Puts `text` on the label, fully visible.
  void put(std::string_view text);

  GtkWidget* m_label;
  std::string m_standing;  // the standing notice's text; empty when there is none
  unsigned m_wait_id = 0;
  unsigned m_fade_id = 0;
  gint64 m_fade_started = 0;
};

// The CSS that draws notices: light text on a dark rounded plate.
inline constexpr const char* notice_css =
    ".vitrine-notice { background-color: rgba(32, 32, 32, 0.85); color: white;"
    " border-radius: 12px; padding: 12px 28px; font-size: 22px; }";

}  // namespace vitrine

namespace vitrine {

// Gives `window` a notice over `overlay` (its child); the notice goes with the window.
void attach_notice(GtkWindow* window, GtkOverlay* overlay);
// The notice of `window`, or null for a window without one.
NoticeLabel* notice_of(GtkWindow* window);

}  // namespace vitrine
