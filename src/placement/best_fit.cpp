/*
 * Chooses the windows a picture suits best and turns that choice into slots, candidates or
 * decoding sizes. The overflow rule lives in best_fit_positions, which works on bare window sizes,
 * so that the same choice serves the live table, through best_fit_slots, and copied shapes,
 * through plan_shown_sizes and planned_sizes. Area order is a separate, second rule that settles
 * which of the equally good windows comes first.
 */
#include "placement/best_fit.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "picture/fitting.hpp"

namespace vitrine {

namespace {

std::int64_t area(Size size) {
  // The cast widens one side before the multiplication, so the product is formed in 64 bits: 65536
  // × 65536 would not fit a 32-bit int.
  return static_cast<std::int64_t>(size.width) * size.height;
}

// The order of windows a picture takes: the smaller window first, table order between
// equal areas. Negative when the window `a` at table position `a_position` comes first,
// positive when `b` does, zero only for the same position.
int area_order(Size a, int a_position, Size b, int b_position) {
  const std::int64_t difference = area(a) - area(b);
  // Only the sign is returned, as narrowing the 64-bit difference to int could change it.
  if (difference != 0) return difference < 0 ? -1 : 1;
  return a_position - b_position;
}

}  // namespace

int compare_slots_by_area(const SlotTable& table, const MonitorSlot* a, const MonitorSlot* b) {
  return area_order(a->surface->allocation(), table.position_of(a), b->surface->allocation(),
                    table.position_of(b));
}

void sort_by_area(const SlotTable& table, SlotList& list) {
  std::stable_sort(list.begin(), list.end(), [&table](const MonitorSlot* a, const MonitorSlot* b) {
    return compare_slots_by_area(table, a, b) < 0;
  });
}

std::vector<std::size_t> best_fit_positions(const std::vector<Size>& windows, Size picture) {
  std::vector<std::size_t> best;
  int best_overflow = INT_MAX;
  // A picture of 2000 × 1000 on windows of 1920 × 1080, 1280 × 1024 and 1920 × 1200 overflows by
  // 80, 720 and 80, which gives positions 0 and 2. Windows it fits inside all tie at 0, however
  // large they are.
  for (std::size_t position = 0; position < windows.size(); ++position) {
    const Size window = windows[position];
    const int excess_x = picture.width > window.width ? picture.width - window.width : 0;
    const int excess_y = picture.height > window.height ? picture.height - window.height : 0;
    const int overflow = std::max(excess_x, excess_y);
    if (overflow < best_overflow) {
      // A smaller overflow throws away the ties gathered so far. Positions only grow, so later
      // ties appended at the end keep table order.
      best.assign(1, position);
      best_overflow = overflow;
    } else if (overflow == best_overflow) {
      best.push_back(position);
    }
  }
  return best;
}

SlotList best_fit_slots(SlotTable& table, int width, int height) {
  std::vector<Size> windows;
  for (const MonitorSlot& slot : table) windows.push_back(slot.surface->allocation());
  SlotList best;
  // Positions among `windows` are table positions too, because the sizes were gathered by walking
  // the table in order.
  for (std::size_t position : best_fit_positions(windows, {width, height}))
    best.push_back(&table.at(static_cast<int>(position)));
  return best;
}

void make_candidate(CandidateList& candidates, SlotTable& table, const ImageList& list,
                    std::optional<Position> file, PictureRef picture) {
  if (!file || !picture) return;
  const std::string& path = list.path(*file);
  const Size size = picture->size();
  if (size.width <= 0 || size.height <= 0) return;
  // The size was copied out above because `picture` is moved from here and could not be asked
  // afterwards.
  candidates.push_back(Candidate{*file, path, best_fit_slots(table, size.width, size.height),
                                 std::move(picture), size.width, size.height});
}

std::vector<SlotShape> slot_shapes(const SlotTable& table, bool shrink_to_fit) {
  std::vector<SlotShape> shapes;
  for (const MonitorSlot& slot : table)
    shapes.push_back(
        {slot.surface->allocation(), slot.monitor_size(), shrink_to_fit, slot.profile});
  return shapes;
}

std::vector<ShownSize> planned_sizes(const std::vector<SlotShape>& shapes, Size upright,
                                     PlacementMode mode) {
  std::vector<Size> windows;
  for (const SlotShape& shape : shapes) windows.push_back(shape.window);
  std::vector<std::size_t> best = best_fit_positions(windows, upright);
  // Without windows there is no smallest one, and the iterator below could not be dereferenced.
  if (best.empty()) return {};
  if (mode != PlacementMode::MODE_ALL_BEST) {
    // The cascade places it on the smallest window of its list, table order between equals.
    const auto first =
        std::min_element(best.begin(), best.end(), [&](std::size_t a, std::size_t b) {
          return area_order(windows[a], static_cast<int>(a), windows[b], static_cast<int>(b)) < 0;
        });
    best.assign(1, *first);
  }
  std::vector<ShownSize> sizes;
  for (std::size_t position : best) {
    const SlotShape& shape = shapes[position];
    const ShownSize shown(fitted_size(upright, shape.monitor, shape.shrink_to_fit), shape.profile);
    // Monitors that need the same size and colours share one entry, so the picture is not asked
    // for twice in the same form.
    if (std::find(sizes.begin(), sizes.end(), shown) == sizes.end()) sizes.push_back(shown);
  }
  return sizes;
}

ShownSizes plan_shown_sizes(const SlotTable& table, const ShowSettings& settings) {
  return [shapes = slot_shapes(table, settings.shrink_to_fit), mode = settings.mode](Size upright) {
    return planned_sizes(shapes, upright, mode);
  };
}

}  // namespace vitrine
