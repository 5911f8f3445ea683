// Two pieces of work at once: both run, at the same time, and an exception from either
// comes back only once both are over.
#include "support/two_threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace vitrine::testing {
namespace {

using namespace std::chrono_literals;

TEST(RunAtOnce, BothRunAtTheSameTime) {
  std::promise<void> beside_started;
  std::future<void> started = beside_started.get_future();
  bool here_saw_beside = false;
  bool beside_ran = false;
  run_at_once([&] { here_saw_beside = started.wait_for(10s) == std::future_status::ready; },
              [&] {
                beside_started.set_value();
                beside_ran = true;
              });
  EXPECT_TRUE(here_saw_beside);
  EXPECT_TRUE(beside_ran);
}

TEST(RunAtOnce, AnExceptionComesBackOnceBothAreOver) {
  std::atomic<bool> beside_done = false;
  try {
    run_at_once([] { throw std::runtime_error("here"); },
                [&] {
                  std::this_thread::sleep_for(50ms);
                  beside_done = true;
                });
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "here");
    EXPECT_TRUE(beside_done);
  }

  bool here_done = false;
  try {
    run_at_once([&] { here_done = true; }, [] { throw std::runtime_error("beside"); });
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "beside");
    EXPECT_TRUE(here_done);
  }

  // Both threw: this thread's comes back.
  EXPECT_THROW(run_at_once([] { throw std::logic_error("here"); },
                           [] { throw std::runtime_error("beside"); }),
               std::logic_error);
}

}  // namespace
}  // namespace vitrine::testing
