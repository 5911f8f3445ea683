/*
 * Works out what the schedule asks for at the current local minute and reports when the answer
 * changes. follow stores the callback, takes a first answer as the baseline and starts a timer.
 * Each firing sets the next one, recomputes the answer and calls back only if it differs from
 * m_wanted.
 */
#include "controls/schedule_keeper.hpp"

#include <ctime>

#include "controls/clock_format.hpp"

namespace vitrine {

ScheduleKeeper::ScheduleKeeper(Schedule schedule, Scheduler& scheduler, Clock clock, Local local)
    : m_schedule(std::move(schedule)),
      m_scheduler(scheduler),
      m_clock(std::move(clock)),
      m_local(std::move(local)) {}

ScheduleKeeper::~ScheduleKeeper() {
  if (m_timer != 0) m_scheduler.remove(m_timer);
}

ScheduleKeeper::Wanted ScheduleKeeper::now() const {
  const std::int64_t micros = m_clock();
  // Whole seconds, rounded down also before 1970.
  std::int64_t seconds = micros / 1'000'000;
  // Division truncates towards zero: -1 microsecond gives 0 with remainder -1, so it becomes
  // second -1.
  if (micros % 1'000'000 < 0) --seconds;
  Wanted wanted;
  if (const ScheduleRule* rule = rule_at(m_schedule, m_local(seconds))) {
    wanted.show = rule->show;
    wanted.screens_off = rule->screens_on == false;
  }
  return wanted;
}

ScheduleKeeper::Wanted ScheduleKeeper::follow(std::function<void(const Wanted&)> changed) {
  m_changed = std::move(changed);
  m_wanted = now();
  wait_for_next_minute();
  return m_wanted;
}

void ScheduleKeeper::wait_for_next_minute() {
  if (m_timer != 0) m_scheduler.remove(m_timer);
  m_timer = m_scheduler.add_repeating(until_next_minute(m_clock()), [this] {
    // Zero means no timer is pending, so wait_for_next_minute does not remove the one now firing.
    m_timer = 0;
    on_minute();
    return false;
  });
}

void ScheduleKeeper::on_minute() {
  wait_for_next_minute();
  Wanted wanted = now();
  if (wanted == m_wanted) return;
  m_wanted = std::move(wanted);
  if (m_changed) m_changed(m_wanted);
}

// Weekdays come out with Monday as 0: Sunday's 0 becomes (0 + 6) % 7 = 6.
LocalMinute system_local_minute(std::int64_t unix_seconds) {
  // The C library reads the zone anew when it has changed since it last did.
  tzset();
  const std::time_t time = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  if (!localtime_r(&time, &local)) return LocalMinute{0, 0};
  // tm_wday counts from Sunday.
  return LocalMinute{(local.tm_wday + 6) % 7, local.tm_hour * 60 + local.tm_min};
}

}  // namespace vitrine
