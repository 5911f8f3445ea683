// Work on threads where only the latest request counts: its answer comes on the event
// loop; an earlier request, one forgotten and one given up for not getting on are never
// answered, whenever their work ends.
#include "placement/latest_only.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "fakes.hpp"

namespace vitrine::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds wait{1000};

// A door that work on another thread waits at until the test opens it; the work can say
// that it has gone through.
class Door {
 public:
  void open() { set(m_open); }
  void pass() { wait_for(m_open); }
  void went_through() { set(m_through); }
  void wait_until_through() { wait_for(m_through); }

 private:
  void set(bool& flag) {
    {
      std::lock_guard lock(m_mutex);
      flag = true;
    }
    m_changed.notify_all();
  }
  void wait_for(const bool& flag) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&flag] { return flag; });
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_open = false;
  bool m_through = false;
};

// What a request gives back: its number, with a token the test keeps an eye on. Once no
// one holds the token, the work has ended and the loop has dealt with its answer.
struct Result {
  int value;
  std::shared_ptr<int> token;
};

class Latest : public ::testing::Test {
 protected:
  // Asks for work that waits at `door` (when given), says it got on when `getting_on`,
  // and gives `value`. What comes back is recorded in `answers` and `given_up`.
  unsigned ask(int value, Door* door = nullptr, Door* getting_on = nullptr) {
    auto token = std::make_shared<int>(value);
    tokens.push_back(token);
    return latest.ask<Result>(
        [value, door, getting_on, token](const LatestOnly::Request& request) {
          if (getting_on) {
            getting_on->pass();
            request.getting_on();
            getting_on->went_through();
          }
          if (door) door->pass();
          return Result{value, token};
        },
        [this](Result result) {
          answered_on_loop = answered_on_loop && std::this_thread::get_id() == loop_thread;
          answers.push_back(result.value);
        },
        [this, value] { given_up.push_back(value); });
  }

  // Runs the loop until every request asked for so far has ended and been dealt with.
  void settle() {
    for (std::size_t index = 0; index < tokens.size(); ++index) settle(index);
  }
  // The same for the request asked for `index`-th.
  void settle(std::size_t index) {
    while (!tokens[index].expired()) g_main_context_iteration(nullptr, FALSE);
  }
  void run_until_answered() {
    while (answers.empty()) g_main_context_iteration(nullptr, FALSE);
  }

  FakeScheduler scheduler;
  LatestOnly latest{scheduler, wait};
  std::vector<std::weak_ptr<int>> tokens;
  std::vector<int> answers;
  std::vector<int> given_up;
  const std::thread::id loop_thread = std::this_thread::get_id();
  bool answered_on_loop = true;
};

TEST_F(Latest, TheAnswerComesOnTheLoop) {
  const unsigned number = ask(1);
  EXPECT_TRUE(latest.waiting());
  settle();
  EXPECT_EQ(answers, std::vector<int>{1});
  EXPECT_TRUE(answered_on_loop);
  EXPECT_FALSE(latest.waiting());
  // Answered, it stays current until something else is asked for.
  EXPECT_TRUE(latest.current(number));
  EXPECT_EQ(scheduler.running(), 0u) << "the wait goes with the answer";
  scheduler.advance_time(3 * wait);
  EXPECT_TRUE(given_up.empty());
}

TEST_F(Latest, ALaterRequestSupersedesOneStillRunning) {
  Door first_door;
  const unsigned first = ask(1, &first_door);
  const unsigned second = ask(2);
  EXPECT_FALSE(latest.current(first));
  EXPECT_TRUE(latest.current(second));
  // The second answers first; the first, ending later, is dropped.
  run_until_answered();
  first_door.open();
  settle();
  EXPECT_EQ(answers, std::vector<int>{2});
  EXPECT_TRUE(given_up.empty());
}

TEST_F(Latest, ASupersededRequestThatEndsFirstIsDroppedToo) {
  Door second_door;
  ask(1);
  ask(2, &second_door);
  // The first request's work ends before the second's: its answer still counts for nothing.
  settle(0);
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(latest.waiting());
  second_door.open();
  settle();
  EXPECT_EQ(answers, std::vector<int>{2});
}

TEST_F(Latest, WorkThatDoesNotGetOnIsGivenUpAfterTheWaitAndItsLateAnswerDropped) {
  Door door;
  const unsigned number = ask(1, &door);
  scheduler.advance_time(wait - 100ms);
  EXPECT_TRUE(given_up.empty());
  EXPECT_TRUE(latest.waiting());
  scheduler.advance_time(100ms);
  EXPECT_EQ(given_up, std::vector<int>{1});
  EXPECT_FALSE(latest.waiting());
  EXPECT_FALSE(latest.current(number));
  door.open();
  settle();
  EXPECT_TRUE(answers.empty());
  scheduler.advance_time(3 * wait);
  EXPECT_EQ(given_up, std::vector<int>{1}) << "given up once";
}

TEST_F(Latest, WorkThatGetsOnIsWaitedForAnew) {
  Door getting_on;
  Door door;
  ask(1, &door, &getting_on);
  scheduler.advance_time(wait - 100ms);
  getting_on.open();
  getting_on.wait_until_through();
  // The wait counts from the tick that saw the work get on.
  scheduler.advance_time(wait);
  EXPECT_TRUE(given_up.empty());
  scheduler.advance_time(wait);
  EXPECT_EQ(given_up, std::vector<int>{1});
  door.open();
  settle();
  EXPECT_TRUE(answers.empty());
}

TEST_F(Latest, AForgottenRequestIsNeitherAnsweredNorGivenUp) {
  Door door;
  const unsigned number = ask(1, &door);
  latest.forget();
  EXPECT_FALSE(latest.waiting());
  EXPECT_FALSE(latest.current(number));
  scheduler.advance_time(3 * wait);
  door.open();
  settle();
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(given_up.empty());
}

TEST_F(Latest, ARequestAskedForWhenOneWasGivenUpIsAnswered) {
  Door door;
  ask(1, &door);
  scheduler.advance_time(wait);
  ASSERT_EQ(given_up, std::vector<int>{1});
  ask(2);
  run_until_answered();
  door.open();
  settle();
  EXPECT_EQ(answers, std::vector<int>{2});
  EXPECT_EQ(given_up, std::vector<int>{1});
}

TEST(LatestGone, NothingIsAnsweredOnceItIsDestroyed) {
  FakeScheduler scheduler;
  Door door;
  bool answered = false;
  bool given_up = false;
  auto token = std::make_shared<int>(0);
  const std::weak_ptr<int> watched = token;
  {
    LatestOnly latest(scheduler, wait);
    latest.ask<std::shared_ptr<int>>(
        [&door, token = std::move(token)](const LatestOnly::Request&) {
          door.pass();
          return token;
        },
        [&answered](std::shared_ptr<int>) { answered = true; }, [&given_up] { given_up = true; });
  }
  EXPECT_EQ(scheduler.running(), 0u);
  door.open();
  while (!watched.expired()) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(answered);
  EXPECT_FALSE(given_up);
}

}  // namespace
}  // namespace vitrine::testing
