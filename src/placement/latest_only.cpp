#include "placement/latest_only.hpp"

#include <algorithm>
#include <thread>

#include "support/loop_call.hpp"

namespace vitrine {

namespace {

// The wait is watched in this many ticks: a request is given up within a tenth of the wait
// after the wait has passed without its work getting on.
constexpr int ticks_per_wait = 10;

}  // namespace

// Lives on the event loop's thread; the workers see only their Request.
struct LatestOnly::State {
  unsigned latest = 0;  // the number of the latest request; bumped when it stops counting
  bool waiting = false;
  std::function<void()> given_up;
  unsigned deadline = 0;  // the scheduler's tick while a request waits, else 0
  std::shared_ptr<std::atomic<unsigned>> progress;
  unsigned progress_seen = 0;  // at the last tick
  int idle_ticks = 0;          // ticks in a row without progress
};

bool LatestOnly::Request::counts() const {
  const std::shared_ptr<const State> state = m_state.lock();
  return state && state->waiting && state->latest == m_number;
}

LatestOnly::LatestOnly(Scheduler& scheduler, std::chrono::milliseconds give_up_after)
    : m_scheduler(scheduler), m_give_up_after(give_up_after), m_state(std::make_shared<State>()) {}

LatestOnly::~LatestOnly() {
  forget();
}

unsigned LatestOnly::latest() const {
  return m_state->latest;
}

bool LatestOnly::waiting() const {
  return m_state->waiting;
}

void LatestOnly::forget() {
  State& state = *m_state;
  if (state.deadline != 0) m_scheduler.remove(state.deadline);
  state.deadline = 0;
  state.waiting = false;
  state.given_up = nullptr;
  state.progress.reset();
  ++state.latest;
}

unsigned LatestOnly::launch(std::function<Answer(const Request&)> work,
                            std::function<void()> given_up) {
  forget();
  State& state = *m_state;
  const unsigned number = state.latest;
  state.waiting = true;
  state.given_up = std::move(given_up);
  state.progress = std::make_shared<std::atomic<unsigned>>(0);
  state.progress_seen = 0;
  state.idle_ticks = 0;
  const auto period = std::max(std::chrono::milliseconds(1), m_give_up_after / ticks_per_wait);
  state.deadline = m_scheduler.add_repeating(period, [this] { return on_tick(); });
  std::thread([work = std::move(work), request = Request(number, state.progress, m_state), number,
               weak = std::weak_ptr<State>(m_state), scheduler = &m_scheduler,
               context = thread_default_context()] {
    Answer answer = work(request);
    post_to_loop(context, [weak, number, scheduler, answer = std::move(answer)] {
      const std::shared_ptr<State> alive = weak.lock();
      if (!alive || !alive->waiting || alive->latest != number) return;
      alive->waiting = false;
      alive->given_up = nullptr;
      alive->progress.reset();
      if (alive->deadline != 0) scheduler->remove(alive->deadline);
      alive->deadline = 0;
      answer();
    });
  }).detach();
  return number;
}

bool LatestOnly::on_tick() {
  State& state = *m_state;
  const unsigned progress = state.progress ? state.progress->load(std::memory_order_relaxed) : 0;
  if (progress != state.progress_seen) {
    state.progress_seen = progress;
    state.idle_ticks = 0;
    return true;
  }
  if (++state.idle_ticks < ticks_per_wait) return true;
  // This tick ends by returning false; what was waited for counts no more.
  state.deadline = 0;
  std::function<void()> given_up = std::move(state.given_up);
  forget();
  if (given_up) given_up();
  return false;
}

}  // namespace vitrine
