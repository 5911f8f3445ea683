// The clock of --clock: the local time in the top right corner of every monitor, gone in pan
// mode and back after it, and nowhere without the option.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "show_fixture.hpp"

namespace vitrine::display_test {
namespace {

using namespace std::chrono_literals;

// The top right corner of `monitor`, where the clock stands.
Rect corner(const MonitorRect& monitor) {
  return {monitor.x + monitor.width - 320, monitor.y, 320, 140};
}

// The share of light pixels in the corner of monitor `index`: the clock's figures.
double corner_light(RunningShow& show, int index) {
  return show.x().grab(corner(show.monitors().at(index))).fraction_near({255, 255, 255}, 60);
}

bool clocks_shown(RunningShow& show) {
  for (int index = 0; index < static_cast<int>(show.monitors().size()); ++index)
    if (corner_light(show, index) <= 0.002) return false;
  return true;
}

bool no_clock_shown(RunningShow& show) {
  for (int index = 0; index < static_cast<int>(show.monitors().size()); ++index)
    if (corner_light(show, index) > 0) return false;
  return true;
}

TEST(Clock, StandsInTheCornerOfEveryMonitorButInPanMode) {
  PictureFolder folder;
  folder.add("a.jpg", 400, 300);
  folder.add("b.jpg", 400, 300);
  RunningShow show({"--interval=600", "--clock", folder.path().string()});
  ASSERT_TRUE(show.wait_for_shown(folder, {"", folder.listing_order()[0]}));
  ASSERT_TRUE(wait_until([&] { return clocks_shown(show); }, 5s))
      << corner_light(show, 0) << " " << corner_light(show, 1);

  show.key_on(0, "a");
  EXPECT_TRUE(wait_until([&] { return no_clock_shown(show); }, 5s))
      << corner_light(show, 0) << " " << corner_light(show, 1);
  show.key_on(0, "a");
  EXPECT_TRUE(wait_until([&] { return clocks_shown(show); }, 5s))
      << corner_light(show, 0) << " " << corner_light(show, 1);
}

TEST(Clock, NoneWithoutTheOption) {
  PictureFolder folder;
  folder.add("a.jpg", 400, 300);
  folder.add("b.jpg", 400, 300);
  RunningShow show({"--interval=600", folder.path().string()});
  ASSERT_TRUE(show.wait_for_shown(folder, {"", folder.listing_order()[0]}));
  // Long enough for a clock to have been drawn, had there been one.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(no_clock_shown(show)) << corner_light(show, 0) << " " << corner_light(show, 1);
}

}  // namespace
}  // namespace vitrine::display_test
