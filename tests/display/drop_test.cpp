// Dropping files on the monitor windows with a real drag from another program.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "show_fixture.hpp"

namespace vitrine::display_test {
namespace {

using namespace std::chrono_literals;

std::string file_uri(const std::string& path) { return "file://" + path; }

struct DragReport {
  std::string lines;
};

DragReport drag_onto(XConnection& x, const std::vector<std::string>& uris, int to_x, int to_y) {
  std::vector<std::string> args = {"40", "40"};
  args.insert(args.end(), uris.begin(), uris.end());
  ProgramRun source(DRAG_SOURCE, args);
  std::optional<WindowInfo> window;
  wait_until([&] {
    for (const WindowInfo& each : x.windows_of(source.pid()))
      if (each.title == "Drag source") window = each;
    return window.has_value();
  });
  if (!window) throw std::runtime_error("no drag source window: " + source.stderr_text());
  x.focus(window->id);
  const int from_x = window->geometry.x + window->geometry.width / 2;
  const int from_y = window->geometry.y + window->geometry.height / 2;
  x.move_pointer(from_x, from_y);
  std::this_thread::sleep_for(100ms);
  x.press_button(1);
  for (int step = 1; step <= 5; ++step) {
    std::this_thread::sleep_for(50ms);
    x.move_pointer(from_x + 4 * step, from_y + 4 * step);
  }
  wait_until([&] { return source.stdout_text().find("drag-begin") != std::string::npos; });
  const int steps = 10;
  for (int step = 1; step <= steps; ++step) {
    std::this_thread::sleep_for(50ms);
    x.move_pointer(from_x + (to_x - from_x) * step / steps, from_y + (to_y - from_y) * step / steps);
  }
  wait_until([&] { return source.stdout_text().find("action-changed copy") != std::string::npos; });
  x.release_button(1);
  source.wait_exit();
  return {source.stdout_text() + "\nstderr: " + source.stderr_text()};
}

TEST(Drop, Experiment) {
  PictureFolder folder;
  folder.add("start.jpg", 2000, 1200);
  std::filesystem::create_directories(folder.path() / "drop");
  folder.add("drop/a.jpg", 2000, 1200);
  folder.add("drop/b.jpg", 2000, 1200);
  RunningShow show({folder.path().string()});
  EXPECT_TRUE(show.wait_for_shown(folder, {"start.jpg", ""}));
  const auto report =
      drag_onto(show.x(), {file_uri(folder.file("drop/b.jpg")), file_uri(folder.file("drop/a.jpg"))},
                1600, 900);
  std::cout << report.lines << "\n";
  EXPECT_TRUE(show.wait_for_shown(folder, {"drop/b.jpg", ""}));
  EXPECT_TRUE(show.wait_for_shown(folder, {"drop/a.jpg", ""}));
}

}  // namespace
}  // namespace vitrine::display_test
