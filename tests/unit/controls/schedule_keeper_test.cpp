/*
 * Runs a ScheduleKeeper on simulated time and checks what it tells and when. Each test builds a
 * Keeping at a chosen instant, then asks now() or calls follow() and advances the fake scheduler,
 * which moves the keeper's clock along with its timers. What the keeper tells gathers in `told`,
 * to be compared with the two rules of shop().
 */
#include "controls/schedule_keeper.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "fakes.hpp"
#include "support/gref.hpp"

namespace vitrine {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using testing::FakeScheduler;
using Wanted = ScheduleKeeper::Wanted;

constexpr std::int64_t second_us = 1'000'000;
// Monday 2026-01-05, 00:00 UTC.
constexpr std::int64_t monday_us = 1'767'571'200LL * second_us;

// Between 12:00 and 22:00 neither rule holds, so the tests can also see a return to Wanted{}. If
// the text does not parse, the test is marked failed and goes on with an empty Schedule.
Schedule shop() {
  Expected<Schedule, ScheduleErrors> schedule = parse_schedule("shop.ini",
                                                               "[Mornings]\n"
                                                               "Days=Mon-Fri\n"
                                                               "From=08:00\n"
                                                               "To=12:00\n"
                                                               "Show=/srv/morning\n"
                                                               "[Night]\n"
                                                               "From=22:00\n"
                                                               "To=07:00\n"
                                                               "Screens=off\n",
                                                               "/srv");
  EXPECT_TRUE(schedule) << (schedule ? "" : schedule.error().front());
  return schedule ? *schedule : Schedule{};
}

// A keeper on a fake clock that starts at `start_us` and runs with the scheduler; the
// clock may also be set anew, as a user or NTP sets it.
struct Keeping {
  explicit Keeping(std::int64_t start_us) : start(start_us) {}
  FakeScheduler scheduler;
  std::int64_t start;
  // Moves the wall clock without moving the scheduler, so timers already set do not notice it.
  std::int64_t set_anew_by = 0;
  std::vector<Wanted> told;
  GRef<GTimeZone> utc = GRef<GTimeZone>::adopt(g_time_zone_new_utc());
  // Declared last because its callbacks read the other fields through `this`: they are built
  // before the keeper and destroyed after it.
  ScheduleKeeper keeper{shop(), scheduler,
                        [this] {
                          return start + set_anew_by +
                                 std::chrono::duration_cast<std::chrono::microseconds>(
                                     scheduler.now())
                                     .count();
                        },
                        [this](std::int64_t unix_seconds) { return local_minute(unix_seconds, utc.get()); }};
  void follow() {
    keeper.follow([this](const Wanted& wanted) { told.push_back(wanted); });
  }
};

TEST(ScheduleKeeper, TellsEachChangeJustAfterItsMinute) {
  Keeping keeping(monday_us + (7 * 60 + 59) * 60 * second_us + 30 * second_us);  // 07:59:30
  EXPECT_EQ(keeping.keeper.now(), Wanted{});
  keeping.follow();
  keeping.scheduler.advance_time(seconds(29));
  // At 07:59:59 nothing has been told: follow() does not pass on the state that already held when
  // it was called.
  EXPECT_TRUE(keeping.told.empty());
  keeping.scheduler.advance_time(seconds(2));  // 08:00:01
  ASSERT_EQ(keeping.told.size(), 1u);
  EXPECT_EQ(keeping.told[0], (Wanted{"/srv/morning", false}));
  // Nothing more while the rule holds, one change at its end and one at night's start.
  keeping.scheduler.advance_time(hours(4));  // 12:00:31
  ASSERT_EQ(keeping.told.size(), 2u);
  EXPECT_EQ(keeping.told[1], Wanted{});
  keeping.scheduler.advance_time(hours(10));  // 22:00:31
  ASSERT_EQ(keeping.told.size(), 3u);
  EXPECT_EQ(keeping.told[2], (Wanted{std::nullopt, true}));
  // One timer is left after three changes, so the keeper does not pile up timers as it sets new
  // ones.
  EXPECT_EQ(keeping.scheduler.running(), 1u);
}

TEST(ScheduleKeeper, FollowsAClockSetAnewFromTheNextMinute) {
  Keeping keeping(monday_us + 6 * 60 * 60 * second_us);  // 06:00, night
  EXPECT_EQ(keeping.keeper.now(), (Wanted{std::nullopt, true}));
  keeping.follow();
  // The clock is put three hours on, as after a suspend the timer did not count.
  keeping.set_anew_by = 3 * 60 * 60 * second_us;
  // The clock now reads just past 09:01. The step is one minute of timer time, far short of the
  // two hours that a timer set for Night's end at 07:00 would need.
  keeping.scheduler.advance_time(minutes(1) + milliseconds(100));
  ASSERT_EQ(keeping.told.size(), 1u);
  EXPECT_EQ(keeping.told[0], (Wanted{"/srv/morning", false}));
}

TEST(ScheduleKeeper, AtTheWeekendTheMorningsRuleDoesNotHold) {
  // Saturday 09:00.
  Keeping keeping(monday_us + (5 * 24 + 9) * 60 * 60 * second_us);
  // On a weekday 09:00 would fall in Mornings, and Night ended at 07:00, so only the day keeps the
  // result empty.
  EXPECT_EQ(keeping.keeper.now(), Wanted{});
}

}  // namespace
}  // namespace vitrine
