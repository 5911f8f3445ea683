// Hiding the pointer over a monitor window once it has rested a while, so that it does not
// stand over the pictures; any movement brings it back.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "support/gref.hpp"

namespace vitrine {

class PointerHiding {
 public:
  // Watches the pointer over `window`, which the toolkit owns and which must outlive
  // this. While `keep_shown` answers true (pan mode) the pointer is never hidden.
  PointerHiding(GtkWindow* window, std::function<bool()> keep_shown);
  ~PointerHiding();
  PointerHiding(const PointerHiding&) = delete;
  PointerHiding& operator=(const PointerHiding&) = delete;

  // Shows the pointer and starts the rest period anew.
  void wake();

  static constexpr unsigned rest_ms = 2000;

 private:
  static gboolean on_rested(gpointer self);
  static void on_realize(GtkWidget* window, gpointer self);
  static gboolean on_motion(GtkWidget*, GdkEvent*, gpointer self);

  GtkWindow* m_window;
  std::function<bool()> m_keep_shown;
  GRef<GdkCursor> m_blank;
  // The pointer as it shows over the window: named, not inherited from the root window,
  // whose cursor belongs to whoever set it last (a window manager may leave none).
  GRef<GdkCursor> m_shown;
  unsigned m_rest_id = 0;
  gulong m_motion_handler = 0;
  gulong m_realize_handler = 0;
  bool m_hidden = false;
};

// Gives `window` its pointer hiding; it goes with the window.
void attach_pointer_hiding(GtkWindow* window, std::function<bool()> keep_shown);
// The pointer hiding of `window`, or null for a window without one.
PointerHiding* pointer_hiding_of(GtkWindow* window);

}  // namespace vitrine
