#include "placement/show.hpp"

#include <glib.h>

#include <cstdio>

#include "catalogue/start_path.hpp"
#include "picture/fitting.hpp"
#include "placement/presenting.hpp"

namespace vitrine {

Show::Show(std::unique_ptr<PictureSource> source, Scheduler& scheduler)
    : m_source(std::move(source)), m_scheduler(scheduler) {}

Show::Show(Loader loader, Scheduler& scheduler)
    : Show(std::make_unique<LoaderSource>(std::move(loader)), scheduler) {}

Show::~Show() {
  // Whoever watches the timer may be gone by now.
  m_timer_observer = nullptr;
  stop_timer();
}

void Show::set_timer_observer(std::function<void(bool running)> observer) {
  m_timer_observer = std::move(observer);
}

void Show::in_turn(std::function<void()> operation) {
  if (m_running) {
    m_nested.push_back(std::move(operation));
    return;
  }
  m_queue.push_back(std::move(operation));
  run_queue();
}

void Show::run_queue() {
  if (m_running) return;
  while (!m_step && !m_queue.empty()) {
    std::function<void()> operation = std::move(m_queue.front());
    m_queue.pop_front();
    m_running = true;
    operation();
    m_running = false;
    m_queue.insert(m_queue.begin(), std::make_move_iterator(m_nested.begin()),
                   std::make_move_iterator(m_nested.end()));
    m_nested.clear();
  }
}

bool Show::resolve_start_path(const std::string& start_path) {
  clear_image_list();
  load_start_path(catalogue, start_path, scan_settings);
  if (!catalogue.image_list.empty()) return true;
  std::fwrite(no_images_message.data(), 1, no_images_message.size(), stderr);
  std::fflush(stderr);
  return false;
}

void Show::begin() {
  if (catalogue.image_list.empty()) return;
  restart_timer();
  advance(Direction::forward);
}

void Show::clear_image_list() {
  catalogue.clear_image_list();
  carry_over.clear();
  // A step still waiting would place entries of the old list: it is dropped.
  if (m_step) {
    m_step.reset();
    ++m_step_number;
    run_queue();
  }
}

void Show::reshow_current(MonitorSlot& slot) {
  in_turn([this, id = slot.id] {
    MonitorSlot* target = slots.find(id);
    const std::string* path = catalogue.cursor_path();
    if (!target || !path) return;
    g_debug("Showing image: %s", path->c_str());
    m_step = Step{Direction::forward, target->mode, {}, {}, 0, {}};
    const ShownSizes sizes = [monitor = target->monitor_size(),
                              shrink = target->shrink_to_fit != 0](Size upright) {
      return std::vector<Size>{fitted_size(upright, monitor, shrink)};
    };
    fetch_files({*catalogue.cursor}, sizes, [this, id] {
      if (MonitorSlot* still = slots.find(id)) {
        reshow_picture(*still, catalogue.image_list.path(m_step->files.front()),
                       std::move(m_step->loaded.front()));
      }
      m_step.reset();
      run_queue();
    });
  });
}

MonitorSlot& Show::add_monitor(std::unique_ptr<Surface> surface, Size monitor) {
  auto slot = std::make_unique<MonitorSlot>();
  slot->surface = std::move(surface);
  slot->monitor_width = monitor.width;
  slot->monitor_height = monitor.height;
  if (slots.slot_count() > 0) {
    const MonitorSlot& shared = slots.first();
    slot->shrink_to_fit = shared.shrink_to_fit;
    slot->slideshow_on = shared.slideshow_on;
    slot->pan_mode = shared.pan_mode;
    slot->mode = shared.mode;
  }
  return slots.add(std::move(slot));
}

void Show::resize_monitor(MonitorSlot& slot, Size monitor) {
  slot.monitor_width = monitor.width;
  slot.monitor_height = monitor.height;
}

void Show::on_window_destroy(MonitorSlot& slot) {
  for (Candidate& candidate : carry_over) erase_slot(candidate.best, &slot);
  slots.remove_slot(&slot);
  if (slots.slot_count() == 0) stop_timer();
}

}  // namespace vitrine
