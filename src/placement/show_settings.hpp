// The settings every monitor of the show shares, which the keys and the command line
// change: one value, owned by the Show.
#pragma once

#include <chrono>

namespace vitrine {

enum class PlacementMode : int { MODE_CASCADE = 1, MODE_ALL_BEST = 2, MODE_BATCH = 3 };

// What the caption over the foot of each picture says: nothing, the file's name, the date
// the photo was taken, or both.
enum class Caption { none, name, date, both };

struct ShowSettings {
  // Pictures larger than their monitor are shrunk to fit it; else shown at full size.
  bool shrink_to_fit = true;
  // The slideshow runs by itself. Space and drops start the timer without setting it, so
  // the next S turns it on.
  bool slideshow_on = true;
  // The arrow keys and a first-button drag move the picture instead of stepping.
  bool pan_mode = false;
  // How the next step places its pictures.
  PlacementMode mode = PlacementMode::MODE_CASCADE;
  // What each picture's caption says.
  Caption caption = Caption::none;
  // How long a picture takes to fade in over the one it replaces; 0 replaces it at once.
  std::chrono::milliseconds fade{0};
};

}  // namespace vitrine
