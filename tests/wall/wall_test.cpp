// One show over the screens of two computers through a broker. Each computer is a private
// X server here, with a copy of the program of its own: the first has one 1920x1080
// monitor at the wall's origin, the second one 1080x1920 monitor to its right. The tests
// look at where pictures go on the wall, at keys and commands that step every monitor and
// how close together the monitors change, at machines and a broker that go away and come
// back, and at what the wall refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "broker.hpp"
#include "show_fixture.hpp"

namespace vitrine::display_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string landscape_display = VITRINE_WALL_LANDSCAPE_DISPLAY;  // 1920x1080
const std::string portrait_display = VITRINE_WALL_PORTRAIT_DISPLAY;    // 1080x1920
// Where the portrait monitor stands in the wall: right of the landscape one.
const std::string portrait_origin = "--wall-origin=1920,0";

// The program's arguments for a machine of the wall on `broker` showing `folder`, with
// `options` besides.
std::vector<std::string> on_wall(const Broker& broker, const PictureFolder& folder,
                                 std::vector<std::string> options) {
  std::vector<std::string> args = {"--wall=" + broker.wall_address(),
                                   "--wall-password-file=" + broker.password_file().string()};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(folder.path().string());
  return args;
}

// One computer of the wall: the program on the X server `display`, which has one monitor,
// on a session bus of its own so that it runs as its own single copy.
class Machine {
 public:
  // Starts the program with `args`, and waits until its window is open.
  Machine(std::string display, std::vector<std::string> args)
      : m_display(std::move(display)), m_args(std::move(args)) {
    start();
  }

  // Starts the program again with the same arguments, after kill().
  void start() {
    m_show.reset();
    m_show = std::make_unique<RunningShow>(m_args, m_bus.on_bus({.env = {{"DISPLAY", m_display}}}));
  }
  // Ends the program with SIGKILL, which leaves it no time to say goodbye to the broker.
  void kill() { m_show->program().kill(); }

  RunningShow& show() { return *m_show; }
  pid_t pid() { return m_show->program().pid(); }
  bool running() { return m_show->program().running(); }
  std::string stderr_text() { return m_show->program().stderr_text(); }
  // Whether `machine`, a machine's name on the wall (HOSTNAME-PID), is this program's.
  bool is_named(const std::string& machine) {
    return machine.ends_with("-" + std::to_string(pid()));
  }
  // The picture the monitor shows: "" for none, "?" for anything else.
  std::string shown(const PictureFolder& folder) { return m_show->shown_on(0, folder); }
  void key(const std::string& keysym_name) { m_show->key_on(0, keysym_name); }

 private:
  std::string m_display;
  std::vector<std::string> m_args;
  SessionBus m_bus;
  std::unique_ptr<RunningShow> m_show;  // destroyed before the bus
};

using Machines = std::vector<Machine*>;

std::vector<std::string> shown(const Machines& machines, const PictureFolder& folder) {
  std::vector<std::string> names;
  for (Machine* machine : machines) names.push_back(machine->shown(folder));
  return names;
}

std::string list_of_names(const std::vector<std::string>& names) {
  std::string text = "[";
  for (const std::string& name : names) text += " '" + name + "'";
  return text + " ]";
}

bool is_picture(const std::string& name) {
  return !name.empty() && name != "?";
}

// Adds `count` pictures of 400x300, which fit every monitor of the wall.
void add_small_pictures(PictureFolder& folder, int count) {
  for (int index = 0; index < count; ++index)
    folder.add("small-" + std::to_string(index) + ".png", 400, 300);
}

// ---------------------------------------------------------------------------------------
// The wall as the broker holds it

// The machine that `document`, a leader claim or an announcement, names; "" for none.
std::string machine_in(const std::string& document) {
  static const std::regex machine("\"machine\"\\s*:\\s*\"([^\"]*)\"");
  std::smatch match;
  return std::regex_search(document, match, machine) ? match[1].str() : "";
}

struct WallView {
  std::vector<std::string> machines;  // announced, by name
  std::string leader;                 // the claim's machine; "" for none
};

WallView look_at_wall(const Broker& broker) {
  WallView view;
  const std::string prefix = broker.topic("machines/");
  for (const auto& [topic, payload] : broker.retained(broker.topic("machines/+")))
    view.machines.push_back(topic.substr(prefix.size()));
  const auto claim = broker.retained(broker.topic("leader"), 1);
  if (!claim.empty()) view.leader = machine_in(claim.begin()->second);
  return view;
}

// The last `count` lines of `text`.
std::string last_lines(const std::string& text, int count) {
  std::size_t start = text.size();
  for (int lines = 0; start > 0 && lines <= count; --start)
    if (text[start - 1] == '\n') ++lines;
  return text.substr(start == 0 ? 0 : start + 1);
}

// The one of `machines` that `name` names, if any.
Machine* named(const Machines& machines, const std::string& name) {
  for (Machine* machine : machines)
    if (machine->is_named(name)) return machine;
  return nullptr;
}

// Waits until the broker holds the announcements of `machines` and of no other, and the
// claim of one of them to lead; then `leader` is that one.
::testing::AssertionResult wait_for_wall(const Broker& broker, const Machines& machines,
                                         Machine** leader = nullptr,
                                         std::chrono::milliseconds timeout = 20s) {
  WallView view;
  const bool formed = wait_until(
      [&] {
        view = look_at_wall(broker);
        if (view.machines.size() != machines.size()) return false;
        for (Machine* machine : machines) {
          const auto found =
              std::find_if(view.machines.begin(), view.machines.end(),
                           [&](const std::string& n) { return machine->is_named(n); });
          if (found == view.machines.end()) return false;
        }
        return named(machines, view.leader) != nullptr;
      },
      timeout, 100ms);
  if (formed) {
    if (leader) *leader = named(machines, view.leader);
    return ::testing::AssertionSuccess();
  }
  auto result = ::testing::AssertionFailure() << "the broker holds the machines [";
  for (const std::string& name : view.machines) result << " " << name;
  result << " ] led by '" << view.leader << "'; expected the programs";
  for (Machine* machine : machines) result << " " << machine->pid();
  return result << "\nthe broker's log ends:\n" << last_lines(broker.log(), 30);
}

// An orders document as the leader writes one: monitor `monitor` of the machine shows
// `path`, a file of the size and modification time of `file`, at 400x300, in a moment.
std::string present_order(const std::string& monitor, const std::string& path,
                          const std::filesystem::path& file) {
  struct stat status {};
  if (stat(file.c_str(), &status) != 0) throw std::runtime_error("cannot stat " + file.string());
  const long long modified_us =
      static_cast<long long>(status.st_mtim.tv_sec) * 1000000 + status.st_mtim.tv_nsec / 1000;
  const long long now_us = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  return "{\"v\":1,\"type\":\"orders\",\"at_us\":" + std::to_string(now_us + 300000) +
         ",\"orders\":[{\"kind\":\"present\",\"monitor\":" + monitor + ",\"file\":{\"path\":\"" +
         path + "\",\"size\":" + std::to_string(status.st_size) +
         ",\"modified_us\":" + std::to_string(modified_us) +
         "},\"fitted\":{\"width\":400,\"height\":300},\"caption\":\"\",\"name\":\"" +
         file.filename().string() + "\",\"blurred\":false,\"fade_ms\":0}]}";
}

// ---------------------------------------------------------------------------------------
// Watching the monitors

// Waits until each of `machines` has shown `steps` pictures after the one it shows now, each
// other than the one before it: its own show, or the wall's, steps.
::testing::AssertionResult wait_for_steps(const Machines& machines, const PictureFolder& folder,
                                          int steps, std::chrono::milliseconds timeout) {
  std::vector<std::string> last = shown(machines, folder);
  std::vector<int> counted(machines.size(), 0);
  const bool stepped = wait_until(
      [&] {
        const std::vector<std::string> now = shown(machines, folder);
        for (std::size_t index = 0; index < now.size(); ++index) {
          if (!is_picture(now[index]) || now[index] == last[index]) continue;
          ++counted[index];
          last[index] = now[index];
        }
        return std::all_of(counted.begin(), counted.end(), [&](int n) { return n >= steps; });
      },
      timeout, 20ms);
  if (stepped) return ::testing::AssertionSuccess();
  auto result = ::testing::AssertionFailure()
                << "in " << timeout.count() << " ms the monitors showed";
  for (const int count : counted) result << " " << count;
  return result << " new pictures, expected " << steps << " each; last " << list_of_names(last);
}

// Waits until the machines' monitors have kept what they show for `hold`, and leaves that
// in `rest`.
::testing::AssertionResult wait_for_rest(const Machines& machines, const PictureFolder& folder,
                                         std::vector<std::string>& rest,
                                         std::chrono::milliseconds hold = 3s,
                                         std::chrono::milliseconds timeout = 15s) {
  rest = shown(machines, folder);
  auto since = Clock::now();
  const bool rested = wait_until(
      [&] {
        std::vector<std::string> now = shown(machines, folder);
        if (now != rest) {
          rest = std::move(now);
          since = Clock::now();
        }
        return Clock::now() - since >= hold;
      },
      timeout);
  if (rested && std::all_of(rest.begin(), rest.end(), is_picture))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the monitors never kept a screen of pictures for "
                                       << hold.count() << " ms; last " << list_of_names(rest);
}

// Waits until every monitor shows a picture other than the one it showed in `before`.
::testing::AssertionResult wait_for_all_changed(const Machines& machines,
                                                const PictureFolder& folder,
                                                const std::vector<std::string>& before,
                                                std::chrono::milliseconds timeout = 5s) {
  std::vector<std::string> now;
  const bool changed = wait_until(
      [&] {
        now = shown(machines, folder);
        for (std::size_t index = 0; index < now.size(); ++index)
          if (!is_picture(now[index]) || now[index] == before[index]) return false;
        return true;
      },
      timeout, 20ms);
  if (changed) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "from " << list_of_names(before) << " the monitors went to " << list_of_names(now)
         << ", expected each to change";
}

// Checks for `period` that the monitors keep showing `expected`.
::testing::AssertionResult keeps_showing(const Machines& machines, const PictureFolder& folder,
                                         const std::vector<std::string>& expected,
                                         std::chrono::milliseconds period) {
  std::vector<std::string> now;
  const auto end = Clock::now() + period;
  while (Clock::now() < end) {
    now = shown(machines, folder);
    if (now != expected)
      return ::testing::AssertionFailure() << "the monitors went from " << list_of_names(expected)
                                           << " to " << list_of_names(now);
    std::this_thread::sleep_for(50ms);
  }
  return ::testing::AssertionSuccess();
}

// Watches one pixel of an X server's screen from a thread of its own, about every
// millisecond, through a connection of its own, and keeps the moments it changed.
class PixelWatch {
 public:
  PixelWatch(const std::string& display, int x, int y)
      : m_x(display), m_thread([this, x, y] { watch(x, y); }) {}
  ~PixelWatch() {
    m_stop = true;
    m_thread.join();
  }
  PixelWatch(const PixelWatch&) = delete;
  PixelWatch& operator=(const PixelWatch&) = delete;

  // The first moment after `since` at which the pixel changed, waiting up to `timeout`.
  std::optional<Clock::time_point> change_after(Clock::time_point since,
                                                std::chrono::milliseconds timeout) {
    std::optional<Clock::time_point> found;
    wait_until(
        [&] {
          std::lock_guard lock(m_mutex);
          const auto later = std::find_if(m_changes.begin(), m_changes.end(),
                                          [&](Clock::time_point t) { return t > since; });
          if (later != m_changes.end()) found = *later;
          return found.has_value();
        },
        timeout, 5ms);
    return found;
  }

 private:
  void watch(int x, int y) {
    try {
      Rgb last = m_x.pixel(x, y);
      while (!m_stop) {
        const Rgb now = m_x.pixel(x, y);
        if (!near(now, last, 12)) {
          const Clock::time_point seen = Clock::now();
          std::lock_guard lock(m_mutex);
          m_changes.push_back(seen);
          last = now;
        }
        std::this_thread::sleep_for(1ms);
      }
    } catch (const std::exception&) {
      // A screen that cannot be read any more changes no more; the test sees no change.
    }
  }

  XConnection m_x;  // used by the watching thread alone once it runs
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::vector<Clock::time_point> m_changes;  // under m_mutex
  std::thread m_thread;                      // last: it starts once the rest is ready
};

// The two computers around a broker of their own, showing `folder`: the wall tests' scene.
class Wall : public ::testing::Test {
 protected:
  // Starts the program with `options` on both computers, the portrait one right of the
  // landscape one, and waits until they have formed the wall; then `leader` is the one
  // that leads it.
  ::testing::AssertionResult form(const std::vector<std::string>& options,
                                  Machine** leader = nullptr) {
    start_landscape(options);
    start_portrait(options);
    return wait_for_wall(broker, both(), leader);
  }
  // Starts the program with `options` on the landscape computer, at the wall's origin.
  void start_landscape(const std::vector<std::string>& options) {
    landscape = std::make_unique<Machine>(landscape_display, on_wall(broker, folder, options));
  }
  // Starts the program with `options` on the portrait computer, right of the landscape one.
  void start_portrait(std::vector<std::string> options) {
    options.insert(options.begin(), portrait_origin);
    portrait = std::make_unique<Machine>(portrait_display, on_wall(broker, folder, options));
  }
  Machines both() const { return {landscape.get(), portrait.get()}; }
  // The other of the two machines.
  Machine* other_than(const Machine* machine) const {
    return machine == landscape.get() ? portrait.get() : landscape.get();
  }

  PictureFolder folder;
  Broker broker;
  // Destroyed before the broker, so that they leave it cleanly.
  std::unique_ptr<Machine> landscape;
  std::unique_ptr<Machine> portrait;
};

// ---------------------------------------------------------------------------------------
// The broker itself

TEST(Broker, PublishesAndRestarts) {
  Broker broker;
  ASSERT_TRUE(broker.running());
  EXPECT_TRUE(accepts_connections(broker.port()));
  EXPECT_EQ(broker.wall_address(),
            "mqtt://wall@127.0.0.1:" + std::to_string(broker.port()) + "/lobby");

  // The program refuses a password file that others may read.
  std::ifstream password_file(broker.password_file());
  std::string password;
  std::getline(password_file, password);
  EXPECT_EQ(password, broker.machine_login().password);
  EXPECT_EQ(std::filesystem::status(broker.password_file()).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  using Retain = Broker::Retain;
  ASSERT_TRUE(broker.publish(broker.topic("machines/a"), "one", Retain::yes));
  ASSERT_TRUE(
      broker.publish(broker.topic("machines/b"), "two", Retain::yes, broker.machine_login()));
  EXPECT_TRUE(broker.publish(broker.topic("command"), "next"));
  const std::map<std::string, std::string> both = {{"lobby/machines/a", "one"},
                                                   {"lobby/machines/b", "two"}};
  EXPECT_EQ(broker.retained(broker.topic("machines/+"), 2, 3s), both);
  // Without a count, the read takes what there is.
  EXPECT_EQ(broker.retained(broker.topic("machines/+")), both);
  EXPECT_TRUE(broker.retained(broker.topic("leader")).empty());
  // A wrong password and an unknown user are refused.
  EXPECT_FALSE(broker.publish(broker.topic("command"), "next", Retain::no, {"wall", "wrong"}));
  EXPECT_FALSE(broker.publish(broker.topic("command"), "next", Retain::no,
                              {"stranger", broker.machine_login().password}));

  const int port = broker.port();
  broker.stop();
  EXPECT_FALSE(broker.running());
  EXPECT_FALSE(accepts_connections(port));
  EXPECT_FALSE(broker.publish(broker.topic("command"), "next"));

  broker.start();
  ASSERT_TRUE(broker.running());
  EXPECT_EQ(broker.port(), port);
  // Nothing persists from one run to the next.
  EXPECT_TRUE(broker.retained(broker.topic("machines/+")).empty());
  ASSERT_TRUE(broker.publish(broker.topic("machines/c"), "three", Retain::yes));
  EXPECT_EQ(broker.retained(broker.topic("machines/+"), 1, 3s),
            (std::map<std::string, std::string>{{"lobby/machines/c", "three"}}));
}

// ---------------------------------------------------------------------------------------
// Pictures on the wall

// A tall picture exceeds the landscape monitor's window by 120 pixels and fits the portrait
// one; a wide picture the other way round. On the wall each has one best monitor, so the
// cascade leaves each where it fits: the screen stays as it is however often the show
// steps. Each machine alone would show both pictures by turns.
TEST_F(Wall, EachPictureGoesToTheMonitorItFitsBest) {
  folder.add("tall.png", 600, 1200);
  folder.add("wide.png", 1200, 600);
  ASSERT_TRUE(form({"--mode=1", "--interval=1"}));
  const Machines wall = both();

  std::vector<std::string> rest;
  const bool placed = wait_until(
      [&] {
        return wait_for_rest(wall, folder, rest, 3500ms, 5s) &&
               rest == std::vector<std::string>{"wide.png", "tall.png"};
      },
      30s, 0ms);
  ASSERT_TRUE(placed) << "the wall rested on " << list_of_names(rest);
  // Each at its own size: neither is shrunk.
  EXPECT_TRUE(landscape->show().wait_for_size(0, folder.colour_of("wide.png"), 1200, 600));
  EXPECT_TRUE(portrait->show().wait_for_size(0, folder.colour_of("tall.png"), 600, 1200));
}

// In batch mode every step gives each monitor of the wall a new picture, and the timer
// waits an hour: only the key steps the show, on both machines at once.
TEST_F(Wall, AKeyOnEitherMachineStepsBoth) {
  add_small_pictures(folder, 6);
  ASSERT_TRUE(form({"--mode=3", "--interval=3600"}));
  const Machines wall = both();

  for (Machine* pressed : wall) {
    SCOPED_TRACE(pressed == landscape.get() ? "Right on the landscape machine"
                                            : "Right on the portrait machine");
    std::vector<std::string> before;
    ASSERT_TRUE(wait_for_rest(wall, folder, before, 1500ms));
    pressed->key("Right");
    EXPECT_TRUE(wait_for_all_changed(wall, folder, before));
  }
}

// Twenty steps of the wall by its command topic: the moments the two screens change, each
// watched from a thread of its own, lie close together.
TEST_F(Wall, MonitorsChangeTogether) {
  add_small_pictures(folder, 6);
  ASSERT_TRUE(form({"--mode=3", "--interval=3600"}));
  const Machines wall = both();
  std::vector<std::string> before;
  ASSERT_TRUE(wait_for_rest(wall, folder, before, 1500ms));
  // A first step shows that the command steps the wall.
  ASSERT_TRUE(broker.publish(broker.topic("command"), "next"));
  ASSERT_TRUE(wait_for_all_changed(wall, folder, before));

  const MonitorRect left = landscape->show().monitors().at(0);
  const MonitorRect right = portrait->show().monitors().at(0);
  PixelWatch left_watch(landscape_display, left.x + left.width / 2, left.y + left.height / 2);
  PixelWatch right_watch(portrait_display, right.x + right.width / 2, right.y + right.height / 2);
  std::vector<double> skews_ms;
  for (int step = 0; step < 20; ++step) {
    SCOPED_TRACE("step " + std::to_string(step + 1));
    // Between steps both screens have settled.
    std::this_thread::sleep_for(400ms);
    const Clock::time_point sent = Clock::now();
    ASSERT_TRUE(broker.publish(broker.topic("command"), "next"));
    const auto left_change = left_watch.change_after(sent, 5s);
    const auto right_change = right_watch.change_after(sent, 5s);
    ASSERT_TRUE(left_change && right_change)
        << "the landscape monitor " << (left_change ? "changed" : "did not change")
        << ", the portrait one " << (right_change ? "changed" : "did not change");
    skews_ms.push_back(
        std::abs(std::chrono::duration<double, std::milli>(*left_change - *right_change).count()));
  }
  std::vector<double> sorted = skews_ms;
  std::sort(sorted.begin(), sorted.end());
  const double median = (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
  const double worst = sorted.back();
  char summary[128];
  std::snprintf(summary, sizeof summary,
                "over %zu steps the monitors changed %.1f ms apart "
                "in the median, %.1f ms at worst",
                sorted.size(), median, worst);
  std::printf("%s\n", summary);
  std::ostringstream all;
  for (const double skew : skews_ms) all << (all.tellp() > 0 ? " " : "") << skew;
  RecordProperty("median_skew_ms", std::to_string(median));
  RecordProperty("worst_skew_ms", std::to_string(worst));
  RecordProperty("skews_ms", all.str());
  // The machine running the tests is shared with sanitized builds; hence the margins.
  EXPECT_LT(median, 50) << summary << ": " << all.str();
  EXPECT_LT(worst, 100) << summary << ": " << all.str();
}

// ---------------------------------------------------------------------------------------
// Machines and the broker that go away

TEST_F(Wall, AnotherMachineLeadsWhenTheLeaderDies) {
  add_small_pictures(folder, 6);
  Machine* leader = nullptr;
  ASSERT_TRUE(form({"--mode=3", "--interval=1"}, &leader));
  Machine* survivor = other_than(leader);

  leader->kill();
  // One change may still come from an order the leader sent before it died; the second is
  // the survivor's own show.
  EXPECT_TRUE(wait_for_steps({survivor}, folder, 2, 10s));
  EXPECT_TRUE(wait_for_wall(broker, {survivor}, nullptr, 10s));
  EXPECT_TRUE(survivor->running());
}

// The follower only follows: alone, its hour-long interval would keep its first picture.
TEST_F(Wall, AFollowerThatComesBackFollowsAgain) {
  add_small_pictures(folder, 6);
  start_landscape({"--mode=3", "--interval=1"});
  ASSERT_TRUE(wait_for_wall(broker, {landscape.get()}));
  start_portrait({"--mode=3", "--interval=3600"});
  Machine* leader = nullptr;
  ASSERT_TRUE(wait_for_wall(broker, both(), &leader));
  ASSERT_EQ(leader, landscape.get()) << "the machine that came first leads";
  ASSERT_TRUE(wait_for_steps({portrait.get()}, folder, 2, 10s)) << "the follower follows";

  portrait->kill();
  EXPECT_TRUE(wait_for_steps({landscape.get()}, folder, 2, 10s)) << "the leader goes on";
  // The broker cleared the follower's announcement for it.
  EXPECT_TRUE(wait_for_wall(broker, {landscape.get()}, &leader, 10s));
  EXPECT_EQ(leader, landscape.get());

  portrait->start();
  ASSERT_TRUE(wait_for_wall(broker, both(), &leader));
  EXPECT_EQ(leader, landscape.get());
  EXPECT_TRUE(wait_for_steps({portrait.get()}, folder, 2, 15s)) << "the follower follows again";
  EXPECT_TRUE(landscape->running());
}

TEST_F(Wall, WithoutTheBrokerEachMachineShowsAloneUntilItReturns) {
  add_small_pictures(folder, 6);
  ASSERT_TRUE(form({"--mode=3", "--interval=1"}));
  const Machines wall = both();

  broker.stop();
  EXPECT_TRUE(wait_for_steps(wall, folder, 3, 15s)) << "each shows alone";

  broker.start();
  ASSERT_TRUE(wait_for_wall(broker, wall, nullptr, 30s));
  // Paused, the wall steps by the key alone, and a key on one machine steps both.
  ASSERT_TRUE(broker.publish(broker.topic("command"), "pause"));
  std::vector<std::string> before;
  ASSERT_TRUE(wait_for_rest(wall, folder, before));
  landscape->key("Right");
  EXPECT_TRUE(wait_for_all_changed(wall, folder, before));
  EXPECT_TRUE(landscape->running() && portrait->running());
}

// ---------------------------------------------------------------------------------------
// What the wall refuses

TEST_F(Wall, AWrongPasswordIsRefusedAndTheMachineShowsAlone) {
  add_small_pictures(folder, 6);
  const auto wrong = test_workdir() / ("wrong-password-" + std::to_string(getpid()));
  std::ofstream(wrong) << "not-the-password\n";
  std::filesystem::permissions(
      wrong, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  Machine machine(landscape_display,
                  {"--wall=" + broker.wall_address(), "--wall-password-file=" + wrong.string(),
                   "--mode=3", "--interval=1", folder.path().string()});
  const Clock::time_point started = Clock::now();
  EXPECT_TRUE(wait_for_steps({&machine}, folder, 3, 10s));
  // Time enough to try again, which must not say so again.
  std::this_thread::sleep_until(started + 8s);
  EXPECT_TRUE(machine.running());
  EXPECT_TRUE(look_at_wall(broker).machines.empty()) << "the machine got onto the wall";

  const std::string said = machine.stderr_text();
  std::istringstream lines(said);
  std::string line;
  int refusals = 0;
  while (std::getline(lines, line))
    if (line.find("refused") != std::string::npos) ++refusals;
  EXPECT_EQ(refusals, 1) << said;
  std::filesystem::remove(wrong);
}

// The show paused, orders to the follower and commands to the wall that name files and
// folders outside the shown folder change nothing, while the same order for a picture of
// the folder shows it.
TEST_F(Wall, OrdersAndCommandsOutsideTheFolderChangeNothing) {
  add_small_pictures(folder, 6);
  Machine* leader = nullptr;
  ASSERT_TRUE(form({"--mode=3", "--interval=3600"}, &leader));
  const Machines wall = both();
  ASSERT_TRUE(broker.publish(broker.topic("command"), "pause"));
  std::vector<std::string> rest;
  ASSERT_TRUE(wait_for_rest(wall, folder, rest));

  // The follower's name and its monitor's, from its announcement.
  std::string follower;
  std::string announcement;
  for (const auto& [topic, payload] : broker.retained(broker.topic("machines/+"), 2, 3s)) {
    const std::string name = topic.substr(broker.topic("machines/").size());
    if (!leader->is_named(name)) {
      follower = name;
      announcement = payload;
    }
  }
  ASSERT_FALSE(follower.empty());
  std::smatch monitor;
  ASSERT_TRUE(std::regex_search(announcement, monitor, std::regex("\"id\"\\s*:\\s*(\\d+)")))
      << announcement;

  for (const char* path : {"../../etc/passwd", "/etc/passwd"})
    EXPECT_TRUE(broker.publish(broker.topic("orders/" + follower),
                               present_order(monitor[1].str(), path, "/etc/passwd")));
  for (const char* command : {"show ../../etc", "show /etc"})
    EXPECT_TRUE(broker.publish(broker.topic("command"), command));
  EXPECT_TRUE(keeps_showing(wall, folder, rest, 3s));
  EXPECT_TRUE(landscape->running() && portrait->running());

  // The wall still listens.
  ASSERT_TRUE(broker.publish(broker.topic("command"), "next"));
  EXPECT_TRUE(wait_for_all_changed(wall, folder, rest));
  ASSERT_TRUE(wait_for_rest(wall, folder, rest, 1500ms));

  // The same order for a picture of the folder does show it there.
  Machine* following = other_than(leader);
  std::string other;  // a picture neither monitor shows
  for (const std::string& name : folder.listing_order())
    if (other.empty() && std::find(rest.begin(), rest.end(), name) == rest.end()) other = name;
  ASSERT_TRUE(broker.publish(broker.topic("orders/" + follower),
                             present_order(monitor[1].str(), other, folder.file(other))));
  EXPECT_TRUE(wait_until([&] { return following->shown(folder) == other; }, 5s))
      << "the follower shows '" << following->shown(folder) << "', not '" << other << "'";
}

// The program refuses to start on a password that others may read: one line, status 2.
TEST_F(Wall, APasswordFileOthersMayReadEndsTheProgram) {
  add_small_pictures(folder, 1);
  const auto file = test_workdir() / ("open-password-" + std::to_string(getpid()));
  std::ofstream(file) << "secret\n";
  using std::filesystem::perms;
  const struct {
    const char* name;
    perms permissions;
  } cases[] = {
      {"everyone may read it",
       perms::owner_read | perms::owner_write | perms::group_read | perms::others_read},
      {"the group may read it", perms::owner_read | perms::owner_write | perms::group_read},
      {"others may read it", perms::owner_read | perms::owner_write | perms::others_read},
  };
  for (const auto& open : cases) {
    SCOPED_TRACE(open.name);
    std::filesystem::permissions(file, open.permissions);
    ProgramRun run(program_path(),
                   {"--wall=mqtt://wall@127.0.0.1:1883/lobby",
                    "--wall-password-file=" + file.string(), folder.path().string()},
                   {.env = {{"DISPLAY", landscape_display}}});
    const std::optional<int> status = run.wait_exit(20s);
    EXPECT_EQ(status, std::optional<int>(2));
    const std::string said = run.stderr_text();
    EXPECT_TRUE(!said.empty() && said.find('\n') == said.size() - 1)
        << "expected one line, the program wrote: " << said;
  }
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace vitrine::display_test
