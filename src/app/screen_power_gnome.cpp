// Powering the monitors down under GNOME: the display configuration's power saving mode,
// set on the session bus without waiting for mutter's answer. Mutter keeps the mode it was
// given should the program end, so the switch sees its last request written out.
#include <gio/gio.h>

#include <memory>
#include <utility>

#include "app/screen_power.hpp"
#include "support/gref.hpp"

namespace vitrine {

namespace {

constexpr const char* display_config_name = "org.gnome.Mutter.DisplayConfig";
constexpr const char* display_config_path = "/org/gnome/Mutter/DisplayConfig";
// The display configuration's power saving modes.
constexpr gint32 power_save_on = 0;
constexpr gint32 power_save_off = 3;
// How long the bus may take to say whether mutter is on it, in milliseconds: it answers
// this itself.
constexpr int owner_timeout_ms = 1000;

class GnomeSwitch final : public ScreenSwitch {
 public:
  explicit GnomeSwitch(GRef<GDBusConnection> connection) : m_connection(std::move(connection)) {}
  ~GnomeSwitch() override {
    // Written out, not answered: a last "on" reaches mutter even when the program ends now.
    if (m_asked) g_dbus_connection_flush_sync(m_connection.get(), nullptr, nullptr);
  }
  GnomeSwitch(const GnomeSwitch&) = delete;
  GnomeSwitch& operator=(const GnomeSwitch&) = delete;

  const char* name() const override { return "GNOME"; }

  void set_powered(bool on) override {
    m_asked = true;
    g_dbus_connection_call(m_connection.get(), display_config_name, display_config_path,
                           "org.freedesktop.DBus.Properties", "Set",
                           g_variant_new("(ssv)", display_config_name, "PowerSaveMode",
                                         g_variant_new_int32(on ? power_save_on : power_save_off)),
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, on_set, nullptr);
  }

 private:
  // Needs nothing of the switch, which may be gone by then.
  static void on_set(GObject* connection, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GRef<GVariant> reply = GRef<GVariant>::adopt(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &error));
    GErrorPtr failure(error);
    if (failure) g_debug("GNOME did not change the monitors' power: %s", failure->message);
  }

  GRef<GDBusConnection> m_connection;
  bool m_asked = false;
};

}  // namespace

std::unique_ptr<ScreenSwitch> gnome_screen_switch(GtkApplication* application) {
  GDBusConnection* connection = g_application_get_dbus_connection(G_APPLICATION(application));
  if (!connection) return nullptr;
  GError* error = nullptr;
  GRef<GVariant> reply = GRef<GVariant>::adopt(g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", display_config_name), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, owner_timeout_ms, nullptr, &error));
  GErrorPtr failure(error);
  if (failure) {
    g_debug("The session bus did not say whether GNOME is on it: %s", failure->message);
    return nullptr;
  }
  gboolean owned = FALSE;
  g_variant_get(reply.get(), "(b)", &owned);
  if (!owned) return nullptr;
  return std::make_unique<GnomeSwitch>(GRef<GDBusConnection>::retain(connection));
}

}  // namespace vitrine
