/*
 * Reads one line of text in stages: size and encoding, trimming, a split at the first space, the
 * action's lookup, then a check of the argument by the kind that action takes. A failure at any
 * stage gives none, so a caller gets either a complete command or nothing.
 */
#include "wall/text_command.hpp"

#include <glib.h>

#include "controls/remote_actions.hpp"
#include "wall/messages.hpp"

namespace vitrine::wall {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::optional<TextCommand> read_text_command(std::string_view text) {
  if (text.size() > max_text_bytes || !g_utf8_validate_len(text.data(), text.size(), nullptr))
    return std::nullopt;
  if (text.ends_with("\r\n"))
    text.remove_suffix(2);
  else if (text.ends_with('\n'))
    text.remove_suffix(1);
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);

  // The action's name ends at the first space; the rest of the line after that one space is
  // the argument, spaces and all.
  std::size_t space = text.find(' ');
  // Without a space, find gives npos and substr takes the whole text as the name.
  std::string_view name = text.substr(0, space);
  const RemoteAction* action = find_remote_action(name);
  if (!action) return std::nullopt;
  if (space == std::string_view::npos) {
    if (action->argument != ActionArgument::none) return std::nullopt;
    return TextCommand{std::string(name), std::nullopt};
  }
  // Never empty, since trailing blanks are already gone. Further spaces stay in it, so "mode  2"
  // with two spaces yields " 2" and is refused below.
  std::string_view argument = text.substr(space + 1);
  switch (action->argument) {
    case ActionArgument::none:
      return std::nullopt;
    case ActionArgument::mode:
      if (argument != "1" && argument != "2" && argument != "3") return std::nullopt;
      break;
    case ActionArgument::path:
      if (argument != "." && !relative_path_allowed(argument)) return std::nullopt;
      break;
  }
  return TextCommand{std::string(name), std::string(argument)};
}

}  // namespace vitrine::wall
