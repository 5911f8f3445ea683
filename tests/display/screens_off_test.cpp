// The screens turned off and on again on the virtual X server, which offers no DPMS: every
// window goes black, the screen is no longer held awake, the show rests, and a key or a
// move of the pointer brings the picture back.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "show_fixture.hpp"

// After the test headers: Xlib's macros must not reach them.
#include <X11/extensions/XTest.h>

#include "screen_saver.hpp"

namespace vitrine::display_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Activates the show's action `name` on `bus`, as another program does.
void activate(const SessionBus& bus, const std::string& name) {
  ProgramRun run("gdbus",
                 {"call", "--session", "--dest", "io.github.vitrine.Vitrine", "--object-path",
                  "/io/github/vitrine/Vitrine", "--method", "org.gtk.Actions.Activate", name, "[]",
                  "{}"},
                 bus.on_bus());
  ASSERT_EQ(run.wait_exit(20s), std::optional<int>(0)) << run.stderr_text();
}

// The processor time of the program's helpers, together.
long helpers_cpu(pid_t program) {
  long ticks = 0;
  for (const pid_t child : children_of(program)) ticks += std::max(0L, cpu_ticks(child));
  return ticks;
}

class ScreensOff : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) folder.add(name, 300, 200);
  }
  PictureFolder folder;
  SessionBus bus;
};

TEST_F(ScreensOff, GoBlackRestTheShowAndLetTheScreenSleepUntilAKeyWakesThem) {
  RunningShow show({"--interval=0.5", folder.path().string()}, bus.on_bus());
  ASSERT_TRUE(wait_until([&] { return show.shown_on(0, folder) != ""; })) << "no picture shown";
  activate(bus, "screens-off");
  ASSERT_TRUE(wait_until([&] { return all_black(show); }, 10s)) << "the screens stayed lit";

  // At rest: nothing is decoded, and the screen saver is no longer held off.
  ScreenSaverTimeout saver(show.x(), 2);
  std::this_thread::sleep_for(500ms);
  const long decoded_before = helpers_cpu(show.program().pid());
  EXPECT_TRUE(wait_until([&] { return screen_saver_on(show.x()); }, 5s))
      << "the screen was held awake while the screens were off";
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(all_black(show));
  EXPECT_EQ(helpers_cpu(show.program().pid()), decoded_before)
      << "the helpers decoded while the screens were off";

  // A key wakes them, and does nothing else: the picture from before comes back, and the
  // show plays on.
  show.key_on(0, "Right");
  ASSERT_TRUE(wait_until([&] { return show.shown_on(0, folder) != ""; }, 10s))
      << "the key did not wake the screens";
  const std::string woken = show.shown_on(0, folder);
  EXPECT_TRUE(wait_until([&] { return show.shown_on(0, folder) != woken; }, 10s))
      << "the show did not play on after waking";
  EXPECT_TRUE(show.program().running());
}

TEST_F(ScreensOff, ComeOnForGoodWithTheAction) {
  RunningShow show({folder.path().string()}, bus.on_bus());
  ASSERT_TRUE(wait_until([&] { return show.shown_on(0, folder) != ""; })) << "no picture shown";
  activate(bus, "screens-off");
  ASSERT_TRUE(wait_until([&] { return all_black(show); }, 10s)) << "the screens stayed lit";
  activate(bus, "screens-on");
  EXPECT_TRUE(wait_until([&] { return show.shown_on(0, folder) != ""; }, 10s))
      << "the screens stayed black";
}

TEST_F(ScreensOff, WakeForAMoveOfThePointer) {
  RunningShow show({folder.path().string()}, bus.on_bus());
  ASSERT_TRUE(wait_until([&] { return show.shown_on(0, folder) != ""; })) << "no picture shown";
  const MonitorRect& monitor = show.monitors().front();
  XTestFakeMotionEvent(show.x().get(), -1, monitor.x + 100, monitor.y + 100, 0);
  show.x().sync();
  activate(bus, "screens-off");
  ASSERT_TRUE(wait_until([&] { return all_black(show); }, 10s)) << "the screens stayed lit";
  // The first motion tells where the pointer is; a move of a hand wakes.
  for (int step = 0; step < 10 && all_black(show); ++step) {
    XTestFakeMotionEvent(show.x().get(), -1, monitor.x + 100 + 30 * (step % 2 + 1),
                         monitor.y + 300, 0);
    show.x().sync();
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(wait_until([&] { return show.shown_on(0, folder) != ""; }, 10s))
      << "the move did not wake the screens";
}

}  // namespace
}  // namespace vitrine::display_test
