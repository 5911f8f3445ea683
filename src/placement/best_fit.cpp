#include "placement/best_fit.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace vitrine {

namespace {

std::int64_t window_area(const MonitorSlot* slot) {
  const Size size = slot->surface->allocation();
  return static_cast<std::int64_t>(size.width) * size.height;
}

}  // namespace

int compare_slots_by_area(const SlotTable& table, const MonitorSlot* a, const MonitorSlot* b) {
  const std::int64_t difference = window_area(a) - window_area(b);
  if (difference != 0) return difference < 0 ? -1 : 1;
  return table.position_of(a) - table.position_of(b);
}

void sort_by_area(const SlotTable& table, SlotList& list) {
  std::stable_sort(list.begin(), list.end(), [&table](const MonitorSlot* a, const MonitorSlot* b) {
    return compare_slots_by_area(table, a, b) < 0;
  });
}

SlotList best_fit_slots(const SlotTable& table, int width, int height) {
  SlotList best;
  int best_overflow = INT_MAX;
  for (const auto& slot : table) {
    const Size window = slot->surface->allocation();
    const int excess_x = width > window.width ? width - window.width : 0;
    const int excess_y = height > window.height ? height - window.height : 0;
    const int overflow = std::max(excess_x, excess_y);
    if (overflow < best_overflow) {
      best.assign(1, slot.get());
      best_overflow = overflow;
    } else if (overflow == best_overflow) {
      best.push_back(slot.get());
    }
  }
  return best;
}

void make_candidate(CandidateList& candidates, const SlotTable& table, const Loader& loader,
                    const ImageList& list, std::optional<Position> file) {
  if (!file) return;
  const std::string& path = list.path(*file);
  PictureRef picture = loader(path);
  if (!picture) return;
  const Size size = picture->size();
  if (size.width <= 0 || size.height <= 0) return;
  candidates.push_back(Candidate{*file, path, best_fit_slots(table, size.width, size.height),
                                 std::move(picture), size.width, size.height});
}

}  // namespace vitrine
