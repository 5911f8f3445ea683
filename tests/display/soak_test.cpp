// A long show: thousands of steps across the three placement modes on two monitor layouts,
// with a drop and a window closed on the way. Nothing leaks, resident memory and open
// files stay where they were after the first tenth, and the pictures are left untouched.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "drag.hpp"
#include "file_manifest.hpp"
#include "show_fixture.hpp"

namespace vitrine::display_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

long resident_kib(pid_t pid) {
  return status_number(pid, "VmRSS");
}

// The number of steps in each mode on each layout: 3 modes × 3 stretches (two monitors,
// two other monitors, one window left) make 9 × this many steps in all.
constexpr int steps_per_stretch = 556;  // 5,004 steps in all

TEST(Soak, ThousandsOfStepsLeakNothingAndKeepMemoryFilesAndPicturesFlat) {
  PictureFolder folder;
  folder.add("a.jpg", 800, 600);
  folder.add("b.jpg", 600, 800);
  folder.add("c.png", 1600, 900);
  folder.add("d.jpg", 1000, 1000);
  folder.add("e.jpg", 2400, 1200);
  folder.add("f.jpg", 700, 1500, 6);
  folder.add("g.png", 640, 480);
  folder.add_text("broken.jpg", "not a picture");  // a failed load every round
  const Manifest before = take_manifest(folder.path());

  LayoutRestorer restore_layout;
  ProgramOptions options;
  // Freed memory goes back at once, so resident memory is what the program holds; leaks
  // are reported at exit.
  options.env["ASAN_OPTIONS"] =
      "detect_leaks=1:quarantine_size_mb=0:allocator_release_to_os_interval_ms=0";
  options.env["LSAN_OPTIONS"] =
      std::string("suppressions=") + VITRINE_LSAN_SUPPRESSIONS + ":print_suppressions=0";
  RunningShow show({"--interval=600", folder.path().string()}, options);
  XConnection& x = show.x();
  const pid_t pid = show.program().pid();

  // What the monitors of the current layout show at their centres.
  const auto look = [&] {
    std::vector<std::string> names;
    for (const MonitorRect& monitor : x.monitors())
      names.push_back(
          folder.name_of(x.pixel(monitor.x + monitor.width / 2, monitor.y + monitor.height / 2)));
    return names;
  };
  const auto press = [&](const std::string& key) {
    const std::vector<WindowInfo> windows = show.monitor_windows();
    ASSERT_FALSE(windows.empty());
    x.focus(windows.front().id);
    x.key(key);
  };

  ASSERT_TRUE(wait_until([&] { return look() != std::vector<std::string>(2, ""); }));
  const int total = 9 * steps_per_stretch;
  int steps = 0;
  int unchanged = 0;
  long first_tenth_kib = 0;
  long first_tenth_files = 0;
  const auto run = [&](int count) {
    for (int i = 0; i < count; ++i) {
      const std::vector<std::string> screen = look();
      const std::size_t said = show.program().stderr_text().size();
      // Mostly forward, now and then back.
      press(i % 7 == 6 ? "Left" : "space");
      if (!wait_until(
              [&] { return look() != screen || show.program().stderr_text().size() != said; }, 2s,
              5ms))
        ++unchanged;
      if (++steps == total / 10) {
        first_tenth_kib = resident_kib(pid);
        first_tenth_files = open_files(pid);
      }
      ASSERT_TRUE(show.program().running()) << "after step " << steps;
    }
  };
  const auto each_mode = [&] {
    for (const char* mode : {"1", "2", "3"}) {
      press(mode);
      run(steps_per_stretch);
    }
  };
  const auto windows_cover = [&](const std::vector<MonitorRect>& monitors) {
    return wait_until([&] {
      const std::vector<WindowInfo> windows = show.monitor_windows();
      if (windows.size() != monitors.size()) return false;
      for (const MonitorRect& monitor : monitors) {
        bool covered = false;
        for (const WindowInfo& window : windows) covered |= window.geometry == monitor;
        if (!covered) return false;
      }
      return true;
    });
  };

  const auto started = Clock::now();
  // Some of the pictures dropped in between.
  press("1");
  run(steps_per_stretch);
  const std::vector<std::string> dropped = {"a.jpg", "b.jpg", "d.jpg", "e.jpg", "broken.jpg"};
  std::vector<std::string> uris;
  for (const std::string& name : dropped) uris.push_back(file_uri(folder.file(name)));
  drag_onto(show, 0, uris, [&] {
    wait_until([&] {
      for (const std::string& name : look())
        if (name == "a.jpg") return true;
      return false;
    });
  });
  for (const char* mode : {"2", "3"}) {
    press(mode);
    run(steps_per_stretch);
  }

  // Other monitors.
  const std::vector<MonitorRect> second_layout = row_of_monitors(2, 1920, 1080);
  set_layout(second_layout);
  ASSERT_TRUE(windows_cover(second_layout));
  each_mode();

  // One window closed: the show goes on on the other.
  const std::vector<WindowInfo> windows = show.monitor_windows();
  ASSERT_EQ(windows.size(), 2u);
  x.close_window(windows.back().id);
  ASSERT_TRUE(wait_until([&] { return show.monitor_windows().size() == 1; }));
  each_mode();
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started);

  // Settled: the last steps drawn, memory given back.
  std::this_thread::sleep_for(1s);
  const long last_kib = resident_kib(pid);
  const long last_files = open_files(pid);
  RecordProperty("steps", std::to_string(steps));
  RecordProperty("seconds", std::to_string(elapsed.count()));
  RecordProperty("first_tenth_kib", std::to_string(first_tenth_kib));
  RecordProperty("last_kib", std::to_string(last_kib));
  RecordProperty("unchanged_steps", std::to_string(unchanged));
  EXPECT_EQ(steps, total);
  EXPECT_LE(last_kib, first_tenth_kib + 16 * 1024)
      << "after step " << total / 10 << ": " << first_tenth_kib << " KiB, at the end " << last_kib
      << " KiB";
  EXPECT_EQ(last_files, first_tenth_files);
  // Steps that changed nothing on screen are rare: a failed load every round is the
  // warning instead, and only repeats of the same screen count here.
  EXPECT_LT(unchanged, total / 20);

  // The last window closed: the program ends, and the leak checker has its say.
  x.close_window(show.monitor_windows().front().id);
  const std::optional<int> status = show.program().wait_exit(30s);
  const std::string said = show.program().stderr_text();
  EXPECT_EQ(said.find("LeakSanitizer"), std::string::npos) << said;
  EXPECT_EQ(status, 0) << said;
  EXPECT_EQ(manifest_changes(before, take_manifest(folder.path())), "");
}

}  // namespace
}  // namespace vitrine::display_test
