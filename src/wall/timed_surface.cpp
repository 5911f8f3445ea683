/*
 * Holds changes to a surface back until a moment on the wall clock, then runs them on the inner
 * surface in the order they were told. WallClock gives the changes of one loop dispatch the same
 * moment; TimedSurface turns that into monotonic time, queues the change and keeps one timer for
 * the front of the queue. A moment of 0 means at once. Nothing here takes a lock, so calls belong
 * on the thread that runs the main loop.
 */
#include "wall/timed_surface.hpp"

#include <glib.h>

namespace vitrine::wall {

// Carries the distance from now over to the other clock: a wall time 500000 us ahead becomes the
// monotonic now plus 500000. A change already queued then keeps its due time if the wall clock is
// set.
std::int64_t monotonic_moment(std::int64_t wall_us) {
  return wall_us - g_get_real_time() + g_get_monotonic_time();
}

// The idle callback holds a bare pointer to this clock, so it must not outlive it.
WallClock::~WallClock() {
  if (m_idle != 0) g_source_remove(m_idle);
}

// The first call fixes now plus the lead and schedules the idle callback; further calls return
// that same value until the callback resets it to 0.
std::int64_t WallClock::moment() {
  if (m_lead.count() <= 0) return 0;
  if (m_moment != 0) return m_moment;
  m_moment = g_get_real_time() + std::chrono::microseconds(m_lead).count();
  // Before anything else the loop does next: the changes of this dispatch are gathered.
  m_idle = g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) {
        auto* clock = static_cast<WallClock*>(data);
        clock->m_idle = 0;
        // The flush runs while m_moment is still set, so a call to moment() from within it gets
        // the moment being flushed, not a new one.
        if (clock->m_flush) clock->m_flush();
        clock->m_moment = 0;
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  return m_moment;
}

TimedSurface::TimedSurface(std::unique_ptr<Surface> inner, WallClock& clock)
    : m_inner(std::move(inner)), m_clock(clock) {}

// The timer points at this object, so it goes first. Changes still waiting are dropped without
// being run.
TimedSurface::~TimedSurface() {
  if (m_timer != 0) g_source_remove(m_timer);
}

// `change` receives 0 when it runs straight away, and its monotonic due time when it comes from
// the queue. A change for now still queues if others wait, so it cannot overtake them: with the
// last one due at 900, one due at 700 is moved to 900.
void TimedSurface::hold(std::int64_t wall_us, bool present,
                        std::function<void(Surface&, std::int64_t)> change) {
  if (wall_us == 0 && m_waiting.empty()) {
    change(*m_inner, 0);
    return;
  }
  std::int64_t due = wall_us == 0 ? g_get_monotonic_time() : monotonic_moment(wall_us);
  // In the order told: never before what waits already.
  if (!m_waiting.empty()) due = std::max(due, m_waiting.back().monotonic_us);
  m_waiting.push_back({due, present, std::move(change)});
  if (present) ++m_presents_waiting;
  arm();
}

// Replaces the timer, as the front may have changed. If the front is already due it runs here,
// before the caller's hold returns.
void TimedSurface::arm() {
  if (m_timer != 0) g_source_remove(m_timer);
  m_timer = 0;
  if (m_waiting.empty()) return;
  const std::int64_t wait_us = m_waiting.front().monotonic_us - g_get_monotonic_time();
  if (wait_us <= 0) {
    run_due();
    return;
  }
  // The wait is rounded up, so 1500 us becomes 2 ms and the timer does not fire ahead of the
  // change.
  m_timer = g_timeout_add_full(
      G_PRIORITY_HIGH, static_cast<guint>((wait_us + 999) / 1000),
      [](gpointer data) {
        auto* self = static_cast<TimedSurface*>(data);
        self->m_timer = 0;
        self->run_due();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void TimedSurface::run_due() {
  const std::int64_t now = g_get_monotonic_time();
  // A millisecond early counts as due: the timer rounds to whole milliseconds.
  while (!m_waiting.empty() && m_waiting.front().monotonic_us <= now + 1000) {
    // Taken off the queue and out of the count before it runs, so a change that calls back into
    // this surface finds both in step.
    Waiting waiting = std::move(m_waiting.front());
    m_waiting.pop_front();
    if (waiting.present) --m_presents_waiting;
    waiting.change(*m_inner, waiting.monotonic_us);
  }
  if (!m_waiting.empty()) arm();
}

void TimedSurface::present_at(std::int64_t wall_us, PictureRef picture,
                              Presentation presentation) {
  hold(wall_us, true,
       [picture = std::move(picture), presentation = std::move(presentation)](
           Surface& surface, std::int64_t start_us) mutable {
         // The fade is dated from the moment it was due, not from when this runs, so a late timer
         // does not shift its start. On the direct path start_us is 0 and the presentation keeps
         // its own start.
         if (start_us != 0 && presentation.fade.count() > 0) presentation.fade_start_us = start_us;
         surface.present(picture, presentation);
       });
}

void TimedSurface::clear_at(std::int64_t wall_us, const Area& area,
                            std::chrono::milliseconds fade) {
  hold(wall_us, false, [area, fade](Surface& surface, std::int64_t start_us) {
    surface.clear(area, fade, fade.count() > 0 ? start_us : 0);
  });
}

void TimedSurface::at(std::int64_t wall_us, std::function<void(Surface&)> change) {
  hold(wall_us, false,
       [change = std::move(change)](Surface& surface, std::int64_t) { change(surface); });
}

// Muting stops the calls made through the Surface interface here, while present_at, clear_at and
// at do not look at it.
void TimedSurface::present(const PictureRef& picture, const Presentation& presentation) {
  if (m_muted) return;
  present_at(m_clock.moment(), picture, presentation);
}

void TimedSurface::clear(const Area& area, std::chrono::milliseconds fade,
                         std::int64_t fade_start_us) {
  if (m_muted) return;
  const std::int64_t moment = m_clock.moment();
  // Without a lead the caller's own fade start has to be passed on, which clear_at has no
  // parameter for.
  if (moment == 0) {
    hold(0, false, [area, fade, fade_start_us](Surface& surface, std::int64_t) {
      surface.clear(area, fade, fade_start_us);
    });
    return;
  }
  clear_at(moment, area, fade);
}

void TimedSurface::show_captions(bool on) {
  if (m_muted) return;
  at(m_clock.moment(), [on](Surface& surface) { surface.show_captions(on); });
}

void TimedSurface::finish_fade() {
  if (m_muted) return;
  at(m_clock.moment(), [](Surface& surface) { surface.finish_fade(); });
}

// Skips the lead and the mute check, but still goes behind changes that already wait.
void TimedSurface::scroll_by(double dx, double dy) {
  // Panning follows the hand at once.
  at(0, [dx, dy](Surface& surface) { surface.scroll_by(dx, dy); });
}

}  // namespace vitrine::wall
