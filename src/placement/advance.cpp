// Show::advance, one step of the show in its three placement modes, from asking for its
// pictures to placing them.
#include <algorithm>

#include "placement/cascade.hpp"
#include "placement/presenting.hpp"
#include "placement/show.hpp"

namespace vitrine {

void Show::advance(Direction direction) {
  m_queue.in_turn([this, direction, settings = m_settings] { start_step(direction, settings); });
}

void Show::step(Direction direction) {
  advance(direction);
  restart_timer();
}

void Show::begin_step(Direction direction, const ShowSettings& settings) {
  m_step = Step{direction, settings, {}, {}, 0, {}, {}};
  m_queue.hold();
}

void Show::end_step() {
  // Drops the handles of its fetches: nothing still to come for it arrives.
  m_step.reset();
  m_queue.release();
}

// Moves the cursor and asks for the files the mode places: the cursor's file, or in
// batch mode a run of files from it, one per slot less those carried over. Pictures
// waiting to be shown as new come instead, and the cursor stays.
void Show::start_step(Direction direction, const ShowSettings& settings) {
  if (m_catalogue.image_list.empty() || m_slots.slot_count() == 0) return;
  refresh_regions();
  const PlacementMode mode = settings.mode;
  std::vector<Position> files;
  const std::size_t room = batch_room(settings.layout);
  if (const std::optional<Position> arrival = m_catalogue.take_arrival()) {
    // New pictures first, the cursor staying where it is: in batch mode as many as there
    // is room for beside the carried ones, else one.
    files.push_back(*arrival);
    if (mode == PlacementMode::MODE_BATCH) {
      while (files.size() + m_carry_over.size() < room) {
        const std::optional<Position> next = m_catalogue.take_arrival();
        if (!next) break;
        files.push_back(*next);
      }
    } else {
      m_carry_over.clear();
    }
  } else if (mode == PlacementMode::MODE_BATCH) {
    const Position cursor = *m_catalogue.step_cursor(direction);
    Position walking = cursor;
    for (std::size_t visited = m_carry_over.size(); visited < room; ++visited) {
      files.push_back(walking);
      walking = step_position(m_catalogue.image_list, walking, direction);
    }
  } else {
    m_carry_over.clear();
    files.push_back(*m_catalogue.step_cursor(direction));
  }
  // Where the show stands now is remembered, whether or not the pictures come.
  m_shown_arrival = m_catalogue.cursor && !files.empty() && files.front() != *m_catalogue.cursor
                        ? std::optional<Position>(files.front())
                        : std::nullopt;
  tell_where(mode);
  begin_step(direction, settings);
  fetch_files(std::move(files), plan_shown_sizes(m_regions, settings), [this] {
    // What the last step still fades in stands finished before this one places, and the
    // pictures of windows that changed their size stand where their regions lie now.
    finish_fades();
    refresh_regions();
    lay_out_windows(m_step->settings);
    if (m_step->settings.mode == PlacementMode::MODE_BATCH) {
      place_batch();
    } else {
      place_single();
      finish_step();
    }
  });
}

void Show::fetch_files(std::vector<Position> files, const ShownSizes& sizes,
                       std::function<void()> then) {
  Step& step = *m_step;
  step.files = std::move(files);
  step.loaded.assign(step.files.size(), LoadResult{});
  // One more than the deliveries: held until every fetch is out, so that deliveries made
  // on the spot do not finish the step while it is still asking.
  step.waiting = step.files.size() + 1;
  step.then = std::move(then);
  // The fetches of the step's earlier round, if any, have all arrived.
  step.fetches.clear();
  const auto arrived = [this] {
    if (--m_step->waiting > 0) return;
    auto then_now = std::move(m_step->then);
    then_now();
  };
  for (std::size_t index = 0; index < step.files.size(); ++index) {
    const std::string& path = m_catalogue.image_list.path(step.files[index]);
    // Delivered only while the step holds the handle, so the step is still there.
    step.fetches.push_back(m_source->fetch(path, sizes, [this, index, arrived](LoadResult loaded) {
      m_step->loaded[index] = std::move(loaded);
      arrived();
    }));
  }
  arrived();
}

std::size_t Show::batch_room(const Layout& layout) const {
  std::size_t room = 0;
  for (const MonitorSlot& slot : m_slots) {
    const Grid grid = layout.grid_for(slot.monitor_size());
    room += static_cast<std::size_t>(grid.columns * grid.rows);
  }
  return room;
}

void Show::place_with_cascade(Candidate& candidate) {
  if (candidate.best.empty()) return;
  const ShowSettings& settings = m_step->settings;
  sort_by_area(m_regions, candidate.best, settings.layout.bezel);
  PictureRef fitted = fit_for_region(*candidate.best.front(), candidate.picture, settings);
  if (!fitted) return;
  PictureRef backdrop = backdrop_for(fitted, settings);
  cascade_place(m_regions, std::move(candidate.best), std::move(fitted), std::move(backdrop),
                candidate.path, ++m_placements, settings);
  candidate.best.clear();
}

// The cursor's file goes on the first of its best regions by area, earlier pictures moving
// on; or, on every monitor, on the first of its best regions there, on each one fitted for
// it, with nothing moving.
void Show::place_single() {
  CandidateList made;
  add_candidate(made, m_step->files.front(), std::move(m_step->loaded.front()));
  if (made.empty()) return;
  Candidate& candidate = made.front();
  const ShowSettings& settings = m_step->settings;
  if (settings.mode != PlacementMode::MODE_ALL_BEST) {
    place_with_cascade(candidate);
    return;
  }
  // Each chosen region shows a copy fitted for it and records it, keeping the list and
  // the path its last cascade gave it; nothing moves, and what lay under it leaves.
  const Places places = places_of(m_regions, settings);
  std::vector<std::size_t> best;
  for (const Region* region : candidate.best)
    best.push_back(static_cast<std::size_t>(m_regions.position_of(region)));
  const std::uint64_t placed = ++m_placements;
  for (Region* region : regions_at(m_regions, all_best_choice(places, best))) {
    PictureRef fitted = fit_for_region(*region, candidate.picture, settings);
    if (!fitted) continue;
    PictureRef backdrop = backdrop_for(fitted, settings);
    Moving shown{std::move(fitted), std::move(backdrop), region->path, region->placement, placed};
    place_on_region(m_regions, *region, std::move(shown), settings, nullptr, &candidate.path);
  }
}

bool Show::on_show(const std::string& path) const {
  return std::any_of(m_regions.begin(), m_regions.end(),
                     [&path](const auto& region) { return region->path && *region->path == path; });
}

// The run of files, each placed with the cascade. The earliest file of the run is placed
// last, so no other new picture displaces it; carried pictures come after all new ones,
// the longest waiting last. Then the pictures that newer ones pushed off the screen are
// asked for again, to get another turn next step fitted to the windows as they are then.
void Show::place_batch() {
  CandidateList batch;
  for (std::size_t index = 0; index < m_step->files.size(); ++index)
    add_candidate(batch, m_step->files[index], std::move(m_step->loaded[index]));
  if (m_step->direction == Direction::forward) std::reverse(batch.begin(), batch.end());
  if (!m_carry_over.empty()) {
    std::reverse(m_carry_over.begin(), m_carry_over.end());
    std::move(m_carry_over.begin(), m_carry_over.end(), std::back_inserter(batch));
    m_carry_over.clear();
  }

  for (Candidate& candidate : batch) place_with_cascade(candidate);

  std::reverse(batch.begin(), batch.end());
  std::vector<Position> pushed_off;
  for (const Candidate& candidate : batch)
    if (!on_show(candidate.path)) pushed_off.push_back(candidate.file);
  if (pushed_off.empty()) {
    finish_step();
    return;
  }
  fetch_files(std::move(pushed_off), plan_shown_sizes(m_regions, m_step->settings), [this] {
    for (std::size_t index = 0; index < m_step->files.size(); ++index)
      add_candidate(m_carry_over, m_step->files[index], std::move(m_step->loaded[index]));
    finish_step();
  });
}

// What the next step in the same direction will ask for, so that it can be decoded
// while this one is on screen.
void Show::preload_next() {
  const ImageList& list = m_catalogue.image_list;
  if (list.empty() || !m_catalogue.cursor || m_slots.slot_count() == 0) return;
  refresh_regions();
  const ShownSizes sizes = plan_shown_sizes(m_regions, m_settings);
  Position walking = step_position(list, *m_catalogue.cursor, m_step->direction);
  std::size_t count = 1;
  if (m_settings.mode == PlacementMode::MODE_BATCH) {
    const std::size_t wanted = batch_room(m_settings.layout);
    count = m_carry_over.size() < wanted ? wanted - m_carry_over.size() : 0;
  }
  for (std::size_t visited = 0; visited < count; ++visited) {
    m_source->preload(list.path(walking), sizes);
    walking = step_position(list, walking, m_step->direction);
  }
}

void Show::finish_step() {
  preload_next();
  end_step();
}

}  // namespace vitrine
