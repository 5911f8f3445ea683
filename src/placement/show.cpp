#include "placement/show.hpp"

#include <cstdio>

#include "catalogue/start_path.hpp"

namespace vitrine {

Show::Show(Loader loader, Scheduler& scheduler)
    : m_loader(std::move(loader)), m_scheduler(scheduler) {}

Show::~Show() {
  stop_timer();
}

bool Show::resolve_start_path(const std::string& start_path) {
  clear_image_list();
  load_start_path(catalogue, start_path);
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
}

void Show::on_window_destroy(MonitorSlot& slot) {
  for (Candidate& candidate : carry_over) erase_slot(candidate.best, &slot);
  slots.remove_slot(&slot);
  if (slots.slot_count() == 0) stop_timer();
}

}  // namespace vitrine
