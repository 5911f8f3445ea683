#include "app/screen_power.hpp"

namespace vitrine {

std::unique_ptr<ScreenSwitch> screen_switch_for(GdkDisplay*, GtkApplication*) {
  // The means each kind of session offers are added here as they are built.
  return nullptr;
}

}  // namespace vitrine
