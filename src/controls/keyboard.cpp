#include "controls/keyboard.hpp"

#include "controls/command_line.hpp"

namespace vitrine {

namespace {

int toggled(int flag) {
  return flag == 0 ? 1 : 0;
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

bool on_key_press(Show& show, MonitorSlot& slot, KeyEvent event) {
  return handle_key(show, slot, event).handled;
}

KeyOutcome handle_key(Show& show, MonitorSlot& slot, KeyEvent event) {
  KeyOutcome outcome;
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
      // What the flag becomes once the toggle has its turn, which may be now.
      outcome.notice = slot.shrink_to_fit ? Notice::shrink_to_fit_off : Notice::shrink_to_fit_on;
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
      outcome.notice = show.timer_id != 0 ? Notice::playing : Notice::paused;
      break;
    case Command::toggle_pan_mode:
      for (const auto& each : show.slots) each->pan_mode = toggled(each->pan_mode);
      show.reshow_current(slot);
      outcome.notice = slot.pan_mode ? Notice::pan_mode_on : Notice::pan_mode_off;
      break;
    case Command::toggle_options:
      for (const auto& each : show.slots) {
        each->options_visible = toggled(each->options_visible);
        each->surface->set_options_visible(each->options_visible != 0);
      }
      break;
    case Command::mode_cascade:
      set_placement_mode(show, PlacementMode::MODE_CASCADE);
      outcome.notice = Notice::mode_cascade;
      break;
    case Command::mode_all_best:
      set_placement_mode(show, PlacementMode::MODE_ALL_BEST);
      outcome.notice = Notice::mode_all_best;
      break;
    case Command::mode_batch:
      set_placement_mode(show, PlacementMode::MODE_BATCH);
      outcome.notice = Notice::mode_batch;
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
  return outcome;
}

}  // namespace vitrine
