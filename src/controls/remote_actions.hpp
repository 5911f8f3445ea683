// The actions other programs call on the running show, by name: the application exports
// them on the session bus. Each does what its key does; "show" does what a second start of
// the program does, and "quit" what closing the last window does.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "controls/commands.hpp"
#include "placement/show_settings.hpp"

namespace vitrine {

// What an action is called with.
enum class ActionArgument {
  none,
  // A 32-bit integer: the placement mode, 1 to 3.
  mode,
  // A string: a folder or a picture, as the command line names it.
  path,
};

// The setting whose value an action keeps as its state.
enum class ActionState { none, shrink_to_fit, pan_mode, split };

struct RemoteAction {
  std::string_view name;
  // The command it stands for; for a state, the one that turns it over.
  Command command = Command::none;
  ActionArgument argument = ActionArgument::none;
  ActionState state = ActionState::none;
  // Carried out by each computer of a wall for its own monitors, not by the one that leads.
  bool each_machine = false;
};

inline constexpr RemoteAction remote_actions[] = {
    {"next", Command::next_picture},
    {"previous", Command::previous_picture},
    {"pause", Command::pause_slideshow},
    {"play", Command::resume_slideshow},
    {"toggle-pause", Command::toggle_slideshow},
    {"mode", Command::none, ActionArgument::mode},
    {"shrink-to-fit", Command::toggle_shrink_to_fit, ActionArgument::none,
     ActionState::shrink_to_fit},
    {"pan-mode", Command::toggle_pan_mode, ActionArgument::none, ActionState::pan_mode},
    // The pairs, or the tiles of --tiles, offered or not: the key P.
    {"layout", Command::toggle_split, ActionArgument::none, ActionState::split},
    {"options", Command::toggle_options},
    {"show", Command::none, ActionArgument::path},
    // The monitors powered down, the show at rest, until screens-on; a key wakes them for a
    // while.
    {"screens-off", Command::screens_off, ActionArgument::none, ActionState::none, true},
    {"screens-on", Command::screens_on, ActionArgument::none, ActionState::none, true},
    {"quit", Command::quit},
};

// The action called `name`, or null.
const RemoteAction* find_remote_action(std::string_view name);

// The command for activating `action`, with `number` for a mode argument: the mode's
// command for 1, 2 or 3, none for any other number.
Command action_command(const RemoteAction& action, std::optional<std::int32_t> number = {});

// Whether `action` carries out `number` as its argument: for an action with a mode
// argument, whether the number names a mode. The caller answers any other number with an
// error; actions without a number argument take none.
bool takes_number(const RemoteAction& action, std::int32_t number);

// The state of `action` under `settings`; false for an action without one.
bool action_state(const RemoteAction& action, const ShowSettings& settings);

// The command that brings the state of `action` to `wanted`: its command when the state is
// the other value, none when it is `wanted` already or the action has no state.
Command state_change_command(const RemoteAction& action, bool wanted, const ShowSettings& settings);

}  // namespace vitrine
