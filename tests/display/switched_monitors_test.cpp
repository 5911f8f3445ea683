// Monitors switched off, on and changed while the show runs: every monitor present keeps
// exactly one window covering it, and the pictures keep coming.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "show_fixture.hpp"

namespace vitrine::display_test {
namespace {

using namespace std::chrono_literals;

// Runs xrandr on the test server with `arguments`; fails the test when xrandr refuses.
void xrandr(const std::string& arguments) {
  const std::string command = "xrandr " + arguments;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string describe(const std::vector<Rect>& rects) {
  std::ostringstream text;
  for (const Rect& rect : rects) text << ' ' << rect;
  return text.str();
}

// The geometries of the program's monitor windows, mapped or not, sorted.
std::vector<Rect> window_rects(RunningShow& show) {
  std::vector<Rect> rects;
  for (const WindowInfo& window : show.monitor_windows(true))
    rects.push_back(window.geometry);
  const auto order = [](const Rect& a, const Rect& b) {
    return std::tie(a.x, a.y, a.width, a.height) < std::tie(b.x, b.y, b.width, b.height);
  };
  std::sort(rects.begin(), rects.end(), order);
  return rects;
}

// Waits until the program has exactly one window on every monitor the server has now,
// each covering its monitor, and no other.
::testing::AssertionResult one_window_per_monitor(RunningShow& show) {
  std::vector<Rect> monitors;
  std::vector<Rect> windows;
  const bool matched = wait_until([&] {
    monitors = show.x().monitors();
    std::sort(monitors.begin(), monitors.end(), [](const Rect& a, const Rect& b) {
      return std::tie(a.x, a.y, a.width, a.height) < std::tie(b.x, b.y, b.width, b.height);
    });
    windows = window_rects(show);
    return windows == monitors;
  });
  if (matched) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "monitors" << describe(monitors) << ", windows" << describe(windows);
}

// The picture at the centre of `area`: a name, "" for the empty window, "?" for neither.
std::string shown_in(RunningShow& show, const Rect& area, const PictureFolder& folder) {
  return folder.name_of(show.x().pixel(area.x + area.width / 2, area.y + area.height / 2));
}

// Waits until `area` shows a picture other than `other` (any picture when "").
::testing::AssertionResult shows_a_picture_besides(RunningShow& show, const Rect& area,
                                                   const PictureFolder& folder,
                                                   const std::string& other,
                                                   std::chrono::milliseconds timeout) {
  std::string seen;
  if (wait_until(
          [&] {
            seen = shown_in(show, area, folder);
            return seen != "" && seen != "?" && seen != other;
          },
          timeout))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << area << " shows '" << seen << "'";
}

::testing::AssertionResult still_running_cleanly(RunningShow& show) {
  if (!show.program().running())
    return ::testing::AssertionFailure() << "the program ended: " << show.program().stderr_text();
  const std::string errors = show.program().stderr_text();
  if (errors.find("Sanitizer") != std::string::npos) return ::testing::AssertionFailure() << errors;
  return ::testing::AssertionSuccess();
}

// Closes every monitor window and expects the program to end cleanly.
void close_all_and_expect_a_clean_end(RunningShow& show) {
  for (const WindowInfo& window : show.monitor_windows()) show.x().close_window(window.id);
  const auto status = show.program().wait_exit(10s);
  ASSERT_TRUE(status) << "the program still runs after its windows closed";
  EXPECT_EQ(*status, 0) << show.program().stderr_text();
  EXPECT_EQ(show.program().stderr_text().find("Sanitizer"), std::string::npos)
      << show.program().stderr_text();
}

// Three equal monitors, and small pictures that fit every one of them: each step puts a
// picture on the first window and moves the others one window on.
class SwitchedMonitors : public ::testing::Test {
 protected:
  void SetUp() override {
    set_layout(row_of_monitors(3, 800, 600));
    for (const char* name : {"one.png", "two.png", "three.png", "four.png", "five.png"})
      folder.add(name, 200, 150);
  }

  // Lights output DUMMYn again at its place in the row.
  static void switch_on(int output) {
    xrandr("--output DUMMY" + std::to_string(output) + " --mode vitrine_800x600 --pos " +
           std::to_string(800 * output) + "x0");
  }
  static void switch_off(int output) {
    xrandr("--output DUMMY" + std::to_string(output) + " --off");
  }

  LayoutRestorer restorer;
  PictureFolder folder;
};

TEST_F(SwitchedMonitors, OneSwitchedOffLosesItsWindowAndTheShowGoesOnOnTheOthers) {
  RunningShow show({folder.path().string()});
  const std::vector<Rect> monitors = show.monitors();
  // Let pictures travel as far as the last window, so its slot stands in placement lists.
  ASSERT_TRUE(shows_a_picture_besides(show, monitors[2], folder, "", 15s));

  for (int output : {2, 0}) {
    SCOPED_TRACE("DUMMY" + std::to_string(output) + " switched off");
    switch_off(output);
    ASSERT_TRUE(one_window_per_monitor(show));
    ASSERT_TRUE(still_running_cleanly(show));
  }
  // The one monitor left (xrandr may move it to the origin) goes on showing new pictures.
  const std::vector<Rect> left = show.x().monitors();
  ASSERT_EQ(left.size(), 1u);
  const std::string before = shown_in(show, left[0], folder);
  EXPECT_TRUE(shows_a_picture_besides(show, left[0], folder, before, 10s));
  EXPECT_TRUE(still_running_cleanly(show));
  close_all_and_expect_a_clean_end(show);
}

TEST_F(SwitchedMonitors, OneSwitchedOnGetsAWindowThatShowsPictures) {
  switch_off(2);
  RunningShow show({folder.path().string()});
  ASSERT_EQ(show.monitor_windows().size(), 2u);
  switch_on(2);
  ASSERT_TRUE(one_window_per_monitor(show));
  // The new slot stands last: pictures reach it as they move on, within a few steps.
  EXPECT_TRUE(shows_a_picture_besides(show, row_of_monitors(3, 800, 600)[2], folder, "", 15s));
  EXPECT_TRUE(still_running_cleanly(show));
  close_all_and_expect_a_clean_end(show);
}

TEST_F(SwitchedMonitors, SwitchingAllButOneOffAndOnAgainLeavesOneWindowPerMonitor) {
  RunningShow show({folder.path().string()});
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    switch_off(1);
    switch_off(2);
    ASSERT_TRUE(one_window_per_monitor(show));
    switch_on(1);
    switch_on(2);
    ASSERT_TRUE(one_window_per_monitor(show));
    ASSERT_TRUE(still_running_cleanly(show));
  }
  EXPECT_TRUE(shows_a_picture_besides(show, row_of_monitors(3, 800, 600)[0], folder, "", 10s));
  close_all_and_expect_a_clean_end(show);
}

// The extent of the picture of colour `colour` through the centre of `area`: its width
// along the centre row and its height along the centre column.
std::pair<int, int> picture_extent(RunningShow& show, const Rect& area, Rgb colour) {
  const Image image = show.x().grab(area);
  int width = 0;
  int height = 0;
  for (int x = 0; x < image.width(); ++x)
    if (near(image.pixel(x, image.height() / 2), colour, 12)) ++width;
  for (int y = 0; y < image.height(); ++y)
    if (near(image.pixel(image.width() / 2, y), colour, 12)) ++height;
  return {width, height};
}

// A portrait monitor turned to landscape (the dummy driver cannot rotate, so its output
// takes the turned mode): its window takes the new size, the picture on show stays as it
// was fitted, and the next picture is fitted to the new size.
TEST(ChangedMonitor, WindowTakesTheNewSizeAndTheNextPictureFitsIt) {
  LayoutRestorer restorer;
  set_layout({{0, 0, 1080, 1920}});
  PictureFolder folder;
  folder.add("first.jpg", 4000, 3000);
  folder.add("second.jpg", 4000, 3000);
  RunningShow show({folder.path().string()});
  const Rect portrait{0, 0, 1080, 1920};
  std::string before;
  ASSERT_TRUE(wait_until([&] {
    before = shown_in(show, portrait, folder);
    return before != "" && before != "?";
  }));
  const auto fitted_before = picture_extent(show, portrait, folder.colour_of(before));
  EXPECT_EQ(fitted_before, (std::pair<int, int>{1080, 810}));
  // Keys restart the timer, so the change comes well before the next step.
  show.key_on(0, "1");

  set_layout({{0, 0, 1920, 1080}});
  ASSERT_TRUE(one_window_per_monitor(show));
  const Rect landscape{0, 0, 1920, 1080};
  EXPECT_EQ(show.x().monitors().size(), 1u);
  // Until the next step the picture keeps the size it was fitted to.
  if (shown_in(show, landscape, folder) == before) {
    EXPECT_EQ(picture_extent(show, landscape, folder.colour_of(before)).first, 1080);
  }
  ASSERT_TRUE(shows_a_picture_besides(show, landscape, folder, before, 10s));
  const std::string after = shown_in(show, landscape, folder);
  EXPECT_EQ(picture_extent(show, landscape, folder.colour_of(after)),
            (std::pair<int, int>{1440, 1080}));
  EXPECT_TRUE(still_running_cleanly(show));
  close_all_and_expect_a_clean_end(show);
}

}  // namespace
}  // namespace vitrine::display_test
