/*
 * Translates a key press into a Command, which handle_key runs through run_command for the window
 * that received it. The translation itself changes nothing; it depends only on the key, the
 * modifiers and whether pan mode is on.
 */
#include "controls/keyboard.hpp"

namespace vitrine {

Command key_command(KeyEvent event, bool pan_mode) {
  switch (event.keyval) {
    case keys::f:
    case keys::escape:
      return Command::toggle_fullscreen;
    case keys::space:
      return (event.state & control_mask) ? Command::previous_picture : Command::next_picture;
    case keys::r:
      return Command::toggle_shrink_to_fit;
    case keys::s:
      return Command::toggle_slideshow;
    case keys::a:
      return Command::toggle_pan_mode;
    case keys::o:
      return Command::toggle_options;
    case keys::p:
      return Command::toggle_split;
    case keys::q:
      // Q without Control does nothing, so a stray press does not end the program.
      return (event.state & control_mask) ? Command::quit : Command::none;
    case keys::one:
      return Command::mode_cascade;
    case keys::two:
      return Command::mode_all_best;
    case keys::three:
      return Command::mode_batch;
    case keys::up:
      // Up and down act in pan mode alone, while left and right change the picture outside it.
      return pan_mode ? Command::scroll_up : Command::none;
    case keys::down:
      return pan_mode ? Command::scroll_down : Command::none;
    case keys::left:
      return pan_mode ? Command::scroll_left : Command::previous_picture;
    case keys::right:
      return pan_mode ? Command::scroll_right : Command::next_picture;
    default:
      return Command::none;
  }
}

Notice handle_key(Show& show, const MonitorSlot& slot, KeyEvent event) {
  // Pan mode is read from the show at each press, so a toggle takes effect from the next key on.
  return run_command(show, &slot, key_command(event, show.settings().pan_mode));
}

}  // namespace vitrine
