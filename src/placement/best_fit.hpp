// Which places suit a picture: the regions it may go to whose windows it exceeds least,
// and the loaded pictures waiting to be placed on them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/image_list.hpp"
#include "picture/picture.hpp"
#include "picture/picture_source.hpp"
#include "placement/show_settings.hpp"
#include "placement/regions.hpp"

namespace vitrine {

// A loaded picture waiting to be placed.
struct Candidate {
  Position file = 0;   // its entry in the image list
  std::string path;    // a copy of that entry's path
  RegionList best;     // its best-fit regions in table order, computed when it was made
  PictureRef picture;  // upright, never null
  int width = 0;       // of the upright picture, > 0
  int height = 0;      // of the upright picture, > 0
};

using CandidateList = std::vector<Candidate>;

// What best fit needs to know of one region, copied so that it can be read on any thread.
struct RegionShape {
  Size window;   // its windows' current allocation together
  Size monitor;  // what pictures are fitted to
  std::int64_t area = 0;  // by which it is ordered (ordering_area)
  ProfileRef profile;  // its first monitor's colours; null for sRGB
  // Where it lies: the ids of its monitors, its cells of a single one.
  std::vector<unsigned> slot_ids;
  Cells cells;
  // For a monitor's part, the position of its whole window among the shapes, -1 for a
  // whole window; for a span, those of its monitors' whole windows.
  int whole = -1;
  std::vector<int> singles;
};

// The regions as best fit sees them: their shapes in table order, and whether pictures
// are shrunk to fit.
struct Places {
  std::vector<RegionShape> regions;
  bool shrink_to_fit = true;
};

// The places of `regions` now, with `settings`' shrink-to-fit and bezel.
Places places_of(const RegionTable& regions, const ShowSettings& settings);

// Whole windows of monitors of `shapes`, nothing else: before the windows are made.
struct SlotShape {
  Size window;   // the window's current allocation
  Size monitor;  // what pictures are fitted to
  bool shrink_to_fit = true;
  ProfileRef profile;  // the monitor's colours; null for sRGB
};
Places whole_monitors(const std::vector<SlotShape>& shapes);

// Negative when the region at `a` comes first, positive when `b` does: the smaller window
// area first, table order between equal areas. Zero only for the same region.
int compare_regions_by_area(const Places& places, std::size_t a, std::size_t b);

// The positions of the regions a picture of `picture` pixels may go to and overflows
// least, in table order. The overflow on a region is the larger of the two excesses over
// its window in whole pixels. A monitor's part is offered only where the picture, fitted,
// shows there as large as on the whole monitor; a span only where it shows larger than on
// each of its monitors. Empty only when there are no regions.
std::vector<std::size_t> best_fit_positions(const Places& places, Size picture);

// The same positions ordered as the cascade takes them, by compare_regions_by_area.
void sort_by_area(const Places& places, std::vector<std::size_t>& positions);

// The positions the all-best mode shows a picture on, out of its best positions `best`:
// on each monitor the first of them by area, leaving out any that overlaps one taken.
std::vector<std::size_t> all_best_choice(const Places& places, const std::vector<std::size_t>& best);

// Sorts `list`, regions of `table`, as the cascade takes them: the smaller window area
// first (with `bezel` between a span's windows), table order between equal areas.
void sort_by_area(const RegionTable& table, RegionList& list, int bezel);

// The regions of `table` at `positions`.
RegionList regions_at(RegionTable& table, const std::vector<std::size_t>& positions);

// Appends a candidate for the entry `file` of `list` to `candidates` when `picture`, the
// picture loaded from that entry, has both sides non-zero; its best regions are those of
// `places`, which describe `table` now. When `file` is none or `picture` null, nothing is
// added.
void make_candidate(CandidateList& candidates, RegionTable& table, const Places& places,
                    const ImageList& list, std::optional<Position> file, PictureRef picture);

// The sizes a picture of `upright` pixels will be shown at when placed now in `mode` on
// `places`: fitted to the first of its best regions by area where the cascade places it,
// fitted to each region it goes on in the all-best mode. A picture the cascade moves on
// later keeps the size it was first fitted to.
std::vector<ShownSize> planned_sizes(const Places& places, Size upright, PlacementMode mode);

// planned_sizes for the regions as they are now with `settings`, as a ShownSizes that holds
// its own copy.
ShownSizes plan_shown_sizes(const RegionTable& regions, const ShowSettings& settings);

}  // namespace vitrine
