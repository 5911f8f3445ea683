// Checks the test server and the support library on their own, without the program: monitor
// layouts, screenshots, synthetic input and child processes behave as the display tests expect.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "x_support.hpp"

namespace vitrine::display_test {
namespace {

// A window that is gone has no info and counts as not viewable, so this can be polled without an
// error. Mapping is asynchronous in X, so tests wait on this before they rely on a new window.
bool is_viewable(const XConnection& x, WindowId window) {
  const auto info = x.window_info(window);
  return info && info->viewable;
}

TEST(Server, StartsWithTwoMonitorsOfTheDefaultLayout) {
  XConnection x;
  EXPECT_EQ(x.monitors(), default_layout());
  // The root spans both monitors: 2560 + 1080 = 3640 wide, and as high as the taller one, 1920.
  EXPECT_EQ(x.root_rect(), (Rect{0, 0, 3640, 1920}));
}

TEST(Server, ChangesToThreeEqualMonitorsAndBack) {
  XConnection x;
  {
    // The inner block ends the restorer's life before the last two checks, which therefore see the
    // layout it put back.
    LayoutRestorer restore;
    set_layout(row_of_monitors(3, 1920, 1080));
    EXPECT_EQ(x.monitors(), (std::vector<MonitorRect>{
                                {0, 0, 1920, 1080}, {1920, 0, 1920, 1080}, {3840, 0, 1920, 1080}}));
    EXPECT_EQ(x.root_rect(), (Rect{0, 0, 5760, 1080}));
  }
  EXPECT_EQ(x.monitors(), default_layout());
  EXPECT_EQ(x.root_rect(), (Rect{0, 0, 3640, 1920}));
}

TEST(Server, ChangesToOneMonitorAndToMonitorsWithGaps) {
  XConnection x;
  LayoutRestorer restore;
  set_layout({{0, 0, 1280, 1024}});
  EXPECT_EQ(x.monitors(), (std::vector<MonitorRect>{{0, 0, 1280, 1024}}));

  const std::vector<MonitorRect> scattered = {{0, 150, 800, 600}, {1000, 0, 1024, 768}};
  set_layout(scattered);
  EXPECT_EQ(x.monitors(), scattered);
  // The root reaches to the farthest edges: 1000 + 1024 = 2024 wide, and the larger of 150 + 600
  // and 768 high. The gap from x = 800 to 1000 stays part of it.
  EXPECT_EQ(x.root_rect(), (Rect{0, 0, 2024, 768}));
}

// The monitors a fresh GTK client finds, as "WxH+X+Y" lines.
std::string gtk_monitors() {
  // Each call starts a new process, so the answer reflects the layout at that moment. The output
  // is read only after the exit, when it is complete.
  ProgramRun probe(GTK_MONITOR_PROBE, {});
  const auto status = probe.wait_exit();
  EXPECT_EQ(status, 0) << probe.stderr_text();
  // A warning from GTK on stderr fails the test even when the exit status is 0.
  EXPECT_EQ(probe.stderr_text(), "");
  return probe.stdout_text();
}

// Must match the probe's output byte for byte, including the newline after the last monitor.
std::string as_lines(const std::vector<MonitorRect>& monitors) {
  std::string lines;
  for (const auto& monitor : monitors) lines += to_string(monitor) + "\n";
  return lines;
}

TEST(Server, LayoutsReachGtkClients) {
  EXPECT_EQ(gtk_monitors(), "2560x1440+0+0\n1080x1920+2560+0\n");

  LayoutRestorer restore;
  set_layout(row_of_monitors(3, 1920, 1080));
  EXPECT_EQ(gtk_monitors(), "1920x1080+0+0\n1920x1080+1920+0\n1920x1080+3840+0\n");
  set_layout({{0, 0, 1920, 1080}});
  EXPECT_EQ(gtk_monitors(), "1920x1080+0+0\n");
  // Set by hand while the restorer is still alive, so that a GTK client is also checked after the
  // way back to the default.
  set_layout(default_layout());
  EXPECT_EQ(gtk_monitors(), as_lines(default_layout()));
}

TEST(Server, RefusesLayoutsItCannotShow) {
  EXPECT_THROW(set_layout({}), std::invalid_argument);
  EXPECT_THROW(set_layout({{0, 0, 0, 1080}}), std::invalid_argument);
  // These two meet at x = 900 without overlapping, but nothing touches the left edge of the root:
  // the layout begins at x = 100.
  EXPECT_THROW(set_layout({{100, 0, 800, 600}, {900, 50, 800, 600}}), std::invalid_argument);
  XConnection x;
  // A refused layout must leave the current one in place, which is why this test needs no
  // restorer.
  EXPECT_EQ(x.monitors(), default_layout());
}

TEST(Windows, AreFoundByPidAndTitleWithTheirGeometry) {
  XConnection x;
  ProbeWindow window(x, {300, 200, 160, 120}, {0, 0, 255}, "harness probe");
  ASSERT_TRUE(wait_until([&] { return is_viewable(x, window.id()); }));

  const auto mine = x.windows_of(getpid());
  // Fatal on failure, because the lines below index the first element. It also relies on earlier
  // tests having destroyed their own windows, since all of them share this process's pid.
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].id, window.id());
  EXPECT_EQ(mine[0].title, "harness probe");
  EXPECT_EQ(mine[0].geometry, (Rect{300, 200, 160, 120}));
  EXPECT_FALSE(mine[0].override_redirect);

  const auto found = x.find_window("harness probe");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, window.id());
  EXPECT_EQ(found->pid, getpid());
}

TEST(Windows, UnmappedOnesAreFoundOnlyWhenAskedFor) {
  XConnection x;
  ProbeWindow window(x, {10, 10, 50, 50}, {0, 0, 0}, "hidden probe");
  window.unmap();

  EXPECT_TRUE(x.windows_of(getpid()).empty());
  EXPECT_FALSE(x.find_window("hidden probe"));
  const auto all = x.windows_of(getpid(), true);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_FALSE(all[0].viewable);
}

TEST(Windows, ADestroyedWindowHasNoInfo) {
  XConnection x;
  WindowId id = 0;
  {
    ProbeWindow window(x, {10, 10, 50, 50}, {0, 0, 0}, "short-lived probe");
    id = window.id();
    // Shows that the id was valid while the window lived, so the empty result below comes from its
    // destruction.
    EXPECT_TRUE(x.window_info(id));
  }
  EXPECT_FALSE(x.window_info(id));
  EXPECT_FALSE(x.focus(id));
}

TEST(Screenshots, ShowAWindowsColourAndTheRootAroundIt) {
  XConnection x;
  // Sampled before the window exists and well away from it. The checks just outside the window
  // compare against this, so they need a root of one colour.
  const Rgb outside = x.pixel(2000, 1500);
  const Rgb orange{255, 128, 0};
  ProbeWindow window(x, {2500, 100, 200, 100}, orange, "colour probe");
  // Waits for the colour itself, since a viewable window may not be painted yet.
  ASSERT_TRUE(wait_until([&] { return near(x.pixel(2550, 150), orange, 0); }));

  // Leaves a margin of 10 pixels on each side, so the window covers columns 10 to 209 and rows 10
  // to 109 of the picture.
  const Image shot = x.grab({2490, 90, 220, 120});
  EXPECT_EQ(shot.width(), 220);
  EXPECT_EQ(shot.height(), 120);
  EXPECT_EQ(shot.pixel(10, 10), orange);     // the window's top left corner
  EXPECT_EQ(shot.pixel(209, 109), orange);   // its bottom right one
  EXPECT_EQ(shot.pixel(9, 9), outside);      // just outside
  EXPECT_EQ(shot.pixel(210, 110), outside);  // on the other side
  // 20000 of 26400 pixels, about 0.758; the tolerance only absorbs floating-point rounding.
  EXPECT_NEAR(shot.fraction_near(orange, 0), 200.0 * 100 / (220 * 120), 1e-9);
  shot.save_png(test_workdir() / "harness_colour_probe.png");
}

TEST(Screenshots, CoverTheWholeRootAndRefuseAreasOutsideIt) {
  XConnection x;
  const Image whole = x.grab();
  EXPECT_EQ(whole.width(), 3640);
  EXPECT_EQ(whole.height(), 1920);
  // Starts inside the root but would end at 3700, past its width of 3640.
  EXPECT_THROW(x.grab({3600, 0, 100, 100}), std::invalid_argument);
  EXPECT_THROW(x.grab({-1, 0, 10, 10}), std::invalid_argument);
  EXPECT_THROW(whole.pixel(3640, 0), std::out_of_range);
}

TEST(Input, KeysReachTheFocusedWindowWithTheirModifiers) {
  XConnection x;
  ProbeWindow window(x, {400, 400, 100, 100}, {40, 40, 40}, "key probe");
  ASSERT_TRUE(wait_until([&] { return is_viewable(x, window.id()); }));
  // X refuses to focus a window that is not viewable, hence the wait before this.
  ASSERT_TRUE(x.focus(window.id()));
  EXPECT_EQ(x.focused_window(), window.id());

  x.key(XK_Right, control);
  auto press = window.next_key_press();
  ASSERT_TRUE(press);
  EXPECT_EQ(press->keysym, KeySymbol{XK_Right});
  EXPECT_EQ(press->modifiers, unsigned{control});

  // "plus" sits on a shifted level, so Shift comes with it.
  x.key("plus");
  press = window.next_key_press();
  ASSERT_TRUE(press);
  EXPECT_EQ(press->keysym, KeySymbol{XK_plus});
  EXPECT_EQ(press->modifiers, unsigned{shift});

  x.key(XK_a, shift | alt);
  press = window.next_key_press();
  ASSERT_TRUE(press);
  // The keysym arrives with Shift already applied: XK_a was sent, XK_A is reported, and Shift
  // still shows among the modifiers.
  EXPECT_EQ(press->keysym, KeySymbol{XK_A});
  EXPECT_EQ(press->modifiers, shift | alt);

  EXPECT_THROW(x.key("NoSuchKeyName"), std::invalid_argument);
}

TEST(Input, PointerMovesAndClicksWhereAsked) {
  XConnection x;
  ProbeWindow window(x, {600, 300, 100, 100}, {40, 40, 40}, "pointer probe");
  ASSERT_TRUE(wait_until([&] { return is_viewable(x, window.id()); }));

  // Parks the pointer on the other monitor first, so the position checked at the end can only come
  // from the click.
  x.move_pointer(3000, 1800);
  EXPECT_EQ(x.pointer_position(), (std::pair{3000, 1800}));

  x.click_at(620, 350, 3);
  const auto press = window.next_button_press();
  ASSERT_TRUE(press);
  EXPECT_EQ(press->button, 3u);
  // Event coordinates are relative to the window: 620 - 600 = 20 and 350 - 300 = 50.
  EXPECT_EQ(press->x, 20);
  EXPECT_EQ(press->y, 50);
  EXPECT_EQ(x.pointer_position(), (std::pair{620, 350}));
}

TEST(Input, CloseWindowSendsTheDeleteRequest) {
  XConnection x;
  ProbeWindow window(x, {10, 10, 50, 50}, {0, 0, 0}, "close probe");
  // No request may be pending before the close. The short timeout keeps this wait brief, as it is
  // expected to run out.
  EXPECT_FALSE(window.next_delete_request(std::chrono::milliseconds(100)));
  x.close_window(window.id());
  EXPECT_TRUE(window.next_delete_request());
}

TEST(Waiting, ReportsWhetherTheConditionCameTrue) {
  int calls = 0;
  EXPECT_TRUE(wait_until([&] { return ++calls == 3; }));
  // Polling stops at the first true result; one more call would make this 4.
  EXPECT_EQ(calls, 3);
  EXPECT_FALSE(wait_until([] { return false; }, std::chrono::milliseconds(100)));
}

TEST(Programs, ReportExitStatusAndCaptureOutput) {
  ProgramRun run("/bin/sh", {"-c", "echo to-stdout; echo to-stderr >&2; exit 3"});
  EXPECT_EQ(run.wait_exit(), 3);
  EXPECT_FALSE(run.running());
  EXPECT_EQ(run.stdout_text(), "to-stdout\n");
  EXPECT_EQ(run.stderr_text(), "to-stderr\n");
}

TEST(Programs, GetTheTestDisplayAndAPrivateSessionBus) {
  ProgramRun run("/bin/sh",
                 {"-c",
                  "echo \"$DISPLAY|$DBUS_SESSION_BUS_ADDRESS|"
                  "$GDK_BACKEND|${WAYLAND_DISPLAY-unset}|$GDK_SCALE|$NO_AT_BRIDGE\""},
                 {.env = {{"WAYLAND_DISPLAY", "wayland-0"}, {"GDK_BACKEND", std::nullopt}}});
  ASSERT_EQ(run.wait_exit(), 0);
  const std::string display = std::getenv("DISPLAY");
  // The empty field is GDK_BACKEND, removed by the nullopt, while WAYLAND_DISPLAY carries the
  // value given in env.
  EXPECT_EQ(run.stdout_text(), display + "|unix:path=/nonexistent-vitrine-bus||wayland-0|1|1\n");
}

// Leak reports stay off in the programs under test, whatever else the test's own
// ASAN_OPTIONS ask for, unless they say otherwise about leaks.
TEST(Programs, RunWithoutLeakReportsUnlessTheTestAsksForThem) {
  const char* own = std::getenv("ASAN_OPTIONS");
  // Copied because setenv and unsetenv may invalidate the pointer from getenv. The optional keeps
  // unset apart from empty.
  const std::optional<std::string> saved = own ? std::optional<std::string>(own) : std::nullopt;
  // An unset or empty value becomes the bare option without a stray colon, other options get it
  // appended, and a value that already mentions detect_leaks passes through unchanged.
  const struct {
    std::optional<std::string> test;
    std::string program;
  } cases[] = {
      {std::nullopt, "detect_leaks=0"},
      {"", "detect_leaks=0"},
      {"abort_on_error=1", "abort_on_error=1:detect_leaks=0"},
      {"detect_leaks=1:abort_on_error=1", "detect_leaks=1:abort_on_error=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("ASAN_OPTIONS " + c.test.value_or("unset"));
    if (c.test) {
      setenv("ASAN_OPTIONS", c.test->c_str(), 1);
    } else {
      unsetenv("ASAN_OPTIONS");
    }
    ProgramRun run("/bin/sh", {"-c", "echo \"$ASAN_OPTIONS\""});
    // Not fatal, so that a failing case still reaches the code below the loop that puts the
    // variable back.
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_EQ(run.stdout_text(), c.program + "\n");
  }
  if (saved) {
    setenv("ASAN_OPTIONS", saved->c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
}

TEST(Programs, StartInTheirWorkingFolder) {
  const auto folder = test_workdir() / "programs-working-folder";
  std::filesystem::create_directories(folder);
  ProgramRun run("pwd", {}, {.working_dir = folder});
  ASSERT_EQ(run.wait_exit(), 0);
  // The path is made canonical because pwd may print the folder with its symbolic links resolved.
  EXPECT_EQ(run.stdout_text(), std::filesystem::canonical(folder).string() + "\n");
}

TEST(Programs, CanBeSignalledAndKilled) {
  ProgramRun term("sleep", {"100"});
  EXPECT_TRUE(term.running());
  // A wait that times out gives nullopt and leaves the child running, ready for the signal.
  EXPECT_EQ(term.wait_exit(std::chrono::milliseconds(100)), std::nullopt);
  term.signal(SIGTERM);
  // Death by signal is reported as a shell does it: 128 + 15 = 143 here, and 128 + 9 = 137 for the
  // killed one below.
  EXPECT_EQ(term.wait_exit(), 128 + SIGTERM);

  ProgramRun killed("sleep", {"100"});
  killed.kill();
  // Checked without a wait: kill() must not return before the child has ended, and its status
  // stays available afterwards.
  EXPECT_FALSE(killed.running());
  EXPECT_EQ(killed.wait_exit(), 128 + SIGKILL);
}

TEST(Programs, DieWithTheirRun) {
  pid_t pid = 0;
  {
    ProgramRun run("sleep", {"100"});
    pid = run.pid();
    // Signal 0 delivers nothing and only tests that the process exists.
    ASSERT_EQ(::kill(pid, 0), 0);
  }
  // Killed and reaped, so the number no longer names a process of ours.
  EXPECT_NE(::kill(pid, 0), 0);
}

TEST(Programs, ThatCannotStartThrow) {
  EXPECT_THROW(ProgramRun("/nonexistent/vitrine-program", {}), std::system_error);
  // A bare name is looked up on PATH. Since system_error derives from runtime_error, this check
  // accepts either type, while the one above demands system_error.
  EXPECT_THROW(ProgramRun("surely-no-such-program-on-path", {}), std::runtime_error);
}

}  // namespace
}  // namespace vitrine::display_test
