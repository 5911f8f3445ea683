/*
 * Builds the regions a layout gives the monitors and answers questions of geometry about them.
 * RegionTable::rebuild makes a fresh set through regions_for, then matches it by key_of with the
 * old one, so that regions which still exist keep their address, id and recorded picture. Cells
 * are held as fractions of a grid and turned into pixels by cell_area when asked for; spans add up
 * the sizes of their slots with a bezel between. Sizes come either from a window's current
 * allocation or from its monitor, so results of the first kind change when a window is resized.
 */
#include "placement/regions.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

namespace vitrine {

namespace {

// The part [first, first + count) of `cells` cells over `length` pixels, as a start and a
// length in pixels.
std::pair<int, int> cell_extent(int length, int cells, int first, int count) {
  // Both ends are rounded down from the same formula, so neighbours meet without gap or overlap:
  // 1000 pixels in 3 cells give edges 0, 333, 666 and 1000, hence widths 333, 333 and 334.
  const auto at = [&](int cell) {
    return static_cast<int>(static_cast<long long>(length) * cell / cells);
  };
  return {at(first), at(first + count) - at(first)};
}

Area cell_area(const Cells& cells, Size size) {
  const auto [x, width] = cell_extent(size.width, cells.grid.columns, cells.column, cells.columns);
  const auto [y, height] = cell_extent(size.height, cells.grid.rows, cells.row, cells.rows);
  return {x, y, width, height};
}

// The size of the span's sizes `of` (a window's or a monitor's) together.
template <typename SizeOf>
Size span_size(const Region& region, int bezel, SizeOf of) {
  // Needs at least one slot. The size across the run is the first slot's: two of 1920x1080 side by
  // side with a bezel of 20 give 3860x1080.
  Size total = of(*region.slots.front());
  for (std::size_t index = 1; index < region.slots.size(); ++index) {
    const Size next = of(*region.slots[index]);
    if (region.across) {
      total.width += bezel + next.width;
    } else {
      total.height += bezel + next.height;
    }
  }
  return total;
}

// Whether two parts of a monitor, each a fraction of it, share a point.
bool cells_overlap(const Cells& a, const Cells& b) {
  // a covers [a.column / a.columns-of-grid, ...): compare by cross-multiplying.
  const auto intervals_meet = [](long long a_first, long long a_count, long long a_of,
                                 long long b_first, long long b_count, long long b_of) {
    // Ends are exclusive, so cells that merely touch do not meet. Column 1 of 2 and column 1 of 3
    // do: 1 * 3 < 2 * 2 and 1 * 2 < 2 * 3. Whole numbers keep the test free of rounding.
    return a_first * b_of < (b_first + b_count) * a_of && b_first * a_of < (a_first + a_count) * b_of;
  };
  return intervals_meet(a.column, a.columns, a.grid.columns, b.column, b.columns, b.grid.columns) &&
         intervals_meet(a.row, a.rows, a.grid.rows, b.row, b.rows, b.grid.rows);
}

// The monitor's size in the units `continues` compares with its place: 3840x2160 at scale 2 is
// 1920x1080. A scale below 1 counts as 1, which also keeps the division from zero.
Size logical(const MonitorSlot& slot) {
  const int scale = std::max(1, slot.place.scale);
  return {slot.monitor_width / scale, slot.monitor_height / scale};
}

// Whether `next` stands right of `slot`, the same height at the same top (across), or
// right below it, the same width at the same left (down), at the same scale.
bool continues(const MonitorSlot& slot, const MonitorSlot& next, bool across) {
  if (slot.place.scale != next.place.scale) return false;
  const Size size = logical(slot);
  const Size next_size = logical(next);
  // Edges must match exactly: a gap or an offset of one unit ends the run.
  if (across)
    return next.place.x == slot.place.x + size.width && next.place.y == slot.place.y &&
           next_size.height == size.height;
  return next.place.y == slot.place.y + size.height && next.place.x == slot.place.x &&
         next_size.width == size.width;
}

// What names a region across rebuilds: its monitors, its cells and its direction.
using RegionKey = std::tuple<std::vector<unsigned>, int, int, int, int, int, int, bool>;

// `across` has a meaning for spans alone, so it is levelled to false for the rest. Ids stand for
// the monitors, as slot pointers may have changed between rebuilds.
RegionKey key_of(const Region& region) {
  const Cells& c = region.cells;
  return {region.slot_ids, c.grid.columns, c.grid.rows, c.column, c.row, c.columns, c.rows,
          region.is_span() && region.across};
}

// The regions `layout` gives `slots`, empty, in table order.
std::vector<std::unique_ptr<Region>> regions_for(SlotTable& slots, const Layout& layout) {
  std::vector<std::unique_ptr<Region>> made;
  for (MonitorSlot& slot : slots) {
    const Grid grid = layout.grid_for(slot.monitor_size());
    // Collects the rectangles of cells except the full grid, which is added below as Cells{}. A
    // 2x2 grid gives 3 + 2 + 2 + 1 = 8 parts, a 1x1 grid none.
    std::vector<Cells> cells;
    for (int row = 0; row < grid.rows; ++row)
      for (int column = 0; column < grid.columns; ++column)
        for (int rows = grid.rows - row; rows >= 1; --rows)
          for (int columns = grid.columns - column; columns >= 1; --columns)
            if (columns * rows < grid.columns * grid.rows)
              cells.push_back({grid, column, row, columns, rows});
    // Left to right, top to bottom, the larger first where two start at one cell.
    std::stable_sort(cells.begin(), cells.end(), [](const Cells& a, const Cells& b) {
      // The negated cell count puts larger parts first. The sort is stable, so of two equal ones
      // at a cell the taller stays ahead, as the loops made it.
      return std::make_tuple(a.row, a.column, -(a.columns * a.rows)) <
             std::make_tuple(b.row, b.column, -(b.columns * b.rows));
    });
    // The whole window first, the same region whatever the grid.
    cells.insert(cells.begin(), Cells{});
    for (const Cells& part : cells) {
      auto region = std::make_unique<Region>();
      region->slots = {&slot};
      region->slot_ids = {slot.id};
      region->cells = part;
      made.push_back(std::move(region));
    }
  }
  if (!layout.span) return made;
  // Runs of two monitors or more, by their first monitor's place in the table, shorter
  // runs first.
  for (MonitorSlot& first : slots) {
    for (const bool across : {true, false}) {
      // Each monitor added makes one more region: for A, B and C in a row, starting at A gives AB
      // and ABC, starting at B gives BC.
      std::vector<MonitorSlot*> run{&first};
      for (;;) {
        MonitorSlot* next = nullptr;
        for (MonitorSlot& candidate : slots)
          if (&candidate != run.back() && continues(*run.back(), candidate, across)) {
            next = &candidate;
            break;
          }
        // Also stops at a monitor already in the run. Two of zero width at the same place would
        // otherwise follow each other without end.
        if (!next || std::find(run.begin(), run.end(), next) != run.end()) break;
        run.push_back(next);
        auto region = std::make_unique<Region>();
        region->slots = run;
        for (const MonitorSlot* each : run) region->slot_ids.push_back(each->id);
        region->across = across;
        made.push_back(std::move(region));
      }
    }
  }
  return made;
}

}  // namespace

Area area_on(const Region& region, const MonitorSlot& slot, int bezel) {
  const Size window = slot.surface->allocation();
  if (!region.is_span()) return cell_area(region.cells, window);
  // Across the monitors' windows together, each as high (or, stacked, as wide) as its own.
  const Size total = window_size(region, bezel);
  // The area is the whole span as seen from this window, so its start is negative past the first.
  // With windows 1920 and 1280 wide and a bezel of 20, both get width 3220, at x 0 on the first
  // and -1940 on the second.
  Area area{0, 0, region.across ? total.width : window.width,
            region.across ? window.height : total.height};
  for (const MonitorSlot* each : region.slots) {
    if (each == &slot) break;
    const Size size = each->surface->allocation();
    if (region.across) {
      area.x -= size.width + bezel;
    } else {
      area.y -= size.height + bezel;
    }
  }
  return area;
}

Size window_size(const Region& region, int bezel) {
  if (!region.is_span()) {
    const Area area = cell_area(region.cells, region.slots.front()->surface->allocation());
    return {area.width, area.height};
  }
  return span_size(region, bezel, [](const MonitorSlot& slot) { return slot.surface->allocation(); });
}

std::int64_t ordering_area(const Region& region, int bezel) {
  if (region.is_span()) {
    const Size size = window_size(region, bezel);
    return static_cast<std::int64_t>(size.width) * size.height;
  }
  const Size window = region.slots.front()->surface->allocation();
  const Cells& cells = region.cells;
  // Multiplies before dividing, in 64 bits. A third of a 1000x600 window counts 200000 for each
  // column, where the pixel widths 333 and 334 would give 199800 and 200400 and upset ties.
  return static_cast<std::int64_t>(window.width) * window.height * cells.columns * cells.rows /
         (cells.grid.columns * cells.grid.rows);
}

// Goes by the monitors and not the windows, so the fitted size does not depend on how large a
// window happens to be.
Size monitor_size(const Region& region, int bezel) {
  if (!region.is_span()) {
    const Area area = cell_area(region.cells, region.slots.front()->monitor_size());
    return {area.width, area.height};
  }
  return span_size(region, bezel, [](const MonitorSlot& slot) { return slot.monitor_size(); });
}

bool overlap(const std::vector<unsigned>& a_slots, const Cells& a_cells,
             const std::vector<unsigned>& b_slots, const Cells& b_cells) {
  for (const unsigned slot : a_slots) {
    if (std::find(b_slots.begin(), b_slots.end(), slot) == b_slots.end()) continue;
    // A span covers its monitors whole, so one shared monitor is enough and the cells are not
    // looked at.
    if (a_slots.size() > 1 || b_slots.size() > 1 || cells_overlap(a_cells, b_cells)) return true;
  }
  return false;
}

bool overlap(const Region& a, const Region& b) {
  return overlap(a.slot_ids, a.cells, b.slot_ids, b.cells);
}

// Compares addresses without reading through `region`.
int RegionTable::position_of(const Region* region) const {
  for (int position = 0; position < region_count(); ++position)
    if (m_regions[position].get() == region) return position;
  return -1;
}

const Region* RegionTable::find(unsigned id) const {
  for (const auto& region : m_regions)
    if (region->id == id) return region.get();
  return nullptr;
}

Region* RegionTable::find(unsigned id) {
  // The cast takes off only the const that as_const put on; the table itself is not const here.
  return const_cast<Region*>(std::as_const(*this).find(id));
}

const Region* RegionTable::whole(const MonitorSlot& slot) const {
  for (const auto& region : m_regions)
    if (region->is_whole() && region->slots.front() == &slot) return region.get();
  return nullptr;
}

Region* RegionTable::whole(const MonitorSlot& slot) {
  return const_cast<Region*>(std::as_const(*this).whole(slot));
}

bool RegionTable::overlapping() const {
  // One part or span is enough, since it shares its monitor with that monitor's whole-window
  // region.
  return std::any_of(m_regions.begin(), m_regions.end(),
                     [](const auto& region) { return !region->is_whole(); });
}

std::vector<std::unique_ptr<Region>> RegionTable::rebuild(SlotTable& slots, const Layout& layout) {
  std::vector<std::unique_ptr<Region>> made = regions_for(slots, layout);
  for (auto& region : made) {
    // The check for null skips regions already moved to the new table by an earlier turn of the
    // loop.
    const auto kept = std::find_if(m_regions.begin(), m_regions.end(), [&](const auto& old) {
      return old && key_of(*old) == key_of(*region);
    });
    if (kept != m_regions.end()) {
      (*kept)->slots = region->slots;
      // Moving the pointer keeps the Region at its address, so placement lists that name it still
      // hold. Its slots were renewed just before, and the fresh region made for this key is
      // destroyed.
      region = std::move(*kept);
    } else {
      region->id = m_next_id++;
    }
  }
  Regions gone;
  for (auto& old : m_regions)
    if (old) gone.push_back(std::move(old));
  m_regions = std::move(made);
  // The caller may destroy the regions returned, so pointers to them leave the lists of the
  // remaining regions first. Lists kept outside the table are the caller's to clear.
  for (const auto& region : m_regions)
    for (const auto& left : gone) erase_region(region->placement, left.get());
  return gone;
}

void erase_region(RegionList& list, const Region* region) {
  std::erase(list, region);
}

}  // namespace vitrine
