// The wall's coordination in one process, over a real broker: several machines, each a show
// over fake windows with a wall of its own, all on the test thread's event loop. The wall
// places over every machine's monitors as one show over all of them would, keys on a
// follower step the leader, the machines show alone while the broker is away and form the
// wall again when it is back, and what the broker brings from anyone else (orders naming
// files out of the folder or not matching the leader's, commands naming folders out of it)
// changes nothing.
#include "wall/wall.hpp"
#include "wall_loop.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "broker_process.hpp"
#include "fakes.hpp"
#include "support/loop_call.hpp"
#include "temp_folder.hpp"

namespace vitrine::testing {
namespace {

using namespace std::chrono_literals;
using wall::Wall;
using wall::WallRole;

// How long the wall may take to form, or to notice the broker gone; and once the broker is
// back, to reconnect (the links wait up to a few seconds between tries).
constexpr std::chrono::milliseconds form_limit = 10s;
constexpr std::chrono::milliseconds reconnect_limit = 20s;

std::string role_name(WallRole role) {
  switch (role) {
    case WallRole::alone:
      return "alone";
    case WallRole::following:
      return "following";
    case WallRole::leading:
      return "leading";
  }
  return "?";
}

// One monitor of a machine: its size and where it stands in the wall.
struct WallMonitor {
  Size size;
  MonitorPlace place;
};

// What a remote action asked of the machine that leads.
struct Acted {
  std::string action;
  std::optional<std::string> argument;
  const MonitorSlot* receiving = nullptr;
};

// One computer of the wall: its show over fake windows, each behind the wall's timed
// surface, its wall clock and its wall, which carries out "next" and "previous" as the
// program's actions do and notes every action, line and role.
class Machine {
 public:
  Machine(std::string name, const std::vector<WallMonitor>& monitors, const PictureFiles& files,
          const std::vector<std::string>& list, int port, const std::string& wall_name,
          const Layout& layout = {}, PlacementMode mode = PlacementMode::MODE_CASCADE,
          Delivering delivering = Delivering::later)
      : m_name(std::move(name)),
        source(files.decoder(), delivering),
        show(files.decoder(), scheduler) {
    for (const WallMonitor& monitor : monitors) {
      auto screen = std::make_unique<FakeSurface>(monitor.size);
      screens.push_back(screen.get());
      show.add_monitor(std::make_unique<wall::TimedSurface>(std::move(screen), clock),
                       monitor.size, nullptr, monitor.place);
    }
    show.set_layout(layout);
    show.set_mode(mode);
    // The tests step the show themselves.
    if (show.settings().slideshow_on) show.toggle_slideshow();
    show.set_list(list);

    wall::WallSettings settings;
    settings.address = {false, BrokerProcess::user, "127.0.0.1", port, wall_name};
    settings.password = BrokerProcess::password;
    settings.root = files.root();
    settings.machine = m_name;
    settings.lead = 100ms;
    settings.settle = 150ms;
    wall::WallHooks hooks;
    hooks.act = [this](const std::string& action, const std::optional<std::string>& argument,
                       const MonitorSlot* receiving) {
      acted.push_back({action, argument, receiving});
      if (action == "next") show.step(Direction::forward);
      if (action == "previous") show.step(Direction::backward);
    };
    hooks.role_changed = [this](WallRole role) { roles.push_back(role); };
    hooks.say = [this](const std::string& line) { said.push_back(line); };
    wall = std::make_unique<Wall>(std::move(settings), show, source, clock, std::move(hooks));
  }

  const std::string& name() const { return m_name; }
  WallRole role() const { return wall ? wall->role() : WallRole::alone; }
  // The slot of this machine's own monitor `position`.
  const MonitorSlot& own_slot(int position) const {
    int seen = 0;
    for (const MonitorSlot& slot : show.slots())
      if (!slot.surface->remote() && seen++ == position) return slot;
    throw std::out_of_range("no such monitor");
  }
  bool said_line_with(const std::string& words) const {
    return std::any_of(said.begin(), said.end(),
                       [&](const std::string& line) { return line.find(words) != line.npos; });
  }

 private:
  std::string m_name;

 public:
  FakeScheduler scheduler;
  wall::WallClock clock;
  FakeSource source;
  Show show;
  // This machine's own windows, in table order.
  std::vector<FakeSurface*> screens;
  std::vector<Acted> acted;
  std::vector<WallRole> roles;
  std::vector<std::string> said;
  // Destroyed first: it holds the show's remote slots and the clock's flush.
  std::unique_ptr<Wall> wall;
};

// The machine that leads once the wall has formed: one leads, every other one follows, and
// the leader's show has every machine's monitors. Null when it does not form in time.
Machine* formed(const std::vector<Machine*>& machines,
                std::chrono::milliseconds limit = form_limit) {
  std::size_t monitors = 0;
  for (const Machine* machine : machines) monitors += machine->screens.size();
  Machine* leader = nullptr;
  run_until(
      [&] {
        leader = nullptr;
        std::size_t following = 0;
        for (Machine* machine : machines) {
          if (machine->role() == WallRole::leading) leader = machine;
          if (machine->role() == WallRole::following) ++following;
        }
        return leader && following + 1 == machines.size() &&
               static_cast<std::size_t>(leader->show.slots().slot_count()) == monitors;
      },
      limit);
  if (leader && leader->show.slots().slot_count() != static_cast<int>(monitors)) return nullptr;
  return leader;
}

std::string roles_of(const std::vector<Machine*>& machines) {
  std::string text;
  for (const Machine* machine : machines)
    text += machine->name() + " " + role_name(machine->role()) + "; ";
  return text;
}

// A slot of the leader's show that stands for a monitor of another machine.
const wall::RemoteSurface* remote_of(const MonitorSlot& slot) {
  return dynamic_cast<const wall::RemoteSurface*>(slot.surface.get());
}

// The window each of the leader's slots stands for, in its table order: its own windows,
// and the other machines' for its remote slots.
std::vector<FakeSurface*> wall_screens(const Machine& leader, const std::vector<Machine*>& machines) {
  std::vector<FakeSurface*> screens;
  int own = 0;
  for (const MonitorSlot& slot : leader.show.slots()) {
    const wall::RemoteSurface* remote = remote_of(slot);
    if (!remote) {
      screens.push_back(leader.screens.at(own++));
      continue;
    }
    FakeSurface* found = nullptr;
    for (const Machine* machine : machines) {
      if (machine->name() != remote->machine()) continue;
      for (std::size_t position = 0; position < machine->screens.size(); ++position)
        if (machine->own_slot(static_cast<int>(position)).id == remote->monitor())
          found = machine->screens[position];
    }
    screens.push_back(found);
  }
  return screens;
}

// What a window shows and has been told, by file name below the root.
struct Screen {
  struct Item {
    Area area;
    std::string name;
    Size size;
    std::string caption;
    friend bool operator==(const Item&, const Item&) = default;
  };
  std::vector<Item> items;
  // How often the window was drawn on: a machine that follows is spared the pictures the
  // leader puts on a window only to cover them in the same step.
  int presents = 0;
  int clears = 0;
  friend bool operator==(const Screen& a, const Screen& b) { return a.items == b.items; }
};

std::vector<Screen> screens_of(const std::vector<FakeSurface*>& surfaces, const PictureFiles& files) {
  std::vector<Screen> screens;
  for (const FakeSurface* surface : surfaces) {
    Screen screen;
    if (surface) {
      for (const FakeSurface::Item& item : surface->items)
        screen.items.push_back({item.area, files.relative(name_of(item.picture)),
                                item.picture ? item.picture->size() : Size{},
                                item.presentation.caption});
      screen.presents = surface->present_count;
      screen.clears = surface->clear_count;
    }
    screens.push_back(std::move(screen));
  }
  return screens;
}

std::string describe(const std::vector<Screen>& screens) {
  std::ostringstream text;
  for (std::size_t position = 0; position < screens.size(); ++position) {
    const Screen& screen = screens[position];
    text << "  monitor " << position << " (" << screen.presents << " presented, "
         << screen.clears << " cleared):";
    for (const Screen::Item& item : screen.items)
      text << " [" << item.name << " " << item.size.width << "x" << item.size.height << " at "
           << item.area.x << "," << item.area.y << " " << item.area.width << "x"
           << item.area.height << (item.caption.empty() ? "" : " \"" + item.caption + "\"")
           << "]";
    text << "\n";
  }
  return text.str();
}

std::int64_t modified_us(const std::string& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000 +
         status.st_mtim.tv_nsec / 1000;
}

// What the leader would say of the file at `path`, under the name `relative`.
wall::FileMention mention_of(const std::string& relative, const std::string& path) {
  return {relative, static_cast<std::int64_t>(std::filesystem::file_size(path)),
          modified_us(path)};
}

// A client of the broker of its own, as anyone with a login may connect: it publishes, and
// keeps what comes on the topics it subscribes to.
class Probe {
 public:
  Probe(int port, std::vector<std::string> patterns) : m_patterns(std::move(patterns)) {
    wall::LinkSettings settings;
    settings.address = {false, BrokerProcess::user, "127.0.0.1", port, "probe"};
    settings.password = BrokerProcess::password;
    settings.client_id = "probe-" + std::to_string(::getpid());
    m_link = std::make_unique<wall::BrokerLink>(
        std::move(settings),
        wall::LinkEvents{[this] {
                           for (const std::string& pattern : m_patterns) m_link->subscribe(pattern);
                           m_subscribed = true;
                         },
                         {},
                         [this](const std::string& topic, const std::string& payload) {
                           received.push_back({topic, payload});
                         }});
  }
  // Waits until it is connected, and its subscriptions had time to be taken.
  bool ready() {
    if (!run_until([this] { return m_subscribed; })) return false;
    run_for(100ms);
    return true;
  }
  void publish(const std::string& topic, const std::string& payload) {
    m_link->publish(topic, payload);
  }

  std::vector<std::pair<std::string, std::string>> received;

 private:
  std::vector<std::string> m_patterns;
  bool m_subscribed = false;
  std::unique_ptr<wall::BrokerLink> m_link;
};

class WallShow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!BrokerProcess::available()) GTEST_SKIP() << "mosquitto was not found";
    broker = std::make_unique<BrokerProcess>();
    ASSERT_TRUE(broker->running()) << broker->error();
    wide = files.add("wide.jpg", {4000, 2000});
    tall = files.add("tall.jpg", {1500, 3000});
    square = files.add("square.jpg", {2000, 2000});
    small = files.add("small.jpg", {800, 600});
    panorama = files.add("panorama.jpg", {6000, 1000});
    portrait = files.add("portrait.jpg", {1080, 1920});
    list = {wide, tall, square, small, panorama, portrait};
  }

  // Machine "alpha" with a landscape monitor at the wall's origin and machine "beta" with
  // a portrait one to its right, on the wall `wall_name`. In batch mode, each step puts a
  // picture on every monitor.
  // With `beta_landscape`, beta's monitor is a landscape one like alpha's, so that the two
  // stand side by side as one run of monitors.
  void make_pair(const std::string& wall_name, const Layout& layout = {},
                 PlacementMode mode = PlacementMode::MODE_BATCH,
                 Delivering delivering = Delivering::later, bool beta_landscape = false) {
    alpha = std::make_unique<Machine>("alpha", std::vector<WallMonitor>{{{1920, 1080}, {0, 0, 1}}},
                                      files, list, broker->port(), wall_name, layout, mode,
                                      delivering);
    const Size beta_size = beta_landscape ? Size{1920, 1080} : Size{1080, 1920};
    beta = std::make_unique<Machine>("beta", std::vector<WallMonitor>{{beta_size, {1920, 0, 1}}},
                                     files, list, broker->port(), wall_name, layout, mode,
                                     delivering);
  }
  std::vector<Machine*> pair() const { return {alpha.get(), beta.get()}; }
  Machine& other_than(const Machine* machine) const {
    return machine == alpha.get() ? *beta : *alpha;
  }

  std::unique_ptr<BrokerProcess> broker;
  PictureFiles files;
  std::string wide, tall, square, small, panorama, portrait;
  std::vector<std::string> list;
  // Destroyed before the broker, so that they leave it cleanly.
  std::unique_ptr<Machine> alpha;
  std::unique_ptr<Machine> beta;
};

// Whatever the layout and mode, each step puts on every monitor of the wall, on whichever
// machine it is, what one show over all those monitors puts there: the same files at the
// same sizes in the same areas, the leader's own at the wall's moment and the follower's
// decoded there.
TEST_F(WallShow, PlacesOverMachinesAsOneShowOverAllTheirMonitors) {
  struct Case {
    const char* name;
    Layout layout;
    PlacementMode mode;
    bool side_by_side = false;
  };
  const std::vector<Case> cases = {
      {"whole monitors, cascade", Layout{}, PlacementMode::MODE_CASCADE},
      {"halves, cascade", pairs(), PlacementMode::MODE_CASCADE},
      {"whole monitors, batch", Layout{}, PlacementMode::MODE_BATCH},
      {"halves, batch", pairs(), PlacementMode::MODE_BATCH},
      {"whole monitors, all best", Layout{}, PlacementMode::MODE_ALL_BEST},
      // The panorama spans both machines' monitors, each showing its part.
      {"a span across machines, cascade", spans(), PlacementMode::MODE_CASCADE, true},
  };
  int wall_number = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A wall of its own for each case: nothing retained from the one before.
    make_pair("placing-" + std::to_string(wall_number++), test.layout, test.mode,
              Delivering::later, test.side_by_side);
    Machine* leader = formed(pair());
    ASSERT_TRUE(leader) << roles_of(pair());

    // One show over both monitors, in the leader's table order.
    FakeScheduler scheduler;
    Show single(files.decoder(), scheduler);
    std::vector<FakeSurface*> single_screens;
    for (const MonitorSlot& slot : leader->show.slots()) {
      auto screen = std::make_unique<FakeSurface>(slot.monitor_size());
      single_screens.push_back(screen.get());
      single.add_monitor(std::move(screen), slot.monitor_size(), nullptr, slot.place);
    }
    single.set_layout(test.layout);
    single.set_mode(test.mode);
    if (single.settings().slideshow_on) single.toggle_slideshow();
    single.set_list(list);

    const std::vector<FakeSurface*> screens = wall_screens(*leader, pair());
    ASSERT_EQ(screens.size(), 2u);
    ASSERT_TRUE(screens[0] && screens[1]);
    // Machines whose monitors stand side by side showed one picture across both.
    bool spanned = false;
    for (int step = 1; step <= 7; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      single.step(Direction::forward);
      leader->show.step(Direction::forward);
      const std::vector<Screen> expected = screens_of(single_screens, files);
      ASSERT_FALSE(expected[0].items.empty() && expected[1].items.empty());
      const bool same = run_until([&] { return screens_of(screens, files) == expected; });
      ASSERT_TRUE(same) << "one show:\n"
                        << describe(expected) << "the wall:\n"
                        << describe(screens_of(screens, files));
      const std::vector<Screen> shown = screens_of(screens, files);
      const auto part_of_span = [](const Screen& screen) {
        return std::any_of(screen.items.begin(), screen.items.end(),
                           [](const Screen::Item& item) { return item.area.width > 1920; });
      };
      spanned = spanned || (part_of_span(shown[0]) && part_of_span(shown[1]));
    }
    EXPECT_EQ(spanned, test.side_by_side) << describe(screens_of(screens, files));
    // Nothing more comes after the last step's moment.
    run_for(300ms);
    EXPECT_EQ(screens_of(screens, files), screens_of(single_screens, files))
        << describe(screens_of(screens, files));
    // The machine that follows draws no more than the one show does, and at most what
    // stays on screen at each step.
    const std::size_t followed = leader == alpha.get() ? 1 : 0;
    const Screen follower_screen = screens_of(screens, files)[followed];
    EXPECT_LE(follower_screen.presents, screens_of(single_screens, files)[followed].presents);
    EXPECT_LE(follower_screen.presents, 7 * (test.layout.split ? 2 : 1))
        << describe(screens_of(screens, files));
    alpha.reset();
    beta.reset();
  }
}

// A key on a follower is sent to the leader, which carries it out for the follower's monitor
// there: its show steps, and the follower shows the next picture. A folder to show is sent
// by its name below the root; one outside it is not sent at all.
TEST_F(WallShow, KeysOnAFollowerStepTheLeader) {
  make_pair("keys");
  Machine* leader = formed(pair());
  ASSERT_TRUE(leader) << roles_of(pair());
  Machine& follower = other_than(leader);
  const MonitorSlot& follower_slot = follower.own_slot(0);
  EXPECT_FALSE(leader->wall->forward("next", std::nullopt, &leader->own_slot(0)))
      << "the leader carries out its own keys";

  ASSERT_TRUE(follower.wall->forward("next", std::nullopt, &follower_slot));
  ASSERT_TRUE(run_until([&] { return follower.screens[0]->present_count == 1; }));
  ASSERT_EQ(leader->acted.size(), 1u);
  EXPECT_EQ(leader->acted[0].action, "next");
  EXPECT_EQ(leader->acted[0].argument, std::nullopt);
  // The key came from the follower's monitor: the leader's slot that stands for it.
  const wall::RemoteSurface* receiving =
      leader->acted[0].receiving ? remote_of(*leader->acted[0].receiving) : nullptr;
  ASSERT_TRUE(receiving);
  EXPECT_EQ(receiving->machine(), follower.name());
  EXPECT_EQ(receiving->monitor(), follower_slot.id);
  EXPECT_FALSE(name_of(follower.screens[0]->shown).empty());

  files.add("inside/deep.jpg", {1000, 1000});
  EXPECT_TRUE(follower.wall->forward("show", "/etc", &follower_slot));
  EXPECT_TRUE(follower.said_line_with("/etc is not in it"));
  EXPECT_TRUE(follower.wall->forward("show", files.path("inside"), &follower_slot));
  ASSERT_TRUE(follower.wall->forward("next", std::nullopt, &follower_slot));
  ASSERT_TRUE(run_until([&] {
    return leader->acted.size() == 3 && follower.screens[0]->present_count == 2;
  })) << leader->acted.size() << " actions";
  run_for(200ms);
  std::multiset<std::string> actions;
  for (const Acted& acted : leader->acted)
    actions.insert(acted.action + " " + acted.argument.value_or("-"));
  EXPECT_EQ(actions, (std::multiset<std::string>{"next -", "next -", "show " + files.path("inside")}));
}

// Without the broker each machine shows alone, its own show stepping on its own monitors at
// once; once the broker is back, the machines form the wall again.
TEST_F(WallShow, ShowsAloneWithoutTheBrokerAndFormsAgain) {
  make_pair("outage");
  Machine* leader = formed(pair());
  ASSERT_TRUE(leader) << roles_of(pair());
  leader->show.step(Direction::forward);
  ASSERT_TRUE(run_until([&] {
    return alpha->screens[0]->present_count == 1 && beta->screens[0]->present_count == 1;
  }));

  broker->stop();
  ASSERT_TRUE(run_until([&] {
    return alpha->role() == WallRole::alone && beta->role() == WallRole::alone;
  })) << roles_of(pair());
  EXPECT_EQ(leader->show.slots().slot_count(), 1) << "the other machine's monitor left";
  EXPECT_TRUE(alpha->said_line_with("was lost")) << ::testing::PrintToString(alpha->said);
  for (Machine* machine : pair()) {
    SCOPED_TRACE(machine->name());
    const int before = machine->screens[0]->present_count;
    machine->show.step(Direction::forward);
    const Catalogue& catalogue = machine->show.catalogue();
    ASSERT_TRUE(catalogue.cursor);
    // Alone, changes go on screen at once.
    EXPECT_EQ(machine->screens[0]->present_count, before + 1);
    EXPECT_EQ(name_of(machine->screens[0]->shown), catalogue.image_list.path(*catalogue.cursor));
  }

  ASSERT_TRUE(broker->start()) << broker->error();
  leader = formed(pair(), reconnect_limit);
  ASSERT_TRUE(leader) << roles_of(pair());
  Machine& follower = other_than(leader);
  const int before = follower.screens[0]->present_count;
  leader->show.step(Direction::forward);
  EXPECT_TRUE(run_until([&] { return follower.screens[0]->present_count > before; }))
      << follower.name() << " follows and says " << ::testing::PrintToString(follower.said)
      << "; " << leader->name() << " says " << ::testing::PrintToString(leader->said);
}

// A leader that quits leaves the wall: the machine that followed it leads what is left.
TEST_F(WallShow, FollowerLeadsOnceTheLeaderQuits) {
  make_pair("quitting");
  Machine* leader = formed(pair());
  ASSERT_TRUE(leader) << roles_of(pair());
  Machine& follower = other_than(leader);
  const std::string gone = leader->name();
  leader->wall.reset();
  const bool led = run_until([&] { return follower.role() == WallRole::leading; });
  std::string retained;
  if (!led) {
    Probe probe(broker->port(), {"quitting/leader", "quitting/machines/+"});
    probe.ready();
    for (const auto& [topic, payload] : probe.received) retained += topic + " " + payload + "\n";
  }
  EXPECT_TRUE(led) << "the follower is " << role_name(follower.role()) << ", " << gone
                   << " quit; the broker keeps:\n"
                   << retained;
  EXPECT_EQ(follower.show.slots().slot_count(), 1);
}

// Orders from anyone on the broker are checked: a file out of the folder, named by a path
// that leaves it or through a link, and one that is not the leader's (of another size), are
// not shown, and the leader hears of those it could not show; a good order after them is.
// The follower's pictures come before its fetches return.
TEST_F(WallShow, OrdersForFilesOutOfTheFolderShowNothing) {
  make_pair("hostile", {}, PlacementMode::MODE_BATCH, Delivering::at_once);
  Machine* leader = formed(pair());
  ASSERT_TRUE(leader) << roles_of(pair());
  Machine& follower = other_than(leader);
  const unsigned monitor = follower.own_slot(0).id;

  // A file outside the folder that a link inside it names, and that the decoder would read.
  TempFolder outside;
  const std::string secret = outside.touch("secret.jpg", "secret");
  files.decodes(secret, {1000, 1000});
  std::filesystem::create_symlink(secret, files.path("escape.jpg"));
  const std::string good = files.path("small.jpg");

  Probe probe(broker->port(), {"hostile/reports"});
  ASSERT_TRUE(probe.ready());
  const auto order_for = [&](const wall::FileMention& file) {
    wall::Order order;
    order.kind = wall::OrderKind::present;
    order.monitor = monitor;
    order.file = file;
    order.fitted = {800, 600};
    return wall::write_message(wall::Orders{g_get_real_time(), {order}});
  };
  const std::int64_t passwd_size =
      std::filesystem::exists("/etc/passwd")
          ? static_cast<std::int64_t>(std::filesystem::file_size("/etc/passwd"))
          : 0;
  const std::string topic = "hostile/orders/" + follower.name();
  for (const char* path : {"../../etc/passwd", "/etc/passwd"})
    probe.publish(topic, order_for({path, passwd_size, modified_us("/etc/passwd")}));
  probe.publish(topic, order_for(mention_of("escape.jpg", secret)));
  wall::FileMention resized = mention_of("small.jpg", good);
  ++resized.size;
  probe.publish(topic, order_for(resized));
  probe.publish(topic, order_for(mention_of("small.jpg", good)));

  ASSERT_TRUE(run_until([&] { return follower.screens[0]->present_count > 0; }));
  EXPECT_EQ(follower.screens[0]->present_count, 1);
  EXPECT_EQ(name_of(follower.screens[0]->shown), good);
  EXPECT_TRUE(follower.said_line_with("an order from the wall's leader was refused"))
      << ::testing::PrintToString(follower.said);

  ASSERT_TRUE(run_until([&] { return probe.received.size() >= 2; }));
  run_for(200ms);
  std::multiset<std::string> reported;
  for (const auto& [topic, payload] : probe.received) {
    const auto report = wall::read_missing(payload);
    ASSERT_TRUE(report.has_value()) << payload;
    EXPECT_EQ(report->machine, follower.name());
    EXPECT_EQ(report->monitor, monitor);
    reported.insert(report->path);
  }
  EXPECT_EQ(reported, (std::multiset<std::string>{"escape.jpg", "small.jpg"}));
  ASSERT_TRUE(run_until([&] { return leader->said_line_with("escape.jpg could not be shown"); }))
      << ::testing::PrintToString(leader->said);
}

// The wall's command topic takes the program's actions as text: a folder to show must be
// below the root, also after its links are followed; "next" steps the wall.
TEST_F(WallShow, CommandsNamingFoldersOutOfTheRootChangeNothing) {
  make_pair("commands");
  Machine* leader = formed(pair());
  ASSERT_TRUE(leader) << roles_of(pair());
  Machine& follower = other_than(leader);
  TempFolder outside;
  std::filesystem::create_symlink(outside.path(), files.path("elsewhere"));
  files.add("inside/deep.jpg", {1000, 1000});

  Probe probe(broker->port(), {});
  ASSERT_TRUE(probe.ready());
  for (const char* command : {"show ../..", "show /etc", "show elsewhere", "show inside", "next"})
    probe.publish("commands/command", command);
  ASSERT_TRUE(run_until([&] {
    return leader->acted.size() == 2 &&
           leader->said_line_with("asked to show elsewhere, which is not in the folder");
  })) << leader->acted.size() << " actions; " << ::testing::PrintToString(leader->said);
  run_for(200ms);
  std::multiset<std::string> actions;
  for (const Acted& acted : leader->acted)
    actions.insert(acted.action + " " + acted.argument.value_or("-"));
  EXPECT_EQ(actions, (std::multiset<std::string>{"next -", "show " + files.path("inside")}));
  EXPECT_TRUE(leader->said_line_with("not a command")) << ::testing::PrintToString(leader->said);
  // The step went over the wall.
  EXPECT_TRUE(run_until([&] { return follower.screens[0]->present_count == 1; }));
}

// The screens are each machine's own: "screens-off" on the command topic reaches every
// machine of the wall, the follower too, and nothing else is done with it.
TEST_F(WallShow, EveryMachineTurnsItsOwnScreensOffAndOn) {
  make_pair("screens");
  Machine* leader = formed(pair());
  ASSERT_TRUE(leader) << roles_of(pair());
  Machine& follower = other_than(leader);
  Probe probe(broker->port(), {});
  ASSERT_TRUE(probe.ready());
  probe.publish("screens/command", "screens-off");
  probe.publish("screens/command", "screens-on");
  ASSERT_TRUE(run_until([&] { return leader->acted.size() == 2 && follower.acted.size() == 2; }))
      << leader->acted.size() << " and " << follower.acted.size() << " actions";
  for (const Machine* machine : {leader, &follower}) {
    EXPECT_EQ(machine->acted[0].action, "screens-off");
    EXPECT_EQ(machine->acted[1].action, "screens-on");
    EXPECT_EQ(machine->acted[0].argument, std::nullopt);
  }
}

// While another machine leads, what a machine's own show does (a picture that arrives in its
// folder, say) stays off its windows: they show the leader's orders alone. Alone again, its
// show reaches them.
TEST_F(WallShow, AFollowersOwnShowStaysOffItsWindows) {
  make_pair("muted");
  Machine* leader = formed(pair());
  ASSERT_TRUE(leader) << roles_of(pair());
  Machine& follower = other_than(leader);
  leader->show.step(Direction::forward);
  ASSERT_TRUE(run_until([&] { return follower.screens[0]->present_count == 1; }));

  follower.show.step(Direction::forward);
  run_for(300ms);
  EXPECT_EQ(follower.screens[0]->present_count, 1);

  broker->stop();
  ASSERT_TRUE(run_until([&] { return follower.wall->role() == wall::WallRole::alone; }));
  follower.show.step(Direction::forward);
  EXPECT_TRUE(run_until([&] { return follower.screens[0]->present_count == 2; }));
}

}  // namespace
}  // namespace vitrine::testing
