// Powering the monitors of a Wayland display down through the compositor's output power
// protocol (wlroots compositors such as sway): a power control on every output the
// compositor announces, each told the mode. The switch keeps a registry of its own on the
// toolkit's queue, so the compositor's globals arrive a dispatch later without a round
// trip; what is asked before they come is sent when they do, and an output that comes
// later gets the mode of the moment.
#include <gdk/gdk.h>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>

#include "wlr-output-power-management-unstable-v1-client-protocol.h"
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "app/screen_power.hpp"
#include "support/gref.hpp"

namespace vitrine {

#ifdef GDK_WINDOWING_WAYLAND

namespace {

// The wl_output version bound: from 3 on an output can be released.
constexpr uint32_t output_version = 3;

struct RegistryDeleter {
  void operator()(wl_registry* registry) const { wl_registry_destroy(registry); }
};
struct PowerManagerDeleter {
  void operator()(zwlr_output_power_manager_v1* manager) const {
    zwlr_output_power_manager_v1_destroy(manager);
  }
};
struct PowerDeleter {
  void operator()(zwlr_output_power_v1* power) const { zwlr_output_power_v1_destroy(power); }
};
struct OutputDeleter {
  void operator()(wl_output* output) const {
    if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
      wl_output_release(output);
    else
      wl_output_destroy(output);
  }
};

// One output the compositor announced, and its power control once the manager is there.
// The power control, which refers to the output, is destroyed first.
struct Output {
  uint32_t name = 0;
  std::unique_ptr<wl_output, OutputDeleter> output;
  std::unique_ptr<zwlr_output_power_v1, PowerDeleter> power;
};

class OutputPowerSwitch final : public ScreenSwitch {
 public:
  explicit OutputPowerSwitch(GdkDisplay* display);
  ~OutputPowerSwitch() override;
  OutputPowerSwitch(const OutputPowerSwitch&) = delete;
  OutputPowerSwitch& operator=(const OutputPowerSwitch&) = delete;

  const char* name() const override { return "wlr-output-power-management"; }
  void set_powered(bool on) override;

 private:
  static void on_global(void* self, wl_registry* registry, uint32_t name, const char* interface,
                        uint32_t version);
  static void on_global_remove(void* self, wl_registry* registry, uint32_t name);
  static void on_mode(void* self, zwlr_output_power_v1* power, uint32_t mode);
  static void on_failed(void* self, zwlr_output_power_v1* power);

  // Gives the output its power control, once the manager is there, and tells it the mode
  // unless that is on, as every output is to begin with.
  void control(Output& output);
  void tell(Output& output);
  // Sends the requests made, without waiting for the compositor.
  void flush() { wl_display_flush(gdk_wayland_display_get_wl_display(m_display.get())); }

  static const wl_registry_listener registry_listener;
  static const zwlr_output_power_v1_listener power_listener;

  GRef<GdkDisplay> m_display;
  std::unique_ptr<wl_registry, RegistryDeleter> m_registry;
  std::unique_ptr<zwlr_output_power_manager_v1, PowerManagerDeleter> m_manager;
  uint32_t m_manager_name = 0;
  std::vector<Output> m_outputs;
  bool m_powered = true;
};

const wl_registry_listener OutputPowerSwitch::registry_listener = {
    .global = OutputPowerSwitch::on_global,
    .global_remove = OutputPowerSwitch::on_global_remove,
};

const zwlr_output_power_v1_listener OutputPowerSwitch::power_listener = {
    .mode = OutputPowerSwitch::on_mode,
    .failed = OutputPowerSwitch::on_failed,
};

OutputPowerSwitch::OutputPowerSwitch(GdkDisplay* display)
    : m_display(GRef<GdkDisplay>::retain(display)) {
  m_registry.reset(wl_display_get_registry(gdk_wayland_display_get_wl_display(display)));
  wl_registry_add_listener(m_registry.get(), &registry_listener, this);
  flush();
}

OutputPowerSwitch::~OutputPowerSwitch() {
  // The compositor keeps the modes last set.
  m_outputs.clear();
  m_manager.reset();
  m_registry.reset();
  flush();
}

void OutputPowerSwitch::set_powered(bool on) {
  m_powered = on;
  for (Output& output : m_outputs) tell(output);
  flush();
  if (!m_manager) g_debug("The compositor has not offered its output power control yet");
}

void OutputPowerSwitch::on_global(void* data, wl_registry* registry, uint32_t name,
                                  const char* interface, uint32_t version) {
  auto* self = static_cast<OutputPowerSwitch*>(data);
  if (std::strcmp(interface, wl_output_interface.name) == 0) {
    Output& output = self->m_outputs.emplace_back();
    output.name = name;
    output.output.reset(static_cast<wl_output*>(
        wl_registry_bind(registry, name, &wl_output_interface, std::min(version, output_version))));
    self->control(output);
  } else if (!self->m_manager &&
             std::strcmp(interface, zwlr_output_power_manager_v1_interface.name) == 0) {
    self->m_manager.reset(static_cast<zwlr_output_power_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_output_power_manager_v1_interface, 1)));
    self->m_manager_name = name;
    for (Output& output : self->m_outputs) self->control(output);
  } else {
    return;
  }
  self->flush();
}

// Power controls made already stay valid without their manager; no new ones can be made.
void OutputPowerSwitch::on_global_remove(void* data, wl_registry*, uint32_t name) {
  auto* self = static_cast<OutputPowerSwitch*>(data);
  if (self->m_manager && name == self->m_manager_name) {
    self->m_manager.reset();
    return;
  }
  std::erase_if(self->m_outputs, [name](const Output& output) { return output.name == name; });
}

// The compositor says each output's mode when its control is made and when it changes;
// the switch tells its own at changes only, and leaves a compositor's own choice alone.
void OutputPowerSwitch::on_mode(void*, zwlr_output_power_v1*, uint32_t mode) {
  g_debug("An output is powered %s", mode == ZWLR_OUTPUT_POWER_V1_MODE_ON ? "on" : "off");
}

// An output that cannot be powered down, whose power another client controls, or that
// went: its control is of no more use.
void OutputPowerSwitch::on_failed(void* data, zwlr_output_power_v1* power) {
  auto* self = static_cast<OutputPowerSwitch*>(data);
  for (Output& output : self->m_outputs)
    if (output.power.get() == power) output.power.reset();
  g_debug("The compositor gives up the power control of an output");
}

void OutputPowerSwitch::control(Output& output) {
  if (!m_manager || output.power) return;
  output.power.reset(
      zwlr_output_power_manager_v1_get_output_power(m_manager.get(), output.output.get()));
  zwlr_output_power_v1_add_listener(output.power.get(), &power_listener, this);
  if (!m_powered) tell(output);
}

void OutputPowerSwitch::tell(Output& output) {
  if (!output.power) return;
  zwlr_output_power_v1_set_mode(
      output.power.get(), m_powered ? ZWLR_OUTPUT_POWER_V1_MODE_ON : ZWLR_OUTPUT_POWER_V1_MODE_OFF);
}

}  // namespace

std::unique_ptr<ScreenSwitch> wayland_screen_switch(GdkDisplay* display) {
  if (!GDK_IS_WAYLAND_DISPLAY(display)) return nullptr;
  // The toolkit has seen the compositor's globals already: no need to wait for them here.
  if (!gdk_wayland_display_query_registry(display, zwlr_output_power_manager_v1_interface.name))
    return nullptr;
  return std::make_unique<OutputPowerSwitch>(display);
}

#else

std::unique_ptr<ScreenSwitch> wayland_screen_switch(GdkDisplay*) {
  return nullptr;
}

#endif

}  // namespace vitrine
