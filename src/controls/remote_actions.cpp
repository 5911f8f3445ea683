/*
 * Finds a called name in the remote_actions table and turns its entry into a Command, reading
 * settings but leaving the caller to carry the command out.
 */
#include "controls/remote_actions.hpp"

namespace vitrine {

const RemoteAction* find_remote_action(std::string_view name) {
  for (const RemoteAction& action : remote_actions)
    if (action.name == name) return &action;
  return nullptr;
}

Command action_command(const RemoteAction& action, std::optional<std::int32_t> number) {
  if (action.argument != ActionArgument::mode) return action.command;
  // A missing number counts as 0, so it gives none.
  switch (number.value_or(0)) {
    case 1:
      return Command::mode_cascade;
    case 2:
      return Command::mode_all_best;
    case 3:
      return Command::mode_batch;
    default:
      return Command::none;
  }
}

bool takes_number(const RemoteAction& action, std::int32_t number) {
  // The argument is tested first because action_command ignores the number otherwise: "next" with
  // 7 would still give next_picture.
  return action.argument == ActionArgument::mode && action_command(action, number) != Command::none;
}

bool action_state(const RemoteAction& action, const ShowSettings& settings) {
  switch (action.state) {
    case ActionState::none:
      return false;
    case ActionState::shrink_to_fit:
      return settings.shrink_to_fit;
    case ActionState::pan_mode:
      return settings.pan_mode;
    case ActionState::split:
      return settings.layout.split;
  }
  return false;
}

Command state_change_command(const RemoteAction& action, bool wanted,
                             const ShowSettings& settings) {
  // The commands toggle, so one sent when the state already matches would undo it. A stateless
  // action reads as false, so wanting true would otherwise run it.
  if (action.state == ActionState::none || action_state(action, settings) == wanted)
    return Command::none;
  return action.command;
}

}  // namespace vitrine
