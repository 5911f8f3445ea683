/*
 * Works out which pictures stand on which monitors, and where, from the monitors' sizes, a layout
 * and a series of steps. Its centre is the table of regions, whose positions serve as ids in
 * placement lists, best lists and keys. A step through advance moves the cursor, and the current
 * mode picks regions with best_regions and sorted_by_area, then fills them through cascade_place
 * or show_on. A new layout or a lost monitor renumbers the table, so rebuild translates the stored
 * positions. Recorded areas follow a changed window size only once lay_out_again runs.
 */
#include "placement_model.hpp"

#include <algorithm>
#include <sstream>
#include <tuple>

namespace vitrine::testing {
namespace {

// Widens before multiplying, since the product of two int sides can pass 32 bits: 70000x70000 is
// 4,900,000,000.
std::int64_t area_of(Size size) {
  return static_cast<std::int64_t>(size.width) * size.height;
}

std::string size_text(Size size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// The start and end of part `first`..`first + count` of `length` pixels split in `parts`.
std::pair<int, int> span_of_cells(int length, int first, int count, int parts) {
  // Both edges are rounded down by the same formula, so neighbouring parts meet without gap or
  // overlap and the last one takes the remainder: 100 pixels in 3 parts give 0..33, 33..66 and
  // 66..100.
  return {length * first / parts, length * (first + count) / parts};
}

}  // namespace

std::string region_name(const std::vector<int>& monitors, bool across, Grid grid, int column,
                        int row, int columns, int rows) {
  // rebuild matches old regions to new ones by this text, so two regions of one table must never
  // share a name.
  std::string name;
  for (std::size_t i = 0; i < monitors.size(); ++i)
    name += (i ? "+m" : "m") + std::to_string(monitors[i]);
  if (monitors.size() > 1) return name + (across ? " across" : " down");
  // The grid is left out for a whole window, so it keeps its name, and with it its record, when
  // the layout changes to another grid. Names of parts carry the grid, so "cells 0,0 1x1 of 2x1"
  // and "cells 0,0 1x1 of 3x1" are different regions.
  if (columns == grid.columns && rows == grid.rows) return name + " whole";
  return name + " cells " + std::to_string(column) + "," + std::to_string(row) + " " +
         std::to_string(columns) + "x" + std::to_string(rows) + " of " +
         std::to_string(grid.columns) + "x" + std::to_string(grid.rows);
}

PlacementModel::PlacementModel(std::vector<Monitor> monitors, Layout layout)
    : m_monitors(std::move(monitors)), m_layout(layout) {
  // One window for each monitor at the same index; remove_monitor erases from both vectors to keep
  // them parallel.
  for (const Monitor& monitor : m_monitors) m_windows.push_back(monitor.size);
  build_regions();
}

// ---- Regions --------------------------------------------------------------------------

void PlacementModel::build_regions() {
  // Own regions come first, monitor by monitor, then the spans. This order decides ties between
  // equal regions wherever a list is in table order, and m_keys is filled last so that its indices
  // match.
  m_regions.clear();
  build_own_regions();
  if (m_layout.span) build_spans();
  m_keys.clear();
  for (const Region& r : m_regions)
    m_keys.push_back(region_name(r.monitors, r.across, r.grid, r.column, r.row, r.columns, r.rows));
}

void PlacementModel::build_own_regions() {
  for (int m = 0; m < static_cast<int>(m_monitors.size()); ++m) {
    const Size size = m_monitors[m].size;
    Grid grid;
    // Without fixed tiles a monitor is halved along its longer side; a square one counts as wide
    // and gets two columns.
    if (m_layout.split) {
      if (m_layout.tiles)
        grid = *m_layout.tiles;
      else
        grid = size.width >= size.height ? Grid{2, 1} : Grid{1, 2};
    }
    std::vector<Region> own;
    // Goes through each top left cell and each size that still fits from there, so all rectangles
    // of whole cells appear once. A 2x1 grid gives 3 regions: left, both, right; a 3x2 grid gives
    // 18.
    for (int row = 0; row < grid.rows; ++row)
      for (int column = 0; column < grid.columns; ++column)
        for (int rows = 1; row + rows <= grid.rows; ++rows)
          for (int columns = 1; column + columns <= grid.columns; ++columns) {
            Region region;
            region.monitors = {m};
            region.grid = grid;
            region.column = column;
            region.row = row;
            region.columns = columns;
            region.rows = rows;
            own.push_back(region);
          }
    // Top row, then left column, then the larger first; between rectangles of as many
    // cells, the taller first.
    std::stable_sort(own.begin(), own.end(), [](const Region& a, const Region& b) {
      // Areas and heights are negated to put larger values first. In a 2x2 grid the regions
      // starting at cell 0,0 come as 2x2, then 1 column by 2 rows, then 2 columns by 1 row, then
      // the single cell. The whole window is thus the first region of its monitor.
      return std::tuple(a.row, a.column, -a.columns * a.rows, -a.rows) <
             std::tuple(b.row, b.column, -b.columns * b.rows, -b.rows);
    });
    m_regions.insert(m_regions.end(), own.begin(), own.end());
  }
}

void PlacementModel::build_spans() {
  // The monitor that continues a run from `m`, across or down, or -1.
  const auto next_of = [this](int m, bool across) {
    // Sizes are in device pixels, so they are divided by the scale before being compared with
    // positions. A 3840 pixel wide monitor at scale 2 and x 0 is continued across by one at x
    // 1920, provided that one has the same scale, y and scaled height.
    const Monitor& from = m_monitors[m];
    const int scale = from.place.scale;
    const int width = from.size.width / scale;
    const int height = from.size.height / scale;
    for (int n = 0; n < static_cast<int>(m_monitors.size()); ++n) {
      const Monitor& to = m_monitors[n];
      if (n == m || to.place.scale != scale) continue;
      const int to_width = to.size.width / to.place.scale;
      const int to_height = to.size.height / to.place.scale;
      if (across && to.place.x == from.place.x + width && to.place.y == from.place.y &&
          to_height == height)
        return n;
      if (!across && to.place.y == from.place.y + height && to.place.x == from.place.x &&
          to_width == width)
        return n;
    }
    return -1;
  };
  std::vector<Region> spans;
  for (int m = 0; m < static_cast<int>(m_monitors.size()); ++m)
    for (bool across : {true, false}) {
      // Each monitor added to the run yields a span of its own. With m0, m1 and m2 in a row,
      // starting at m0 gives m0+m1 and m0+m1+m2, and starting at m1 gives m1+m2. A run of one is
      // no span and is not recorded.
      std::vector<int> run = {m};
      for (int next = next_of(m, across); next >= 0; next = next_of(next, across)) {
        run.push_back(next);
        Region span;
        span.monitors = run;
        span.across = across;
        spans.push_back(span);
      }
    }
  // By the first monitor, then shorter first; across before down between equals.
  std::stable_sort(spans.begin(), spans.end(), [](const Region& a, const Region& b) {
    // The direction is negated because false sorts before true, which puts across first.
    return std::tuple(a.monitors[0], a.monitors.size(), !a.across) <
           std::tuple(b.monitors[0], b.monitors.size(), !b.across);
  });
  m_regions.insert(m_regions.end(), spans.begin(), spans.end());
}

void PlacementModel::rebuild(const std::vector<int>& new_position) {
  // The copy must be taken before build_regions empties the table. Callers have already changed
  // m_layout, m_monitors and m_windows by now, while `new_position` is still indexed by the old
  // monitor positions.
  const std::vector<Region> old = m_regions;
  build_regions();
  // Where each old region is in the new table, -1 for one that is gone.
  std::vector<int> moved(old.size(), -1);
  // An old region is found again by the name it would have under the new monitor numbers: when
  // monitor 0 leaves, the old "m1 whole" is looked up as "m0 whole".
  for (std::size_t i = 0; i < old.size(); ++i) {
    std::vector<int> monitors;
    for (int m : old[i].monitors) monitors.push_back(new_position[m]);
    // A span is gone as soon as one of its monitors is, even if the others stay.
    if (std::find(monitors.begin(), monitors.end(), -1) != monitors.end()) continue;
    const std::string name = region_name(monitors, old[i].across, old[i].grid, old[i].column,
                                         old[i].row, old[i].columns, old[i].rows);
    const auto found = std::find(m_keys.begin(), m_keys.end(), name);
    if (found != m_keys.end()) moved[i] = static_cast<int>(found - m_keys.begin());
  }
  // Translates a list of old positions into new ones, dropping regions that are gone and keeping
  // the order of the rest.
  const auto still_there = [&moved](const std::vector<int>& list) {
    std::vector<int> kept;
    for (int r : list)
      if (moved[r] >= 0) kept.push_back(moved[r]);
    return kept;
  };
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (moved[i] < 0) continue;
    // The new table starts with empty records, so a region without an old counterpart stays empty.
    // The areas are copied as they were, not worked out again; a later lay_out_again corrects them
    // if the window has changed.
    Region& region = m_regions[moved[i]];
    region.picture = old[i].picture;
    region.picture_size = old[i].picture_size;
    region.path = old[i].path;
    region.placement = still_there(old[i].placement);
    region.placed = old[i].placed;
    region.areas = old[i].areas;
  }
  // A best list can come out empty here, which place_batch has to allow for.
  for (Candidate& candidate : m_carried) candidate.best = still_there(candidate.best);
  // On each monitor still there whose whole window is empty now, the newest picture of its
  // parts that are gone takes the whole window, the only place on its list.
  for (int m = 0; m < monitor_count(); ++m) {
    // Index into the old table, not the new one.
    int newest = -1;
    for (std::size_t i = 0; i < old.size(); ++i) {
      const Region& part = old[i];
      if (moved[i] >= 0 || part.picture.empty() || part.is_span() || new_position[part.monitors[0]] != m)
        continue;
      // The strict comparison keeps the first in old table order between equal ages. Equal ages do
      // occur: place_all_best gives no age, so a region it fills from empty stays at 0.
      if (newest < 0 || old[newest].placed < part.placed) newest = static_cast<int>(i);
    }
    if (newest < 0) continue;
    for (int r = 0; r < static_cast<int>(m_regions.size()); ++r) {
      Region& whole = m_regions[r];
      if (!whole.is_whole() || whole.monitors[0] != m || !whole.picture.empty()) continue;
      // The picture keeps the size it had on the part and is not fitted to the monitor again; only
      // its area becomes that of the whole window.
      show_on(r, old[newest].picture, old[newest].picture_size);
      whole.path = old[newest].path;
      // A list of one entry has no next region, so this picture leaves the screen when a cascade
      // displaces it.
      whole.placement = {r};
      whole.placed = old[newest].placed;
    }
  }
}

void PlacementModel::set_layout(Layout layout) {
  m_layout = layout;
  // No monitor moves, so each maps to itself and only the regions change.
  std::vector<int> same;
  for (int m = 0; m < monitor_count(); ++m) same.push_back(m);
  rebuild(same);
}

void PlacementModel::remove_monitor(int monitor) {
  // Built before the erase, while monitor_count() still counts the leaving monitor. Removing
  // monitor 1 of three gives 0, -1, 1.
  std::vector<int> new_position;
  for (int m = 0; m < monitor_count(); ++m)
    new_position.push_back(m < monitor ? m : m == monitor ? -1 : m - 1);
  m_monitors.erase(m_monitors.begin() + monitor);
  m_windows.erase(m_windows.begin() + monitor);
  rebuild(new_position);
}

Area PlacementModel::area_on(int position, int monitor) const {
  const Region& region = m_regions.at(position);
  const Size window = m_windows.at(monitor);
  if (!region.is_span()) {
    // The width is the difference of two rounded edges rather than a rounded share, so pictures on
    // neighbouring cells touch exactly.
    const auto [x0, x1] =
        span_of_cells(window.width, region.column, region.columns, region.grid.columns);
    const auto [y0, y1] = span_of_cells(window.height, region.row, region.rows, region.grid.rows);
    return {x0, y0, x1 - x0, y1 - y0};
  }
  // Each window of a span gets the rectangle of the whole span in its own coordinates, so the part
  // lying on earlier monitors has a negative offset. With two 1920 pixel wide windows and a bezel
  // of 40 the span is 3880 wide and starts at x -1960 on the second.
  const Size total = window_size(region);
  int before = 0;  // pixels of the span before this monitor's window, bezels included
  for (int m : region.monitors) {
    if (m == monitor) break;
    before += (region.across ? m_windows[m].width : m_windows[m].height) + m_layout.bezel;
  }
  if (region.across) return {-before, 0, total.width, window.height};
  return {0, -before, window.width, total.height};
}

namespace {

// The size of `region` over boxes of `sizes` (by monitor): a rectangle of cells of its one
// box, or its boxes together with the bezels between them.
Size extent_over(const PlacementModel::Region& region, const std::vector<Size>& sizes, int bezel) {
  if (!region.is_span()) {
    const Size box = sizes[region.monitors[0]];
    const auto [x0, x1] =
        span_of_cells(box.width, region.column, region.columns, region.grid.columns);
    const auto [y0, y1] = span_of_cells(box.height, region.row, region.rows, region.grid.rows);
    return {x1 - x0, y1 - y0};
  }
  const int count = static_cast<int>(region.monitors.size());
  const Size first = sizes[region.monitors[0]];
  // Bezels lie only between boxes, so three boxes have two of them.
  int length = bezel * (count - 1);
  for (int m : region.monitors) length += region.across ? sizes[m].width : sizes[m].height;
  // The side across the run is taken from the first box alone. Windows in a span may differ there
  // once set_window_size has changed one of them.
  return region.across ? Size{length, first.height} : Size{first.width, length};
}

}  // namespace

Size PlacementModel::window_size(const Region& region) const {
  return extent_over(region, m_windows, m_layout.bezel);
}

// Pictures are fitted to this extent, while overflow and ordering go by window_size. The two
// differ as soon as a window no longer has its monitor's size.
Size PlacementModel::monitor_extent(const Region& region) const {
  std::vector<Size> monitors;
  for (const Monitor& monitor : m_monitors) monitors.push_back(monitor.size);
  return extent_over(region, monitors, m_layout.bezel);
}

// Regions overlap only when they share a monitor. A region overlaps itself, which cascade_place
// relies on to displace the picture already on its target; callers that want to spare the region
// itself test for it.
bool PlacementModel::overlap(int a, int b) const {
  const Region& first = m_regions[a];
  const Region& second = m_regions[b];
  bool share = false;
  for (int m : first.monitors)
    if (std::find(second.monitors.begin(), second.monitors.end(), m) != second.monitors.end())
      share = true;
  if (!share) return false;
  // A span takes the full window of each of its monitors, so it meets whatever else lies there.
  // Below, rectangles that merely share an edge do not overlap.
  if (first.is_span() || second.is_span()) return true;
  // Two rectangles of the same grid.
  return first.column < second.column + second.columns &&
         second.column < first.column + first.columns && first.row < second.row + second.rows &&
         second.row < first.row + first.rows;
}

// ---- Best fit ---------------------------------------------------------------------------

Size PlacementModel::fit(Size picture, Size box, bool shrink) {
  // Pictures are never enlarged: one that fits both ways keeps its size.
  if (!shrink || (picture.width <= box.width && picture.height <= box.height)) return picture;
  const double aspect = static_cast<double>(picture.width) / picture.height;
  int width = box.width;
  int height = box.height;
  // A wide picture is tried at the full width first. 4000x1000 in a 1000x500 box becomes 1000x250.
  // 1200x1000 would be 833 high there, so the height is limited to 500 instead and the width
  // becomes 600.
  if (picture.width > picture.height) {
    height = static_cast<int>(box.width / aspect);
    if (height > box.height) {
      height = box.height;
      width = static_cast<int>(box.height * aspect);
    }
  } else {
    // Tall and square pictures start from the height and fall back to the width: 1000x1000 in a
    // 500x1000 box becomes 500x500.
    width = static_cast<int>(box.height * aspect);
    if (width > box.width) {
      width = box.width;
      height = static_cast<int>(box.width / aspect);
    }
  }
  // The casts round down, so a very long, thin picture could lose a side entirely: 10000x1 in a
  // 100x100 box gives a height of 0, raised to 1 here.
  return {std::max(width, 1), std::max(height, 1)};
}

bool PlacementModel::offered(const Region& region, Size picture) const {
  // Whole windows are open to any picture, which is what keeps best_regions from coming back empty
  // while there is a monitor whose grid has cells.
  if (region.is_whole()) return true;
  if (!m_shrink) return false;
  // A part is offered only if the picture would be no smaller there than on the full monitor. On a
  // 1920x1080 monitor halved into 960x1080, a 2000x4000 picture is 540x1080 either way and is
  // offered the half; 1200x800 would shrink to 960x640 and is not.
  const Size here = fit(picture, monitor_extent(region), true);
  if (!region.is_span()) {
    const Size whole = fit(picture, m_monitors[region.monitors[0]].size, true);
    return m_layout.split && here == whole;
  }
  if (!m_layout.span) return false;
  // A span must show the picture strictly larger than each of its monitors would alone. On two
  // 1920x1080 monitors side by side 3000x1000 keeps its size across both but shrinks to 1920x640
  // on one, so the span is offered; 800x600 gains nothing and is refused.
  for (int m : region.monitors)
    if (area_of(here) <= area_of(fit(picture, m_monitors[m].size, true))) return false;
  return true;
}

std::vector<int> PlacementModel::best_regions(Size picture) const {
  std::vector<int> best;
  int least = 0;
  for (int r = 0; r < static_cast<int>(m_regions.size()); ++r) {
    if (!offered(m_regions[r], picture)) continue;
    const Size window = window_size(m_regions[r]);
    // The worse of the two sides counts, from the picture's full size even when it will be shrunk.
    // 2500x1000 on a 1920x1080 window overflows by 580. Regions that hold the picture entirely all
    // tie at 0, however much room they leave.
    const int overflow =
        std::max({picture.width - window.width, picture.height - window.height, 0});
    // An empty list means that `least` holds no value yet; a smaller overflow discards the regions
    // collected so far.
    if (best.empty() || overflow < least) {
      best = {r};
      least = overflow;
    } else if (overflow == least) {
      best.push_back(r);
    }
  }
  return best;
}

// A span by its windows together; the cells of a grid as equal shares of their window,
// whatever pixels the window's division gives each.
long long PlacementModel::ordering_area(const Region& region) const {
  if (region.is_span()) return area_of(window_size(region));
  const Size window = m_windows.at(region.monitors[0]);
  // Multiplies before dividing so that equal cells compare equal. The halves of a 1921x1080 window
  // are 960 and 961 pixels wide, yet both count as 1,037,340 and stay in table order.
  return static_cast<long long>(window.width) * window.height * region.columns * region.rows /
         (region.grid.columns * region.grid.rows);
}

std::vector<int> PlacementModel::sorted_by_area(std::vector<int> list) const {
  // The sort must be stable, since table order decides between regions of equal area.
  std::stable_sort(list.begin(), list.end(), [this](int a, int b) {
    return ordering_area(m_regions[a]) < ordering_area(m_regions[b]);
  });
  return list;
}

PlacementModel::Candidate PlacementModel::make_candidate(const std::string& path) const {
  // Throws std::out_of_range for a file that add_picture never registered. The best list holds for
  // the layout, windows and shrink setting of this moment.
  const Size size = m_pictures.at(path);
  return {path, size, best_regions(size)};
}

// ---- The cascade ------------------------------------------------------------------------

struct PlacementModel::Moving {
  std::string name;
  Size size;
  std::optional<std::string> path;
  std::vector<int> placement;  // starting at the region it was on
  std::uint64_t placed = 0;
  std::uint64_t displaced = 0;  // in which order it was displaced, for equal ages
};

void PlacementModel::clear(int position) {
  Region& region = m_regions[position];
  region.picture.clear();
  region.picture_size = {};
  region.path.reset();
  region.placement.clear();
  region.placed = 0;
  region.areas.clear();
}

// Sets only the picture, its size and its areas. Path, placement list and age are left to the
// caller, because place_all_best and toggle_shrink_to_fit need some of them kept.
void PlacementModel::show_on(int position, const std::string& name, Size size) {
  Region& region = m_regions[position];
  region.picture = name;
  region.picture_size = size;
  region.areas.clear();
  for (int m : region.monitors) region.areas.push_back(area_on(position, m));
}

// Puts the new picture on the first region of `list`, then moves the displaced pictures one at a
// time, oldest first, each to the next usable region of its own list. Those moves can displace
// more pictures, which join the queue until it is empty.
void PlacementModel::cascade_place(const std::vector<int>& list, const std::string& name, Size size,
                                   const std::string& path) {
  if (list.empty()) return;
  // Raised once for each cascade, so the new picture is younger than any placed before it, while
  // displaced pictures keep their age as they move.
  ++m_counter;
  std::vector<Moving> waiting;
  std::vector<int> filled;
  std::uint64_t displaced = 0;
  // Puts `moving` on region `target`, displacing the pictures of every region it overlaps.
  const auto put = [&](int target, Moving moving) {
    for (int r = 0; r < static_cast<int>(m_regions.size()); ++r) {
      if (!overlap(r, target) || m_regions[r].picture.empty()) continue;
      const Region& from = m_regions[r];
      // The record is copied before clear empties the region that `from` refers to. The target
      // itself is among the regions visited, so its former picture is queued too.
      waiting.push_back(
          {from.picture, from.picture_size, from.path, from.placement, from.placed, displaced++});
      clear(r);
    }
    Region& to = m_regions[target];
    // A displaced picture brings its size along; it is not fitted again to the region it moves to.
    show_on(target, moving.name, moving.size);
    to.path = moving.path;
    to.placement = moving.placement;
    to.placed = moving.placed;
    filled.push_back(target);
  };
  put(list[0], {name, size, path, list, m_counter, 0});

  while (!waiting.empty()) {
    const auto oldest =
        std::min_element(waiting.begin(), waiting.end(), [](const Moving& a, const Moving& b) {
          // Pictures of equal age, such as those at 0, move in the order they were displaced.
          return std::tuple(a.placed, a.displaced) < std::tuple(b.placed, b.displaced);
        });
    Moving moving = *oldest;
    waiting.erase(oldest);
    // Entry 0 is the region the picture was just taken from, so the search starts at 1. A picture
    // with an empty list finds no place.
    for (std::size_t i = 1; i < moving.placement.size(); ++i) {
      // A region that overlaps a region filled in this cascade is passed over. Only where
      // the table holds whole windows alone may the picture take a filled region itself
      // and displace what was just put there.
      const int candidate = moving.placement[i];
      const bool whole_windows_only = static_cast<int>(m_regions.size()) == monitor_count();
      bool skip = false;
      // Take whole window 0 with halves 1 and 2, and a new picture put on 1. The old one there,
      // with the list 1, 2, 0, moves to 2. What was on 2 with the list 2, 0 is left with only 0,
      // which overlaps the filled halves, so it leaves the screen.
      for (int f : filled)
        if ((f != candidate || !whole_windows_only) && overlap(candidate, f)) skip = true;
      if (skip) continue;
      // Drops the passed regions so that the list again starts at the region the picture is on.
      // Each move shortens a list by at least one entry, which is why the cascade ends even where
      // filled regions may be taken again.
      moving.placement.erase(moving.placement.begin(), moving.placement.begin() + i);
      put(candidate, std::move(moving));
      break;
    }
    // A picture with no region left has left the screen.
  }
}

// ---- The modes --------------------------------------------------------------------------

void PlacementModel::set_list(std::vector<std::string> names) {
  m_list = std::move(names);
  // The cursor is an index into the old list and means nothing in the new one. The pictures on the
  // monitors stay.
  m_cursor.reset();
  m_carried.clear();
}

void PlacementModel::toggle_shrink_to_fit(int receiving) {
  m_shrink = !m_shrink;
  // Before the first step there is no file to show again, so only the setting changes.
  if (!m_cursor) return;
  lay_out_again();
  const std::string& path = m_list[*m_cursor];
  // Where the monitor shows the file already, when that place is offered to it now; else on
  // the monitor's whole window, over whatever the monitor shows.
  int target = -1;
  // `receiving` must be the position of a present monitor, so that this search or the next one
  // finds a target. Spans are passed over even when they show the file.
  for (int r = 0; r < static_cast<int>(m_regions.size()); ++r) {
    const Region& region = m_regions[r];
    if (target < 0 && !region.is_span() && region.monitors[0] == receiving && region.path == path &&
        offered(region, m_pictures.at(path)))
      target = r;
  }
  for (int r = 0; target < 0 && r < static_cast<int>(m_regions.size()); ++r)
    if (m_regions[r].is_whole() && m_regions[r].monitors[0] == receiving) target = r;
  // The target is spared because its placement list and age have to outlive the change of picture.
  for (int r = 0; r < static_cast<int>(m_regions.size()); ++r)
    if (r != target && overlap(r, target)) clear(r);
  show_on(target, path, fit(m_pictures.at(path), monitor_extent(m_regions[target]), m_shrink));
  m_regions[target].path = path;
}

void PlacementModel::lay_out_again() {
  for (int m = 0; m < monitor_count(); ++m) {
    // Only a picture on a part of a window stays where it was put when the window changes
    // its size; one on the whole window stands in its middle.
    bool moved = false;
    for (int r = 0; r < static_cast<int>(m_regions.size()); ++r) {
      const Region& region = m_regions[r];
      // A span counts as a part here, since is_whole() is false for it.
      if (region.picture.empty() || region.is_whole()) continue;
      for (std::size_t i = 0; i < region.monitors.size(); ++i)
        if (region.monitors[i] == m && region.areas[i] != area_on(r, m)) moved = true;
    }
    if (!moved) continue;
    // One outdated part is enough to bring all pictures on this monitor up to date. For a span
    // only this monitor's entry changes; its other windows are judged in their own turn.
    for (int r = 0; r < static_cast<int>(m_regions.size()); ++r) {
      Region& region = m_regions[r];
      if (region.picture.empty()) continue;
      for (std::size_t i = 0; i < region.monitors.size(); ++i)
        if (region.monitors[i] == m) region.areas[i] = area_on(r, m);
    }
  }
}

void PlacementModel::advance(Direction direction) {
  if (m_list.empty() || m_monitors.empty()) return;
  // Before a step places, the pictures on windows whose size changed go where their
  // regions lie now.
  lay_out_again();
  const Position count = m_list.size();
  // The first step lands on file 0 in either direction. Going back adds the count before
  // subtracting, so the index never drops below zero: from 0 in a list of 5, (0 + 5 - 1) % 5 is 4.
  if (!m_cursor)
    m_cursor = 0;
  else
    m_cursor =
        direction == Direction::forward ? (*m_cursor + 1) % count : (*m_cursor + count - 1) % count;
  // Pictures carried from a batch wait only for the next batch.
  if (m_mode != PlacementMode::MODE_BATCH) m_carried.clear();
  switch (m_mode) {
    case PlacementMode::MODE_CASCADE:
      place_cascade();
      break;
    case PlacementMode::MODE_ALL_BEST:
      place_all_best();
      break;
    case PlacementMode::MODE_BATCH:
      place_batch(direction);
      break;
  }
}

// The picture is fitted to the monitor extent of the first region in the list, the smallest of its
// best ones. Reading list[0] needs a best list that is not empty, which the always offered whole
// windows provide.
void PlacementModel::place_cascade() {
  const Candidate candidate = make_candidate(m_list[*m_cursor]);
  const std::vector<int> list = sorted_by_area(candidate.best);
  cascade_place(list, candidate.path,
                fit(candidate.size, monitor_extent(m_regions[list[0]]), m_shrink), candidate.path);
}

void PlacementModel::place_all_best() {
  const Candidate candidate = make_candidate(m_list[*m_cursor]);
  const std::vector<int> list = sorted_by_area(candidate.best);
  std::vector<int> chosen;
  // Gives each monitor in turn the smallest best region that starts on it and is clear of those
  // chosen before. A span counts for its first monitor only, so a monitor it covers gets nothing
  // further, and neither does one with no best region.
  for (int m = 0; m < static_cast<int>(m_monitors.size()); ++m)
    for (int r : list) {
      if (m_regions[r].monitors[0] != m) continue;
      bool free = true;
      for (int c : chosen)
        if (overlap(r, c)) free = false;
      if (!free) continue;
      chosen.push_back(r);
      break;
    }
  for (int c : chosen) {
    // Overlapped pictures are simply removed here; nothing moves along its placement list.
    for (int r = 0; r < static_cast<int>(m_regions.size()); ++r)
      if (r != c && overlap(r, c)) clear(r);
    // Only the picture is replaced: the region keeps its path and placement list.
    show_on(c, candidate.path, fit(candidate.size, monitor_extent(m_regions[c]), m_shrink));
  }
}

void PlacementModel::place_batch(Direction direction) {
  // Each monitor has one whole region, so this adds up the cells of all monitors once.
  int cells = 0;
  for (const Region& region : m_regions)
    if (region.is_whole()) cells += region.grid.columns * region.grid.rows;
  // Carried pictures use up places in the batch: with 4 cells and 1 carried, 3 files are read. If
  // a smaller layout leaves fewer cells than carried pictures, this is negative and no file is
  // read.
  const int walk = cells - static_cast<int>(m_carried.size());
  std::vector<Candidate> batch;
  // A copy walks through the list, so the cursor stays on the batch's first file and the next step
  // moves it by one only. A list shorter than the walk wraps around and repeats files.
  Position file = *m_cursor;
  for (int i = 0; i < walk; ++i) {
    batch.push_back(make_candidate(m_list[file]));
    file = direction == Direction::forward ? (file + 1) % m_list.size()
                                           : (file + m_list.size() - 1) % m_list.size();
  }
  // From file 4 with 3 to read, a forward step places 6, 5, 4 and a backward one 4, 3, 2. The
  // carried pictures follow in reverse, so the first carried is placed last and has the youngest
  // age of the batch.
  if (direction == Direction::forward) std::reverse(batch.begin(), batch.end());
  batch.insert(batch.end(), m_carried.rbegin(), m_carried.rend());
  for (const Candidate& candidate : batch) {
    // rebuild may have removed all the best regions of a carried picture. It is not placed this
    // time, but gets a new best list below if it is still carried.
    if (candidate.best.empty()) continue;
    const std::vector<int> list = sorted_by_area(candidate.best);
    cascade_place(list, candidate.path,
                  fit(candidate.size, monitor_extent(m_regions[list[0]]), m_shrink),
                  candidate.path);
  }
  // Undoes the placing order, so the pictures carried longest come first again in m_carried.
  std::reverse(batch.begin(), batch.end());
  m_carried.clear();
  // Checked only after the whole batch is placed, because a later picture can push an earlier one
  // off the screen. Best lists are worked out afresh for the next batch.
  for (const Candidate& candidate : batch)
    if (!on_some_region(candidate.path)) m_carried.push_back(make_candidate(candidate.path));
}

bool PlacementModel::on_some_region(const std::string& path) const {
  for (const Region& region : m_regions)
    if (region.path == path) return true;
  return false;
}

// ---- What the monitors show ---------------------------------------------------------------

std::vector<PlacementModel::Shown> PlacementModel::shown_on(int monitor) const {
  std::vector<Shown> shown;
  for (int r = 0; r < static_cast<int>(m_regions.size()); ++r) {
    const Region& region = m_regions[r];
    if (region.picture.empty()) continue;
    const auto on = std::find(region.monitors.begin(), region.monitors.end(), monitor);
    if (on == region.monitors.end()) continue;
    // The areas run parallel to the region's monitors, so the monitor's index there selects its
    // area. It is the recorded area, which may date from before a window changed its size.
    shown.push_back(
        {region.areas[on - region.monitors.begin()], region.picture, region.picture_size});
  }
  // Sorting by area and name makes the result independent of the order of regions in the table.
  std::sort(shown.begin(), shown.end(), [](const Shown& a, const Shown& b) {
    return std::tuple(a.area.x, a.area.y, a.area.width, a.area.height, a.name) <
           std::tuple(b.area.x, b.area.y, b.area.width, b.area.height, b.name);
  });
  return shown;
}

std::string PlacementModel::describe() const {
  std::ostringstream out;
  out << "cursor " << (m_cursor ? m_list[*m_cursor] : "none") << ", shrink "
      << (m_shrink ? "on" : "off") << ", mode " << static_cast<int>(m_mode) << "\n";
  for (int r = 0; r < static_cast<int>(m_regions.size()); ++r) {
    const Region& region = m_regions[r];
    // A region without a picture is still printed when it records a path or a placement list, with
    // "-" for the picture.
    if (region.picture.empty() && !region.path && region.placement.empty()) continue;
    out << "  " << region_key(r) << ": " << (region.picture.empty() ? "-" : region.picture) << " "
        << size_text(region.picture_size) << " path " << region.path.value_or("-") << " age "
        << region.placed << " list [";
    for (std::size_t i = 0; i < region.placement.size(); ++i)
      out << (i ? "; " : "") << region_key(region.placement[i]);
    out << "]\n";
  }
  for (int m = 0; m < static_cast<int>(m_monitors.size()); ++m) {
    out << "  monitor " << m << ":";
    for (const Shown& shown : shown_on(m))
      out << " " << shown.name << " " << size_text(shown.size) << " at " << shown.area.x << ","
          << shown.area.y << " " << shown.area.width << "x" << shown.area.height << ";";
    out << "\n";
  }
  out << "  carried:";
  for (const Candidate& candidate : m_carried) out << " " << candidate.path;
  out << "\n";
  return out.str();
}

}  // namespace vitrine::testing
