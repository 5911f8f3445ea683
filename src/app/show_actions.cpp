#include "app/show_actions.hpp"

#include <cstdint>
#include <optional>

#include "app/after_command.hpp"
#include "app/wall_session.hpp"
#include "app/window_handlers.hpp"
#include "controls/remote_actions.hpp"
#include "support/gref.hpp"

namespace vitrine {

namespace {

// What every action handler needs; freed with the application.
struct ActionContext {
  GtkApplication* application;
  Show* show;
  std::function<void(const std::string&)> show_path;
  // The bus connection of the running show and its filter of refused arguments, from
  // start-up to shut-down.
  GRef<GDBusConnection> connection;
  guint argument_filter = 0;
};

const RemoteAction* remote_action_of(GSimpleAction* action) {
  return find_remote_action(g_action_get_name(G_ACTION(action)));
}

void carry_out(const ActionContext& context, Command command) {
  const SlotTable& slots = context.show->slots();
  const MonitorSlot* receiving = focused_slot(context.application);
  if (!receiving && slots.slot_count() > 0) receiving = &slots.at(0);
  // On a wall that another machine leads, the action acts there, on the whole wall.
  if (WallSession* wall = wall_session(); wall && wall->forward(command, receiving)) return;
  after_command(context.application, *context.show, run_command(*context.show, receiving, command));
}

// The toolkit checks an argument's type against the action's before it calls this.
void handle_activate(GSimpleAction* action, GVariant* argument, gpointer data) {
  const auto& context = *static_cast<const ActionContext*>(data);
  const RemoteAction* remote = remote_action_of(action);
  if (!remote) return;
  switch (remote->argument) {
    case ActionArgument::none:
      carry_out(context, action_command(*remote));
      return;
    case ActionArgument::mode:
      // The getter must match the type `argument_type` gives for this case.
      carry_out(context, action_command(*remote, g_variant_get_int32(argument)));
      return;
    case ActionArgument::path:
      context.show_path(g_variant_get_string(argument, nullptr));
      return;
  }
}

// A state asked for from outside: the action's command when the setting differs. The
// state itself follows the setting afterwards.
void handle_change_state(GSimpleAction* action, GVariant* wanted, gpointer data) {
  const auto& context = *static_cast<const ActionContext*>(data);
  const RemoteAction* remote = remote_action_of(action);
  if (!remote) return;
  carry_out(context,
            state_change_command(*remote, g_variant_get_boolean(wanted), context.show->settings()));
}

// The call of an action by another program, through either interface GApplication exports
// its actions with: the action's name and its argument, if it has one.
struct ActionCall {
  const char* name = nullptr;
  GRef<GVariant> argument;
};

std::optional<ActionCall> action_call(GDBusMessage* message, const char* object_path) {
  if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
      g_strcmp0(g_dbus_message_get_path(message), object_path) != 0)
    return std::nullopt;
  const char* interface = g_dbus_message_get_interface(message);
  const char* member = g_dbus_message_get_member(message);
  const bool activates =
      (g_strcmp0(interface, "org.freedesktop.Application") == 0 &&
       g_strcmp0(member, "ActivateAction") == 0) ||
      (g_strcmp0(interface, "org.gtk.Actions") == 0 && g_strcmp0(member, "Activate") == 0);
  GVariant* body = g_dbus_message_get_body(message);
  if (!activates || !body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(sava{sv})")))
    return std::nullopt;
  ActionCall call;
  g_variant_get_child(body, 0, "&s", &call.name);
  auto arguments = GRef<GVariant>::adopt(g_variant_get_child_value(body, 1));
  if (g_variant_n_children(arguments.get()) == 1) {
    auto boxed = GRef<GVariant>::adopt(g_variant_get_child_value(arguments.get(), 0));
    call.argument = GRef<GVariant>::adopt(g_variant_get_variant(boxed.get()));
  }
  return call;
}

// Runs on the bus's own thread for every message the program receives. GApplication
// answers every call of an action with success once the action has run, so a mode number
// that names no mode is answered here with an error, and the call dropped before it reaches
// the show. Every other message goes on as it came.
GDBusMessage* refuse_bad_arguments(GDBusConnection* connection, GDBusMessage* message,
                                   gboolean incoming, gpointer object_path) {
  if (!incoming) return message;
  const std::optional<ActionCall> call =
      action_call(message, static_cast<const char*>(object_path));
  if (!call) return message;
  const RemoteAction* remote = find_remote_action(call->name);
  // An argument of the wrong type is refused by GApplication itself.
  if (!remote || remote->argument != ActionArgument::mode || !call->argument ||
      !g_variant_is_of_type(call->argument.get(), G_VARIANT_TYPE_INT32))
    return message;
  const std::int32_t number = g_variant_get_int32(call->argument.get());
  if (takes_number(*remote, number)) return message;
  auto refused = GRef<GDBusMessage>::adopt(message);  // dropped: the filter owns it
  if ((g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) != 0)
    return nullptr;
  auto reply = GRef<GDBusMessage>::adopt(g_dbus_message_new_method_error(
      message, "org.freedesktop.DBus.Error.InvalidArgs", "mode takes 1, 2 or 3, not %d", number));
  g_dbus_connection_send_message(connection, reply.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                 nullptr);
  return nullptr;
}

// The running show's bus, from its start on: its calls pass the filter of refused arguments.
void handle_startup(GApplication* application, gpointer data) {
  auto& context = *static_cast<ActionContext*>(data);
  GDBusConnection* connection = g_application_get_dbus_connection(application);
  if (!connection) return;  // no session bus: no other program calls
  context.connection = GRef<GDBusConnection>::retain(connection);
  context.argument_filter = g_dbus_connection_add_filter(
      connection, refuse_bad_arguments, g_strdup(g_application_get_dbus_object_path(application)),
      g_free);
}

void handle_shutdown(GApplication*, gpointer data) {
  auto& context = *static_cast<ActionContext*>(data);
  if (context.argument_filter != 0)
    g_dbus_connection_remove_filter(context.connection.get(), context.argument_filter);
  context.argument_filter = 0;
  context.connection = {};
}

// Null tells GIO that the action takes no argument.
const GVariantType* argument_type(ActionArgument argument) {
  switch (argument) {
    case ActionArgument::none:
      return nullptr;
    case ActionArgument::mode:
      return G_VARIANT_TYPE_INT32;
    case ActionArgument::path:
      return G_VARIANT_TYPE_STRING;
  }
  return nullptr;
}

}  // namespace

void add_show_actions(GtkApplication* application, Show& show,
                      std::function<void(const std::string& path)> show_path) {
  auto* context = new ActionContext{application, &show, std::move(show_path), {}, 0};
  g_object_set_data_full(G_OBJECT(application), "vitrine-action-context", context,
                         [](gpointer data) { delete static_cast<ActionContext*>(data); });
  g_signal_connect(application, "startup", G_CALLBACK(handle_startup), context);
  g_signal_connect(application, "shutdown", G_CALLBACK(handle_shutdown), context);
  for (const RemoteAction& remote : remote_actions) {
    const std::string name(remote.name);
    const GVariantType* type = argument_type(remote.argument);
    auto action = GRef<GSimpleAction>::adopt(
        remote.state == ActionState::none
            ? g_simple_action_new(name.c_str(), type)
            : g_simple_action_new_stateful(
                  name.c_str(), type,
                  g_variant_new_boolean(action_state(remote, show.settings()))));
    g_signal_connect(action.get(), "activate", G_CALLBACK(handle_activate), context);
    if (remote.state != ActionState::none)
      g_signal_connect(action.get(), "change-state", G_CALLBACK(handle_change_state), context);
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action.get()));
  }
}

}  // namespace vitrine
