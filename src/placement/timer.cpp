// The slideshow clock on the program's event loop.
#include "placement/timer.hpp"

#include <glib.h>

namespace vitrine {

namespace {

gboolean call_tick(gpointer data) {
  // A tick returning false ends its own source, and GLib then calls free_tick.
  return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void free_tick(gpointer data) {
  delete static_cast<std::function<bool()>*>(data);
}

}  // namespace

unsigned MainLoopScheduler::add_repeating(std::chrono::milliseconds interval,
                                          std::function<bool()> tick) {
  // On the heap to outlive this call; the source owns it until free_tick.
  auto* callback = new std::function<bool()>(std::move(tick));
  return g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(interval.count()), call_tick,
                            callback, free_tick);
}

void MainLoopScheduler::remove(unsigned id) {
  // The id must still be live: one whose tick returned false is already gone.
  g_source_remove(id);
}

}  // namespace vitrine
