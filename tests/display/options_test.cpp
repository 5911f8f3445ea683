// The command line (help, version, the options' values and their effect on the show), the
// screen kept awake while the show runs, the notices that keys bring up, the pointer
// hidden while it rests, and the key help under a window manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "show_fixture.hpp"
#include "window_manager.hpp"

namespace vitrine::display_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs the program without any display and returns its exit status.
int run_without_display(ProgramRun& run) {
  // The wait gives an empty optional when the program has not ended within 20 seconds, so a
  // program that hangs fails its test instead of stalling the whole run.
  const auto status = run.wait_exit(20s);
  if (!status) {
    ADD_FAILURE() << "the program still runs";
    // No test here expects -1, so the caller's own comparison fails as well and the test still
    // goes on to print what the program wrote.
    return -1;
  }
  return *status;
}

// X11 and Wayland each have their own variable, and both are given no value: with one of them left
// in place, the program could still find a display on the desktop that runs the tests.
ProgramOptions no_display() {
  return {.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}};
}

TEST(CommandLine, HelpAndVersionNeedNoDisplay) {
  ProgramRun help(program_path(), {"--help"}, no_display());
  EXPECT_EQ(run_without_display(help), 0);
  // An exact match with the empty string, so a stray toolkit warning fails the test too.
  EXPECT_EQ(help.stderr_text(), "");
  const std::string usage = help.stdout_text();
  EXPECT_NE(usage.find("Usage:"), std::string::npos) << usage;
  EXPECT_NE(usage.find("[FOLDER | PICTURE]"), std::string::npos) << usage;
  // The options are searched for as plain substrings, which leaves their order and descriptions
  // free to change. The mode and order entries stop at the equals sign, so the wording of their
  // values is free as well.
  for (const char* option :
       {"--interval=SECONDS", "--mode=", "--order=", "--recursive", "--show-new", "--version",
        "--caption=name|date|both", "--fade=SECONDS", "--formats=LIST"})
    EXPECT_NE(usage.find(option), std::string::npos) << option << " missing from\n" << usage;

  ProgramRun version(program_path(), {"--version"}, no_display());
  EXPECT_EQ(run_without_display(version), 0);
  // The whole output is compared, newline included. The std::string around the first literal is
  // what makes + join text, since two character pointers cannot be added.
  EXPECT_EQ(version.stdout_text(), std::string("vitrine ") + VITRINE_VERSION + "\n");
  EXPECT_EQ(version.stderr_text(), "");
}

// The name becomes the end of the test's name, so it must be unique and made of letters, digits or
// underscores, or GoogleTest rejects the suite.
struct BadValueCase {
  const char* name;
  const char* option;
  int status;
};

class BadValue : public ::testing::TestWithParam<BadValueCase> {};

// The folder holds a readable picture, which leaves the option's value and the missing display as
// the two things that can stop the program. The checks then tell which of them it met first.
TEST_P(BadValue, IsOneLineOnStandardErrorAndAnExitStatus) {
  PictureFolder folder;
  folder.add("only.jpg", 64, 48);
  ProgramRun run(program_path(), {GetParam().option, folder.path().string()}, no_display());
  EXPECT_EQ(run_without_display(run), GetParam().status);
  const std::string error = run.stderr_text();
  // Stops here on empty text, because the searches below would say nothing useful about it.
  ASSERT_FALSE(error.empty());
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  // Six characters is the length of the shortest option names used, so the cut never reaches the
  // equals sign: "--mode=4" gives "--mode" and "--interval=0" gives "--inte". The message may
  // therefore quote the option with or without its value.
  const std::string name = std::string(GetParam().option).substr(0, 6);
  EXPECT_NE(error.find(name), std::string::npos) << error;
  // A program that opened the display before checking values would end with the message that
  // GoodOptionsWithoutADisplayStillSaySo expects, which contains this word.
  EXPECT_EQ(error.find("display"), std::string::npos) << "looked for a display first: " << error;
  EXPECT_EQ(run.stdout_text(), "");
}

// An unknown option is GLib's two lines instead (Lifecycle/UnknownOption).
INSTANTIATE_TEST_SUITE_P(CommandLine, BadValue,
                         ::testing::Values(BadValueCase{"IntervalZero", "--interval=0", 2},
                                           BadValueCase{"IntervalTooShort", "--interval=0.05", 2},
                                           BadValueCase{"IntervalNotANumber", "--interval=soon", 2},
                                           BadValueCase{"ModeFour", "--mode=4", 2},
                                           BadValueCase{"OrderUnknown", "--order=size", 2},
                                           BadValueCase{"CaptionUnknown", "--caption=title", 2},
                                           BadValueCase{"FadeTooLong", "--fade=6", 2},
                                           BadValueCase{"FormatUnknown", "--formats=jpeg,gif", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the BadValue cases: with values in range the program gets as far as the
// display, and the status is 1 where a bad value gives 2.
TEST(CommandLine, GoodOptionsWithoutADisplayStillSaySo) {
  PictureFolder folder;
  folder.add("only.jpg", 64, 48);
  ProgramRun run(program_path(), {"--interval=0.5", "--order=name", folder.path().string()},
                 no_display());
  EXPECT_EQ(run_without_display(run), 1);
  EXPECT_EQ(run.stderr_text(), "Unable to open display\n");
}

// A folder of small pictures that fit every monitor: each step puts the new picture on the
// smaller window (monitor 1), so every step changes that monitor.
struct SmallPictures {
  // The files are made in the order of `names`, but the show follows the folder's listing, so
  // tests that need to know which picture comes first ask listing_order().
  explicit SmallPictures(const std::vector<std::string>& names) {
    for (const std::string& name : names) folder.add(name, 300, 200);
  }
  PictureFolder folder;
};

TEST(CommandLine, IntervalSetsTheTimeBetweenSteps) {
  // Declared before the show, here and in the tests below, so that the folder is destroyed after
  // the program that reads from it.
  SmallPictures pictures({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"});
  RunningShow show({"--interval=0.3", pictures.folder.path().string()});
  std::string last = show.shown_on(1, pictures.folder);
  std::vector<Clock::time_point> changes;
  // Four changes at 0.3 seconds take little more than a second; the deadline just keeps a show
  // that stands still from looping for ever.
  const auto deadline = Clock::now() + 10s;
  while (changes.size() < 4 && Clock::now() < deadline) {
    const std::string now = show.shown_on(1, pictures.folder);
    // Screens with no picture or an unrecognised one are passed over without touching `last`, so
    // a.jpg, "?", b.jpg counts as one change and a.jpg, "?", a.jpg as none.
    if (now != last && now != "?" && now != "") {
      changes.push_back(Clock::now());
      last = now;
    }
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(changes.size(), 4u) << "the screen changed " << changes.size() << " times in 10 s";
  // Starts at 1 because four changes enclose three gaps. The time before the first change is left
  // out, as the show was already running when the loop began.
  for (std::size_t index = 1; index < changes.size(); ++index) {
    const auto gap =
        std::chrono::duration_cast<std::chrono::milliseconds>(changes[index] - changes[index - 1]);
    // The times are those of the polls that noticed the changes, so a gap can come out shorter or
    // longer than the 300 ms asked for. The range leaves room for that and for a busy machine.
    EXPECT_GE(gap, 200ms) << "change " << index;
    EXPECT_LE(gap, 700ms) << "change " << index;
  }
  EXPECT_EQ(show.program().stderr_text(), "");
}

TEST(CommandLine, OrderNameShowsThePicturesByName) {
  SmallPictures pictures({"delta.jpg", "alpha.jpg", "echo.jpg", "charlie.jpg", "bravo.jpg",
                          "foxtrot.jpg", "golf.jpg"});
  std::vector<std::string> by_name = pictures.folder.listing_order();
  std::sort(by_name.begin(), by_name.end());
  // If the folder happened to list its files by name, a show that ignored --order would pass as
  // well, so the test stops rather than prove nothing.
  ASSERT_NE(pictures.folder.listing_order(), by_name) << "the folder lists its files sorted";

  RunningShow show({"--order=name", "--interval=0.4", pictures.folder.path().string()});
  std::vector<std::string> seen;
  const auto deadline = Clock::now() + 15s;
  while (seen.size() < by_name.size() && Clock::now() < deadline) {
    const std::string now = show.shown_on(1, pictures.folder);
    // A picture is added when it differs from the last one added, so repeated polls of one screen
    // count once. A picture skipped or out of place leaves `seen` different from `by_name`.
    if (now != "?" && now != "" && (seen.empty() || seen.back() != now)) seen.push_back(now);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(seen, by_name);
}

TEST(CommandLine, ModeStartsThePlacementMode) {
  // In mode 2 a picture that fits everywhere shows on both monitors at once.
  SmallPictures pictures({"a.jpg", "b.jpg"});
  RunningShow show({"--mode=2", pictures.folder.path().string()});
  // Without --mode the show starts with its first picture on monitor 1 alone, as the Notice test
  // expects, so the same picture on both monitors can come only from the option.
  EXPECT_TRUE(show.wait_for_shown(
      pictures.folder, {pictures.folder.listing_order()[0], pictures.folder.listing_order()[0]}));
}

// The lines the program logs when it asks the session to keep the screen awake and when
// it lets it sleep again, in order.
std::vector<std::string> awake_log(const ProgramRun& run) {
  std::vector<std::string> events;
  const std::string text = run.stdout_text();
  for (std::size_t at = 0; at < text.size();) {
    // A text that is not found gives npos, the largest value of its type, so the smaller of the
    // two positions is the next event, and npos remains only when neither text is left.
    const std::size_t awake = text.find("Keeping the screen awake", at);
    const std::size_t sleep = text.find("Letting the screen sleep", at);
    const std::size_t next = std::min(awake, sleep);
    if (next == std::string::npos) break;
    events.push_back(next == awake ? "awake" : "sleep");
    // One character past the start of this match is enough to keep the next search from finding it
    // again.
    at = next + 1;
  }
  return events;
}

TEST(ScreenAwake, WhileTheShowRunsOnly) {
  SmallPictures pictures({"a.jpg", "b.jpg"});
  // GLib leaves debug messages out unless this variable asks for them, and awake_log reads them
  // from standard output.
  RunningShow show({pictures.folder.path().string()}, {.env = {{"G_MESSAGES_DEBUG", "all"}}});
  EXPECT_TRUE(wait_until([&] { return awake_log(show.program()).size() == 1; }));
  EXPECT_EQ(awake_log(show.program()), (std::vector<std::string>{"awake"}));

  show.key_on(0, "s");  // paused
  // Waiting for the log to grow before the next key makes sure the program has acted on this one,
  // so that the events come from separate keys.
  EXPECT_TRUE(wait_until([&] { return awake_log(show.program()).size() == 2; }));
  show.key_on(1, "space");  // a step runs the show again
  EXPECT_TRUE(wait_until([&] { return awake_log(show.program()).size() == 3; }));
  show.key_on(1, "space");  // already running: asked once only
  // Nothing new should be logged, so there is no event to wait for; the pause gives an unwanted
  // fourth one time to appear.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(awake_log(show.program()), (std::vector<std::string>{"awake", "sleep", "awake"}));

  for (const WindowInfo& window : show.monitor_windows()) show.x().close_window(window.id);
  // The last event is written while the program closes down, so the log is read after it has
  // ended.
  ASSERT_TRUE(show.program().wait_exit(10s));
  EXPECT_EQ(awake_log(show.program()),
            (std::vector<std::string>{"awake", "sleep", "awake", "sleep"}));
}

TEST(ScreenAwake, NotAskedForWithoutPictures) {
  PictureFolder empty;
  RunningShow show({empty.path().string()}, {.env = {{"G_MESSAGES_DEBUG", "all"}}});
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(awake_log(show.program()).empty());
}

TEST(Notice, AppearsOnEveryMonitorAndFadesLeavingThePictures) {
  SmallPictures pictures({"a.jpg", "b.jpg"});
  // An interval this long keeps the timer from stepping the show during the test, so a change in
  // the light comes from the notice and not from a new picture.
  RunningShow show({"--interval=60", pictures.folder.path().string()});
  const std::string first = pictures.folder.listing_order()[0];
  ASSERT_TRUE(show.wait_for_shown(pictures.folder, {"", first}));
  const Rgb centre_before = show.centre_colour(1);
  EXPECT_EQ(show.notice_light(0), 0.0);

  show.key_on(0, "3");
  // Polled at short intervals because the notice is on screen for a limited time. The mode key
  // itself takes no step, which is why the pictures are expected to stay as they were.
  EXPECT_TRUE(wait_until([&] { return show.notice_light(0) > 0.002; }, 1s, 20ms))
      << "no notice on monitor 0";
  EXPECT_GT(show.notice_light(1), 0.002) << "no notice on monitor 1";
  EXPECT_TRUE(near(show.centre_colour(1), centre_before));
  EXPECT_EQ(show.shown(pictures.folder), (std::vector<std::string>{"", first}));

  EXPECT_TRUE(wait_until([&] { return show.notice_light(0) == 0.0; }, 3s, 50ms))
      << "the notice did not fade";
  // Read once, without waiting: when the notice has gone from monitor 0 it must have gone from
  // monitor 1 too.
  EXPECT_EQ(show.notice_light(1), 0.0);
  EXPECT_TRUE(near(show.centre_colour(1), centre_before));
  EXPECT_EQ(show.program().stderr_text(), "");
}

TEST(Pointer, HidesAfterRestingAndShowsOnMovementAndInPanMode) {
  SmallPictures pictures({"a.jpg"});
  RunningShow show({"--interval=60", pictures.folder.path().string()});
  const MonitorRect& monitor = show.monitors().at(0);
  const int x = monitor.x + monitor.width / 2;
  const int y = monitor.y + monitor.height / 2;
  // Away and back: a pointer already standing at (x, y) from an earlier test would make
  // no movement for the program to see.
  show.x().move_pointer(x - 40, y - 30);
  show.x().move_pointer(x, y);
  show.x().sync();
  std::this_thread::sleep_for(300ms);
  // Together with the wait below this brackets the delay: still visible after 300 ms at rest,
  // hidden within 4 seconds more.
  EXPECT_FALSE(show.x().pointer_cursor_blank()) << "hidden at once";
  EXPECT_TRUE(wait_until([&] { return show.x().pointer_cursor_blank(); }, 4s))
      << "not hidden after resting";

  show.x().move_pointer(x + 20, y + 10);
  EXPECT_TRUE(wait_until([&] { return !show.x().pointer_cursor_blank(); }, 2s))
      << "still hidden after moving";

  show.key_on(0, "a");  // pan mode: the pointer stays
  // A fixed wait, since the check is that the pointer does not change.
  std::this_thread::sleep_for(3s);
  EXPECT_FALSE(show.x().pointer_cursor_blank()) << "hidden in pan mode";
  show.key_on(0, "a");
  EXPECT_TRUE(wait_until([&] { return show.x().pointer_cursor_blank(); }, 4s))
      << "not hidden once pan mode is off";
}

// The background of the key help's window in the toolkit's default theme.
constexpr Rgb help_background{0xf6, 0xf5, 0xf4};

// Under openbox the key help stands whole on its own monitor, over the show, and neither
// showing it nor clicking it takes the keyboard from the show: the keys go on reaching the
// monitor window that had them, with no click to bring them back.
TEST(OptionsWindows, UnderAWindowManagerLeaveTheKeysToTheShow) {
  SmallPictures pictures({"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
  const std::vector<std::string> order = pictures.folder.listing_order();
  RunningShow show({"--interval=600", pictures.folder.path().string()});
  ASSERT_TRUE(show.wait_for_shown(pictures.folder, {"", order[0]}));
  XConnection& x = show.x();
  const WindowId first_window = show.window_on(0)->id;
  WindowManager manager(x, {first_window, show.window_on(1)->id});
  // From here on the keys are sent with x.key, which names no window, unlike key_on. They reach
  // the show only while it holds the keyboard focus, and that is what the test is about.
  x.focus(first_window);
  ASSERT_TRUE(wait_until([&] { return x.focused_window() == first_window; }, 2s));

  x.key("o");
  std::vector<WindowInfo> options;
  // The list is stored on every poll, so the geometry of the last one is at hand for the checks
  // and for the click below.
  ASSERT_TRUE(wait_until([&] {
    return (options = viewable_windows_titled(x, "Options")).size() == 2;
  })) << options.size()
      << " options windows shown";
  const std::vector<MonitorRect>& monitors = show.monitors();
  std::set<int> covered;
  for (const WindowInfo& window : options) {
    // Both the first and the last pixel must lie on one monitor, hence the -1: a window at x 0
    // that is 100 wide ends at pixel 99. One that hangs over an edge adds nothing to `covered`,
    // and two on the same monitor add a single entry.
    const Rect& area = window.geometry;
    for (int index = 0; index < static_cast<int>(monitors.size()); ++index)
      if (monitors[index].contains(area.x, area.y) &&
          monitors[index].contains(area.x + area.width - 1, area.y + area.height - 1))
        covered.insert(index);
    double share = 0;
    // A window can be viewable before it is drawn, so its pixels are polled. More than half in the
    // background colour is enough, as the help's text takes up some of the area.
    EXPECT_TRUE(wait_until(
        [&] { return (share = x.grab(area).fraction_near(help_background, 12)) > 0.5; }, 2s))
        << "the options window at " << area << " is hidden under the show (" << share
        << " of it shows)";
  }
  EXPECT_EQ(covered, (std::set<int>{0, 1})) << "not one options window whole on each monitor";

  x.key("space");
  EXPECT_TRUE(show.wait_for_change(pictures.folder, {"", order[0]}, {order[0], order[1]}))
      << "Space after O did not step the show";
  // The click lands just inside the window's corner, and the focus is not set again before the
  // next Space.
  x.click_at(options[0].geometry.x + 20, options[0].geometry.y + 20);
  x.key("space");
  EXPECT_TRUE(show.wait_for_change(pictures.folder, {order[0], order[1]}, {order[1], order[2]}))
      << "Space after a click on the key help did not step the show";
  x.key("o");
  EXPECT_TRUE(wait_until([&] { return viewable_windows_titled(x, "Options").empty(); }))
      << "O did not hide the key help";
}

}  // namespace
}  // namespace vitrine::display_test
