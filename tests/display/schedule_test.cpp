// Schedules on the virtual display: a rule switches to its folder, or turns the screens off,
// at the minute it begins; a rule that holds at the start shows its folder first; a bad file
// is refused with one line naming its line. The program's wall clock is moved so that a
// minute begins a few seconds after the start, rather than waiting for one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include "show_fixture.hpp"

namespace vitrine::display_test {
namespace {

using namespace std::chrono_literals;

// The program's clock, moved so that it reads 40 seconds past a minute now: the next minute
// begins 20 seconds after the start, once the first picture is surely shown. `next_minute` is set to that minute as HH:MM, and
// `later` to the one `minutes_after` that.
struct MovedClock {
  explicit MovedClock(int minutes_after = 5) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    offset = 40 - local.tm_sec;
    const std::time_t moved = now + offset + 20;
    std::tm next{};
    localtime_r(&moved, &next);
    next_minute = hh_mm(next.tm_hour, next.tm_min);
    const int end = next.tm_hour * 60 + next.tm_min + minutes_after;
    later = hh_mm(end / 60 % 24, end % 60);
  }
  static std::string hh_mm(int hour, int minute) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
    return text;
  }
  ProgramOptions on(ProgramOptions options = {}) const {
    options.env["VITRINE_CLOCK_OFFSET"] = std::to_string(offset);
    return options;
  }
  int offset = 0;
  std::string next_minute;
  std::string later;
};

std::string write_schedule(const std::string& name, const std::string& text) {
  const std::string path = (test_workdir() / name).string();
  std::ofstream(path) << text;
  return path;
}

// Whether monitor 0 shows one of `folder`'s pictures.
bool shows_from(RunningShow& show, const PictureFolder& folder) {
  const std::string name = show.shown_on(0, folder);
  return name != "" && name != "?";
}

class ScheduledShow : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.jpg", "b.jpg"}) shop.add(name, 300, 200);
    for (const char* name : {"x.jpg", "y.jpg"}) evening.add(name, 300, 200);
  }
  PictureFolder shop;
  PictureFolder evening{4};
};

TEST_F(ScheduledShow, SwitchesToTheRulesFolderAtTheMinuteItBegins) {
  const MovedClock clock;
  const std::string file = write_schedule(
      "evening.ini", "[Evening]\nFrom=" + clock.next_minute + "\nTo=" + clock.later +
                         "\nShow=" + evening.path().string() + "\n");
  RunningShow show({"--schedule=" + file, shop.path().string()}, clock.on());
  ASSERT_TRUE(wait_until([&] { return shows_from(show, shop); }, 10s))
      << "the command line's folder was not shown first";
  EXPECT_TRUE(wait_until([&] { return shows_from(show, evening); }, 35s))
      << "the rule's folder did not come at its minute";
}

TEST_F(ScheduledShow, StartsWithTheFolderOfTheRuleThatHoldsNow) {
  const std::string file = write_schedule(
      "always.ini", "[Always]\nShow=" + evening.path().string() + "\n");
  RunningShow show({"--schedule=" + file, shop.path().string()});
  EXPECT_TRUE(wait_until([&] { return shows_from(show, evening); }, 10s));
  // The command line's folder is never shown meanwhile.
  EXPECT_FALSE(shows_from(show, shop));
}

TEST_F(ScheduledShow, TurnsTheScreensOffAtTheMinuteAndAKeyBringsThePictureBack) {
  const MovedClock clock;
  const std::string file = write_schedule(
      "night.ini", "[Night]\nFrom=" + clock.next_minute + "\nTo=" + clock.later +
                       "\nScreens=off\n");
  RunningShow show({"--schedule=" + file, shop.path().string()}, clock.on());
  ASSERT_TRUE(wait_until([&] { return shows_from(show, shop); }, 10s)) << "no picture";
  ASSERT_TRUE(wait_until([&] { return all_black(show); }, 35s))
      << "the screens stayed lit past the rule's minute";
  show.key_on(0, "Right");
  EXPECT_TRUE(wait_until([&] { return shows_from(show, shop); }, 10s))
      << "the key did not bring the picture back";
}

// Started while a rule keeps the screens off, the show rests: however long the dark lasts,
// the key that wakes the screens shows the first picture, and no other.
TEST_F(ScheduledShow, StartedInTheDarkRestsUntilAKeyWakesItAtItsFirstPicture) {
  const std::string file = write_schedule("dark.ini", "[Dark]\nScreens=off\n");
  RunningShow show({"--schedule=" + file, "--interval=0.5", shop.path().string()});
  ASSERT_TRUE(wait_until([&] { return all_black(show); }, 10s)) << "the screens were lit";
  std::this_thread::sleep_for(3s);
  EXPECT_TRUE(all_black(show));
  show.key_on(0, "Right");
  ASSERT_TRUE(wait_until([&] { return shows_from(show, shop); }, 10s)) << "the key woke nothing";
  EXPECT_EQ(show.shown_on(0, shop), shop.listing_order().front());
}

// A later start hands over its folder, but not its schedule: the running show says so.
TEST_F(ScheduledShow, ALaterStartsScheduleIsCheckedAndLeft) {
  const std::string file = write_schedule("later.ini", "[Dark]\nScreens=off\n");
  SessionBus bus;
  RunningShow show({shop.path().string()}, bus.on_bus());
  ASSERT_TRUE(wait_until([&] { return shows_from(show, shop); }, 10s));
  ProgramRun later(program_path(), {"--schedule=" + file, evening.path().string()},
                   bus.on_bus());
  EXPECT_EQ(later.wait_exit(20s), std::optional<int>(0)) << later.stderr_text();
  EXPECT_NE(later.stderr_text().find("keeps the schedule it was started with"), std::string::npos)
      << later.stderr_text();
  EXPECT_TRUE(wait_until([&] { return shows_from(show, evening); }, 10s));
  EXPECT_FALSE(all_black(show));
}

TEST_F(ScheduledShow, ABadFileIsOneLineNamingTheFileAndTheLineAndStatusTwo) {
  const std::string file = write_schedule("bad.ini",
                                          "# opening hours\n"
                                          "[Mornings]\n"
                                          "From=8:00\n"
                                          "To=25:00\n"
                                          "Show=/srv/pictures\n");
  ProgramRun run(program_path(), {"--schedule=" + file, shop.path().string()});
  EXPECT_EQ(run.wait_exit(20s), std::optional<int>(2));
  const std::string error = run.stderr_text();
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  EXPECT_NE(error.find(file + ":4:"), std::string::npos) << error;
  EXPECT_NE(error.find("25:00"), std::string::npos) << error;
}

}  // namespace
}  // namespace vitrine::display_test
