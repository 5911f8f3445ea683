// Work done on threads for the event loop where only the latest request counts: a new
// request supersedes the one still running, whose answer is then dropped, and a request
// whose work stops getting on (a file system that does not answer) is given up after a
// wait. The work gets plain values and gives back a plain result; the answer, and the word
// that a request was given up, come on the event loop of the thread that asked.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "placement/timer.hpp"

namespace vitrine {

class LatestOnly {
  struct State;

 public:
  // What the work of one request holds while it runs on its thread.
  class Request {
   public:
    unsigned number() const { return m_number; }
    // The work has got on: the wait before the request is given up begins anew. Safe on
    // any thread.
    void getting_on() const { m_progress->fetch_add(1, std::memory_order_relaxed); }
    // Whether the request still waits for its work, neither superseded, given up nor
    // forgotten, and its LatestOnly is still there. On the event loop only (while the
    // work waits for the loop).
    bool counts() const;

   private:
    friend class LatestOnly;
    Request(unsigned number, std::shared_ptr<std::atomic<unsigned>> progress,
            std::weak_ptr<const State> state)
        : m_number(number), m_progress(std::move(progress)), m_state(std::move(state)) {}
    unsigned m_number;
    std::shared_ptr<std::atomic<unsigned>> m_progress;
    std::weak_ptr<const State> m_state;
  };

  // A request is given up once its work has not got on for `give_up_after`, as measured
  // by `scheduler`, which must outlive this object.
  LatestOnly(Scheduler& scheduler, std::chrono::milliseconds give_up_after);
  // Nothing is answered or given up afterwards; work still running finishes on its own.
  ~LatestOnly();
  LatestOnly(const LatestOnly&) = delete;
  LatestOnly& operator=(const LatestOnly&) = delete;

  // Runs `work` on a thread of its own and hands what it returns to `answered` on the
  // calling thread's event loop, unless a later request, forget() or the give-up comes
  // first. `given_up` runs instead, on the loop, when the work has not got on for the
  // wait. The request before it, if still running, is dropped. Returns the request's
  // number.
  template <typename Result>
  unsigned ask(std::function<Result(const Request&)> work, std::function<void(Result)> answered,
               std::function<void()> given_up) {
    return launch(
        [work = std::move(work), answered = std::move(answered)](const Request& request) {
          auto result = std::make_shared<Result>(work(request));
          return Answer([answered, result] { answered(std::move(*result)); });
        },
        std::move(given_up));
  }

  // Whether request `number` is the latest, neither given up nor forgotten: waiting for
  // its work, or answered.
  bool current(unsigned number) const { return number == latest(); }
  // The number that is current now: while `answered` runs, its request's.
  unsigned latest() const;
  // Whether a request waits for its work.
  bool waiting() const;
  // Drops the request waiting, if any: neither its answer nor its give-up follows. No
  // request is current afterwards.
  void forget();

 private:
  using Answer = std::function<void()>;

  unsigned launch(std::function<Answer(const Request&)> work, std::function<void()> given_up);
  bool on_tick();

  Scheduler& m_scheduler;
  std::chrono::milliseconds m_give_up_after;
  std::shared_ptr<State> m_state;
};

}  // namespace vitrine
