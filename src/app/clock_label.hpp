// The local time in the top right corner of a monitor window, for --clock: in the style of
// the notices, new at each minute, and out of the way in pan mode.
#pragma once

#include <gtk/gtk.h>

namespace vitrine {

class ClockLabel {
 public:
  // Adds the clock, hidden, to `overlay` over its main child. The toolkit owns the label
  // through `overlay`; the ClockLabel must not outlive it.
  explicit ClockLabel(GtkOverlay* overlay);
  ~ClockLabel();
  ClockLabel(const ClockLabel&) = delete;
  ClockLabel& operator=(const ClockLabel&) = delete;

  // The clock stands on the window when `on` and not `pan_mode`; otherwise it is hidden and
  // wakes nothing.
  void follow(bool on, bool pan_mode);

 private:
  static gboolean on_minute(gpointer self);
  // Writes the time of now and waits for the next minute.
  void tick();

  GtkWidget* m_label;
  unsigned m_timer = 0;
};

// The CSS that draws the clock, beside the notices'.
inline constexpr const char* clock_css =
    ".vitrine-clock { font-size: 18px; padding: 8px 18px; }";

// Gives `window` a clock over `overlay` (its child); the clock goes with the window.
void attach_clock(GtkWindow* window, GtkOverlay* overlay);
// The clock of `window`, or null for a window without one.
ClockLabel* clock_of(GtkWindow* window);

}  // namespace vitrine
