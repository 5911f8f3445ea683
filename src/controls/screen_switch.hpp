// Powering the monitors down and up again by the means the session offers: the X server's
// DPMS, the compositor's output power protocol, the desktop's display configuration.
#pragma once

namespace vitrine {

class ScreenSwitch {
 public:
  virtual ~ScreenSwitch() = default;
  // What it is, for the debug log: "DPMS", "wlr-output-power-management", "GNOME".
  virtual const char* name() const = 0;
  // Powers every monitor off (false) or on again (true); called on changes only. Never
  // waits on the display server or the bus.
  virtual void set_powered(bool on) = 0;
};

}  // namespace vitrine
