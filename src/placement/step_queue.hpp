// The order in which the show's changes happen. A step of the show may wait for its
// pictures; whatever else would change the show meanwhile (further steps, a drop, a new
// folder, a picture shown again) waits in turn behind it, so that the screens go through
// exactly the states they would if every picture had been there at once.
#pragma once

#include <deque>
#include <functional>
#include <vector>

namespace vitrine {

// Operations run one at a time, first asked first run. While the queue is held (a step
// waits for its pictures) nothing new starts. An operation asked for by the one running
// goes ahead of everything that was waiting before it, in the order asked.
// Single-threaded: everything is called on the event loop.
class StepQueue {
 public:
  using Operation = std::function<void()>;

  // Runs `operation` now when nothing runs, waits or holds the queue; else queues it.
  void in_turn(Operation operation);
  // Queues `operation` ahead of everything waiting, and runs it when the queue is free.
  void in_turn_first(Operation operation);

  // Holds the queue: nothing waiting starts until every hold is released. An operation
  // that holds the queue ends as usual; what waits behind it waits on.
  void hold();
  // Releases one hold and, when none is left, runs what waits.
  void release();

 private:
  void run();

  std::deque<Operation> m_waiting;
  // Asked for by the operation running now: they go to the front once it ends.
  std::vector<Operation> m_nested;
  bool m_running = false;
  int m_holds = 0;
};

}  // namespace vitrine
