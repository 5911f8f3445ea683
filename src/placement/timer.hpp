// The clock the slideshow runs on: repeating callbacks on the program's event loop.
#pragma once

#include <chrono>
#include <functional>

namespace vitrine {

// The slideshow's interval unless the program is told another.
inline constexpr std::chrono::milliseconds slideshow_interval{3000};

class Scheduler {
 public:
  virtual ~Scheduler() = default;
  // Calls `tick` every `interval` until it is removed or `tick` returns false.
  // Returns a non-zero identifier.
  virtual unsigned add_repeating(std::chrono::milliseconds interval,
                                 std::function<bool()> tick) = 0;
  // Removes a callback that `add_repeating` gave; no call of it follows.
  virtual void remove(unsigned id) = 0;
};

// A Scheduler on GLib's default main context.
class MainLoopScheduler final : public Scheduler {
 public:
  unsigned add_repeating(std::chrono::milliseconds interval, std::function<bool()> tick) override;
  void remove(unsigned id) override;
};

}  // namespace vitrine
