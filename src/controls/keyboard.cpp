#include "controls/keyboard.hpp"

namespace vitrine {

namespace {

int toggled(int flag) {
  return flag == 0 ? 1 : 0;
}

void set_mode(Show& show, PlacementMode mode) {
  for (const auto& slot : show.slots) slot->mode = mode;
}

void step_show(Show& show, Direction direction) {
  show.advance(direction);
  show.restart_timer();
}

void scroll(MonitorSlot& slot, double dx, double dy) {
  if (slot.surface->has_picture()) slot.surface->scroll_by(dx, dy);
}

}  // namespace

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

bool on_key_press(Show& show, MonitorSlot& slot, KeyEvent event) {
  switch (key_command(event, slot.pan_mode != 0)) {
    case Command::none:
      break;
    case Command::toggle_fullscreen:
      slot.fullscreen = toggled(slot.fullscreen);
      slot.surface->set_fullscreen(slot.fullscreen != 0);
      break;
    case Command::next_picture:
      step_show(show, Direction::forward);
      break;
    case Command::previous_picture:
      step_show(show, Direction::backward);
      break;
    case Command::toggle_shrink_to_fit:
      // Steps still waiting for their pictures are fitted as they were asked for.
      show.in_turn([&show] {
        for (const auto& each : show.slots) each->shrink_to_fit = toggled(each->shrink_to_fit);
      });
      show.reshow_current(slot);
      break;
    case Command::toggle_slideshow:
      for (const auto& each : show.slots) {
        each->slideshow_on = toggled(each->slideshow_on);
        if (each->slideshow_on) {
          show.restart_timer();
        } else {
          show.stop_timer();
        }
      }
      break;
    case Command::toggle_pan_mode:
      for (const auto& each : show.slots) each->pan_mode = toggled(each->pan_mode);
      show.reshow_current(slot);
      break;
    case Command::toggle_options:
      for (const auto& each : show.slots) {
        each->options_visible = toggled(each->options_visible);
        each->surface->set_options_visible(each->options_visible != 0);
      }
      break;
    case Command::mode_cascade:
      set_mode(show, PlacementMode::MODE_CASCADE);
      break;
    case Command::mode_all_best:
      set_mode(show, PlacementMode::MODE_ALL_BEST);
      break;
    case Command::mode_batch:
      set_mode(show, PlacementMode::MODE_BATCH);
      break;
    case Command::scroll_up:
      scroll(slot, 0, -scroll_step);
      break;
    case Command::scroll_down:
      scroll(slot, 0, scroll_step);
      break;
    case Command::scroll_left:
      scroll(slot, -scroll_step, 0);
      break;
    case Command::scroll_right:
      scroll(slot, scroll_step, 0);
      break;
  }
  return false;
}

}  // namespace vitrine
