// Which monitors suit a picture: the slots whose windows it exceeds least, and the
// loaded pictures waiting to be placed on them.
#pragma once

#include <string>
#include <vector>

#include "catalogue/image_list.hpp"
#include "picture/picture.hpp"
#include "placement/slots.hpp"

namespace vitrine {

// A loaded picture waiting to be placed.
struct Candidate {
  Position file = 0;   // its entry in the image list
  std::string path;    // a copy of that entry's path
  SlotList best;       // its best-fit slots in table order, computed when it was made
  PictureRef picture;  // upright, never null
  int width = 0;       // of the upright picture, > 0
  int height = 0;      // of the upright picture, > 0
};

using CandidateList = std::vector<Candidate>;

// Negative when `a` comes first, positive when `b` does: the smaller window area first,
// table order between equal areas. Zero only for the same slot.
int compare_slots_by_area(const SlotTable& table, const MonitorSlot* a, const MonitorSlot* b);

// Sorts `list` by compare_slots_by_area.
void sort_by_area(const SlotTable& table, SlotList& list);

// The slots whose windows a picture of `width` × `height` overflows least, in table
// order. The overflow on a window is the larger of the two excesses in whole pixels
// over its current allocation. Empty only for an empty table.
SlotList best_fit_slots(const SlotTable& table, int width, int height);

// Appends a candidate for the entry `file` of `list` to `candidates` when its file
// loads with both sides non-zero; otherwise leaves `candidates` as it was.
void make_candidate(CandidateList& candidates, const SlotTable& table, const Loader& loader,
                    const ImageList& list, std::optional<Position> file);

}  // namespace vitrine
