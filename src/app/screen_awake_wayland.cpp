// Keeping a Wayland display awake: an idle inhibitor (the idle-inhibit protocol) on the
// surface of every monitor window. The compositor honours one while its surface is shown,
// and forgets it with the program's connection.
#include <gdk/gdk.h>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>

#include "idle-inhibit-unstable-v1-client-protocol.h"
#endif

#include <cstring>
#include <memory>

#include "app/screen_awake.hpp"
#include "support/gref.hpp"

namespace vitrine {

#ifdef GDK_WINDOWING_WAYLAND

namespace {

// Where a window keeps its inhibitor, destroyed with the window's data.
constexpr const char* inhibitor_key = "vitrine-idle-inhibitor";

struct RegistryDeleter {
  void operator()(wl_registry* registry) const { wl_registry_destroy(registry); }
};
struct InhibitManagerDeleter {
  void operator()(zwp_idle_inhibit_manager_v1* manager) const {
    zwp_idle_inhibit_manager_v1_destroy(manager);
  }
};

class WaylandHold final : public DisplayHold {
 public:
  WaylandHold(GdkDisplay* display, GtkApplication* application);
  ~WaylandHold() override;
  WaylandHold(const WaylandHold&) = delete;
  WaylandHold& operator=(const WaylandHold&) = delete;

  void set_held(bool held) override;

 private:
  static void on_global(void* self, wl_registry* registry, uint32_t name, const char* interface,
                        uint32_t version);
  static void on_global_remove(void* self, wl_registry* registry, uint32_t name);
  static void on_window_added(GtkApplication*, GtkWindow* window, gpointer self);
  static void on_window_removed(GtkApplication*, GtkWindow* window, gpointer self);
  static void on_map(GtkWidget* window, gpointer self);
  static void on_unmap(GtkWidget* window, gpointer self);

  void watch(GtkWindow* window);
  // Gives a mapped window its inhibitor, once, while the hold is on.
  void inhibit(GtkWindow* window);
  // Takes the window's inhibitor away, before its surface goes: the toolkit destroys a
  // window's surface when it is hidden and makes a new one when it is shown again.
  static void release(GtkWindow* window);
  void for_each_window(void (*each)(WaylandHold&, GtkWindow*));
  // Sends the requests made, without waiting for the compositor.
  void flush() { wl_display_flush(gdk_wayland_display_get_wl_display(m_display.get())); }

  static const wl_registry_listener registry_listener;

  GRef<GdkDisplay> m_display;
  GtkApplication* m_application;
  std::unique_ptr<wl_registry, RegistryDeleter> m_registry;
  // Bound when the compositor announces it, a dispatch after the registry is made.
  std::unique_ptr<zwp_idle_inhibit_manager_v1, InhibitManagerDeleter> m_manager;
  uint32_t m_manager_name = 0;
  bool m_held = false;
};

const wl_registry_listener WaylandHold::registry_listener = {
    .global = WaylandHold::on_global,
    .global_remove = WaylandHold::on_global_remove,
};

WaylandHold::WaylandHold(GdkDisplay* display, GtkApplication* application)
    : m_display(GRef<GdkDisplay>::retain(display)), m_application(application) {
  // The registry's events come on the toolkit's own queue, dispatched by its event source:
  // the compositor's globals arrive without a round trip.
  m_registry.reset(wl_display_get_registry(gdk_wayland_display_get_wl_display(display)));
  wl_registry_add_listener(m_registry.get(), &registry_listener, this);
  g_signal_connect(application, "window-added", G_CALLBACK(on_window_added), this);
  g_signal_connect(application, "window-removed", G_CALLBACK(on_window_removed), this);
  for (GList* each = gtk_application_get_windows(application); each; each = each->next)
    watch(GTK_WINDOW(each->data));
}

WaylandHold::~WaylandHold() {
  g_signal_handlers_disconnect_by_data(m_application, this);
  for_each_window([](WaylandHold& self, GtkWindow* window) {
    g_signal_handlers_disconnect_by_data(window, &self);
    release(window);
  });
}

void WaylandHold::for_each_window(void (*each)(WaylandHold&, GtkWindow*)) {
  for (GList* window = gtk_application_get_windows(m_application); window; window = window->next)
    each(*this, GTK_WINDOW(window->data));
}

void WaylandHold::set_held(bool held) {
  m_held = held;
  if (held) {
    for_each_window([](WaylandHold& self, GtkWindow* window) { self.inhibit(window); });
  } else {
    for_each_window([](WaylandHold&, GtkWindow* window) { release(window); });
  }
  flush();
  if (!held) return;
  if (m_manager) {
    g_debug("Idle inhibitors on the shown monitor windows");
  } else {
    g_debug("The compositor has offered no idle inhibitor yet");
  }
}

void WaylandHold::on_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                            uint32_t) {
  auto* self = static_cast<WaylandHold*>(data);
  if (self->m_manager || std::strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) != 0)
    return;
  self->m_manager.reset(static_cast<zwp_idle_inhibit_manager_v1*>(
      wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, 1)));
  self->m_manager_name = name;
  if (self->m_held) self->set_held(true);
}

// Inhibitors made already stay with their surfaces; no new ones can be made.
void WaylandHold::on_global_remove(void* data, wl_registry*, uint32_t name) {
  auto* self = static_cast<WaylandHold*>(data);
  if (self->m_manager && name == self->m_manager_name) self->m_manager.reset();
}

void WaylandHold::watch(GtkWindow* window) {
  g_signal_connect_after(window, "map", G_CALLBACK(on_map), this);
  g_signal_connect(window, "unmap", G_CALLBACK(on_unmap), this);
  inhibit(window);
}

void WaylandHold::on_window_added(GtkApplication*, GtkWindow* window, gpointer self) {
  static_cast<WaylandHold*>(self)->watch(window);
}

void WaylandHold::on_window_removed(GtkApplication*, GtkWindow* window, gpointer self) {
  g_signal_handlers_disconnect_by_data(window, self);
  release(window);
}

void WaylandHold::on_map(GtkWidget* window, gpointer data) {
  auto* self = static_cast<WaylandHold*>(data);
  self->inhibit(GTK_WINDOW(window));
  self->flush();
}

void WaylandHold::on_unmap(GtkWidget* window, gpointer) {
  release(GTK_WINDOW(window));
}

void WaylandHold::inhibit(GtkWindow* window) {
  if (!m_held || !m_manager || !gtk_widget_get_mapped(GTK_WIDGET(window))) return;
  if (g_object_get_data(G_OBJECT(window), inhibitor_key)) return;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  wl_surface* surface = gdk_window ? gdk_wayland_window_get_wl_surface(gdk_window) : nullptr;
  if (!surface) return;
  zwp_idle_inhibitor_v1* inhibitor =
      zwp_idle_inhibit_manager_v1_create_inhibitor(m_manager.get(), surface);
  g_object_set_data_full(G_OBJECT(window), inhibitor_key, inhibitor, [](gpointer inhibitor) {
    zwp_idle_inhibitor_v1_destroy(static_cast<zwp_idle_inhibitor_v1*>(inhibitor));
  });
}

void WaylandHold::release(GtkWindow* window) {
  g_object_set_data(G_OBJECT(window), inhibitor_key, nullptr);
}

}  // namespace

std::unique_ptr<DisplayHold> wayland_display_hold(GdkDisplay* display,
                                                  GtkApplication* application) {
  if (!GDK_IS_WAYLAND_DISPLAY(display)) return nullptr;
  return std::make_unique<WaylandHold>(display, application);
}

#else

std::unique_ptr<DisplayHold> wayland_display_hold(GdkDisplay*, GtkApplication*) {
  return nullptr;
}

#endif

}  // namespace vitrine
