#include "controls/dpms_switch.hpp"

namespace vitrine {

void DpmsSwitch::set_powered(bool on) {
  if (!on) {
    if (m_forced_off || !m_server->capable()) return;
    const bool enabled = m_server->enabled();
    m_user_enabled = enabled || m_server->held_off();
    if (!enabled) m_server->enable(true);
    m_server->force(false);
    m_forced_off = true;
    return;
  }
  if (!m_forced_off) return;
  m_forced_off = false;
  m_server->force(true);
  // The hold may have let go while the monitors were off, or may still hold DPMS off.
  const bool wanted = m_user_enabled && !m_server->held_off();
  if (m_server->enabled() != wanted) m_server->enable(wanted);
}

std::unique_ptr<ScreenSwitch> dpms_switch(std::unique_ptr<DpmsServer> server) {
  if (!server || !server->capable()) return nullptr;
  return std::make_unique<DpmsSwitch>(std::move(server));
}

}  // namespace vitrine
