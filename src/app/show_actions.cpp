#include "app/show_actions.hpp"

#include "app/after_command.hpp"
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
};

const RemoteAction* remote_action_of(GSimpleAction* action) {
  return find_remote_action(g_action_get_name(G_ACTION(action)));
}

void carry_out(const ActionContext& context, Command command) {
  const SlotTable& slots = context.show->slots();
  const MonitorSlot* receiving = focused_slot(context.application);
  if (!receiving && slots.slot_count() > 0) receiving = &slots.at(0);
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
  auto* context = new ActionContext{application, &show, std::move(show_path)};
  g_object_set_data_full(G_OBJECT(application), "vitrine-action-context", context,
                         [](gpointer data) { delete static_cast<ActionContext*>(data); });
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
