// Powering the monitors down through DPMS over a fake X server: the force reached only where
// the server offers DPMS, DPMS enabled for the force, and what the user's setting and the
// program's hold on the screen want put back afterwards.
#include "controls/dpms_switch.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vitrine {
namespace {

// What the server holds, and the requests it was sent in order.
struct ServerState {
  bool capable = true;
  bool enabled = true;
  bool held_off = false;
  bool monitors_on = true;
  std::vector<std::string> requests;

  std::vector<std::string> take() { return std::exchange(requests, {}); }
  // The hold on the screen taken while the show plays, as the program's hold does it: a
  // DPMS it finds enabled is disabled, and marked as held off.
  void hold() {
    if (!enabled) return;
    enabled = false;
    monitors_on = true;
    held_off = true;
  }
  // The hold let go: what it disabled it enables again.
  void let_go() {
    if (held_off) enabled = true;
    held_off = false;
  }
};

// Behaves as the X server does: a forced level is refused while DPMS is disabled, and
// disabling DPMS powers the monitors on.
class FakeDpmsServer final : public DpmsServer {
 public:
  explicit FakeDpmsServer(ServerState& state) : m_state(state) {}
  bool capable() const override { return m_state.capable; }
  bool enabled() const override { return m_state.enabled; }
  bool held_off() const override { return m_state.held_off; }
  void enable(bool on) override {
    m_state.requests.push_back(on ? "enable" : "disable");
    m_state.enabled = on;
    if (!on) m_state.monitors_on = true;
  }
  void force(bool on) override {
    m_state.requests.push_back(on ? "force on" : "force off");
    if (!m_state.enabled) {
      m_state.requests.push_back("refused");
      return;
    }
    m_state.monitors_on = on;
  }

 private:
  ServerState& m_state;
};

using Requests = std::vector<std::string>;

std::unique_ptr<ScreenSwitch> switch_over(ServerState& state) {
  return dpms_switch(std::make_unique<FakeDpmsServer>(state));
}

TEST(DpmsSwitch, AServerWithoutDpmsGetsNoSwitch) {
  ServerState state;
  state.capable = false;
  EXPECT_EQ(switch_over(state), nullptr);
  EXPECT_EQ(state.take(), Requests{});
  EXPECT_EQ(dpms_switch(nullptr), nullptr);
}

// What the hold on the screen does around one night.
enum class Hold {
  none,         // the show was not playing
  kept,         // held before the monitors went off and still held when they come on
  let_go,       // held before, let go once the monitors were off (as the program does)
  taken_after,  // not held before, taken once the monitors are on again
};

struct NightCase {
  const char* name;
  bool user_enabled;
  Hold hold;
  Requests off;
  Requests on;
  // DPMS enabled once the night is over and the hold has done its part.
  bool enabled_after;
};

class DpmsNight : public ::testing::TestWithParam<NightCase> {};

TEST_P(DpmsNight, PowersOffAndOnAndPutsBackWhatIsWanted) {
  const NightCase& c = GetParam();
  ServerState state;
  state.enabled = c.user_enabled;
  if (c.hold == Hold::kept || c.hold == Hold::let_go) state.hold();
  std::unique_ptr<ScreenSwitch> screens = switch_over(state);
  ASSERT_NE(screens, nullptr);
  EXPECT_STREQ(screens->name(), "DPMS");

  screens->set_powered(false);
  EXPECT_EQ(state.take(), c.off);
  EXPECT_FALSE(state.monitors_on);
  EXPECT_TRUE(state.enabled) << "the monitors are off only while DPMS is enabled";
  if (c.hold == Hold::let_go) state.let_go();

  screens->set_powered(true);
  EXPECT_EQ(state.take(), c.on);
  EXPECT_TRUE(state.monitors_on);
  if (c.hold == Hold::taken_after) state.hold();
  if (c.hold != Hold::none) state.let_go();
  EXPECT_EQ(state.enabled, c.enabled_after) << "the user's setting is " << c.user_enabled;
}

INSTANTIATE_TEST_SUITE_P(
    Nights, DpmsNight,
    ::testing::Values(
        NightCase{"EnabledUnheld", true, Hold::none, {"force off"}, {"force on"}, true},
        NightCase{"DisabledUnheld",
                  false,
                  Hold::none,
                  {"enable", "force off"},
                  {"force on", "disable"},
                  false},
        NightCase{"EnabledKeptByTheHold",
                  true,
                  Hold::kept,
                  {"enable", "force off"},
                  {"force on", "disable"},
                  true},
        NightCase{"EnabledLetGoByTheHold",
                  true,
                  Hold::let_go,
                  {"enable", "force off"},
                  {"force on"},
                  true},
        NightCase{"DisabledLetGoByTheHold",
                  false,
                  Hold::let_go,
                  {"enable", "force off"},
                  {"force on", "disable"},
                  false},
        NightCase{"EnabledTakenByTheHoldAfter",
                  true,
                  Hold::taken_after,
                  {"force off"},
                  {"force on"},
                  true},
        NightCase{"DisabledTakenByTheHoldAfter",
                  false,
                  Hold::taken_after,
                  {"enable", "force off"},
                  {"force on", "disable"},
                  false}),
    [](const ::testing::TestParamInfo<NightCase>& info) { return info.param.name; });

// The switch is told of changes only; should it hear the same twice, or on before any
// off, it sends nothing.
TEST(DpmsSwitch, SaysNothingTwice) {
  ServerState state;
  state.enabled = false;
  std::unique_ptr<ScreenSwitch> screens = switch_over(state);
  screens->set_powered(true);
  EXPECT_EQ(state.take(), Requests{});
  screens->set_powered(false);
  screens->set_powered(false);
  EXPECT_EQ(state.take(), (Requests{"enable", "force off"}));
  screens->set_powered(true);
  screens->set_powered(true);
  EXPECT_EQ(state.take(), (Requests{"force on", "disable"}));
  // A second night goes as the first.
  screens->set_powered(false);
  EXPECT_EQ(state.take(), (Requests{"enable", "force off"}));
}

}  // namespace
}  // namespace vitrine
