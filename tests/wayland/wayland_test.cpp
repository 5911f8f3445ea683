// The program on a headless Wayland compositor with two monitors. Wayland lets no client
// read the screen or place windows, so the tests read the program's debug lines about its
// windows and the pictures it shows.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "show_fixture.hpp"
#include "x_support.hpp"

namespace vitrine::display_test {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path runtime_dir = VITRINE_WAYLAND_RUNTIME_DIR;
const std::string display_name = VITRINE_WAYLAND_DISPLAY;

std::optional<std::string> read_line(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line) || line.empty()) return std::nullopt;
  return line;
}

// mutter with its virtual monitors, in a D-Bus session of its own, for one test.
class Compositor {
 public:
  Compositor() {
    m_session = std::make_unique<ProgramRun>(VITRINE_WAYLAND_SESSION_SCRIPT,
                                             std::vector<std::string>{runtime_dir, display_name});
    const bool up = wait_until(
        [&] {
          return std::filesystem::exists(runtime_dir / display_name) &&
                 read_line(runtime_dir / "bus-address") &&
                 read_line(runtime_dir / "compositor.pid");
        },
        20s, 100ms);
    if (up) {
      m_bus_address = *read_line(runtime_dir / "bus-address");
      m_pid = std::stoi(*read_line(runtime_dir / "compositor.pid"));
    } else {
      m_failure = "mutter did not start: " + m_session->stderr_text();
    }
  }

  ~Compositor() {
    if (m_pid > 0) ::kill(m_pid, SIGTERM);
    if (!m_session->wait_exit(10s)) m_session->kill();
    std::filesystem::remove_all(runtime_dir / "dconf");
  }

  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  // Why the compositor could not start; empty when it runs.
  const std::string& failure() const { return m_failure; }
  const std::string& bus_address() const { return m_bus_address; }

  // How a program reaches the compositor.
  ProgramOptions client_options() const {
    ProgramOptions options;
    options.env = {{"GDK_BACKEND", "wayland"},
                   {"WAYLAND_DISPLAY", display_name},
                   {"XDG_RUNTIME_DIR", runtime_dir.string()},
                   {"DISPLAY", std::nullopt},
                   {"G_MESSAGES_DEBUG", "vitrine"}};
    return options;
  }

 private:
  std::unique_ptr<ProgramRun> m_session;
  pid_t m_pid = 0;
  std::string m_bus_address;
  std::string m_failure;
};

// What the program's debug lines say about the window of one monitor, the latest line.
struct WindowReport {
  std::string monitor_geometry;
  int shown_on = -1;
  std::string size;
  bool fullscreen = false;
};

std::map<int, WindowReport> window_reports(const std::string& log) {
  static const std::regex line(
      R"(Window of monitor (\d+) \((\d+x\d+)\+\d+\+\d+\) is on monitor (-?\d+), size (\d+x\d+), fullscreen (\d))");
  std::map<int, WindowReport> reports;
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
    const std::smatch& match = *it;
    reports[std::stoi(match[1])] = {match[2], std::stoi(match[3]), match[4], match[5] == "1"};
  }
  return reports;
}

// The pictures shown so far, each as "WxH on N", in order.
std::vector<std::string> shown_pictures(const std::string& log) {
  static const std::regex line(R"(Picture (\d+x\d+) shown on monitor (-?\d+))");
  std::vector<std::string> shown;
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
    shown.push_back((*it)[1].str() + " on " + (*it)[2].str());
  return shown;
}

class WaylandShow : public ::testing::Test {
 protected:
  void SetUp() override {
    compositor = std::make_unique<Compositor>();
    if (!compositor->failure().empty()) GTEST_SKIP() << compositor->failure();
    // Sizes tell the pictures apart: each fits both monitors and is shown at its own size.
    for (const char* name : {"a.png", "b.png", "c.png"}) folder.add(name, 300 + 20 * count++, 200);
    show = std::make_unique<ProgramRun>(program_path(),
                                        std::vector<std::string>{folder.path().string()},
                                        compositor->client_options());
  }

  void TearDown() override {
    if (show) {
      show->signal(SIGTERM);
      show->wait_exit(10s);
      EXPECT_EQ(show->stderr_text().find("Sanitizer"), std::string::npos) << show->stderr_text();
    }
    show.reset();
    compositor.reset();
  }

  // The program's debug lines (GLib writes debug messages to standard output) and errors.
  std::string log() const { return show->stdout_text() + show->stderr_text(); }

  std::unique_ptr<Compositor> compositor;
  PictureFolder folder;
  std::unique_ptr<ProgramRun> show;
  int count = 0;
};

TEST_F(WaylandShow, EachWindowIsFullscreenOnItsOwnMonitor) {
  std::map<int, WindowReport> reports;
  const bool settled = wait_until([&] {
    reports = window_reports(log());
    if (reports.size() != 2) return false;
    for (const auto& [monitor, report] : reports)
      if (report.shown_on != monitor || report.size != report.monitor_geometry ||
          !report.fullscreen)
        return false;
    return true;
  });
  EXPECT_TRUE(settled) << log();
  EXPECT_EQ(reports[0].monitor_geometry, "2560x1440");
  EXPECT_EQ(reports[1].monitor_geometry, "1080x1920");
  EXPECT_TRUE(show->running()) << show->stderr_text();
}

// Small pictures fit both windows: each step puts the next picture on the smaller window
// and moves the one there on to the larger window.
TEST_F(WaylandShow, TheShowStepsOnBothMonitors) {
  std::vector<std::string> shown;
  ASSERT_TRUE(wait_until([&] { return (shown = shown_pictures(log())).size() >= 5; }, 12s))
      << log();
  // The folder lists its files in an order of its own: name the pictures by their sizes.
  const auto size_of = [](const std::string& entry) { return entry.substr(0, entry.find(' ')); };
  EXPECT_EQ(shown[0], size_of(shown[0]) + " on 1");
  EXPECT_EQ(shown[1], size_of(shown[1]) + " on 1");
  EXPECT_NE(size_of(shown[1]), size_of(shown[0]));
  EXPECT_EQ(shown[2], size_of(shown[0]) + " on 0");
  EXPECT_EQ(shown[3], size_of(shown[3]) + " on 1");
  EXPECT_NE(size_of(shown[3]), size_of(shown[1]));
  EXPECT_EQ(shown[4], size_of(shown[1]) + " on 0");
  EXPECT_TRUE(show->running()) << log();
}

}  // namespace
}  // namespace vitrine::display_test
