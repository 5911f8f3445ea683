// The program on headless Wayland compositors with two monitors. Under mutter the tests
// read the program's debug lines about its windows and the pictures it shows; under sway
// they look from the compositor's side: its window tree, screenshots of its outputs, and
// keys sent through the virtual-keyboard protocol.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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

// What the program's debug lines say about the window it asked for on one monitor, the
// latest line. Where the window really is only the compositor knows.
struct WindowReport {
  std::string monitor_geometry;
  std::string size;
  bool fullscreen = false;
};

std::map<int, WindowReport> window_reports(const std::string& log) {
  static const std::regex line(
      R"(Window asked for on monitor (\d+) \((\d+x\d+)\+\d+\+\d+\), size (\d+x\d+), fullscreen (\d))");
  std::map<int, WindowReport> reports;
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
    const std::smatch& match = *it;
    reports[std::stoi(match[1])] = {match[2], match[3], match[4] == "1"};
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

// Ends the program, if it was started, and checks that the sanitizers found nothing.
void stop(std::unique_ptr<ProgramRun>& show) {
  if (!show) return;
  show->signal(SIGTERM);
  show->wait_exit(10s);
  EXPECT_EQ(show->stderr_text().find("Sanitizer"), std::string::npos) << show->stderr_text();
  show.reset();
}

const std::string application_id = "io.github.vitrine.Vitrine";

// Runs gdbus with `args` on the session bus at `bus_address`; what it wrote, or its errors
// after "failed: ".
std::string gdbus(const std::string& bus_address, std::vector<std::string> args) {
  ProgramOptions options;
  options.env = {{"DBUS_SESSION_BUS_ADDRESS", bus_address}};
  ProgramRun run("gdbus", args, options);
  if (run.wait_exit(20s) != std::optional<int>(0)) return "failed: " + run.stderr_text();
  return run.stdout_text();
}

// Activates the program's action `name`, which takes no argument, as other programs do.
std::string activate(const std::string& bus_address, const std::string& name) {
  return gdbus(bus_address, {"call", "--session", "--dest", application_id, "--object-path",
                             "/io/github/vitrine/Vitrine", "--method", "org.gtk.Actions.Activate",
                             name, "[]", "{}"});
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
    stop(show);
    compositor.reset();
  }

  // The program's debug lines (GLib writes debug messages to standard output) and errors.
  std::string log() const { return show->stdout_text() + show->stderr_text(); }

  std::unique_ptr<Compositor> compositor;
  PictureFolder folder;
  std::unique_ptr<ProgramRun> show;
  int count = 0;
};

TEST_F(WaylandShow, EachWindowIsFullscreenAtItsMonitorsSize) {
  std::map<int, WindowReport> reports;
  const bool settled = wait_until([&] {
    reports = window_reports(log());
    if (reports.size() != 2) return false;
    for (const auto& [monitor, report] : reports)
      if (report.size != report.monitor_geometry || !report.fullscreen) return false;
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

// Under GNOME the screens are turned off through mutter's display configuration on the
// session bus, and on again the same way.
TEST_F(WaylandShow, ScreensOffSetsGnomesPowerSavingModeAndScreensOnClearsIt) {
  // This show, unlike the fixture's, is on mutter's bus.
  stop(show);
  ProgramOptions options = compositor->client_options();
  options.env["DBUS_SESSION_BUS_ADDRESS"] = compositor->bus_address();
  // The program's own debug lines, which say what powers the monitors down.
  options.env["G_MESSAGES_DEBUG"] = "all";
  show = std::make_unique<ProgramRun>(program_path(),
                                      std::vector<std::string>{folder.path().string()}, options);
  ASSERT_TRUE(wait_until([&] { return window_reports(log()).size() == 2; }, 20s)) << log();
  const auto power_save_mode = [&] {
    return gdbus(
        compositor->bus_address(),
        {"call", "--session", "--dest", "org.gnome.Mutter.DisplayConfig", "--object-path",
         "/org/gnome/Mutter/DisplayConfig", "--method", "org.freedesktop.DBus.Properties.Get",
         "org.gnome.Mutter.DisplayConfig", "PowerSaveMode"});
  };
  ASSERT_EQ(power_save_mode(), "(<0>,)\n");

  EXPECT_EQ(activate(compositor->bus_address(), "screens-off"), "()\n");
  std::string mode;
  EXPECT_TRUE(wait_until([&] { return (mode = power_save_mode()) == "(<3>,)\n"; }, 10s))
      << mode << log();
  EXPECT_NE(log().find("The session offers GNOME to power the monitors down"), std::string::npos)
      << log();

  EXPECT_EQ(activate(compositor->bus_address(), "screens-on"), "()\n");
  EXPECT_TRUE(wait_until([&] { return (mode = power_save_mode()) == "(<0>,)\n"; }, 10s))
      << mode << log();
  EXPECT_TRUE(show->running()) << log();
}

// ---- sway ------------------------------------------------------------------------------

const std::filesystem::path sway_runtime_dir = VITRINE_SWAY_RUNTIME_DIR;
// jq's filter for the program's windows in sway's tree: their app id is the program's
// application id.
const std::string program_window = "select(.app_id? == \"io.github.vitrine.Vitrine\")";
// The background of the key help's window in the toolkit's default theme.
constexpr Rgb help_background{0xf6, 0xf5, 0xf4};

// What `command` (run by the shell) writes to standard output.
std::string output_of(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t read = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, read);
    pclose(pipe);
  }
  return text;
}

std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

// A headless sway with two outputs: HEADLESS-1 of 1920 × 1080 at scale 1 and, to its
// right, HEADLESS-2 of 2560 × 1440 device pixels at scale 2.
class Sway {
 public:
  Sway() {
    std::filesystem::create_directories(sway_runtime_dir.parent_path());
    m_config = sway_runtime_dir.parent_path() / "sway.conf";
    std::ofstream(m_config) << "output HEADLESS-1 resolution 1920x1080 position 0 0 scale 1\n"
                               "output HEADLESS-2 resolution 2560x1440 position 1920 0 scale 2\n"
                               "default_border none\n"
                               "focus_follows_mouse no\n";
    m_session = std::make_unique<ProgramRun>(
        VITRINE_SWAY_SESSION_SCRIPT,
        std::vector<std::string>{sway_runtime_dir.string(), m_config.string()});
    const bool up = wait_until(
        [&] {
          if (!std::filesystem::exists(sway_runtime_dir / "wayland-1")) return false;
          for (const auto& entry : std::filesystem::directory_iterator(sway_runtime_dir))
            if (entry.path().filename().string().starts_with("sway-ipc."))
              m_ipc = entry.path().string();
          return !m_ipc.empty() && outputs().size() == 2;
        },
        20s, 100ms);
    if (!up) m_failure = "sway did not start: " + m_session->stderr_text();
  }
  ~Sway() {
    m_session->kill();
    m_session->wait_exit(10s);
  }
  Sway(const Sway&) = delete;
  Sway& operator=(const Sway&) = delete;

  const std::string& failure() const { return m_failure; }

  ProgramOptions client_options() const {
    ProgramOptions options;
    options.env = {{"GDK_BACKEND", "wayland"},
                   {"WAYLAND_DISPLAY", "wayland-1"},
                   {"XDG_RUNTIME_DIR", sway_runtime_dir.string()},
                   {"DISPLAY", std::nullopt}};
    return options;
  }

  std::string message(const std::string& arguments) const {
    return output_of("swaymsg -s " + quoted(m_ipc) + " " + arguments + " 2>/dev/null");
  }
  // The outputs' names, in sway's order.
  std::vector<std::string> outputs() const {
    std::istringstream names(message("-t get_outputs | jq -r '.[].name'"));
    std::vector<std::string> list;
    for (std::string name; std::getline(names, name);)
      if (!name.empty()) list.push_back(name);
    return list;
  }
  // For each output, the program's fullscreen windows on it, by sway's window tree.
  std::map<std::string, int> fullscreen_windows() const {
    const std::string per_output =
        ".nodes[] | select(.name != \"__i3\") | .name as $output | [.. | objects | " +
        program_window + " | select(.fullscreen_mode? == 1)] | \"\\($output) \\(length)\"";
    std::istringstream lines(message("-t get_tree | jq -r '" + per_output + "'"));
    std::map<std::string, int> windows;
    std::string output;
    int count = 0;
    while (lines >> output >> count) windows[output] = count;
    return windows;
  }
  // A screenshot of one output in its own (device) pixels.
  Image screenshot(const std::string& output) const {
    const std::filesystem::path file = sway_runtime_dir.parent_path() / (output + ".ppm");
    std::filesystem::remove(file);
    output_of("env XDG_RUNTIME_DIR=" + quoted(sway_runtime_dir.string()) +
              " WAYLAND_DISPLAY=wayland-1 grim -t ppm -o " + output + " " + quoted(file.string()) +
              " 2>&1");
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int width = 0;
    int height = 0;
    int most = 0;
    if (!(in >> magic >> width >> height >> most) || magic != "P6" || most != 255) return {};
    in.get();
    std::vector<Rgb> pixels(static_cast<std::size_t>(width) * height);
    for (Rgb& pixel : pixels) {
      char rgb[3];
      if (!in.read(rgb, 3)) return {};
      pixel = {static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]),
               static_cast<std::uint8_t>(rgb[2])};
    }
    return Image(width, height, std::move(pixels));
  }
  // Presses `key` (an XKB name such as "space") on the focused window. The seat has no
  // keyboard but the one wtype brings along, so the key waits a moment for the window to
  // take that keyboard on.
  void press(const std::string& key) const {
    output_of("env XDG_RUNTIME_DIR=" + quoted(sway_runtime_dir.string()) +
              " WAYLAND_DISPLAY=wayland-1 wtype -s 300 -k " + key + " 2>&1");
  }
  // How many windows of the program sway's tree holds, wherever they are.
  int program_windows() const {
    return std::atoi(
        message("-t get_tree | jq '[.. | objects | " + program_window + "] | length'").c_str());
  }
  // For each output, whether it is powered on: sway's "power", or "dpms" before sway 1.8;
  // both must say so where it reports both.
  std::vector<bool> powered() const {
    std::istringstream words(
        message("-t get_outputs | jq -r '.[] | [.power, .dpms] | map(select(. != null)) | "
                "if length == 0 then \"unknown\" else all | tostring end'"));
    std::vector<bool> on;
    for (std::string word; words >> word;) {
      if (word != "true" && word != "false") return {};
      on.push_back(word == "true");
    }
    return on;
  }
  // Whether sway can power its outputs off at all: its headless outputs cannot be before
  // wlroots 0.16, which says "Failed to commit output" instead. Tried on the first output
  // through sway's own command, and put back.
  bool can_power_off() const {
    message("output HEADLESS-1 dpms off");
    const bool off = wait_until([&] { return powered() == std::vector{false, true}; }, 2s);
    message("output HEADLESS-1 dpms on");
    wait_until([&] { return powered() == std::vector{true, true}; }, 2s);
    return off;
  }
  // What sway wrote to its standard error so far.
  std::string log() const { return m_session->stderr_text(); }
  // For each of the program's windows in sway's tree, whether it holds the outputs awake:
  // sway's "inhibit_idle", true while an idle inhibitor of the window's is in force.
  std::vector<bool> idle_inhibited() const {
    std::istringstream words(
        message("-t get_tree | jq -r '.. | objects | " + program_window + " | .inhibit_idle'"));
    std::vector<bool> inhibited;
    for (std::string word; words >> word;) inhibited.push_back(word == "true");
    return inhibited;
  }

 private:
  std::filesystem::path m_config;
  std::unique_ptr<ProgramRun> m_session;
  std::string m_ipc;
  std::string m_failure;
};

class SwayShow : public ::testing::Test {
 protected:
  void SetUp() override {
    sway = std::make_unique<Sway>();
    if (!sway->failure().empty()) GTEST_SKIP() << sway->failure();
  }
  void TearDown() override {
    stop(show);
    sway.reset();
  }
  void start(const std::vector<std::string>& args) {
    show = std::make_unique<ProgramRun>(program_path(), args, sway->client_options());
  }
  // The colour at the centre of an output.
  Rgb centre(const std::string& output) const {
    const Image shot = sway->screenshot(output);
    if (shot.width() == 0) return {};
    return shot.pixel(shot.width() / 2, shot.height() / 2);
  }
  // Waits up to `timeout` for the centre of `output` to show a picture of the folder other
  // than `other` ("" for any), and returns its name; empty when none came.
  std::string wait_for_picture_on(const std::string& output, const std::string& other,
                                  std::chrono::milliseconds timeout) const {
    std::string shown;
    const bool came = wait_until(
        [&] {
          shown = folder.name_of(centre(output));
          return shown != other && shown != "" && shown != "?";
        },
        timeout);
    return came ? shown : "";
  }

  std::unique_ptr<Sway> sway;
  std::unique_ptr<ProgramRun> show;
  PictureFolder folder;
};

TEST_F(SwayShow, EveryOutputGetsOneFullscreenWindowAndAnAddedOneToo) {
  folder.add("a.png", 300, 200);
  start({folder.path().string()});
  const std::map<std::string, int> both = {{"HEADLESS-1", 1}, {"HEADLESS-2", 1}};
  std::map<std::string, int> windows;
  EXPECT_TRUE(wait_until([&] { return (windows = sway->fullscreen_windows()) == both; }, 20s))
      << ::testing::PrintToString(windows) << show->stderr_text();

  sway->message("create_output");
  const std::map<std::string, int> three = {
      {"HEADLESS-1", 1}, {"HEADLESS-2", 1}, {"HEADLESS-3", 1}};
  EXPECT_TRUE(wait_until([&] { return (windows = sway->fullscreen_windows()) == three; }, 20s))
      << ::testing::PrintToString(windows) << show->stderr_text();
  EXPECT_TRUE(show->running()) << show->stderr_text();
}

// In device pixels the 1920 × 1080 output is the smaller one, so small pictures go there
// first; Space steps the show at once.
TEST_F(SwayShow, KeysStepTheShow) {
  for (const char* name : {"a.png", "b.png", "c.png"}) folder.add(name, 300, 200);
  start({"--interval=600", folder.path().string()});
  const std::string first = wait_for_picture_on("HEADLESS-1", "", 20s);
  ASSERT_NE(first, "") << show->stderr_text();
  for (int step = 0; step < 2; ++step) {
    const std::string before = folder.name_of(centre("HEADLESS-1"));
    sway->press("space");
    EXPECT_NE(wait_for_picture_on("HEADLESS-1", before, 10s), "")
        << "step " << step << " still shows " << before;
    // The picture it replaced moved on to the other output.
    EXPECT_TRUE(wait_until([&] { return folder.name_of(centre("HEADLESS-2")) == before; }, 10s))
        << "step " << step;
  }
}

// A picture of the scale-2 output's own size: whole there, one picture pixel on one pixel.
TEST_F(SwayShow, OnePixelStripesArriveCrispOnTheScaleTwoOutput) {
  const std::string raw = folder.file("stripes.ppm");
  {
    std::ofstream out(raw, std::ios::binary);
    out << "P6\n2560 1440\n255\n";
    std::string row;
    for (int x = 0; x < 2560; ++x) row.append(3, x % 2 ? '\xff' : '\0');
    for (int y = 0; y < 1440; ++y) out << row;
  }
  const std::string png = folder.file("stripes.png");
  ASSERT_EQ(std::system(("convert " + quoted(raw) + " " + quoted(png)).c_str()), 0);
  std::filesystem::remove(raw);
  start({png});
  double share = 0;
  const bool crisp = wait_until(
      [&] {
        const Image shot = sway->screenshot("HEADLESS-2");
        if (shot.width() != 2560) return false;
        int right = 0;
        for (int x = 0; x < shot.width(); ++x) {
          const Rgb expected = x % 2 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
          right += near(shot.pixel(x, 720), expected, 24);
        }
        share = static_cast<double>(right) / shot.width();
        return share > 0.99;
      },
      20s);
  EXPECT_TRUE(crisp) << "share of crisp pixels: " << share << show->stderr_text();
}

// Playing, the show holds every output awake through its windows; paused it lets them
// sleep, and playing again holds them anew.
TEST_F(SwayShow, TheWindowsHoldTheOutputsAwakeWhilePlayingOnly) {
  for (const char* name : {"a.png", "b.png"}) folder.add(name, 300, 200);
  start({folder.path().string()});
  std::vector<bool> inhibited;
  const auto inhibited_is = [&](std::vector<bool> expected) {
    return wait_until([&] { return (inhibited = sway->idle_inhibited()) == expected; }, 20s);
  };
  EXPECT_TRUE(inhibited_is({true, true}))
      << ::testing::PrintToString(inhibited) << show->stderr_text();
  sway->press("s");
  EXPECT_TRUE(inhibited_is({false, false})) << ::testing::PrintToString(inhibited);
  sway->press("s");
  EXPECT_TRUE(inhibited_is({true, true})) << ::testing::PrintToString(inhibited);
}

// The key help stands at the top left of each output, over the fullscreen show, as no
// window of sway's tree; the keys stay with the show's windows, so Space steps the show
// and O hides the help again.
TEST_F(SwayShow, TheKeyHelpStandsAtTheTopLeftOfEachOutputAndLeavesTheKeysToTheShow) {
  for (const char* name : {"a.png", "b.png", "c.png"}) folder.add(name, 300, 200);
  start({"--interval=600", folder.path().string()});
  const std::string first = wait_for_picture_on("HEADLESS-1", "", 20s);
  ASSERT_NE(first, "") << show->stderr_text();
  // The share of each output's top left corner that shows the help's light background.
  const auto help_shown = [&](bool shown) {
    return wait_until(
        [&] {
          for (const std::string& output : sway->outputs()) {
            const Image shot = sway->screenshot(output);
            if (shot.width() < 80 || shot.height() < 80) return false;
            std::vector<Rgb> corner;
            for (int y = 0; y < 80; ++y)
              for (int x = 0; x < 80; ++x) corner.push_back(shot.pixel(x, y));
            const double light = Image(80, 80, corner).fraction_near(help_background, 12);
            if ((light > 0.5) != shown) return false;
          }
          return true;
        },
        10s);
  };
  ASSERT_TRUE(help_shown(false)) << "a light corner before O";

  sway->press("o");
  EXPECT_TRUE(help_shown(true)) << "the help is not at the top left of both outputs";
  EXPECT_EQ(sway->program_windows(), 2) << "the help is a window sway places";

  sway->press("space");
  EXPECT_NE(wait_for_picture_on("HEADLESS-1", first, 10s), "")
      << "Space after O still shows " << first;
  sway->press("o");
  EXPECT_TRUE(help_shown(false)) << "O did not hide the help";
}

// Turned off over the bus, the show powers every output down through the compositor, and
// a key brings them back on. Where sway cannot power its outputs off, the show's requests
// are seen arriving in sway's complaint that it could not, for each output.
TEST_F(SwayShow, ScreensOffPowersEveryOutputDownAndAKeyPowersThemOn) {
  const bool can_power_off = sway->can_power_off();
  folder.add("a.png", 300, 200);
  SessionBus bus;
  ProgramOptions options = bus.on_bus(sway->client_options());
  // The program's own debug lines, which say what powers the monitors down.
  options.env["G_MESSAGES_DEBUG"] = "all";
  show = std::make_unique<ProgramRun>(program_path(),
                                      std::vector<std::string>{folder.path().string()}, options);
  const auto log = [&] { return show->stdout_text() + show->stderr_text(); };
  const std::map<std::string, int> both = {{"HEADLESS-1", 1}, {"HEADLESS-2", 1}};
  ASSERT_TRUE(wait_until([&] { return sway->fullscreen_windows() == both; }, 20s)) << log();
  std::vector<bool> powered;
  const auto powered_is = [&](const std::vector<bool>& expected) {
    return wait_until([&] { return (powered = sway->powered()) == expected; }, 10s);
  };
  ASSERT_TRUE(powered_is({true, true})) << ::testing::PrintToString(powered);
  const std::size_t sway_said = sway->log().size();

  EXPECT_EQ(activate(bus.address(), "screens-off"), "()\n");
  if (can_power_off) {
    EXPECT_TRUE(powered_is({false, false})) << ::testing::PrintToString(powered) << log();
  } else {
    const auto asked = [&](const std::string& output) {
      return sway->log().find("Failed to commit output " + output, sway_said) != std::string::npos;
    };
    EXPECT_TRUE(wait_until([&] { return asked("HEADLESS-1") && asked("HEADLESS-2"); }, 10s))
        << sway->log().substr(sway_said) << log();
  }
  EXPECT_NE(log().find("The session offers wlr-output-power-management to power the monitors "
                       "down"),
            std::string::npos)
      << log();

  sway->press("space");
  if (can_power_off) {
    EXPECT_TRUE(powered_is({true, true})) << ::testing::PrintToString(powered) << log();
  } else {
    EXPECT_TRUE(wait_until(
        [&] {
          return log().find("The monitors are powered on through wlr-output-power-management") !=
                 std::string::npos;
        },
        10s))
        << log();
  }
  EXPECT_TRUE(show->running()) << log();
}

}  // namespace
}  // namespace vitrine::display_test
