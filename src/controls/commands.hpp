// The user's commands to the show, whichever way they come (a key on a monitor window or an
// action from another program), carried out in one place, and the notices they bring up.
#pragma once

#include <string>

#include "placement/show.hpp"

namespace vitrine {

enum class Command {
  none,
  toggle_fullscreen,
  next_picture,
  previous_picture,
  toggle_shrink_to_fit,
  toggle_slideshow,
  // The slideshow stopped, or started, whatever it did before; nothing when it already is.
  pause_slideshow,
  resume_slideshow,
  toggle_pan_mode,
  toggle_options,
  mode_cascade,
  mode_all_best,
  mode_batch,
  // The layout's tiles, or pairs when it names none, offered or not.
  toggle_split,
  scroll_up,
  scroll_down,
  scroll_left,
  scroll_right,
  // Every window closed, as when the last one is closed, which ends the program.
  quit,
  // The screens turned off, or on again: the program's windows, not the show, carry these
  // out.
  screens_off,
  screens_on,
};

// A short message shown on every monitor after a command changed the show's state; or, for
// quit, that the program is to close its windows and end, and for screens_off and
// screens_on, that it is to turn its screens off or on. A value, named by its kind
// (Notice::paused) wherever it needs no more.
struct Notice {
  enum Kind {
    none,
    paused,
    playing,
    shrink_to_fit_on,
    shrink_to_fit_off,
    pan_mode_on,
    pan_mode_off,
    mode_cascade,
    mode_all_best,
    mode_batch,
    pairs_on,
    pairs_off,
    // The tiles of `tiles` offered, or no longer.
    tiles_on,
    tiles_off,
    // No message: the program closes every window, as when the last one is closed.
    quit,
    // No message: the program turns the screens off, or on again.
    screens_off,
    screens_on,
  };
  constexpr Notice(Kind kind = none, Grid tiles = {}) : kind(kind), tiles(tiles) {}
  Kind kind;
  // The grid that tiles_on and tiles_off name; 1x1 for the others.
  Grid tiles;
  friend bool operator==(const Notice&, const Notice&) = default;
};

// The notice's text on screen; empty for none.
std::string notice_text(Notice notice);

// Carries out `command` with `receiving` as the window it came from (the one a command for
// a single window acts on, and where shrink-to-fit and pan mode show the current picture
// again), and names the notice for it: the state the command brings the show to. With no
// receiving slot (the show has no window), commands that need one do nothing.
Notice run_command(Show& show, const MonitorSlot* receiving, Command command);

// The pixels one arrow press scrolls in pan mode.
inline constexpr double scroll_step = 10;

}  // namespace vitrine
