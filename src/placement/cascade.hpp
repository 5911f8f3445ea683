// Placing a picture on the first region of a list while the pictures it displaces move
// along the lists remembered for them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "placement/presenting.hpp"
#include "placement/regions.hpp"
#include "placement/show_settings.hpp"

namespace vitrine {

// Shows `picture` (with `backdrop`, which may be null) on the first region of `list`,
// which becomes that region's placement list, with its own copy of `path`; `placed` counts
// it among the placements. Every picture on a region that overlaps it is displaced and
// moves on, at the size it was fitted with (in the colours of the monitor it moves to), to
// the next region of its own list, the oldest first; on the way it skips every region that
// overlaps another one filled by this placement, and where it places, it displaces in the
// same way. A picture with no region left leaves the screen. An empty `list` places
// nothing. Each picture goes on screen as `settings` say (presentation_for).
void cascade_place(RegionTable& table, RegionList list, PictureRef picture, PictureRef backdrop,
                   const std::string& path, std::uint64_t placed,
                   const ShowSettings& settings = {});

}  // namespace vitrine
