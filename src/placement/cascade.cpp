#include "placement/cascade.hpp"

#include <algorithm>

#include "placement/presenting.hpp"

namespace vitrine {

void cascade_place(RegionTable& table, RegionList list, PictureRef picture, PictureRef backdrop,
                   const std::string& path, std::uint64_t placed, const ShowSettings& settings) {
  if (list.empty()) return;
  Region& first = *list.front();
  std::vector<const Region*> filled{&first};
  std::vector<Moving> waiting;
  place_on_region(table, first, {std::move(picture), std::move(backdrop), path, std::move(list), placed},
                  settings, &waiting);
  // A region that overlaps one filled by this placement is passed by: what was just placed
  // there stays. Where no region overlaps another, a picture may come back to a region it
  // filled and move on from there again, as lists that cross (made for windows of other
  // sizes) lead it.
  const bool parts = table.overlapping();
  const auto passed_by = [&filled, parts](const Region* region) {
    return std::any_of(filled.begin(), filled.end(), [region, parts](const Region* full) {
      return (parts || full != region) && overlap(*full, *region);
    });
  };
  // Every move hands on a list shorter than the one it took from a region, so this ends.
  while (!waiting.empty()) {
    const auto oldest = std::min_element(waiting.begin(), waiting.end(),
                                         [](const Moving& a, const Moving& b) { return a.placed < b.placed; });
    Moving moving = std::move(*oldest);
    waiting.erase(oldest);
    RegionList& rest = moving.placement;
    if (!rest.empty()) rest.erase(rest.begin());  // the region it was displaced from
    while (!rest.empty() && passed_by(rest.front())) rest.erase(rest.begin());
    if (rest.empty()) continue;  // it leaves the screen
    Region& next = *rest.front();
    filled.push_back(&next);
    place_on_region(table, next, std::move(moving), settings, &waiting);
  }
}

}  // namespace vitrine
