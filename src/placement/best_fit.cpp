/*
 * Picks the regions that suit a picture by copying what matters of a RegionTable into Places and
 * then working on positions in that copy. A picture is matched against each place by how far it
 * exceeds the window, the ties are ordered by area, and the result is either mapped back to live
 * regions for a Candidate or turned into the sizes to prepare. Positions tie the two sides
 * together, so a Places must describe the table it is used with, in the same order. The cascade's
 * area order exists once for positions and once for Region pointers, and both must agree or the
 * planned sizes miss the region really used.
 */
#include "placement/best_fit.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "picture/fitting.hpp"

namespace vitrine {

namespace {

// Widened before multiplying, so that the product of two large sides does not overflow int.
std::int64_t area(Size size) {
  return static_cast<std::int64_t>(size.width) * size.height;
}

Size fitted(const Places& places, std::size_t position, Size picture) {
  return fitted_size(picture, places.regions[position].monitor, places.shrink_to_fit);
}

// Whether a picture of `picture` pixels may go to the region at `position`.
bool offered(const Places& places, std::size_t position, Size picture) {
  const RegionShape& shape = places.regions[position];
  // A whole window is open to every picture, even with shrinking off or a window without pixels;
  // the tests below are for parts and spans.
  if (shape.whole < 0 && shape.singles.empty()) return true;
  // A part too small to hold a pixel holds no picture.
  if (!places.shrink_to_fit || shape.window.width <= 0 || shape.window.height <= 0 ||
      shape.monitor.width <= 0 || shape.monitor.height <= 0)
    return false;
  const Size here = fitted(places, position, picture);
  if (shape.whole >= 0)
    return here == fitted(places, static_cast<std::size_t>(shape.whole), picture);
  // Strictly larger: a span that only equals one of its monitors' whole windows is refused.
  return std::all_of(shape.singles.begin(), shape.singles.end(), [&](int single) {
    return area(here) > area(fitted(places, static_cast<std::size_t>(single), picture));
  });
}

}  // namespace

Places places_of(const RegionTable& regions, const ShowSettings& settings) {
  Places places;
  places.shrink_to_fit = settings.shrink_to_fit;
  const auto whole_of = [&regions](const MonitorSlot* slot) {
    return regions.position_of(regions.whole(*slot));
  };
  for (const auto& region : regions) {
    RegionShape shape;
    shape.window = window_size(*region, settings.layout.bezel);
    shape.monitor = monitor_size(*region, settings.layout.bezel);
    shape.area = ordering_area(*region, settings.layout.bezel);
    shape.profile = region->slots.front()->profile;
    shape.slot_ids = region->slot_ids;
    shape.cells = region->cells;
    // A span fills `singles`, a part sets `whole`, and a whole window leaves both at their
    // defaults, which is how offered() tells the three apart.
    if (region->is_span()) {
      for (const MonitorSlot* slot : region->slots) shape.singles.push_back(whole_of(slot));
    } else if (!region->is_whole()) {
      shape.whole = whole_of(region->slots.front());
    }
    places.regions.push_back(std::move(shape));
  }
  return places;
}

// Ids are handed out from 1 upwards, so each shape counts as a monitor of its own. Places has a
// single shrink_to_fit, so the last shape's value holds for all of them.
Places whole_monitors(const std::vector<SlotShape>& shapes) {
  Places places;
  unsigned id = 1;
  for (const SlotShape& shape : shapes) {
    places.shrink_to_fit = shape.shrink_to_fit;
    places.regions.push_back(
        {shape.window, shape.monitor, area(shape.window), shape.profile, {id++}, {}, -1, {}});
  }
  return places;
}

int compare_regions_by_area(const Places& places, std::size_t a, std::size_t b) {
  // Only the sign of the 64-bit difference is returned: cast to int, a difference of 4294967296
  // would become 0 and pass for a tie.
  const std::int64_t difference = places.regions[a].area - places.regions[b].area;
  if (difference != 0) return difference < 0 ? -1 : 1;
  return static_cast<int>(a) - static_cast<int>(b);
}

std::vector<std::size_t> best_fit_positions(const Places& places, Size picture) {
  std::vector<std::size_t> best;
  int best_overflow = INT_MAX;
  for (std::size_t position = 0; position < places.regions.size(); ++position) {
    if (!offered(places, position, picture)) continue;
    const Size window = places.regions[position].window;
    const int excess_x = picture.width > window.width ? picture.width - window.width : 0;
    const int excess_y = picture.height > window.height ? picture.height - window.height : 0;
    // A picture of 2000x1000 exceeds a 1920x1080 window by 80 and 0, so by 80, and a 1280x1024 one
    // by 720, so the first wins. One that fits inside several windows overflows each by 0, and all
    // of them are kept.
    const int overflow = std::max(excess_x, excess_y);
    if (overflow < best_overflow) {
      best.assign(1, position);
      best_overflow = overflow;
    } else if (overflow == best_overflow) {
      best.push_back(position);
    }
  }
  return best;
}

void sort_by_area(const Places& places, std::vector<std::size_t>& positions) {
  std::stable_sort(positions.begin(), positions.end(), [&places](std::size_t a, std::size_t b) {
    return compare_regions_by_area(places, a, b) < 0;
  });
}

std::vector<std::size_t> all_best_choice(const Places& places,
                                         const std::vector<std::size_t>& best) {
  std::vector<std::size_t> by_area = best;
  sort_by_area(places, by_area);
  // Monitor by monitor in table order (a span counting as its first monitor's), the first
  // of its best regions by area that overlaps none taken.
  std::vector<unsigned> monitors;
  for (const RegionShape& shape : places.regions)
    if (std::find(monitors.begin(), monitors.end(), shape.slot_ids.front()) == monitors.end())
      monitors.push_back(shape.slot_ids.front());
  std::vector<std::size_t> chosen;
  for (const unsigned monitor : monitors) {
    for (const std::size_t position : by_area) {
      const RegionShape& shape = places.regions[position];
      // A span is tried only under its first monitor. If monitor 1 takes a span over 1 and 2, the
      // whole window of 2 overlaps it and monitor 2 adds nothing.
      if (shape.slot_ids.front() != monitor) continue;
      const bool overlaps_taken = std::any_of(chosen.begin(), chosen.end(), [&](std::size_t taken) {
        const RegionShape& other = places.regions[taken];
        return overlap(shape.slot_ids, shape.cells, other.slot_ids, other.cells);
      });
      if (overlaps_taken) continue;
      chosen.push_back(position);
      break;
    }
  }
  // Shown in table order, as the best list is.
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

// The order of compare_regions_by_area, taken from the live table. `bezel` must be the one the
// Places were made with for the two to agree.
void sort_by_area(const RegionTable& table, RegionList& list, int bezel) {
  std::stable_sort(list.begin(), list.end(), [&](const Region* a, const Region* b) {
    const std::int64_t difference = ordering_area(*a, bezel) - ordering_area(*b, bezel);
    if (difference != 0) return difference < 0;
    return table.position_of(a) < table.position_of(b);
  });
}

// Each position must be valid in `table`; the pointers returned are to the table's own regions.
RegionList regions_at(RegionTable& table, const std::vector<std::size_t>& positions) {
  RegionList regions;
  for (const std::size_t position : positions) regions.push_back(&table.at(static_cast<int>(position)));
  return regions;
}

void make_candidate(CandidateList& candidates, RegionTable& table, const Places& places,
                    const ImageList& list, std::optional<Position> file, PictureRef picture) {
  if (!file || !picture) return;
  const std::string& path = list.path(*file);
  // Read before `picture` is moved into the candidate below.
  const Size size = picture->size();
  if (size.width <= 0 || size.height <= 0) return;
  candidates.push_back(Candidate{*file, path, regions_at(table, best_fit_positions(places, size)),
                                 std::move(picture), size.width, size.height});
}

std::vector<ShownSize> planned_sizes(const Places& places, Size upright, PlacementMode mode) {
  std::vector<std::size_t> best = best_fit_positions(places, upright);
  if (best.empty()) return {};
  if (mode == PlacementMode::MODE_ALL_BEST) {
    best = all_best_choice(places, best);
  } else {
    // The cascade places it on the smallest window of its list, table order between equals.
    sort_by_area(places, best);
    // The early return above ensures there is an element to keep; on an empty list this would
    // invent position 0.
    best.resize(1);
  }
  std::vector<ShownSize> sizes;
  for (std::size_t position : best) {
    const ShownSize shown(fitted(places, position, upright), places.regions[position].profile);
    // Two regions that give the same size with the same profile yield one entry.
    if (std::find(sizes.begin(), sizes.end(), shown) == sizes.end()) sizes.push_back(shown);
  }
  return sizes;
}

ShownSizes plan_shown_sizes(const RegionTable& regions, const ShowSettings& settings) {
  // The function returned owns its Places and never touches the table again, so window changes
  // made after this call do not reach it.
  return [places = places_of(regions, settings), mode = settings.mode](Size upright) {
    return planned_sizes(places, upright, mode);
  };
}

}  // namespace vitrine
