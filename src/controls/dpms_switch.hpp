// Powering the monitors down through the X server's DPMS. The server forces a power level
// only while DPMS is enabled, and this program's own hold on the screen keeps DPMS
// disabled while the show plays: the switch enables it for as long as the monitors are off
// and then puts back what the user's setting and the hold want.
#pragma once

#include <memory>
#include <utility>

#include "controls/screen_switch.hpp"

namespace vitrine {

// The X server's DPMS, as the switch sees it.
class DpmsServer {
 public:
  virtual ~DpmsServer() = default;
  // Whether the server can power its monitors down at all.
  virtual bool capable() const = 0;
  // Whether DPMS is enabled now: its timeouts run and a power level can be forced.
  virtual bool enabled() const = 0;
  // Whether the program's hold on the screen has DPMS disabled now, having found it
  // enabled: the user's setting is then enabled, and the hold enables it again when it
  // lets go.
  virtual bool held_off() const = 0;
  // Enables (true) or disables (false) DPMS. Disabling it powers the monitors on.
  virtual void enable(bool on) = 0;
  // Forces the monitors on (true) or off (false); the server refuses while DPMS is
  // disabled.
  virtual void force(bool on) = 0;
};

class DpmsSwitch final : public ScreenSwitch {
 public:
  explicit DpmsSwitch(std::unique_ptr<DpmsServer> server) : m_server(std::move(server)) {}

  const char* name() const override { return "DPMS"; }
  // Off: DPMS enabled where it is not, then forced off. On: forced on, then enabled or
  // disabled as the user's setting and the hold want it now.
  void set_powered(bool on) override;

 private:
  std::unique_ptr<DpmsServer> m_server;
  bool m_forced_off = false;
  // The user's own setting, as it was when the monitors were powered off.
  bool m_user_enabled = false;
};

// A switch over `server`, or null when the server cannot power its monitors down.
std::unique_ptr<ScreenSwitch> dpms_switch(std::unique_ptr<DpmsServer> server);

}  // namespace vitrine
