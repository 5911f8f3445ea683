// The screens turned off, at night or when asked: the monitors powered down and the show at
// rest, a key or a move of the pointer waking them for a while.
#pragma once

#include <chrono>
#include <functional>

#include "placement/timer.hpp"

namespace vitrine {

// How long a key wakes screens that are turned off, unless the program is told another.
inline constexpr std::chrono::minutes default_wake{5};

class ScreenRest {
 public:
  struct Hooks {
    // The monitors powered on (true) or off (false); called on changes only.
    std::function<void(bool on)> power;
    // The show at rest, neither stepping nor decoding (true), or going on (false); called
    // on changes only, once the monitors are off or on.
    std::function<void(bool resting)> rest;
  };

  // `scheduler` times the wakes and must outlive the rest.
  ScreenRest(Hooks hooks, Scheduler& scheduler, std::chrono::minutes wake = default_wake);
  ~ScreenRest();
  ScreenRest(const ScreenRest&) = delete;
  ScreenRest& operator=(const ScreenRest&) = delete;

  void set_wake(std::chrono::minutes wake) { m_wake = wake; }
  // The screens off from now on, until turn_on.
  void turn_off();
  // The screens on for good.
  void turn_on();
  // The user's key or move of the pointer. While the screens are off and dark, they come on
  // for the wake time and the input is spent on waking them: true. While they are awake
  // for a while, the while starts again: false, and the input does what it does.
  bool nudge();

  // Whether the screens are turned off, awake for a while or not.
  bool turned_off() const { return m_turned_off; }
  // Whether they are dark now.
  bool dark() const { return m_dark; }

 private:
  void go_dark();
  void go_light();
  void wait_to_sleep();
  void stop_waiting();

  Hooks m_hooks;
  Scheduler& m_scheduler;
  std::chrono::minutes m_wake;
  bool m_turned_off = false;
  bool m_dark = false;
  unsigned m_sleep_timer = 0;
};

}  // namespace vitrine
