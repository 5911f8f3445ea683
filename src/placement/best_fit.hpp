// Which monitors suit a picture: the slots whose windows it exceeds least, and the
// loaded pictures waiting to be placed on them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/image_list.hpp"
#include "picture/picture.hpp"
#include "picture/picture_source.hpp"
#include "placement/show_settings.hpp"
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

// The positions among `windows` (window sizes in table order) that a picture of
// `picture` pixels overflows least. The overflow on a window is the larger of the two
// excesses in whole pixels. In table order; empty only when `windows` is.
std::vector<std::size_t> best_fit_positions(const std::vector<Size>& windows, Size picture);

// The slots whose windows a picture of `width` × `height` overflows least, in table
// order, judged by each window's current allocation. Empty only for an empty table.
SlotList best_fit_slots(SlotTable& table, int width, int height);

// Appends a candidate for the entry `file` of `list` to `candidates` when `picture`, the
// picture loaded from that entry, has both sides non-zero. When `file` is none or
// `picture` null, nothing is added.
void make_candidate(CandidateList& candidates, SlotTable& table, const ImageList& list,
                    std::optional<Position> file, PictureRef picture);

// What decoding needs to know of one slot, copied so that it can be read on any thread.
struct SlotShape {
  Size window;   // the window's current allocation
  Size monitor;  // what pictures are fitted to
  bool shrink_to_fit = true;
  ProfileRef profile;  // the monitor's colours; null for sRGB
};

// The shapes of the table's slots, in table order, with the show's shrink-to-fit.
std::vector<SlotShape> slot_shapes(const SlotTable& table, bool shrink_to_fit);

// The sizes a picture of `upright` pixels will be shown at when placed now in `mode` on
// slots of `shapes`: fitted to the first of its best slots by area where the cascade
// places it, fitted to each of its best slots in the all-best mode. A picture the cascade
// moves on later keeps the size it was first fitted to.
std::vector<ShownSize> planned_sizes(const std::vector<SlotShape>& shapes, Size upright,
                                     PlacementMode mode);

// planned_sizes for the table as it is now with `settings`, as a ShownSizes that holds its
// own copy.
ShownSizes plan_shown_sizes(const SlotTable& table, const ShowSettings& settings);

}  // namespace vitrine
