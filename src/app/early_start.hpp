// Starting on the first picture before the toolkit is up: while GTK opens the display and
// the application registers itself, the start folder is read and its first picture
// decoded for the monitors' sizes, asked of the X server directly.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "controls/command_line.hpp"
#include "placement/show.hpp"

namespace vitrine {

// The sizes of the X server's monitors, in its monitor order, asked of the server
// directly; none when the toolkit will not use X (a Wayland session) or no server answers.
std::vector<SlotShape> monitors_before_toolkit();

// Starts decoding the first picture the command line shows (as read_command_line_early
// read it), when the command line and the display allow it; changes nothing in the show's
// settings.
void start_decoding_early(Show& show, const std::optional<EarlyStart>& early);

}  // namespace vitrine
