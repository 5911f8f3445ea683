/*
 * Carries out the user's commands on the show and puts the outcome into words. run_command acts on
 * commands for the whole show itself and passes those for a single window to run_on_window,
 * provided there is a receiving window. Both answer with a Notice, which notice_text turns into
 * the text on screen. Quitting and switching the screens leave the show untouched: their notices
 * tell the caller what to do.
 */
#include "controls/commands.hpp"

namespace vitrine {

std::string notice_text(Notice notice) {
  switch (notice.kind) {
    case Notice::none:
      return "";
    case Notice::paused:
      return "Paused";
    case Notice::playing:
      return "Playing";
    case Notice::shrink_to_fit_on:
      return "Shrink to fit on";
    case Notice::shrink_to_fit_off:
      return "Shrink to fit off";
    case Notice::pan_mode_on:
      return "Pan mode on";
    case Notice::pan_mode_off:
      return "Pan mode off";
    case Notice::mode_cascade:
      return "Mode 1: cascade";
    case Notice::mode_all_best:
      return "Mode 2: all best monitors";
    case Notice::mode_batch:
      return "Mode 3: batch";
    case Notice::pairs_on:
      return "Pairs on";
    case Notice::pairs_off:
      return "Pairs off";
    // Both kinds share one text apart from its last word: a grid of 3 columns and 2 rows reads
    // "Tiles 3×2 on" or "Tiles 3×2 off".
    case Notice::tiles_on:
    case Notice::tiles_off:
      return "Tiles " + std::to_string(notice.tiles.columns) + "\u00d7" +
             std::to_string(notice.tiles.rows) + (notice.kind == Notice::tiles_on ? " on" : " off");
    // These are instructions to the program, so nothing is to be shown for them.
    case Notice::quit:
    case Notice::screens_off:
    case Notice::screens_on:
      return "";
  }
  return "";
}

namespace {

Notice toggle_slideshow(Show& show) {
  // The show's toggle returns the new state, so the notice tells what the show does now, not what
  // it did before.
  return show.toggle_slideshow() ? Notice::playing : Notice::paused;
}

// Names the tiles turned on or off, or the pairs when the layout has no tiles.
Notice toggle_split(Show& show) {
  // The toggle comes first, and its answer is the new state; the grid is read only to choose the
  // wording.
  const bool on = show.toggle_split();
  if (const std::optional<Grid>& tiles = show.settings().layout.tiles)
    return Notice(on ? Notice::tiles_on : Notice::tiles_off, *tiles);
  return on ? Notice::pairs_on : Notice::pairs_off;
}

// The commands that act on one window, or show a picture again on it.
Notice run_on_window(Show& show, const MonitorSlot& receiving, Command command) {
  switch (command) {
    case Command::toggle_fullscreen:
      show.toggle_fullscreen(receiving);
      return Notice::none;
    case Command::toggle_shrink_to_fit:
      return show.toggle_shrink_to_fit(receiving) ? Notice::shrink_to_fit_on
                                                  : Notice::shrink_to_fit_off;
    case Command::toggle_pan_mode:
      return show.toggle_pan_mode(receiving) ? Notice::pan_mode_on : Notice::pan_mode_off;
    case Command::scroll_up:
      // Negative steps go up and left, positive ones down and right, each by scroll_step pixels.
      show.scroll(receiving, 0, -scroll_step);
      return Notice::none;
    case Command::scroll_down:
      show.scroll(receiving, 0, scroll_step);
      return Notice::none;
    case Command::scroll_left:
      show.scroll(receiving, -scroll_step, 0);
      return Notice::none;
    case Command::scroll_right:
      show.scroll(receiving, scroll_step, 0);
      return Notice::none;
    // run_command sends only the commands handled above; any other would do nothing.
    default:
      return Notice::none;
  }
}

}  // namespace

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// out a command added without a case here.
Notice run_command(Show& show, const MonitorSlot* receiving, Command command) {
  switch (command) {
    case Command::none:
      return Notice::none;
    case Command::next_picture:
      show.step(Direction::forward);
      return Notice::none;
    case Command::previous_picture:
      show.step(Direction::backward);
      return Notice::none;
    case Command::toggle_slideshow:
      return toggle_slideshow(show);
    case Command::pause_slideshow:
      // The setting off, as S turns it off. A show that Space set running again while the
      // setting was off has only its timer to stop.
      if (show.settings().slideshow_on) return toggle_slideshow(show);
      // With the setting off and no timer running the show is already paused, so no notice comes
      // up.
      if (!show.timer_running()) return Notice::none;
      show.stop_timer();
      return Notice::paused;
    case Command::resume_slideshow:
      // The toggle would turn a setting that is on off, so it is called only when the setting is
      // off.
      return show.settings().slideshow_on ? Notice::none : toggle_slideshow(show);
    case Command::toggle_options:
      show.toggle_options();
      return Notice::none;
    case Command::mode_cascade:
      show.set_mode(PlacementMode::MODE_CASCADE);
      return Notice::mode_cascade;
    case Command::mode_all_best:
      show.set_mode(PlacementMode::MODE_ALL_BEST);
      return Notice::mode_all_best;
    case Command::mode_batch:
      show.set_mode(PlacementMode::MODE_BATCH);
      return Notice::mode_batch;
    case Command::toggle_split:
      return toggle_split(show);
    case Command::quit:
      // The windows are the program's: it closes them, and each leaves the show as it goes.
      return Notice::quit;
    case Command::screens_off:
      return Notice::screens_off;
    case Command::screens_on:
      return Notice::screens_on;
    // These need a window to act on. The pointer is checked once here, so run_on_window can take a
    // reference.
    case Command::toggle_fullscreen:
    case Command::toggle_shrink_to_fit:
    case Command::toggle_pan_mode:
    case Command::scroll_up:
    case Command::scroll_down:
    case Command::scroll_left:
    case Command::scroll_right:
      return receiving ? run_on_window(show, *receiving, command) : Notice::none;
  }
  return Notice::none;
}

}  // namespace vitrine
