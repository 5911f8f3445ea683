/*
 * Checks when screens go dark and light up again, by turning them off and on, pressing keys and
 * moving a fake clock. The hooks write each call into one list, so a test sees both what was
 * called and in which order. Each test builds its own fixture, acts, then empties the list before
 * the next step.
 */
#include "controls/screen_rest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes.hpp"

namespace vitrine {
namespace {

using std::chrono::minutes;
using testing::FakeScheduler;

// The rest over a fake clock, with what its hooks were told in order.
struct Resting {
  // The scheduler and the list stand before the rest, which is built from the one and whose hooks
  // write to the other; members are destroyed in reverse order, so both outlive it.
  FakeScheduler scheduler;
  std::vector<std::string> told;
  ScreenRest rest{{[this](bool on) { told.push_back(on ? "power on" : "power off"); },
                   [this](bool resting) { told.push_back(resting ? "rest" : "go on"); }},
                  scheduler,
                  minutes(5)};
  // Empties the list as it returns it, so each check sees only the calls since the last one.
  std::vector<std::string> take() { return std::exchange(told, {}); }
};

using Told = std::vector<std::string>;

TEST(ScreenRest, TurnedOffPowersDownThenRestsAndOnPowersUpThenGoesOn) {
  Resting screens;
  screens.rest.turn_off();
  EXPECT_EQ(screens.take(), (Told{"power off", "rest"}));
  EXPECT_TRUE(screens.rest.dark());
  // Said twice, it changes nothing.
  screens.rest.turn_off();
  EXPECT_EQ(screens.take(), Told{});
  screens.rest.turn_on();
  EXPECT_EQ(screens.take(), (Told{"power on", "go on"}));
  EXPECT_FALSE(screens.rest.turned_off());
  screens.rest.turn_on();
  EXPECT_EQ(screens.take(), Told{});
}

TEST(ScreenRest, AKeyWhileOnDoesItsOwnWork) {
  Resting screens;
  EXPECT_FALSE(screens.rest.nudge());
  EXPECT_EQ(screens.take(), Told{});
  EXPECT_EQ(screens.scheduler.running(), 0u);
}

TEST(ScreenRest, AKeyWakesTheScreensForTheWakeTimeThenTheyGoDarkAgain) {
  Resting screens;
  screens.rest.turn_off();
  screens.take();
  // The key is spent on waking.
  EXPECT_TRUE(screens.rest.nudge());
  EXPECT_EQ(screens.take(), (Told{"power on", "go on"}));
  // Still turned off though lit: a key suspends the darkness without undoing turn_off.
  EXPECT_TRUE(screens.rest.turned_off());
  EXPECT_FALSE(screens.rest.dark());
  // Keys while awake act, and each starts the while again.
  screens.scheduler.advance_time(minutes(4));
  EXPECT_FALSE(screens.rest.nudge());
  screens.scheduler.advance_time(minutes(4));
  EXPECT_EQ(screens.take(), Told{});
  // Minute 9 since waking: the key at minute 4 moved the end from 5 to 9.
  screens.scheduler.advance_time(minutes(1));
  EXPECT_EQ(screens.take(), (Told{"power off", "rest"}));
  EXPECT_TRUE(screens.rest.dark());
  EXPECT_EQ(screens.scheduler.running(), 0u);
}

TEST(ScreenRest, TurnedOnWhileAwakeStaysOnForGood) {
  Resting screens;
  screens.rest.turn_off();
  screens.rest.nudge();
  screens.take();
  screens.rest.turn_on();
  // The screens are already lit, so no hook is called; only the pending return to dark is dropped.
  EXPECT_EQ(screens.take(), Told{});
  EXPECT_EQ(screens.scheduler.running(), 0u);
  screens.scheduler.advance_time(minutes(60));
  EXPECT_EQ(screens.take(), Told{});
  EXPECT_FALSE(screens.rest.nudge());
}

TEST(ScreenRest, TurnedOffWhileAwakeGoesDarkAtOnce) {
  Resting screens;
  screens.rest.turn_off();
  screens.rest.nudge();
  screens.take();
  // Unlike a repeat while dark, this one acts, and it ends the wake timer too.
  screens.rest.turn_off();
  EXPECT_EQ(screens.take(), (Told{"power off", "rest"}));
  EXPECT_EQ(screens.scheduler.running(), 0u);
}

}  // namespace
}  // namespace vitrine
