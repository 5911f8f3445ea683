/*
 * Runs operations from the front of one deque, guarded by a running flag and a count of holds.
 */
#include "placement/step_queue.hpp"

#include <iterator>

namespace vitrine {

void StepQueue::in_turn(Operation operation) {
  if (m_running) {
    m_nested.push_back(std::move(operation));
    return;
  }
  m_waiting.push_back(std::move(operation));
  run();
}

void StepQueue::in_turn_first(Operation operation) {
  m_waiting.push_front(std::move(operation));
  run();
}

void StepQueue::hold() {
  ++m_holds;
}

void StepQueue::release() {
  if (m_holds > 0) --m_holds;
  run();
}

void StepQueue::run() {
  // The operation running now finishes first; its caller's loop goes on after it.
  if (m_running) return;
  while (m_holds == 0 && !m_waiting.empty()) {
    // Taken out of the deque before the call, because the operation may itself push to the front
    // through in_turn_first.
    Operation operation = std::move(m_waiting.front());
    m_waiting.pop_front();
    m_running = true;
    operation();
    m_running = false;
    // If A runs while B waits, and A asks for C and then D, the deque becomes C, D, B.
    m_waiting.insert(m_waiting.begin(), std::make_move_iterator(m_nested.begin()),
                     std::make_move_iterator(m_nested.end()));
    m_nested.clear();
  }
}

}  // namespace vitrine
