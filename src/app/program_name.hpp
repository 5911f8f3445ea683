// The names the program goes by. The desktop knows its windows by the application id, the
// name of its desktop entry: X's WM_CLASS and Wayland's app id carry it. Its messages keep
// the name of the command that started it, "vitrine", as GLib took it from the command
// line.
#pragma once

namespace vitrine {

// The name the desktop and the session bus know the program by.
inline constexpr const char* application_id = "io.github.vitrine.Vitrine";

// The program's name in the messages it writes itself.
inline constexpr const char* command_name = "vitrine";
// The monitor windows' title before they show a picture, and after the picture's name once
// they do.
inline constexpr const char* window_title = "Vitrine";

// Names the program by its application id from now on, for the display the toolkit opens
// and the windows it makes; GLib's log messages go on naming it as they did. Call before
// the toolkit starts, once the command line is read: it named the program by its command,
// --help too.
void go_by_application_id();

// Sets the class half of X's WM_CLASS to the application id as well. Call once the toolkit
// is up, which sets a class of its own as it starts, and before any window is made.
void set_window_class();

}  // namespace vitrine
