// The slideshow clock, and the Show operations that start, stop and tick it.
#include "placement/timer.hpp"

#include <glib.h>

#include "placement/show.hpp"

namespace vitrine {

namespace {

gboolean call_tick(gpointer data) {
  return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void free_tick(gpointer data) {
  delete static_cast<std::function<bool()>*>(data);
}

}  // namespace

unsigned MainLoopScheduler::add_repeating(std::chrono::milliseconds interval,
                                          std::function<bool()> tick) {
  auto* callback = new std::function<bool()>(std::move(tick));
  return g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(interval.count()), call_tick,
                            callback, free_tick);
}

void MainLoopScheduler::remove(unsigned id) {
  g_source_remove(id);
}

void Show::restart_timer() {
  if (m_timer_id != 0) m_scheduler.remove(m_timer_id);
  m_timer_id = m_scheduler.add_repeating(m_interval, [this] { return on_timer_tick(); });
  if (m_timer_observer) m_timer_observer(true);
}

void Show::stop_timer() {
  if (m_timer_id == 0) return;
  m_scheduler.remove(m_timer_id);
  m_timer_id = 0;
  if (m_timer_observer) m_timer_observer(false);
}

bool Show::on_timer_tick() {
  // A clock that fires while a step waits for its pictures adds one step behind it, not
  // one for every tick it waits.
  if (m_tick_queued) return true;
  m_tick_queued = true;
  m_queue.in_turn([this, settings = m_settings] {
    m_tick_queued = false;
    start_step(Direction::forward, settings);
  });
  return true;
}

}  // namespace vitrine
