// What follows every command of the user, whether a key or an action brought it.
#pragma once

#include <gtk/gtk.h>

#include "controls/commands.hpp"
#include "placement/show.hpp"

namespace vitrine {

// What follows a command of the user: `notice` on every monitor window (a change of pan
// mode shows the pointer there again), and the actions' states take the show's settings.
// For Notice::quit, every monitor window closes instead, and with the last the program
// ends as when the user closes it.
void after_command(GtkApplication* application, const Show& show, Notice notice);

// The clocks of every monitor window stand, with `on`, unless pan mode is on; remembered
// for the notices of pan mode, which bring them back or take them away.
void follow_clocks(GtkApplication* application, const Show& show, bool on);

}  // namespace vitrine
