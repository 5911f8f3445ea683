// The wall over TLS, against a private broker that speaks TLS alone with a certificate of
// its own authority. Machines that trust that authority form the wall as they do in the
// clear; a machine that trusts another authority, one that does not speak TLS at all, and a
// link whose authority cannot be read never join it, say so once, and show on their own; and
// none of them ever sends its login or its announcement in the clear.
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
#include <optional>
#include <string>
#include <vector>

#include "broker_process.hpp"
#include "fakes.hpp"
#include "support/loop_call.hpp"
#include "temp_folder.hpp"
#include "wall/wall.hpp"
#include "wall_loop.hpp"

namespace vitrine::testing {
namespace {

using namespace std::chrono_literals;
using wall::Wall;
using wall::WallRole;

// How long a machine that cannot connect is watched: its link tries again after one, two
// and four seconds, so it fails three times over.
constexpr std::chrono::milliseconds retries_watched = 5s;
// What "at once" means for a failure found before the first try.
constexpr std::chrono::milliseconds at_once = 1s;

// How a machine reaches the broker: over TLS or in the clear, trusting which authority.
struct Reach {
  bool tls = true;
  std::string ca_file;
};

// The address of the test's broker on the wall `wall_name`.
wall::WallAddress address_of(int port, const std::string& wall_name, bool tls) {
  return {tls, BrokerProcess::user, "127.0.0.1", port, wall_name};
}

// A few pictures of the sizes a fake decoder gives them.
std::vector<std::string> add_pictures(PictureFiles& files) {
  return {files.add("wide.jpg", {4000, 2000}), files.add("tall.jpg", {1500, 3000}),
          files.add("square.jpg", {2000, 2000})};
}

// One computer of the wall with one landscape monitor at `x` in the wall: its show over a
// fake window behind the wall's timed surface, its wall clock and its wall, which notes
// every line it says and every role it takes.
class Machine {
 public:
  Machine(std::string name, int x, const PictureFiles& files, const std::vector<std::string>& list,
          int port,
          const std::string& wall_name, const Reach& reach)
      : m_name(std::move(name)), source(files.decoder()), show(files.decoder(), scheduler) {
    auto screen_owned = std::make_unique<FakeSurface>(Size{1920, 1080});
    screen = screen_owned.get();
    show.add_monitor(std::make_unique<wall::TimedSurface>(std::move(screen_owned), clock),
                     {1920, 1080}, nullptr, {x, 0, 1});
    show.set_mode(PlacementMode::MODE_BATCH);
    // The tests step the show themselves.
    if (show.settings().slideshow_on) show.toggle_slideshow();
    show.set_list(list);

    wall::WallSettings settings;
    settings.address = address_of(port, wall_name, reach.tls);
    settings.password = BrokerProcess::password;
    settings.ca_file = reach.ca_file;
    settings.root = files.root();
    settings.machine = m_name;
    settings.lead = 100ms;
    settings.settle = 150ms;
    wall::WallHooks hooks;
    hooks.role_changed = [this](WallRole role) { roles.push_back(role); };
    hooks.say = [this](const std::string& line) { said.push_back(line); };
    wall = std::make_unique<Wall>(std::move(settings), show, source, clock, std::move(hooks));
  }

  const std::string& name() const { return m_name; }
  WallRole role() const { return wall ? wall->role() : WallRole::alone; }
  // Whether it ever took a role other than showing alone.
  bool ever_joined() const {
    return std::any_of(roles.begin(), roles.end(),
                       [](WallRole role) { return role != WallRole::alone; });
  }
  std::string said_text() const { return ::testing::PrintToString(said); }

 private:
  std::string m_name;

 public:
  FakeScheduler scheduler;
  wall::WallClock clock;
  FakeSource source;
  Show show;
  FakeSurface* screen = nullptr;
  std::vector<WallRole> roles;
  std::vector<std::string> said;
  // Destroyed first: it holds the show's remote slots and the clock's flush.
  std::unique_ptr<Wall> wall;
};

// A link of its own to the broker, as anyone with the login and the authority may make:
// it keeps what comes on the topics it subscribes to.
class Listener {
 public:
  Listener(int port, const std::string& ca_file, std::vector<std::string> patterns)
      : m_patterns(std::move(patterns)) {
    wall::LinkSettings settings;
    settings.address = address_of(port, "listener", true);
    settings.password = BrokerProcess::password;
    settings.ca_file = ca_file;
    settings.client_id = "listener-" + std::to_string(::getpid());
    m_link = std::make_unique<wall::BrokerLink>(
        std::move(settings),
        wall::LinkEvents{[this] {
                           for (const std::string& pattern : m_patterns) m_link->subscribe(pattern);
                           m_subscribed = true;
                         },
                         {},
                         [this](const std::string& topic, const std::string& payload) {
                           if (!payload.empty()) received[topic] = payload;
                         }});
  }
  // Waits until it is connected, and its subscriptions had time to be taken.
  bool ready() {
    if (!run_until([this] { return m_subscribed; })) return false;
    run_for(200ms);
    return true;
  }

  // The last message that is not empty on each topic, retained or not.
  std::map<std::string, std::string> received;

 private:
  std::vector<std::string> m_patterns;
  bool m_subscribed = false;
  std::unique_ptr<wall::BrokerLink> m_link;
};

// The lines of `lines` that hold `words`.
std::vector<std::string> lines_with(const std::vector<std::string>& lines,
                                    const std::string& words) {
  std::vector<std::string> found;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
               [&](const std::string& line) { return line.find(words) != line.npos; });
  return found;
}

// How often the broker logged a client's login as `client_prefix`-something; the clients of
// these tests name themselves so.
int logins_logged(const std::string& log, const std::string& client_prefix) {
  int count = 0;
  const std::string mark = "New client connected from ";
  for (std::size_t at = log.find(mark); at != log.npos; at = log.find(mark, at + 1)) {
    const std::size_t end = log.find('\n', at);
    const std::string line = log.substr(at, end == log.npos ? log.npos : end - at);
    if (line.find(" as " + client_prefix + "-") != line.npos) ++count;
  }
  return count;
}

class WallTls : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!BrokerProcess::available()) GTEST_SKIP() << "mosquitto was not found";
    if (!BrokerProcess::tls_available()) GTEST_SKIP() << "openssl was not found";
    broker = std::make_unique<BrokerProcess>(
        BrokerSetup{{{BrokerProcess::user, BrokerProcess::password}}, "", BrokerListener::tls});
    ASSERT_TRUE(broker->running()) << broker->error();
    ASSERT_FALSE(broker->ca_file().empty());
  }

  std::unique_ptr<Machine> machine(const std::string& name, int x, const std::string& wall_name,
                                   const Reach& reach) {
    return std::make_unique<Machine>(name, x, files, pictures, broker->port(), wall_name, reach);
  }
  Reach trusting_the_broker() const { return {true, broker->ca_file().string()}; }

  std::unique_ptr<BrokerProcess> broker;
  PictureFiles files;
  std::vector<std::string> pictures = add_pictures(files);
};

// Two machines that trust the broker's authority form the wall over TLS: one leads, the
// other follows, and a step of the leader's show reaches the follower's window.
TEST_F(WallTls, MachinesThatTrustTheBrokerFormTheWall) {
  auto alpha = machine("alpha", 0, "trusted", trusting_the_broker());
  auto beta = machine("beta", 1920, "trusted", trusting_the_broker());
  Machine* leader = nullptr;
  ASSERT_TRUE(run_until([&] {
    if (alpha->role() == WallRole::leading && beta->role() == WallRole::following)
      leader = alpha.get();
    if (beta->role() == WallRole::leading && alpha->role() == WallRole::following)
      leader = beta.get();
    return leader && leader->show.slots().slot_count() == 2;
  })) << "alpha says "
      << alpha->said_text() << ", beta says " << beta->said_text() << "\n"
      << broker->log();
  Machine& follower = leader == alpha.get() ? *beta : *alpha;

  leader->show.step(Direction::forward);
  ASSERT_TRUE(run_until([&] { return follower.screen->present_count == 1; }));
  EXPECT_FALSE(name_of(follower.screen->shown).empty());
  EXPECT_TRUE(alpha->said.empty()) << alpha->said_text();
  EXPECT_TRUE(beta->said.empty()) << beta->said_text();
  // The machines' logins, which the other tests look for in vain.
  EXPECT_GE(logins_logged(broker->log(), "alpha"), 1) << broker->log();
}

// A machine that trusts another authority takes the broker for an impostor: it never logs
// in, says once that the handshake failed however often it tries again, and shows alone;
// the wall never hears of it.
TEST_F(WallTls, AMachineTrustingAnotherAuthorityStaysAlone) {
  std::string error;
  const std::filesystem::path unrelated =
      make_certificate_authority(broker->folder(), "unrelated", error);
  ASSERT_FALSE(unrelated.empty()) << error;

  auto alpha = machine("alpha", 0, "guarded", trusting_the_broker());
  ASSERT_TRUE(run_until([&] { return alpha->role() == WallRole::leading; })) << alpha->said_text();
  Listener listener(broker->port(), broker->ca_file().string(),
                    {"guarded/machines/+", "guarded/leader"});
  ASSERT_TRUE(listener.ready());

  auto mallory = machine("mallory", 1920, "guarded", {true, unrelated.string()});
  run_for(retries_watched);
  const std::vector<std::string> tls_lines = lines_with(mallory->said, "TLS");
  ASSERT_EQ(tls_lines.size(), 1u) << mallory->said_text();
  EXPECT_EQ(mallory->said.size(), 1u) << mallory->said_text();
  EXPECT_TRUE(
      tls_lines[0].starts_with("the wall's broker at 127.0.0.1:" + std::to_string(broker->port()) +
                               " failed the TLS handshake ("))
      << tls_lines[0];
  EXPECT_TRUE(tls_lines[0].ends_with("): this computer shows on its own and tries again"))
      << tls_lines[0];
  EXPECT_EQ(mallory->role(), WallRole::alone);
  EXPECT_FALSE(mallory->ever_joined());

  EXPECT_EQ(listener.received.count("guarded/machines/mallory"), 0u);
  EXPECT_EQ(listener.received.count("guarded/machines/alpha"), 1u);
  EXPECT_EQ(alpha->wall->machine_count(), 1u);
  EXPECT_EQ(alpha->show.slots().slot_count(), 1);
  EXPECT_EQ(logins_logged(broker->log(), "mallory"), 0) << broker->log();
  // Shown alone, a step goes on its own window at once.
  mallory->show.step(Direction::forward);
  EXPECT_EQ(mallory->screen->present_count, 1);
}

// A machine that speaks to the broker otherwise than its port does gets no answer it can
// read. In the clear at the port that speaks TLS alone, the broker closes the connection
// before it answers: the machine says once that it cannot reach the broker. Over TLS at a
// port that speaks in the clear, there is no handshake: it says once that the handshake
// failed. Either way it shows alone, and its login never gets through.
TEST_F(WallTls, AMachineSpeakingOtherwiseThanThePortStaysAlone) {
  BrokerProcess plain_broker;
  ASSERT_TRUE(plain_broker.running()) << plain_broker.error();
  struct Case {
    const char* name;
    BrokerProcess* broker;
    Reach reach;
    const char* trouble;  // how the line goes on after the broker's name
  };
  const std::vector<Case> cases = {
      {"in the clear at the TLS port", broker.get(), {false, ""}, " cannot be reached ("},
      {"over TLS at the port in the clear", &plain_broker, trusting_the_broker(),
       " failed the TLS handshake ("},
  };
  int number = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string wall_name = "mismatched-" + std::to_string(number++);
    const int port = test.broker->port();
    Machine alpha("alpha", 0, files, pictures, port, wall_name,
                  test.broker == broker.get() ? trusting_the_broker() : Reach{false, ""});
    ASSERT_TRUE(run_until([&] { return alpha.role() == WallRole::leading; })) << alpha.said_text();

    Machine stranger("stranger", 1920, files, pictures, port, wall_name, test.reach);
    run_for(retries_watched);
    EXPECT_EQ(stranger.said.size(), 1u) << stranger.said_text() << "\n" << test.broker->log();
    EXPECT_TRUE(!stranger.said.empty() &&
                stranger.said[0].starts_with(
                    "the wall's broker at 127.0.0.1:" + std::to_string(port) + test.trouble))
        << stranger.said_text();
    EXPECT_EQ(stranger.role(), WallRole::alone);
    EXPECT_FALSE(stranger.ever_joined());
    EXPECT_EQ(alpha.wall->machine_count(), 1u);
    EXPECT_EQ(logins_logged(test.broker->log(), "stranger"), 0) << test.broker->log();
  }
}

// A link whose authority cannot be used says so as a TLS trouble at once, and never
// connects: not over TLS, which it cannot check, and never in the clear, which would send
// the password unprotected.
TEST_F(WallTls, ALinkWithAnAuthorityItCannotUseNeverConnects) {
  TempFolder folder;
  struct Case {
    const char* name;
    std::string ca_file;
  };
  std::vector<Case> cases = {
      {"a file that is not there", folder.file("missing.crt")},
      {"a folder", folder.path()},
      {"a file that is not a certificate", folder.touch("garbage.crt", "not a certificate\n")},
  };
  // The superuser reads every file.
  if (::geteuid() != 0) {
    const std::string unreadable = folder.file("unreadable.crt");
    std::filesystem::copy_file(broker->ca_file(), unreadable);
    ::chmod(unreadable.c_str(), 0);
    cases.push_back({"a file it may not read", unreadable});
  }
  int number = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string client = "unusable" + std::to_string(number++);
    std::vector<wall::LinkTrouble> troubles;
    bool ever_connected = false;
    wall::LinkSettings settings;
    settings.address = address_of(broker->port(), "unusable", true);
    settings.password = BrokerProcess::password;
    settings.ca_file = test.ca_file;
    settings.client_id = client + "-" + std::to_string(::getpid());
    wall::BrokerLink link(std::move(settings),
                          wall::LinkEvents{[&] { ever_connected = true; },
                                           [&](wall::LinkTrouble trouble, const std::string&) {
                                             troubles.push_back(trouble);
                                           },
                                           {}});
    ASSERT_TRUE(run_until([&] { return !troubles.empty(); }, at_once));
    EXPECT_EQ(troubles.front(), wall::LinkTrouble::tls);
    // It may try again; never to another end.
    run_for(1500ms);
    EXPECT_TRUE(std::all_of(troubles.begin(), troubles.end(), [](wall::LinkTrouble trouble) {
      return trouble == wall::LinkTrouble::tls;
    }));
    EXPECT_FALSE(ever_connected);
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(logins_logged(broker->log(), client), 0) << broker->log();
  }
  // Nothing came to the port in the clear, which the broker would have taken for a broken
  // handshake.
  EXPECT_EQ(broker->log().find("wrong version number"), std::string::npos) << broker->log();
}

}  // namespace
}  // namespace vitrine::testing
