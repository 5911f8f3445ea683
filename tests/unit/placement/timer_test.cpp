// The slideshow timer on a clock the test moves by hand.
#include <gtest/gtest.h>

#include "fakes.hpp"

namespace vitrine::testing {
namespace {

using std::chrono::milliseconds;

// Checks the show's repeating timer on a scheduler whose clock moves only through advance_time, so
// the edge of an interval is tested to the millisecond without sleeping. The fixture gives each
// test one window and a list of a, b and c with no cursor, so the first step shows a. A test then
// begins, restarts or stops the timer, moves the clock, and reads the first window's picture and
// the number of scheduled timers.
class Timer : public ::testing::Test {
 protected:
  Timer() : fake({{1920, 1080}}) {
    for (const char* name : {"a", "b", "c"}) fake.pictures.add(name, {10, 10});
    fake.set_list({"a", "b", "c"});
  }
  // Needs at least one window: front() on an empty vector is undefined, so tests that destroy the
  // window do not call this afterwards.
  std::string shown() const { return fake.shown().front(); }
  FakeShow fake;
};

TEST_F(Timer, BeginShowsTheFirstPictureAndAdvancesEveryInterval) {
  fake.show.begin();
  EXPECT_EQ(shown(), "a");
  fake.scheduler.advance_time(milliseconds(2999));
  EXPECT_EQ(shown(), "a");
  fake.scheduler.advance_time(milliseconds(1));
  EXPECT_EQ(shown(), "b");
  // Two more ticks, at 6000 and 9000 ms: b gives way to c, then the list wraps to a.
  fake.scheduler.advance_time(milliseconds(6000));
  EXPECT_EQ(shown(), "a");
  EXPECT_EQ(fake.scheduler.running(), 1u);
}

TEST_F(Timer, RestartingKeepsOneTimerTimedFromTheLastCall) {
  fake.show.restart_timer();
  fake.scheduler.advance_time(milliseconds(2000));
  fake.show.restart_timer();
  fake.show.restart_timer();
  EXPECT_EQ(fake.scheduler.running(), 1u);
  EXPECT_TRUE(fake.show.timer_running());
  // The last restart came at 2000 ms, so the tick is due at 5000. A timer left over from the first
  // call would have ticked at 3000.
  fake.scheduler.advance_time(milliseconds(2999));
  EXPECT_EQ(shown(), "");
  fake.scheduler.advance_time(milliseconds(1));
  EXPECT_EQ(shown(), "a");
}

TEST_F(Timer, StoppingRemovesTheTimerAndIsHarmlessWhenStopped) {
  fake.show.stop_timer();
  EXPECT_FALSE(fake.show.timer_running());
  fake.show.begin();
  fake.show.stop_timer();
  EXPECT_FALSE(fake.show.timer_running());
  EXPECT_EQ(fake.scheduler.running(), 0u);
  fake.scheduler.advance_time(milliseconds(10000));
  EXPECT_EQ(shown(), "a");
}

TEST_F(Timer, BeginOnAnEmptyListStartsNothing) {
  fake.show.clear_image_list();
  fake.show.begin();
  EXPECT_EQ(fake.scheduler.running(), 0u);
}

TEST_F(Timer, TicksGoOnOverAnEmptyListDoingNothing) {
  fake.show.begin();
  fake.show.clear_image_list();
  // Ticks fall due at 3000, 6000 and 9000 ms. The timer survives them, so the tick must keep
  // returning true even with no pictures.
  fake.scheduler.advance_time(milliseconds(9000));
  EXPECT_EQ(shown(), "a");
  EXPECT_EQ(fake.scheduler.running(), 1u);
}

TEST_F(Timer, ClosingTheLastWindowStopsTheTimer) {
  fake.show.begin();
  fake.show.on_window_destroy(fake.slot(0));
  EXPECT_EQ(fake.show.slots().slot_count(), 0);
  EXPECT_FALSE(fake.show.timer_running());
  EXPECT_EQ(fake.scheduler.running(), 0u);
}

TEST_F(Timer, TheIntervalIsASettingOfTheShow) {
  fake.show.set_interval(milliseconds(300));
  fake.show.begin();
  fake.scheduler.advance_time(milliseconds(299));
  EXPECT_EQ(shown(), "a");
  fake.scheduler.advance_time(milliseconds(1));
  EXPECT_EQ(shown(), "b");
  fake.scheduler.advance_time(milliseconds(300));
  EXPECT_EQ(shown(), "c");
}

TEST_F(Timer, TheObserverFollowsWhetherTheTimerRuns) {
  std::vector<bool> heard;
  fake.show.set_timer_observer([&heard](bool running) { heard.push_back(running); });
  fake.show.stop_timer();  // not running: nothing to tell
  fake.show.begin();
  // Restarting a running timer reports true again, with no false in between.
  fake.show.restart_timer();
  fake.show.stop_timer();
  fake.show.restart_timer();
  fake.show.on_window_destroy(fake.slot(0));  // the last window
  EXPECT_EQ(heard, (std::vector<bool>{true, true, false, true, false}));
  // Heard last: stopped, and indeed no timer runs.
  EXPECT_EQ(fake.scheduler.running(), 0u);

  fake.show.set_timer_observer(nullptr);
  fake.show.restart_timer();
  EXPECT_EQ(heard.size(), 5u);
}

}  // namespace
}  // namespace vitrine::testing
