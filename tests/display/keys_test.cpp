// The keys of a monitor window on the virtual display: fullscreen (under a real window
// manager), stepping through the pictures, pausing the slideshow, the options windows and
// the placement modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "show_fixture.hpp"
#include "window_manager.hpp"

// After the test headers: Xlib's macros must not reach them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vitrine::display_test {
namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------------------
// Fullscreen, under a window manager

// The atoms of `window`'s _NET_WM_STATE, by name.
std::vector<std::string> net_wm_state(Display* display, Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::vector<std::string> names;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 64,
                         False, XA_ATOM, &type, &format, &count, &remaining, &data) != Success)
    return names;
  if (type == XA_ATOM && format == 32) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      char* name = XGetAtomName(display, atoms[i]);
      if (name) names.emplace_back(name);
      XFree(name);
    }
  }
  if (data) XFree(data);
  return names;
}

bool is_fullscreen(XConnection& x, WindowId window) {
  const auto state = net_wm_state(x.get(), window);
  return std::find(state.begin(), state.end(), "_NET_WM_STATE_FULLSCREEN") != state.end();
}

// Presses a key on `window`, once it has the keyboard focus.
void key_on_window(XConnection& x, WindowId window, const std::string& key, unsigned modifiers) {
  x.focus(window);
  wait_until([&] { return x.focused_window() == window; }, 2s);
  x.key(key, modifiers);
}

struct FullscreenStep {
  int monitor;  // whose window gets the key
  const char* key;
  unsigned modifiers;
  bool fullscreen[2];  // what the windows of monitors 0 and 1 are afterwards
};

TEST(Keys, FAndEscapeToggleFullscreenOfTheirOwnWindowOnly) {
  PictureFolder folder;
  folder.add("still.jpg", 320, 240);
  RunningShow show({folder.path().string()});
  show.key_on(0, "s");  // a still show: nothing but the keys changes the windows
  const std::vector<WindowId> windows = {show.window_on(0)->id, show.window_on(1)->id};
  XConnection& x = show.x();
  WindowManager manager(x, windows);

  const auto as_asked = [&](int index, bool fullscreen) {
    if (is_fullscreen(x, windows[index]) != fullscreen) return false;
    const auto info = x.window_info(windows[index]);
    // Fullscreen covers the monitor exactly; the framed window below its title bar does not.
    return info && (info->geometry == show.monitors()[index]) == fullscreen;
  };
  for (int index : {0, 1})
    ASSERT_TRUE(wait_until([&] { return as_asked(index, true); }))
        << "window " << index << " is not fullscreen under the window manager";

  // A step that changes nothing (Shift+F) is checked by the next one, on the other window:
  // the program asks the window manager for the changes of its windows in the order it
  // takes the keys in, so once the other window has changed, a change of the first one
  // would have been made already. The window the step changes is read first, and so a
  // change of the other one before it cannot be missed.
  const FullscreenStep steps[] = {
      {0, "f", shift, {true, true}},  // Shift+F is no command
      {1, "f", no_modifier, {true, false}},
      {0, "f", no_modifier, {false, false}},
      {1, "Escape", no_modifier, {false, true}},
      {0, "f", no_modifier, {true, true}},
      {0, "Escape", no_modifier, {false, true}},
      {0, "Escape", no_modifier, {true, true}},
  };
  bool before[2] = {true, true};
  int number = 0;
  for (const FullscreenStep& step : steps) {
    SCOPED_TRACE("step " + std::to_string(number++) + ": " +
                 (step.modifiers & shift ? "Shift+" : "") + step.key + " on window " +
                 std::to_string(step.monitor));
    key_on_window(x, windows[step.monitor], step.key, step.modifiers);
    if (step.fullscreen[0] == before[0] && step.fullscreen[1] == before[1]) continue;
    const int changed = step.fullscreen[0] != before[0] ? 0 : 1;
    const auto all_as_asked = [&] {
      return as_asked(changed, step.fullscreen[changed]) &&
             as_asked(1 - changed, step.fullscreen[1 - changed]);
    };
    EXPECT_TRUE(wait_until(all_as_asked))
        << "window 0 fullscreen: " << is_fullscreen(x, windows[0])
        << ", window 1 fullscreen: " << is_fullscreen(x, windows[1]);
    // And so it stays: the window manager does not undo the change a moment later.
    EXPECT_FALSE(wait_until([&] { return !all_as_asked(); }, 700ms));
    before[0] = step.fullscreen[0];
    before[1] = step.fullscreen[1];
  }
}

// ---------------------------------------------------------------------------------------
// Stepping through the pictures

struct StepKeys {
  const char* name;
  const char* next;
  unsigned next_modifiers;
  const char* previous;
  unsigned previous_modifiers;
};

// Names the case in the test list.
void PrintTo(const StepKeys& c, std::ostream* out) {
  *out << c.name;
}

class Stepping : public ::testing::TestWithParam<StepKeys> {};

TEST_P(Stepping, GoesForwardAndBackThroughTheCascade) {
  LayoutRestorer restore;
  set_layout(row_of_monitors(3, 1920, 1080));
  PictureFolder folder;
  for (const char* name : {"one.jpg", "two.jpg", "three.jpg", "four.jpg"})
    folder.add(name, 320, 240);
  const std::vector<std::string> q = folder.listing_order();
  ASSERT_EQ(q.size(), 4u);
  RunningShow show({folder.path().string()});

  // Every picture fits every window, and the three are equal: each new picture goes to the
  // first monitor and the ones on show move one monitor on, within the monitors that were
  // best for them, leaving the screen from the last.
  const bool forward = true;
  const bool back = false;
  const struct {
    bool forward;
    std::vector<std::string> shown;
  } steps[] = {
      {back, {q[3], q[0], ""}},       // wraps round to the folder's last picture
      {forward, {q[0], q[3], q[0]}},  // the first again: its earlier showing moves on too
      {forward, {q[1], q[0], q[3]}},  // and that earlier showing leaves the screen
      {forward, {q[2], q[1], q[0]}},  // three in a row
      {forward, {q[3], q[2], q[1]}},  // three in a row
      {forward, {q[0], q[3], q[2]}},  // wraps round to the first
      {back, {q[3], q[0], q[3]}},     // the last again, on show twice
  };
  ASSERT_TRUE(show.wait_for_shown(folder, {q[0], "", ""}));
  int number = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE("step " + std::to_string(number++) + (step.forward ? ": next" : ": previous"));
    if (step.forward) {
      show.key_on(0, GetParam().next, GetParam().next_modifiers);
    } else {
      show.key_on(0, GetParam().previous, GetParam().previous_modifiers);
    }
    ASSERT_TRUE(show.wait_for_shown(folder, step.shown));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Stepping,
    ::testing::Values(StepKeys{"SpaceAndControlSpace", "space", no_modifier, "space", control},
                      StepKeys{"RightAndLeft", "Right", no_modifier, "Left", no_modifier}));

// ---------------------------------------------------------------------------------------
// Pausing the slideshow

TEST(Keys, SPausesTheSlideshowAndSpaceOrSStartsItAgain) {
  PictureFolder folder;
  for (const char* name : {"one.jpg", "two.jpg", "three.jpg", "four.jpg"})
    folder.add(name, 320, 240);
  const std::vector<std::string> order = folder.listing_order();
  ASSERT_EQ(order.size(), 4u);
  // Small pictures go to the smaller monitor, and the one there moves to the larger: the
  // screen shows the picture before the current one and the current one.
  const auto showing = [&](std::size_t current) {
    return std::vector<std::string>{order[(current + 3) % 4], order[current % 4]};
  };
  const auto current_of = [&](const std::vector<std::string>& shown) -> std::size_t {
    return std::find(order.begin(), order.end(), shown[1]) - order.begin();
  };
  RunningShow show({folder.path().string()});
  ASSERT_TRUE(show.wait_for_shown(folder, {"", order[0]}));

  // A key that leaves the slideshow running has nothing to show for itself, and a tick may
  // come between the key and the program taking it in. So the show is seen to go on only
  // once it has moved on twice after the key: a show paused by the key moves on once at
  // most.
  const auto goes_on = [&](std::size_t& current, const char* after) {
    for (int tick = 0; tick < 2; ++tick)
      EXPECT_TRUE(show.wait_for_shown(folder, showing(++current), 10s))
          << "the slideshow stopped at " << after;
  };

  // Shift+S is no command: the show goes on.
  show.key_on(0, "s", shift);
  std::size_t current = current_of(show.shown(folder));
  goes_on(current, "Shift+S");

  show.key_on(0, "s");
  std::vector<std::string> paused;
  ASSERT_TRUE(show.wait_for_rest(folder, paused)) << "the show went on after S";
  current = current_of(paused);
  ASSERT_EQ(paused, showing(current));

  // Space steps on and the slideshow runs again from there.
  show.key_on(0, "space");
  EXPECT_TRUE(show.wait_for_shown(folder, showing(++current))) << "Space did not step on";
  EXPECT_TRUE(show.wait_for_shown(folder, showing(++current), 10s))
      << "the slideshow did not go on after Space";

  // S now leaves it running...
  show.key_on(0, "s");
  goes_on(current, "the second S");
  // ...and the next S stops it again.
  show.key_on(0, "s");
  std::vector<std::string> stopped;
  EXPECT_TRUE(show.wait_for_rest(folder, stopped)) << "the show went on after the third S";
}

// ---------------------------------------------------------------------------------------
// The options windows

// The number of lines of dark text in `image`: bands of rows that hold dark pixels.
int text_lines(const Image& image) {
  int lines = 0;
  bool in_line = false;
  for (int y = 0; y < image.height(); ++y) {
    bool dark = false;
    for (int x = 0; x < image.width() && !dark; ++x) {
      const Rgb p = image.pixel(x, y);
      dark = p.r + p.g + p.b < 3 * 128;
    }
    if (dark && !in_line) ++lines;
    in_line = dark;
  }
  return lines;
}

std::set<WindowId> ids_of(const std::vector<WindowInfo>& windows) {
  std::set<WindowId> ids;
  for (const WindowInfo& window : windows) ids.insert(window.id);
  return ids;
}

TEST(Keys, OTogglesTheOptionsWindowsAndClosingOneOnlyHidesIt) {
  PictureFolder folder;
  // Larger than monitor 0 each way, so that R shows it at another size there: shrunk to
  // 2160x1440, or filling the window at full size.
  folder.add("still.jpg", 3600, 2400);
  RunningShow show({folder.path().string()});
  const auto shown_options = [&] { return ids_of(show.windows_titled("Options")); };
  const Rgb still = folder.colour_of("still.jpg");
  ASSERT_TRUE(show.wait_for_size(0, still, 2160, 1440));

  // Shift+O is no command. What it would show is checked once the program has shown what R
  // does, after it: R shows the picture at full size in monitor 0's window, and had Shift+O
  // shown the options windows, the program would have asked for that before it drew the
  // picture anew. A window shown once is kept, so not even a hidden one may be there.
  show.key_on(0, "o", shift);
  show.key_on(0, "r");
  ASSERT_TRUE(show.wait_for_size(0, still, 2560, 1440)) << "R did not show the picture unscaled";
  EXPECT_TRUE(show.windows_titled("Options", true).empty()) << "Shift+O made options windows";

  show.key_on(0, "o");
  ASSERT_TRUE(wait_until([&] { return shown_options().size() == 2; }))
      << "O did not show one options window per monitor";
  const std::set<WindowId> all = shown_options();
  // The help text: thirteen lines, from "Key Press Options:" to the three modes and quitting.
  const auto top = show.windows_titled("Options").back();
  int lines = 0;
  EXPECT_TRUE(wait_until([&] { return (lines = text_lines(show.x().grab(top.geometry))) == 13; }))
      << "the options window shows " << lines << " lines of text";

  show.key_on(1, "o");
  EXPECT_TRUE(wait_until([&] { return shown_options().empty(); })) << "O did not hide them";
  EXPECT_EQ(ids_of(show.windows_titled("Options", true)), all) << "hidden, not destroyed";

  show.key_on(0, "o");
  ASSERT_TRUE(wait_until([&] { return shown_options() == all; }));

  // Closing one hides it and marks it hidden: the next O shows it and hides the other.
  const WindowId closed = *all.begin();
  const WindowId other = *all.rbegin();
  show.x().close_window(closed);
  EXPECT_TRUE(wait_until([&] { return shown_options() == std::set<WindowId>{other}; }))
      << "closing an options window did not hide it alone";
  EXPECT_EQ(ids_of(show.windows_titled("Options", true)), all) << "hidden, not destroyed";
  EXPECT_TRUE(show.program().running());
  show.key_on(0, "o");
  EXPECT_TRUE(wait_until([&] { return shown_options() == std::set<WindowId>{closed}; }))
      << "O after closing did not show the closed window again, alone";
  EXPECT_EQ(show.monitor_windows().size(), 2u);
}

// ---------------------------------------------------------------------------------------
// Placement modes

TEST(Keys, TwoShowsEachPictureOnAllOfItsBestMonitors) {
  PictureFolder folder;
  folder.add("small.jpg", 320, 240);
  folder.add("tiny.png", 200, 100);
  folder.add("wide.jpg", 2000, 1000);  // too wide for the second monitor
  const std::vector<std::string> order = folder.listing_order();
  ASSERT_EQ(order.size(), 3u);
  const auto fits_both = [](const std::string& name) { return name != "wide.jpg"; };
  RunningShow show({folder.path().string()});
  // The cascade places the first picture on its smaller best monitor.
  std::vector<std::string> expected = fits_both(order[0]) ? std::vector<std::string>{"", order[0]}
                                                          : std::vector<std::string>{order[0], ""};
  ASSERT_TRUE(show.wait_for_shown(folder, expected));

  show.key_on(0, "2");
  for (std::size_t step = 1; step <= 3; ++step) {
    const std::string& picture = order[step % 3];
    SCOPED_TRACE("showing " + picture);
    show.key_on(step % 2, "space");
    // On every monitor it fits best; the others keep what they show.
    if (fits_both(picture)) {
      expected = {picture, picture};
    } else {
      expected[0] = picture;
    }
    ASSERT_TRUE(show.wait_for_shown(folder, expected));
  }
}

// The pictures fit both monitors, the smaller one P (monitor 1) first, then L (monitor 0).
// Each batch step places two pictures from the cursor on, the later one first, and each
// placement takes P and pushes the picture there on to L:
//   onto o1: o2, then o1 pushing o2 on to L       -> L o2, P o1
//   onto o2: o3, then o2 pushing o3 on to L       -> L o3, P o2
// Back in the cascade a step places the cursor's picture alone:
//   onto o3: o3 takes P, pushing o2 on to L      -> L o2, P o3
TEST(Keys, ThreeFillsEveryMonitorAtEachStepAndOneGoesBackToTheCascade) {
  PictureFolder folder;
  for (const char* name : {"one.jpg", "two.jpg", "three.jpg", "four.jpg"})
    folder.add(name, 320, 240);
  const std::vector<std::string> o = folder.listing_order();
  ASSERT_EQ(o.size(), 4u);
  RunningShow show({folder.path().string()});
  ASSERT_TRUE(show.wait_for_shown(folder, {"", o[0]}));

  show.key_on(0, "3");
  show.key_on(0, "space");
  ASSERT_TRUE(show.wait_for_change(folder, {"", o[0]}, {o[2], o[1]}));
  show.key_on(1, "space");
  ASSERT_TRUE(show.wait_for_change(folder, {o[2], o[1]}, {o[3], o[2]}));

  show.key_on(0, "1");
  show.key_on(0, "space");
  EXPECT_TRUE(show.wait_for_change(folder, {o[3], o[2]}, {o[2], o[3]}));
}

}  // namespace
}  // namespace vitrine::display_test
