#include "placement/cascade.hpp"

#include "placement/presenting.hpp"

namespace vitrine {

void cascade_place(SlotList list, PictureRef picture, const std::string& path,
                   const ShowSettings& settings) {
  std::optional<std::string> carried_path = path;
  // Every turn hands on a list one entry shorter than the one it took from a slot, so
  // the chain ends.
  while (!list.empty()) {
    MonitorSlot& slot = *list.front();
    // Holding the displaced picture here keeps it alive once the slot lets go of it.
    PictureRef displaced = std::move(slot.picture);
    SlotList displaced_list = std::move(slot.placement);
    std::optional<std::string> displaced_path = std::move(slot.path);

    // A picture moving on keeps the size it was fitted with; on a monitor with other
    // colours it takes on that monitor's.
    if (!same_profile(picture->profile(), slot.profile)) {
      if (PictureRef converted = picture->shown_as(ShownSize(picture->size(), slot.profile)))
        picture = std::move(converted);
    }
    slot.placement = std::move(list);
    slot.picture = picture;
    slot.path = std::move(carried_path);
    present_picture(slot, picture, presentation_for(settings, slot.path, *picture));

    if (displaced_list.size() <= 1 || !displaced) return;
    displaced_list.erase(displaced_list.begin());  // the slot itself
    list = std::move(displaced_list);
    picture = std::move(displaced);
    carried_path = std::move(displaced_path);
  }
}

}  // namespace vitrine
