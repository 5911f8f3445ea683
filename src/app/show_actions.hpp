// The show's actions on the application, which GApplication exports on the session bus
// with the application (org.gtk.Actions at /io/github/vitrine/Vitrine).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "controls/commands.hpp"
#include "placement/show.hpp"

namespace vitrine {

// Adds an action to `application` for every remote action (controls/remote_actions.hpp),
// acting on `show`, which must outlive the application's event loop. An action that needs
// a window acts on the monitor window that has the keyboard focus, else on the first
// monitor's. "show" hands its string to `show_path`. Once the application runs on the
// session bus, a call of "mode" with a number that names no mode is answered with an error
// and never reaches the show.
void add_show_actions(GtkApplication* application, Show& show,
                      std::function<void(const std::string& path)> show_path);

}  // namespace vitrine
