#include "placement/show.hpp"

#include <glib.h>

#include <cstdio>
#include <thread>

#include "catalogue/start_path.hpp"
#include "picture/fitting.hpp"
#include "picture/header_check.hpp"
#include "placement/presenting.hpp"
#include "support/printable.hpp"
#include "support/thread_handoff.hpp"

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
  while (!m_step && !m_reading && !m_queue.empty()) {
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

Show::StartRead Show::read_start(const std::string& start_path, const ScanSettings& settings,
                                 bool follow) {
  // A followed folder reports its files with paths spelled as GIO spells them.
  const std::string path = follow ? canonical_path(start_path) : start_path;
  StartRead read;
  load_start_path(read.catalogue, path, settings);
  if (follow) read.folder = start_folder(path);
  return read;
}

bool Show::resolve_start_path(const std::string& start_path) {
  StartRead read = read_start(start_path, scan_settings, watch_folders);
  take_list(std::move(read.catalogue), std::move(read.folder));
  return !catalogue.image_list.empty();
}

void Show::read_start_path(const std::string& start_path, std::vector<SlotShape> preload_for) {
  in_turn([this, start_path, preload_for = std::move(preload_for)] {
    m_reading = true;
    const PlacementMode mode =
        slots.slot_count() > 0 ? slots.first().mode : PlacementMode::MODE_CASCADE;
    GMainContext* context = g_main_context_ref_thread_default();
    std::thread([alive = std::weak_ptr<bool>(m_alive), source = m_source, context, start_path,
                 settings = scan_settings, follow = watch_folders, preload_for, mode, this] {
      StartRead read = read_start(start_path, settings, follow);
      const ImageList& list = read.catalogue.image_list;
      if (!list.empty() && !preload_for.empty()) {
        const Position first = read.catalogue.cursor
                                   ? step_position(list, *read.catalogue.cursor, Direction::forward)
                                   : list.first();
        source->preload(list.path(first), [preload_for, mode](Size upright) {
          return planned_sizes(preload_for, upright, mode);
        });
      }
      struct Read {
        std::weak_ptr<bool> alive;
        Show* show;
        StartRead read;
      };
      // Through a source of the loop's own: g_main_context_invoke_full would run the show
      // on this thread whenever it could take the loop's context.
      auto* posted = new Read{alive, this, std::move(read)};
      GSource* back = g_idle_source_new();
      g_source_set_priority(back, G_PRIORITY_DEFAULT);
      g_source_set_callback(
          back,
          [](gpointer data) -> gboolean {
            take_over(data);
            auto* posted = static_cast<Read*>(data);
            if (posted->alive.lock()) posted->show->take_read_list(std::move(posted->read));
            return G_SOURCE_REMOVE;
          },
          posted,
          [](gpointer data) {
            take_over(data);
            delete static_cast<Read*>(data);
          });
      hand_over(posted);
      g_source_attach(back, context);
      g_source_unref(back);
      g_main_context_unref(context);
    }).detach();
  });
}

void Show::take_list(Catalogue read, std::optional<std::string> folder) {
  clear_image_list();
  catalogue.image_list = std::move(read.image_list);
  catalogue.cursor = read.cursor;
  if (folder) watch_folder(*folder);
  if (!catalogue.image_list.empty()) return;
  std::fwrite(no_images_message.data(), 1, no_images_message.size(), stderr);
  std::fflush(stderr);
}

void Show::take_read_list(StartRead read) {
  take_list(std::move(read.catalogue), std::move(read.folder));
  m_reading = false;
  // Before anything asked for while the list was read.
  m_queue.push_front([this] { begin(); });
  run_queue();
}

void Show::begin() {
  if (catalogue.image_list.empty()) return;
  restart_timer();
  advance(Direction::forward);
}

void Show::clear_image_list() {
  m_watch.reset();
  catalogue.clear_image_list();
  carry_over.clear();
  // A step still waiting would place entries of the old list: it is dropped.
  if (m_step) {
    m_step.reset();
    ++m_step_number;
    run_queue();
  }
}

void Show::watch_folder(const std::string& folder) {
  FolderWatch::Settings settings;
  settings.recursive = scan_settings.recursive;
  FolderEvents events;
  events.arrived = [this](std::vector<std::string> paths) { join_pictures(std::move(paths)); };
  events.departed = [this](const std::string& path, bool whole_folder) {
    leave_pictures(path, whole_folder);
  };
  events.folder_gone = [this] { lose_folder(); };
  m_watch = std::make_unique<FolderWatch>(folder, settings, reads_as_picture, std::move(events));
}

void Show::join_pictures(std::vector<std::string> paths) {
  in_turn([this, paths = std::move(paths)]() mutable {
    const bool was_empty = catalogue.image_list.empty();
    for (std::string& path : paths) {
      if (catalogue.image_list.find(path)) continue;
      catalogue.add_image(std::move(path), scan_settings.order, show_new);
    }
    if (!was_empty || catalogue.image_list.empty() || timer_id != 0) return;
    if (slots.slot_count() > 0 && slots.first().slideshow_on) begin();
  });
}

void Show::leave_pictures(std::string path, bool folder) {
  in_turn([this, path = std::move(path), folder] {
    catalogue.remove_image(path, folder);
    drop_departed_candidates();
  });
}

void Show::lose_folder() {
  in_turn([this] {
    catalogue.remove_all();
    carry_over.clear();
  });
}

void Show::drop_departed_candidates() {
  std::erase_if(carry_over, [this](const Candidate& candidate) {
    return catalogue.image_list.removed(candidate.file);
  });
}

void Show::add_candidate(CandidateList& candidates, Position file, LoadResult loaded) {
  if (!loaded) {
    // A file that has left is no longer part of the show, and its absence is no fault.
    // A link whose target is missing is still there: it fails like any broken file.
    const std::string& path = catalogue.image_list.path(file);
    if (catalogue.image_list.removed(file)) return;
    if (m_watch && !g_file_test(path.c_str(), G_FILE_TEST_EXISTS) &&
        !g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK))
      return;
  }
  make_candidate(candidates, slots, catalogue.image_list, file, std::move(loaded));
}

void Show::reshow_current(MonitorSlot& slot) {
  in_turn([this, id = slot.id] {
    MonitorSlot* target = slots.find(id);
    const std::string* path = catalogue.cursor_path();
    if (!target || !path) return;
    g_debug("Showing image: %s", printable_name(*path).c_str());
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
