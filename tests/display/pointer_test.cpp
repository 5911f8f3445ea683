// Panning a picture larger than its window: arrows and first-button drags in pan mode, and
// neither outside it.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "show_fixture.hpp"

namespace vitrine::display_test {
namespace {

// How far the view of a picture whose marker square sits in its top left corner is scrolled
// from that corner: the marker's side less what is left of it on screen, across and down.
struct Scroll {
  int x = 0;
  int y = 0;
  bool operator==(const Scroll&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Scroll& scroll) {
  return out << "(" << scroll.x << ", " << scroll.y << ")";
}

class Panning : public ::testing::Test {
 protected:
  // 4000x3000 at full size is larger than monitor 0's 2560x1440 window; its marker square
  // is 750 pixels.
  static constexpr int marker = 750;

  void SetUp() override {
    folder.add("large.png", 4000, 3000);
    m_show = std::make_unique<RunningShow>(std::vector<std::string>{folder.path().string()});
    ASSERT_TRUE(show().wait_for_shown(folder, {"large.png", ""}));
    // A still show at full size: no timer re-shows the picture while the view moves.
    show().key_on(0, "s");
    show().key_on(0, "r");
    ASSERT_TRUE(wait_for_scroll({0, 0})) << "the full-size picture does not start at its corner";
  }

  RunningShow& show() { return *m_show; }

  // Presses `key` `count` times on monitor 0's window.
  void press(const char* key, int count = 1) {
    for (int i = 0; i < count; ++i) show().key_on(0, key);
  }

  // The view's scroll position on monitor 0, read from the screen.
  Scroll scroll() {
    // Two thin strips through the marker are enough, and quick to grab.
    const MonitorRect& monitor = show().monitors()[0];
    const Image across = show().x().grab({monitor.x, monitor.y + 5, marker + 10, 1});
    const Image down = show().x().grab({monitor.x + 5, monitor.y, 1, marker + 10});
    return {marker - marker_run(across, 0, 0, 1, 0), marker - marker_run(down, 0, 0, 0, 1)};
  }

  ::testing::AssertionResult wait_for_scroll(Scroll expected) {
    Scroll last;
    if (wait_until([&] { return (last = scroll()) == expected; })) {
      return ::testing::AssertionSuccess();
    }
    show().x().grab(show().monitors()[0]).save_png(test_workdir() / "pointer_last_screen.png");
    return ::testing::AssertionFailure()
           << "the view is scrolled by " << last << ", expected " << expected;
  }

  // Drags with `button` held from (x, y) by (dx, dy), in a few steps. The server hands the
  // program the moves in the order they are made, so nothing here waits: what the drag did
  // is read from the screen afterwards.
  void drag(int x, int y, int dx, int dy, unsigned button = 1) {
    XConnection& server = show().x();
    server.move_pointer(x, y);
    server.press_button(button);
    constexpr int steps = 5;
    for (int step = 1; step <= steps; ++step)
      server.move_pointer(x + dx * step / steps, y + dy * step / steps);
    server.release_button(button);
  }

  PictureFolder folder;

 private:
  std::unique_ptr<RunningShow> m_show;
};

// A step that leaves the view where it is shows nothing when it is done, so it is checked
// by the next one: the view's position is what every press so far has made of it, and the
// next step's position is reached only if the presses before it moved nothing else.
TEST_F(Panning, ArrowsScrollTenPixelsAPressInPanMode) {
  press("a");
  const struct {
    const char* key;
    int presses;
    Scroll after;
  } steps[] = {
      {"Up", 1, {0, 0}},  // already at the top: nothing to scroll
      {"Left", 2, {0, 0}},   {"Right", 5, {50, 0}}, {"Down", 3, {50, 30}},
      {"Left", 2, {30, 30}}, {"Up", 1, {30, 20}},
  };
  Scroll before{0, 0};
  for (const auto& step : steps) {
    SCOPED_TRACE(std::to_string(step.presses) + " x " + step.key);
    press(step.key, step.presses);
    if (step.after == before) continue;
    ASSERT_TRUE(wait_for_scroll(step.after));
    before = step.after;
  }
  // Only the view moved: the same picture, in a window of the monitor's size.
  EXPECT_EQ(show().shown(folder), (std::vector<std::string>{"large.png", ""}));
  EXPECT_EQ(show().window_on(0)->geometry, show().monitors()[0]);
}

TEST_F(Panning, AFirstButtonDragMovesThePictureWithThePointer) {
  press("a");
  press("Right", 5);
  press("Down", 4);
  ASSERT_TRUE(wait_for_scroll({50, 40}));

  // Right and down: the picture follows, so the view goes back towards its corner.
  drag(1200, 700, 30, 20);
  EXPECT_TRUE(wait_for_scroll({20, 20}));
  // Left and up, further than the start of the drag on another monitor would allow.
  drag(1300, 800, -200, -100);
  EXPECT_TRUE(wait_for_scroll({220, 120}));
  // Past the corner the view stops at it.
  drag(600, 500, 400, 300);
  EXPECT_TRUE(wait_for_scroll({0, 0}));

  // Other buttons do not drag. Each drag would move the view right and down if it did
  // anything; an arrow key after it moves the view by ten pixels, and once that shows, the
  // view is where the arrow alone takes it.
  drag(1200, 700, -100, -100, 3);
  press("Right");
  EXPECT_TRUE(wait_for_scroll({10, 0})) << "after a drag with the third button";
  drag(1200, 700, -100, -100, 2);
  press("Left");
  EXPECT_TRUE(wait_for_scroll({0, 0})) << "after a drag with the second button";
  EXPECT_EQ(show().shown(folder), (std::vector<std::string>{"large.png", ""}));
}

// Pan mode is switched from monitor 1's window, which shows the picture anew there and
// leaves monitor 0's view where it is. What the drags and keys outside pan mode did is read
// after pan mode is back on and an arrow key has moved the view by ten pixels: once that
// shows, the view is where the arrow alone takes it.
TEST_F(Panning, OutsidePanModeDragsAndUpOrDownMoveNothing) {
  // Move the view off the corner first, so that every direction could show a change.
  press("a");
  press("Right", 3);
  press("Down", 3);
  ASSERT_TRUE(wait_for_scroll({30, 30}));
  const auto toggle_pan_mode_from_monitor_1 = [&] { show().key_on(1, "a"); };
  toggle_pan_mode_from_monitor_1();
  ASSERT_TRUE(show().wait_for_shown(folder, {"large.png", "large.png"}))
      << "A on monitor 1 did not show the picture there";
  EXPECT_EQ(scroll(), (Scroll{30, 30}));

  // Each group would move the view one way if it did anything.
  drag(1200, 700, -200, -100);
  press("Down", 2);
  toggle_pan_mode_from_monitor_1();
  press("Right");
  EXPECT_TRUE(wait_for_scroll({40, 30})) << "a drag left and up, then Down, outside pan mode";
  toggle_pan_mode_from_monitor_1();
  drag(1200, 700, 100, 100);
  press("Up", 2);
  toggle_pan_mode_from_monitor_1();
  press("Left");
  EXPECT_TRUE(wait_for_scroll({30, 30})) << "a drag right and down, then Up, outside pan mode";

  // Pan mode is on again: the same drag moves the view.
  drag(1200, 700, -100, -60);
  EXPECT_TRUE(wait_for_scroll({130, 90}));
}

}  // namespace
}  // namespace vitrine::display_test
