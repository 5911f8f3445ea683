/*
 * Exceptions from either piece are kept in locals until both are over, then rethrown on the
 * calling thread.
 */
#include "support/two_threads.hpp"

#include <exception>
#include <thread>

namespace vitrine {

bool has_two_cores() {
  // Told once: a confined helper can no longer read where the system says it.
  static const bool two = std::thread::hardware_concurrency() >= 2;
  return two;
}

void run_at_once(const std::function<void()>& here, const std::function<void()>& beside) {
  std::exception_ptr beside_error;
  const auto run_beside = [&]() noexcept {
    try {
      // An exception leaving a thread's function would end the program.
      beside();
    } catch (...) {
      beside_error = std::current_exception();
    }
  };
  std::thread thread;
  try {
    // If this throws, `thread` stays unjoinable, which selects the fallback below.
    thread = std::thread(run_beside);
  } catch (...) {
  }
  std::exception_ptr here_error;
  try {
    here();
  } catch (...) {
    here_error = std::current_exception();
  }
  // Joining precedes any rethrow because the thread writes to this frame's beside_error;
  // afterwards it can be read without a lock.
  if (thread.joinable())
    thread.join();
  else if (!here_error)
    run_beside();
  if (here_error) std::rethrow_exception(here_error);
  if (beside_error) std::rethrow_exception(beside_error);
}

}  // namespace vitrine
