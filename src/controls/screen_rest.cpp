/*
 * Keeps the request to be off (m_turned_off) apart from the present state (m_dark). turn_off and
 * turn_on change both and cancel any pending sleep. nudge lights the screens but leaves the
 * request standing, and its timer darkens them again.
 */
#include "controls/screen_rest.hpp"

namespace vitrine {

ScreenRest::ScreenRest(Hooks hooks, Scheduler& scheduler, std::chrono::minutes wake)
    : m_hooks(std::move(hooks)), m_scheduler(scheduler), m_wake(wake) {}

ScreenRest::~ScreenRest() { stop_waiting(); }

void ScreenRest::turn_off() {
  m_turned_off = true;
  stop_waiting();
  go_dark();
}

void ScreenRest::turn_on() {
  m_turned_off = false;
  stop_waiting();
  go_light();
}

bool ScreenRest::nudge() {
  if (!m_turned_off) return false;
  // Read before go_light clears it: a second nudge while awake returns false and only restarts the
  // wait.
  const bool woken = m_dark;
  go_light();
  wait_to_sleep();
  return woken;
}

void ScreenRest::go_dark() {
  if (m_dark) return;
  m_dark = true;
  if (m_hooks.power) m_hooks.power(false);
  if (m_hooks.rest) m_hooks.rest(true);
}

void ScreenRest::go_light() {
  if (!m_dark) return;
  m_dark = false;
  if (m_hooks.power) m_hooks.power(true);
  if (m_hooks.rest) m_hooks.rest(false);
}

void ScreenRest::wait_to_sleep() {
  stop_waiting();
  m_sleep_timer = m_scheduler.add_repeating(m_wake, [this] {
    m_sleep_timer = 0;
    go_dark();
    return false;
  });
}

void ScreenRest::stop_waiting() {
  if (m_sleep_timer == 0) return;
  m_scheduler.remove(m_sleep_timer);
  m_sleep_timer = 0;
}

}  // namespace vitrine
