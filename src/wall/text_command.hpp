// The commands a home-automation system or a signage controller publishes to a wall as
// plain text: an action's name and, for an action that takes one, a space and its argument
// ("next", "mode 2", "show morning").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vitrine::wall {

struct TextCommand {
  std::string action;                   // a name of remote_actions
  std::optional<std::string> argument;  // "1" to "3" for mode; a relative path for show
  friend bool operator==(const TextCommand&, const TextCommand&) = default;
};

// Reads one command: surrounding white space and one final line break are dropped; the
// action must be one of remote_actions, with an argument exactly when it takes one (mode:
// 1, 2 or 3; show: a path that relative_path_allowed allows, or "." for the folder the wall
// was started on). Anything else, and any text longer than max_text_bytes, gives none.
std::optional<TextCommand> read_text_command(std::string_view text);

}  // namespace vitrine::wall
