// Following a schedule: at each minute of the wall clock, what its rules ask for then.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "controls/schedule.hpp"
#include "placement/timer.hpp"

namespace vitrine {

class ScheduleKeeper {
 public:
  // What the schedule asks for at one moment.
  struct Wanted {
    // The folder or picture a rule shows; none for the command line's own.
    std::optional<std::string> show;
    bool screens_off = false;
    friend bool operator==(const Wanted&, const Wanted&) = default;
  };
  // The wall clock, in microseconds since the epoch.
  using Clock = std::function<std::int64_t()>;
  // The local weekday and minute of a moment given in seconds since the epoch.
  using Local = std::function<LocalMinute(std::int64_t unix_seconds)>;

  // `scheduler` must outlive the keeper.
  ScheduleKeeper(Schedule schedule, Scheduler& scheduler, Clock clock, Local local);
  ~ScheduleKeeper();
  ScheduleKeeper(const ScheduleKeeper&) = delete;
  ScheduleKeeper& operator=(const ScheduleKeeper&) = delete;

  // What the rules ask for now.
  Wanted now() const;
  // What the rules ask for now; from now on, `changed` is told what they ask for whenever
  // it changes, just after the minute at which it does. The clock is read anew at each
  // minute, so a suspend, a clock set anew or another time zone is followed from the next
  // minute on.
  Wanted follow(std::function<void(const Wanted&)> changed);

 private:
  void wait_for_next_minute();
  void on_minute();

  Schedule m_schedule;
  Scheduler& m_scheduler;
  Clock m_clock;
  Local m_local;
  std::function<void(const Wanted&)> m_changed;
  Wanted m_wanted;
  unsigned m_timer = 0;
};

// The local weekday and minute of `unix_seconds` in the system's time zone as it is now:
// a zone changed while the program runs is read anew.
LocalMinute system_local_minute(std::int64_t unix_seconds);

}  // namespace vitrine
