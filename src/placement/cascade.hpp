// Placing a picture on the first slot of a list while the pictures it displaces move
// along the lists remembered for them.
#pragma once

#include <string>

#include "placement/show_settings.hpp"
#include "placement/slots.hpp"

namespace vitrine {

// Shows `picture` on the first slot of `list`, which becomes that slot's placement list,
// with its own copy of `path`. The picture the slot showed moves on, at the size it was
// fitted with (in the colours of the monitor it moves to), to the next slot of its own list, and so
// on down the chain until a picture with no further slot leaves the screen. An empty `list` places
// nothing. Each picture goes on screen as `settings` say (presentation_for).
void cascade_place(SlotList list, PictureRef picture, const std::string& path,
                   const ShowSettings& settings = {});

}  // namespace vitrine
