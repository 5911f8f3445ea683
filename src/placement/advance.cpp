// Show::advance, one step of the show, in its three placement modes.
#include <algorithm>

#include "placement/cascade.hpp"
#include "placement/presenting.hpp"
#include "placement/show.hpp"

namespace vitrine {

void Show::advance(Direction direction) {
  if (catalogue.image_list.empty() || slots.slot_count() == 0) return;
  const Position cursor = *catalogue.step_cursor(direction);
  switch (slots.first().mode) {
    case PlacementMode::MODE_CASCADE:
      advance_cascade(cursor);
      break;
    case PlacementMode::MODE_ALL_BEST:
      advance_all_best(cursor);
      break;
    case PlacementMode::MODE_BATCH:
      advance_batch(cursor, direction);
      break;
  }
}

void Show::place_with_cascade(Candidate& candidate) {
  if (candidate.best.empty()) return;
  sort_by_area(slots, candidate.best);
  PictureRef fitted = fit_for_slot(*candidate.best.front(), candidate.picture);
  if (!fitted) return;
  cascade_place(std::move(candidate.best), std::move(fitted), candidate.path);
  candidate.best.clear();
}

// The cursor's file goes on the first of its best slots by area; earlier pictures move on.
void Show::advance_cascade(Position cursor) {
  carry_over.clear();
  CandidateList made;
  make_candidate(made, slots, m_loader, catalogue.image_list, cursor);
  if (!made.empty()) place_with_cascade(made.front());
}

// The cursor's file goes on every one of its best slots, fitted for each; nothing moves.
void Show::advance_all_best(Position cursor) {
  carry_over.clear();
  CandidateList made;
  make_candidate(made, slots, m_loader, catalogue.image_list, cursor);
  if (made.empty()) return;
  const Candidate& candidate = made.front();
  for (MonitorSlot* slot : candidate.best) {
    if (PictureRef fitted = fit_for_slot(*slot, candidate.picture)) present_picture(*slot, fitted);
  }
}

bool Show::on_show(const std::string& path) const {
  return std::any_of(slots.begin(), slots.end(),
                     [&path](const auto& slot) { return slot->path && *slot->path == path; });
}

// A run of files from the cursor, one per slot less those carried over, each placed with
// the cascade. The earliest file of the run is placed last, so no other new picture
// displaces it; carried pictures come after all new ones, the longest waiting last.
void Show::advance_batch(Position cursor, Direction direction) {
  CandidateList batch;
  const ImageList& list = catalogue.image_list;
  Position walking = cursor;
  for (std::size_t visited = carry_over.size();
       visited < static_cast<std::size_t>(slots.slot_count()); ++visited) {
    make_candidate(batch, slots, m_loader, list, walking);
    walking = step_position(list, walking, direction);
  }
  if (direction == Direction::forward) std::reverse(batch.begin(), batch.end());
  if (!carry_over.empty()) {
    std::reverse(carry_over.begin(), carry_over.end());
    std::move(carry_over.begin(), carry_over.end(), std::back_inserter(batch));
    carry_over.clear();
  }

  for (Candidate& candidate : batch) place_with_cascade(candidate);

  // Pictures that newer ones pushed off the screen get another turn next step,
  // loaded again and fitted to the windows as they are then.
  std::reverse(batch.begin(), batch.end());
  for (const Candidate& candidate : batch) {
    if (!on_show(candidate.path)) make_candidate(carry_over, slots, m_loader, list, candidate.file);
  }
}

}  // namespace vitrine
