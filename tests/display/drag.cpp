#include "drag.hpp"

#include <cctype>
#include <chrono>
#include <csignal>
#include <optional>
#include <string_view>

namespace vitrine::display_test {

using namespace std::chrono_literals;

// The file: URI of an absolute path, escaped as file managers write them ("a b" as "a%20b").
std::string file_uri(const std::string& path) {
  std::string uri = "file://";
  for (const unsigned char c : path) {
    if (std::isalnum(c) ||
        std::string_view("-._~/").find(static_cast<char>(c)) != std::string_view::npos) {
      uri += static_cast<char>(c);
    } else {
      constexpr char digits[] = "0123456789ABCDEF";
      uri += {'%', digits[c >> 4], digits[c & 15]};
    }
  }
  return uri;
}

bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// Drags `uris` from a drag source window onto monitor `index`'s window the way a user
// does: presses the first button on the source, moves the pointer onto the monitor window
// and lets go once that window has accepted the drag. The source opens near the monitor's
// top left corner, over the monitor window, so that the pointer crosses no other drop
// target on its way; the drop lands away from the monitor's centre, where the pictures are
// looked at.
//
// Once the drag has ended, `until_shown` is called with the source still running: it waits
// for what the drop shows. The program answers a drop before it draws what the drop brought
// about, so by then every message it sent the source about the drop has reached the
// source's connection. The source is then stopped, takes those messages in, and its report
// is returned.
std::string drag_onto(RunningShow& show, int index, const std::vector<std::string>& uris,
                      const std::function<void()>& until_shown) {
  XConnection& x = show.x();
  const MonitorRect& monitor = show.monitors().at(index);
  std::vector<std::string> args = {std::to_string(monitor.x + 40), std::to_string(monitor.y + 40)};
  args.insert(args.end(), uris.begin(), uris.end());
  ProgramRun source(DRAG_SOURCE, args);

  std::optional<WindowInfo> window;
  wait_until([&] {
    for (const WindowInfo& each : x.windows_of(source.pid()))
      if (each.title == "Drag source") window = each;
    return window.has_value();
  });
  if (!window) throw std::runtime_error("the drag source did not open: " + source.stderr_text());
  x.focus(window->id);  // raised above the monitor windows
  const auto reported = [&source](const std::string& line) {
    return wait_until([&] { return has_line(source.stdout_text(), line); });
  };

  // The server hands each program the pointer's moves in the order they are made, so the
  // steps need no pause between them; the drag's progress is read from the source's report.
  const int from_x = window->geometry.x + window->geometry.width / 2;
  const int from_y = window->geometry.y + window->geometry.height / 2;
  x.move_pointer(from_x, from_y);
  x.press_button(1);
  // Past the drag threshold in small steps, as a hand moves.
  for (int step = 1; step <= 5; ++step) x.move_pointer(from_x + 4 * step, from_y + 4 * step);
  reported("drag-begin");
  const int to_x = monitor.x + monitor.width * 3 / 4;
  const int to_y = monitor.y + monitor.height * 3 / 4;
  constexpr int steps = 10;
  for (int step = 1; step <= steps; ++step) {
    x.move_pointer(from_x + (to_x - from_x) * step / steps,
                   from_y + (to_y - from_y) * step / steps);
  }
  reported("action-changed copy");
  x.release_button(1);

  wait_until([&] {
    const std::string report = source.stdout_text();
    return report.find("drag-end") != std::string::npos;
  });
  until_shown();
  source.signal(SIGTERM);
  if (!source.wait_exit(10s)) source.kill();
  std::string report = source.stdout_text();
  if (const std::string errors = source.stderr_text(); !errors.empty())
    report += "(standard error: " + errors + ")\n";
  return report;
}

}  // namespace vitrine::display_test
