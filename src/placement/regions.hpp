// The places a picture can go: each monitor's whole window, and with the layout's options
// the cells of a grid over a monitor (every rectangle of whole cells) and runs of monitors
// side by side taken together. Each region records the picture placed on it, as the
// cascade moves pictures from region to region.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "picture/picture.hpp"
#include "placement/show_settings.hpp"
#include "placement/slots.hpp"
#include "placement/surface.hpp"

namespace vitrine {

struct Region;

// An ordered list of regions; it never owns them.
using RegionList = std::vector<Region*>;

// A rectangle of whole cells of a grid.
struct Cells {
  Grid grid;
  int column = 0;
  int row = 0;
  int columns = 1;
  int rows = 1;
  friend bool operator==(const Cells&, const Cells&) = default;
};

struct Region {
  // Names the region for as long as it is in the table; never reused.
  unsigned id = 0;
  // The monitors it lies on: one, or a span's run in order (left to right, top to bottom).
  std::vector<MonitorSlot*> slots;
  // Their ids, which still name them once a slot has left the table.
  std::vector<unsigned> slot_ids;
  // Its part of its one monitor; a span covers its monitors whole.
  Cells cells;
  // Whether a span runs across (side by side) rather than down (stacked).
  bool across = true;

  // The picture recorded as placed here, its backdrop, and the path of its file (the
  // region's own copy).
  PictureRef picture;
  PictureRef backdrop;
  std::optional<std::string> path;
  // The file its caption and title name: its path, or in the all-best mode, which keeps a
  // region's path, the file shown.
  std::optional<std::string> shown_path;
  // Where the recorded picture goes next: this region first, then the regions it moves on
  // to when a newer picture displaces it.
  RegionList placement;
  // Where the recorded picture stands on each monitor's window, by the monitor's id, as it
  // was shown: a window that changed its size since keeps it there.
  std::vector<std::pair<unsigned, Area>> shown_at;
  // When the recorded picture was first placed, counted in placements: older pictures
  // displaced together move on first.
  std::uint64_t placed = 0;

  bool is_span() const { return slots.size() > 1; }
  bool is_whole() const { return !is_span() && cells.columns == cells.grid.columns &&
                                 cells.rows == cells.grid.rows; }
};

// The region's part of the window of `slot`, one of its slots, in that window's device
// pixels, from the window's current allocation. A span's part reaches past the window.
Area area_on(const Region& region, const MonitorSlot& slot, int bezel);
// The size of the region's windows together (with the bezels between them), by their
// current allocation: what best fit compares.
Size window_size(const Region& region, int bezel);
// The area by which the region is ordered among others, smaller first: its window size's,
// except that the cells of one grid count as equal shares of their window, also where
// the window's pixels do not divide evenly.
std::int64_t ordering_area(const Region& region, int bezel);
// The size pictures placed on the region are fitted to, from its monitors' sizes.
Size monitor_size(const Region& region, int bezel);
// Whether two regions share a pixel of some window.
bool overlap(const Region& a, const Region& b);
// The same for regions on the monitors `a_slots` and `b_slots` (by id; several for a
// span, which covers them whole) in the cells `a_cells` and `b_cells`.
bool overlap(const std::vector<unsigned>& a_slots, const Cells& a_cells,
             const std::vector<unsigned>& b_slots, const Cells& b_cells);

// The regions of the slot table under a layout, in table order: by monitor in the slot
// table's order, each monitor's own regions left to right, top to bottom (the whole window
// first), then the spans.
class RegionTable {
 public:
  int region_count() const { return static_cast<int>(m_regions.size()); }
  const Region& at(int position) const { return *m_regions.at(position); }
  Region& at(int position) { return *m_regions.at(position); }
  // The region's current position, or -1 for a region not in the table.
  int position_of(const Region* region) const;
  const Region* find(unsigned id) const;
  Region* find(unsigned id);
  // The whole-window region of `slot`, null for a slot without one.
  const Region* whole(const MonitorSlot& slot) const;
  Region* whole(const MonitorSlot& slot);
  // Whether some region overlaps another: there are parts of monitors, or spans.
  bool overlapping() const;

  // Makes the table the regions `layout` gives `slots`. A region that was there before
  // keeps its record; the others are made empty. Returns the regions that are gone, taken
  // out of every placement list, for the caller to take off the screen: their `slots` may
  // have left the table, and only their `slot_ids` may be read.
  std::vector<std::unique_ptr<Region>> rebuild(SlotTable& slots, const Layout& layout);

  using Regions = std::vector<std::unique_ptr<Region>>;
  auto begin() const { return m_regions.begin(); }
  auto end() const { return m_regions.end(); }

 private:
  Regions m_regions;
  unsigned m_next_id = 1;
};

// Removes every entry for `region` from `list`.
void erase_region(RegionList& list, const Region* region);

}  // namespace vitrine
