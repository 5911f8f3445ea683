#include "placement/show.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

#include "catalogue/resume_state.hpp"
#include "catalogue/start_path.hpp"
#include "picture/fitting.hpp"
#include "placement/load_warnings.hpp"
#include "picture/loading/immediate_source.hpp"
#include "picture/loading/loading_service.hpp"
#include "placement/presenting.hpp"
#include "support/loop_call.hpp"
#include "support/printable.hpp"

namespace vitrine {

// The news of a watch made for a read while its list is read: held back until the list is
// taken, then passed on in the order they came.
struct Show::HeldNews {
  bool open = false;
  std::vector<std::function<void()>> waiting;

  void pass(std::function<void()> news) {
    if (open) {
      news();
    } else {
      waiting.push_back(std::move(news));
    }
  }
};

Show::Show(std::unique_ptr<PictureSource> source, Scheduler& scheduler)
    : m_source(std::move(source)),
      m_scheduler(scheduler),
      // A path that does not answer is waited for as long as a picture that does not.
      m_reads(scheduler, LoadingService::Settings{}.give_up_after),
      m_next_news(std::make_shared<HeldNews>()) {}

Show::Show(DecodeFile decode, Scheduler& scheduler)
    : Show(std::make_unique<ImmediateSource>(std::move(decode)), scheduler) {}

Show::~Show() {
  // Whoever watches the timer may be gone by now.
  m_timer_observer = nullptr;
  stop_timer();
}

void Show::set_folder_reading(std::optional<Order> order, bool recursive,
                              std::optional<FormatSet> formats) {
  // The source learns of the formats at once, while the scan settings change in turn, so a read
  // asked for earlier still scans with the settings it was asked under.
  if (formats) m_source->allow_formats(*formats);
  m_queue.in_turn([this, order, recursive, formats] {
    if (order) m_scan_settings.order = *order;
    // Recursion can only be switched on here; false leaves it as it was, just as an absent order
    // or format set does.
    if (recursive) m_scan_settings.recursive = true;
    if (formats) m_scan_settings.formats = *formats;
  });
}

void Show::set_show_new(bool show_new) {
  // Queued because join_pictures reads the flag in its own turn: files reported before the change
  // are joined under the old value.
  m_queue.in_turn([this, show_new] { m_show_new = show_new; });
}

void Show::set_timer_observer(std::function<void(bool running)> observer) {
  m_timer_observer = std::move(observer);
}

void Show::set_resuming(std::shared_ptr<ResumeBook> book) {
  m_resume_book = std::move(book);
  if (!m_resume_book) m_resume_folder.reset();
}

void Show::set_resumed_mode(ResumedMode mode) {
  m_queue.in_turn([this, mode] { m_resumed_mode = mode; });
}

// ---- Start paths and lists -----------------------------------------------------------

Show::StartRead Show::read_start(const std::string& start_path, const ScanSettings& settings,
                                 bool follow, const Resuming& resuming, const WatchFolder& watch,
                                 const std::function<void()>& getting_on) {
  // A followed folder reports its files with paths spelled as GIO spells them.
  const std::string path = follow ? canonical_path(start_path) : start_path;
  StartRead read;
  std::optional<std::string> folder;
  if (follow || resuming.book) folder = start_folder(path, settings.formats);
  if (follow) read.folder = folder;
  // The path has answered by the time the first folder is entered.
  const EnteringFolder entering = [&](const std::string& folder) {
    if (getting_on) getting_on();
    if (read.folder && watch) watch(*read.folder, folder);
  };
  load_start_path(read.catalogue, path, settings, entering);
  read.start_path = start_path;
  read.order = settings.order;
  if (resuming.book && folder && !read.catalogue.image_list.empty()) {
    read.resume_folder = canonical_path(*folder);
    // A picture named at the start is the one the user asked for; a folder goes on where
    // the show stood in it.
    if (*folder == path) {
      if (const std::optional<ResumePoint> point = resuming.book->find(*read.resume_folder)) {
        resume_at(read.catalogue, *point, settings.order);
        if (resuming.mode == ResumedMode::stored && point->mode)
          read.mode = static_cast<PlacementMode>(*point->mode);
      }
    }
  }
  return read;
}

void Show::explain_if_empty(StartRead& read, const ScanSettings& settings) {
  if (read.catalogue.image_list.empty()) read.empty = why_start_is_empty(read.start_path, settings);
}

void Show::watch_before_reading(const std::string& root, FolderWatch::Monitor monitor) {
  if (!m_next_watch) m_next_watch = follow_folder(root);
  m_next_watch->watch(std::move(monitor));
}

bool Show::resolve_start_path(const std::string& start_path) {
  forget_read();
  clear_image_list();
  StartRead read = read_start(start_path, m_scan_settings, m_follow_folders,
                              Resuming{m_resume_book, m_resumed_mode},
                              [this](const std::string& root, const std::string& folder) {
                                watch_before_reading(root, FolderWatch::Monitor(folder));
                              });
  explain_if_empty(read, m_scan_settings);
  take_list(std::move(read));
  follow_taken_list();
  return !m_catalogue.image_list.empty();
}

namespace {

// Tells `outcome` once, and lets it go at once: whoever waits on it learns that it has been
// told when it is gone.
void tell_once(Show::ReadOutcome& outcome, const std::optional<std::string>& why_not) {
  if (!outcome) return;
  const Show::ReadOutcome told = std::exchange(outcome, {});
  told(why_not);
}

}  // namespace

void Show::read_start_path(const std::string& start_path, std::vector<SlotShape> preload_for,
                           ReadOutcome outcome) {
  auto tell = std::make_shared<ReadOutcome>(std::move(outcome));
  m_queue.in_turn([this, start_path, preload_for = std::move(preload_for), tell] {
    // The settings asked for before this read have had their turn. The old list keeps its
    // folder followed until the new one replaces it.
    forget_read();
    const ScanSettings settings = m_scan_settings;
    const bool follow = m_follow_folders;
    const PlacementMode mode = m_settings.mode;
    const Resuming resuming{m_resume_book, m_resumed_mode};
    const auto work = [source = m_source, context = thread_default_context(), start_path, settings,
                       follow, resuming, preload_for, mode,
                       this](const LatestOnly::Request& request) {
      // Each folder is watched before it is read: followed here, then handed to the watch
      // on the event loop while this thread waits. A picture that arrives during the read
      // is either read or reported. The show is still there while the request counts.
      StartRead read = read_start(
          start_path, settings, follow, resuming,
          [&](const std::string& root, const std::string& folder) {
            FolderWatch::Monitor monitor(folder);
            run_on_loop_and_wait(context, [&] {
              if (request.counts()) watch_before_reading(root, std::move(monitor));
            });
          },
          [&request] { request.getting_on(); });
      preload_first(*source, read.catalogue, preload_for, read.mode.value_or(mode));
      explain_if_empty(read, settings);
      return read;
    };
    // Taken in turn, after the steps asked for meanwhile, which place pictures of the old
    // list; unless something asked for since has replaced the list.
    const auto answered = [this, tell](StartRead read) {
      m_read_answer = std::make_shared<StartRead>(std::move(read));
      m_queue.in_turn([this, answer = std::weak_ptr<StartRead>(m_read_answer), tell] {
        const std::shared_ptr<StartRead> read = answer.lock();
        if (!read) return;
        m_read_answer.reset();
        take_read_list(std::move(*read), *tell);
      });
    };
    const auto given_up = [this, start_path, tell] {
      forget_read();
      warn_unloadable(start_path, LoadFailure::timed_out);
      tell_once(*tell, "Gave up reading " + printable_name(start_path) + ": it does not answer");
    };
    m_reads.ask<StartRead>(work, answered, given_up);
  });
}

void Show::preload_first(PictureSource& source, const Catalogue& read,
                         const std::vector<SlotShape>& monitors, PlacementMode mode) {
  const ImageList& list = read.image_list;
  if (list.empty() || monitors.empty()) return;
  const Position first =
      read.cursor ? step_position(list, *read.cursor, Direction::forward) : list.first();
  source.preload(list.path(first),
                 [places = whole_monitors(monitors), mode](Size upright) {
                   return planned_sizes(places, upright, mode);
                 });
}

void Show::preload_start(const std::string& start_path, const ScanSettings& settings,
                         PlacementMode mode, std::vector<SlotShape> monitors) {
  if (monitors.empty()) return;
  std::thread([source = m_source, start_path, settings, follow = m_follow_folders, mode,
               monitors = std::move(monitors)] {
    const StartRead read = read_start(start_path, settings, follow, Resuming{}, WatchFolder{});
    preload_first(*source, read.catalogue, monitors, mode);
  }).detach();
}

std::unique_ptr<FolderWatch> Show::follow_folder(const std::string& folder) {
  FolderWatch::Settings settings;
  settings.recursive = m_scan_settings.recursive;
  settings.formats = m_scan_settings.formats;
  FolderEvents events;
  events.arrived = [this](std::vector<std::string> paths) { join_pictures(std::move(paths)); };
  events.departed = [this](const std::string& path, bool whole_folder) {
    leave_pictures(path, whole_folder);
  };
  events.folder_gone = [this] { lose_folder(); };
  // Told by the source, which asks its decoding helpers: nothing a folder holds is parsed
  // in the program.
  HeaderCheck check = [source = m_source, formats = settings.formats](const std::string& path) {
    return source->reads_as_picture(path, formats);
  };
  return std::make_unique<FolderWatch>(folder, settings, std::move(check),
                                       held_news(std::move(events)));
}

FolderEvents Show::held_news(FolderEvents events) const {
  FolderEvents held;
  held.arrived = [news = m_next_news,
                  arrived = std::move(events.arrived)](std::vector<std::string> paths) {
    news->pass([arrived, paths = std::move(paths)]() mutable { arrived(std::move(paths)); });
  };
  held.departed = [news = m_next_news, departed = std::move(events.departed)](
                      const std::string& path, bool folder) {
    news->pass([departed, path, folder] { departed(path, folder); });
  };
  held.folder_gone = [news = m_next_news, gone = std::move(events.folder_gone)] {
    news->pass(gone);
  };
  return held;
}

void Show::forget_read() {
  m_reads.forget();
  m_read_answer.reset();
  m_next_watch.reset();
  m_next_news = std::make_shared<HeldNews>();
}

void Show::follow_taken_list() {
  m_watch = std::move(m_next_watch);
  const std::shared_ptr<HeldNews> news = std::exchange(m_next_news, std::make_shared<HeldNews>());
  news->open = true;
  for (std::function<void()>& each : std::exchange(news->waiting, {})) each();
}

void Show::take_list(StartRead read) {
  m_catalogue.image_list = std::move(read.catalogue.image_list);
  m_catalogue.cursor = read.catalogue.cursor;
  m_catalogue.arrivals = std::move(read.catalogue.arrivals);
  if (m_resume_book) {
    m_resume_folder = std::move(read.resume_folder);
    m_resume_order = read.order;
  }
  if (read.mode) m_settings.mode = *read.mode;
  if (!m_catalogue.image_list.empty()) return;
  std::fwrite(no_images_message.data(), 1, no_images_message.size(), stderr);
  tell_empty_start(read);
}

std::string Show::empty_reason(const StartRead& read) const {
  return empty_start_text(read.empty.value_or(EmptyStartReason{}), read.start_path,
                          m_scan_settings.formats);
}

void Show::write_reason(const std::string& reason) {
  std::fprintf(stderr, "vitrine: %s\n", reason.c_str());
  std::fflush(stderr);
}

void Show::tell_empty_start(const StartRead& read) {
  const std::string reason = empty_reason(read);
  write_reason(reason);
  m_empty_notice = reason + "\n" + drop_pictures_text;
  for (MonitorSlot& slot : m_slots) slot.surface->show_standing_notice(m_empty_notice);
}

void Show::take_read_list(StartRead read, ReadOutcome& outcome) {
  if (!read.catalogue.image_list.empty()) {
    tell_once(outcome, std::nullopt);
  } else {
    const std::string reason = empty_reason(read);
    tell_once(outcome, reason);
    if (!m_catalogue.image_list.empty()) {
      // A later start path that gives nothing leaves the running show as it is.
      write_reason(reason);
      forget_read();
      return;
    }
  }
  clear_image_list();
  take_list(std::move(read));
  // The first step goes ahead of the news of pictures that came during the read.
  begin();
  follow_taken_list();
}

void Show::set_list(std::vector<std::string> paths, std::optional<Position> cursor) {
  m_queue.in_turn([this, paths = std::move(paths), cursor]() mutable {
    forget_read();
    clear_image_list();
    for (std::string& path : paths) m_catalogue.append_image(std::move(path));
    if (cursor && *cursor < m_catalogue.image_list.positions()) m_catalogue.cursor = cursor;
  });
}

void Show::go_to(const std::string& path) {
  m_queue.in_turn([this, path] {
    if (const std::optional<Position> found = m_catalogue.image_list.find(path))
      m_catalogue.cursor = found;
  });
}

void Show::take_shown(const MonitorSlot& slot, const std::string& path) {
  m_queue.in_turn([this, id = slot.id, path] {
    if (!m_slots.find(id) || !m_catalogue.image_list.find(path)) return;
    refresh_regions();
    const Places places = places_of(m_regions, m_settings);
    const PlacementMode mode = m_settings.mode;
    std::erase_if(m_taking, [](const PendingFetch& fetch) { return !fetch.waiting(); });
    // A picture placed on the window meanwhile stays what it records.
    const std::uint64_t asked = m_placements;
    m_taking.push_back(m_source->fetch(
        path, [places, mode](Size upright) { return planned_sizes(places, upright, mode); },
        [this, id, path, asked](LoadResult loaded) {
          MonitorSlot* slot = m_slots.find(id);
          const std::optional<Position> file = m_catalogue.image_list.find(path);
          if (!slot || !loaded || !file) return;
          refresh_regions();
          Region* region = m_regions.whole(*slot);
          if (!region || region->placed > asked) return;
          CandidateList made;
          make_candidate(made, m_regions, places_of(m_regions, m_settings),
                         m_catalogue.image_list, file, std::move(loaded.picture));
          if (made.empty()) return;
          Candidate& candidate = made.front();
          sort_by_area(m_regions, candidate.best, m_settings.layout.bezel);
          // The list goes on from the window it stands on.
          RegionList list = candidate.best;
          const auto here = std::find(list.begin(), list.end(), region);
          if (here == list.end()) {
            list = {region};
          } else {
            list.erase(list.begin(), here);
          }
          PictureRef fitted = fit_for_region(*region, candidate.picture, m_settings);
          if (!fitted) return;
          region->backdrop = backdrop_for(fitted, m_settings);
          region->picture = std::move(fitted);
          region->path = path;
          region->shown_path = path;
          region->placement = std::move(list);
          region->placed = ++m_placements;
        }));
  });
}

void Show::drop(std::vector<std::string> paths) {
  // After the steps already asked for, which place pictures of the old list.
  m_queue.in_turn([this, paths = std::move(paths)]() mutable {
    forget_read();
    clear_image_list();
    for (std::string& path : paths) m_catalogue.append_image(std::move(path));
    if (m_catalogue.image_list.empty()) return;
    // One step back from the first file, so the advance lands on it in every mode.
    m_catalogue.cursor = m_catalogue.image_list.last();
    step(Direction::forward);
  });
}

void Show::begin() {
  // With nothing to show, neither the timer nor a step starts; join_pictures calls begin again
  // once pictures arrive.
  if (m_catalogue.image_list.empty()) return;
  restart_timer();
  advance(Direction::forward);
}

void Show::clear_image_list() {
  m_watch.reset();
  m_catalogue.clear_image_list();
  // A list of no folder read, or of another, has no place in the book of this one.
  m_resume_folder.reset();
  m_shown_arrival.reset();
  m_told_point.reset();
  m_carry_over.clear();
  // A step still waiting would place entries of the old list: it is dropped.
  if (m_step) end_step();
}

// ---- The followed folder -------------------------------------------------------------

void Show::join_pictures(std::vector<std::string> paths) {
  m_queue.in_turn([this, paths = std::move(paths)]() mutable {
    const bool started =
        m_catalogue.join_images(std::move(paths), m_scan_settings.order, m_show_new);
    // A list that was empty starts again, unless the show is paused.
    if (started && !timer_running() && m_slots.slot_count() > 0 && m_settings.slideshow_on) begin();
  });
}

void Show::leave_pictures(std::string path, bool folder) {
  m_queue.in_turn([this, path = std::move(path), folder] {
    m_catalogue.remove_image(path, folder);
    // Has to follow remove_image, since it asks the list which entries are now removed. Without
    // it, a later step could place a picture whose file has left.
    std::erase_if(m_carry_over, [this](const Candidate& candidate) {
      return m_catalogue.image_list.removed(candidate.file);
    });
  });
}

void Show::lose_folder() {
  m_queue.in_turn([this] {
    m_catalogue.remove_all();
    m_carry_over.clear();
  });
}

bool Show::loaded_well(Position file, const LoadResult& loaded) {
  if (loaded) return true;
  // A file that has left is no longer part of the show, and its absence is no fault.
  if (m_catalogue.image_list.removed(file)) return false;
  const std::string& path = m_catalogue.image_list.path(file);
  // Said on every monitor, for the show has nothing to show until helpers can be started.
  if (loaded.failure == LoadFailure::no_safe_decoder)
    for (MonitorSlot& each : m_slots)
      each.surface->show_notice(std::string(no_safe_decoder_notice));
  // In a followed folder it may have left before the watch could say so.
  if (m_watch) {
    m_load_warnings.warn_unless_gone(path, loaded.failure);
  } else {
    warn_unloadable(path, loaded.failure);
  }
  return false;
}

void Show::add_candidate(CandidateList& candidates, Position file, LoadResult loaded) {
  if (!loaded_well(file, loaded)) return;
  make_candidate(candidates, m_regions, places_of(m_regions, m_step->settings),
                 m_catalogue.image_list, file, std::move(loaded.picture));
}

// ---- Settings ------------------------------------------------------------------------

Region* Show::reshown_region(const MonitorSlot& slot, const std::string& path,
                             const ShowSettings& settings) {
  // Where the window shows the file, if it does; else, and always at full size, which
  // parts of a window are not offered for, the whole window.
  for (int position = 0; settings.shrink_to_fit && position < m_regions.region_count();
       ++position) {
    Region& region = m_regions.at(position);
    if (region.path == path && region.picture && !region.is_span() &&
        region.slots.front() == &slot)
      return &region;
  }
  return m_regions.whole(slot);
}

void Show::reshow_current(const MonitorSlot& slot) {
  const ShowSettings settings = m_settings;
  m_queue.in_turn([this, id = slot.id, settings] {
    MonitorSlot* target = m_slots.find(id);
    const std::string* path = m_catalogue.cursor_path();
    if (!target || !path) return;
    refresh_regions();
    Region* region = reshown_region(*target, *path, settings);
    if (!region) return;
    g_debug("Showing image: %s", printable_name(*path).c_str());
    begin_step(Direction::forward, settings);
    const ShownSizes sizes = [monitor = monitor_size(*region, settings.layout.bezel),
                              shrink = settings.shrink_to_fit,
                              profile = target->profile](Size upright) {
      return std::vector<ShownSize>{ShownSize(fitted_size(upright, monitor, shrink), profile)};
    };
    fetch_files({*m_catalogue.cursor}, sizes, [this, id = region->id] {
      const Step& step = *m_step;
      const Position file = step.files.front();
      refresh_regions();
      lay_out_windows(step.settings);
      Region* still = m_regions.find(id);
      if (loaded_well(file, step.loaded.front()) && still) {
        reshow_picture(m_regions, *still, m_catalogue.image_list.path(file),
                       step.loaded.front().picture, step.settings);
      }
      end_step();
    });
  });
}

bool Show::toggle_shrink_to_fit(const MonitorSlot& receiving) {
  // Changed before the calls below, as show_captions and reshow_current both read the new value.
  // Only the receiving slot is shown again; the others keep their present picture.
  m_settings.shrink_to_fit = !m_settings.shrink_to_fit;
  finish_fades();
  show_captions();
  reshow_current(receiving);
  return m_settings.shrink_to_fit;
}

bool Show::toggle_pan_mode(const MonitorSlot& receiving) {
  m_settings.pan_mode = !m_settings.pan_mode;
  finish_fades();
  show_captions();
  reshow_current(receiving);
  return m_settings.pan_mode;
}

bool Show::toggle_slideshow() {
  // join_pictures reads this flag too, so a paused show does not start by itself when pictures
  // arrive in an empty list.
  m_settings.slideshow_on = !m_settings.slideshow_on;
  if (m_settings.slideshow_on) {
    restart_timer();
  } else {
    stop_timer();
  }
  return m_settings.slideshow_on;
}

void Show::set_mode(PlacementMode mode) {
  m_settings.mode = mode;
  tell_where(mode);
}

void Show::tell_where(PlacementMode mode) {
  if (!m_resume_book || !m_resume_folder) return;
  std::optional<ResumePoint> point = resume_point_of(m_catalogue, m_resume_order, m_shown_arrival);
  if (!point) return;
  point->mode = static_cast<int>(mode);
  if (point == m_told_point) return;
  m_told_point = point;
  m_resume_book->remember(*m_resume_folder, std::move(*point));
}

void Show::set_caption(Caption caption) {
  m_settings.caption = caption;
}

void Show::set_fade(std::chrono::milliseconds fade) {
  m_settings.fade = fade;
}

void Show::set_layout(const Layout& layout) {
  m_settings.layout = layout;
  rebuild_regions();
}

bool Show::toggle_split() {
  Layout layout = m_settings.layout;
  layout.split = !layout.split;
  set_layout(layout);
  return layout.split;
}

void Show::set_background(const Background& background) {
  m_settings.background = background;
}

void Show::refresh_regions() {
  if (m_regions_stale) rebuild_regions();
}

void Show::rebuild_regions() {
  m_regions_stale = false;
  std::vector<std::unique_ptr<Region>> gone = m_regions.rebuild(m_slots, m_settings.layout);
  // The newest picture of a monitor's parts that are gone, where its whole window is empty.
  std::vector<Region*> kept;
  for (const auto& region : gone) {
    for (Candidate& candidate : m_carry_over) erase_region(candidate.best, region.get());
    if (!region->picture) continue;
    // On its monitors that are still there.
    std::vector<MonitorSlot*> still;
    for (const unsigned id : region->slot_ids)
      if (MonitorSlot* slot = m_slots.find(id)) still.push_back(slot);
    take_off_screen(*region, still);
    if (region->is_span() || still.empty()) continue;
    const auto same_monitor = std::find_if(kept.begin(), kept.end(), [&](const Region* other) {
      return other->slot_ids == region->slot_ids;
    });
    if (same_monitor == kept.end()) {
      kept.push_back(region.get());
    } else if ((*same_monitor)->placed < region->placed) {
      *same_monitor = region.get();
    }
  }
  // It shows there as large as it did on its part, which was offered to it only so.
  for (Region* part : kept) {
    Region* whole = m_regions.whole(*m_slots.find(part->slot_ids.front()));
    if (!whole || whole->picture) continue;
    ShowSettings cut = m_settings;
    cut.fade = {};
    const std::optional<std::string> shown = part->shown_path;
    place_on_region(m_regions, *whole,
                    {std::move(part->picture), std::move(part->backdrop), std::move(part->path),
                     {whole}, part->placed},
                    cut, nullptr, shown ? &*shown : nullptr);
  }
}

bool Show::captions_shown() const {
  // Derived from two settings rather than stored, so whatever changes either of them has to call
  // show_captions to bring the surfaces up to date.
  return m_settings.shrink_to_fit && !m_settings.pan_mode;
}

void Show::show_captions() {
  for (MonitorSlot& each : m_slots) each.surface->show_captions(captions_shown());
}

void Show::finish_fades() {
  for (MonitorSlot& each : m_slots) each.surface->finish_fade();
}

void Show::lay_out_windows(const ShowSettings& settings) {
  for (MonitorSlot& each : m_slots) lay_out_again(m_regions, each, settings);
}

// ---- Windows and monitors ------------------------------------------------------------

void Show::toggle_fullscreen(const MonitorSlot& slot) {
  // The caller's slot serves only to name the target: the entry to change is looked up by id, and
  // one no longer in the table is ignored.
  MonitorSlot* target = m_slots.find(slot.id);
  if (!target) return;
  target->fullscreen = !target->fullscreen;
  target->surface->set_fullscreen(target->fullscreen);
}

void Show::toggle_options() {
  for (MonitorSlot& each : m_slots) {
    each.options_visible = !each.options_visible;
    each.surface->set_options_visible(each.options_visible);
  }
}

void Show::options_closed(const MonitorSlot& slot) {
  // Only the flag is corrected, as the options are already closed; left true, it would make the
  // next toggle_options hide them again instead of showing them.
  if (MonitorSlot* target = m_slots.find(slot.id)) target->options_visible = false;
}

void Show::scroll(const MonitorSlot& slot, double dx, double dy) {
  if (slot.surface->has_picture()) slot.surface->scroll_by(dx, dy);
}

const MonitorSlot& Show::add_monitor(std::unique_ptr<Surface> surface, Size monitor,
                                     ProfileRef profile, MonitorPlace place) {
  auto slot = std::make_unique<MonitorSlot>();
  slot->surface = std::move(surface);
  slot->profile = std::move(profile);
  slot->monitor_width = monitor.width;
  slot->monitor_height = monitor.height;
  slot->place = place;
  slot->surface->show_captions(captions_shown());
  if (m_catalogue.image_list.empty() && !m_empty_notice.empty())
    slot->surface->show_standing_notice(m_empty_notice);
  const MonitorSlot& added = m_slots.add(std::move(slot));
  rebuild_regions();
  return added;
}

void Show::move_monitor(const MonitorSlot& slot, MonitorPlace place) {
  MonitorSlot* target = m_slots.find(slot.id);
  if (!target || target->place == place) return;
  target->place = place;
  // The other monitors may be on their way too, as when the display is laid out anew: the
  // regions follow once they have all arrived, when the show next places.
  m_regions_stale = true;
}

void Show::resize_monitor(const MonitorSlot& slot, Size monitor) {
  MonitorSlot* target = m_slots.find(slot.id);
  if (!target) return;
  const bool turned = (monitor.width >= monitor.height) !=
                      (target->monitor_width >= target->monitor_height);
  target->monitor_width = monitor.width;
  target->monitor_height = monitor.height;
  // Pairs split a turned monitor the other way.
  if (turned) m_regions_stale = true;
}

void Show::on_window_destroy(const MonitorSlot& slot) {
  MonitorSlot* target = m_slots.find(slot.id);
  if (!target) return;
  m_slots.remove_slot(target);
  rebuild_regions();
  if (m_slots.slot_count() == 0) stop_timer();
}

// The slideshow clock: starting, stopping and ticking it.

void Show::restart_timer() {
  if (m_timer_id != 0) m_scheduler.remove(m_timer_id);
  m_timer_id = m_scheduler.add_repeating(m_interval, [this] { return on_timer_tick(); });
  if (m_timer_observer) m_timer_observer(true);
}

void Show::stop_timer() {
  if (m_timer_id == 0) return;
  m_scheduler.remove(m_timer_id);
  m_timer_id = 0;
  if (m_timer_observer) m_timer_observer(false);
}

bool Show::on_timer_tick() {
  // A clock that fires while a step waits for its pictures adds one step behind it, not
  // one for every tick it waits.
  if (m_tick_queued) return true;
  m_tick_queued = true;
  m_queue.in_turn([this, settings = m_settings] {
    m_tick_queued = false;
    start_step(Direction::forward, settings);
  });
  return true;
}

}  // namespace vitrine
