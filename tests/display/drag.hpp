// Dropping files on the program's windows with a real drag from another program: a
// drag source window, the first button held down by synthetic input.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "show_fixture.hpp"

namespace vitrine::display_test {

// The file: URI of an absolute path, escaped as file managers write them ("a b" as "a%20b").
std::string file_uri(const std::string& path);

// Whether `text` holds `line` as a whole line.
bool has_line(const std::string& text, const std::string& line);

// Drags `uris` from a drag source window onto monitor `index`'s window the way a user
// does: presses the first button on the source, moves the pointer onto the monitor window
// and lets go once that window has accepted the drag. The drop lands away from the
// monitor's centre, where the pictures are looked at. Once the drag has ended,
// `until_shown` is called with the source still running, to wait for what the drop shows;
// then the source is stopped and its report returned. Throws std::runtime_error when the
// source does not open.
std::string drag_onto(
    RunningShow& show, int index, const std::vector<std::string>& uris,
    const std::function<void()>& until_shown = [] {});

}  // namespace vitrine::display_test
