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
    case keys::one:
      return Command::mode_cascade;
    case keys::two:
      return Command::mode_all_best;
    case keys::three:
      return Command::mode_batch;
    case keys::up:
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

std::string_view notice_text(Notice notice) {
  switch (notice) {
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
  }
  return "";
}

Notice handle_key(Show& show, const MonitorSlot& slot, KeyEvent event) {
  switch (key_command(event, show.settings().pan_mode)) {
    case Command::none:
      return Notice::none;
    case Command::toggle_fullscreen:
      show.toggle_fullscreen(slot);
      return Notice::none;
    case Command::next_picture:
      show.step(Direction::forward);
      return Notice::none;
    case Command::previous_picture:
      show.step(Direction::backward);
      return Notice::none;
    case Command::toggle_shrink_to_fit:
      return show.toggle_shrink_to_fit(slot) ? Notice::shrink_to_fit_on : Notice::shrink_to_fit_off;
    case Command::toggle_slideshow:
      return show.toggle_slideshow() ? Notice::playing : Notice::paused;
    case Command::toggle_pan_mode:
      return show.toggle_pan_mode(slot) ? Notice::pan_mode_on : Notice::pan_mode_off;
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
    case Command::scroll_up:
      show.scroll(slot, 0, -scroll_step);
      return Notice::none;
    case Command::scroll_down:
      show.scroll(slot, 0, scroll_step);
      return Notice::none;
    case Command::scroll_left:
      show.scroll(slot, -scroll_step, 0);
      return Notice::none;
    case Command::scroll_right:
      show.scroll(slot, scroll_step, 0);
      return Notice::none;
  }
  return Notice::none;
}

}  // namespace vitrine
