// The settings every monitor of the show shares, which the keys and the command line
// change: one value, owned by the Show.
#pragma once

#include <chrono>
#include <optional>

#include "picture/picture.hpp"
#include "placement/surface.hpp"

namespace vitrine {

enum class PlacementMode : int { MODE_CASCADE = 1, MODE_ALL_BEST = 2, MODE_BATCH = 3 };

// What the caption over the foot of each picture says: nothing, the file's name, the date
// the photo was taken, or both.
enum class Caption { none, name, date, both };

// A grid of equal cells over a monitor.
struct Grid {
  int columns = 1;
  int rows = 1;
  friend bool operator==(const Grid&, const Grid&) = default;
};

// The places a monitor offers beside its whole window, and the places several monitors
// offer together.
struct Layout {
  // The largest grid of tiles a monitor is split into.
  static constexpr int most_tiles = 4;
  // The cells of a grid over each monitor, and every rectangle of whole cells: none are
  // offered without `split`. No `tiles` means pairs: each monitor's two halves across its
  // longer side.
  std::optional<Grid> tiles;
  bool split = false;
  // Runs of monitors side by side (same top edge and height) or stacked (same left edge
  // and width), of the same scale, offer their windows together.
  bool span = false;
  // Device pixels of hidden width counted between the monitors of a span.
  int bezel = 0;
  // The grid over a monitor of `monitor` pixels: 1x1 when nothing is split.
  Grid grid_for(Size monitor) const {
    if (!split) return {};
    if (tiles) return *tiles;
    return monitor.width >= monitor.height ? Grid{2, 1} : Grid{1, 2};
  }
  friend bool operator==(const Layout&, const Layout&) = default;
};

// What fills a place around a picture that does not cover it.
struct Background {
  enum class Kind { black, blur, colour };
  Kind kind = Kind::black;
  Colour colour;  // for Kind::colour
  friend bool operator==(const Background&, const Background&) = default;
};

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
  // The places pictures can go beside whole monitors.
  Layout layout;
  // What fills a place around its picture.
  Background background;
};

}  // namespace vitrine
