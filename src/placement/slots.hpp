// The monitor slots: one record per open monitor window, in the display's monitor
// order, each keeping its identity for the life of its window.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "picture/picture.hpp"
#include "placement/surface.hpp"

namespace vitrine {

enum class PlacementMode : int { MODE_CASCADE = 1, MODE_ALL_BEST = 2, MODE_BATCH = 3 };

struct MonitorSlot;

// An ordered list of slots; it never owns them.
using SlotList = std::vector<MonitorSlot*>;

struct PointerPosition {
  double x = 0;
  double y = 0;
};

struct MonitorSlot {
  // Names the slot for as long as it is in the table; never reused by another slot.
  unsigned id = 0;
  // The monitor's window, scrolled view and options window.
  std::unique_ptr<Surface> surface;
  // The picture recorded as shown here, and the path of its file (the slot's own copy).
  PictureRef picture;
  std::optional<std::string> path;
  // Where the recorded picture goes next: this slot first, then the slots it moves on
  // to when a newer picture displaces it.
  SlotList placement;

  int shrink_to_fit = 1;
  int slideshow_on = 1;
  int fullscreen = 1;
  int pan_mode = 0;
  int options_visible = 0;
  // The monitor's size, read when the slot is made and again whenever the monitor
  // changes; pictures are fitted to it.
  int monitor_width = 0;
  int monitor_height = 0;
  Size monitor_size() const { return {monitor_width, monitor_height}; }
  PlacementMode mode = PlacementMode::MODE_CASCADE;

  // The pointer position at the previous event of a first-button drag, if one is under way.
  std::optional<PointerPosition> drag_position;
};

class SlotTable {
 public:
  int slot_count() const { return static_cast<int>(m_slots.size()); }
  MonitorSlot& at(int position) const { return *m_slots.at(position); }
  MonitorSlot& first() const { return at(0); }
  // The slot's current position, or -1 for a slot not in the table.
  int position_of(const MonitorSlot* slot) const;

  // The slot named `id`, or null when it has left the table.
  MonitorSlot* find(unsigned id) const;

  // Appends a slot and gives it its id; it keeps its address until it is removed.
  MonitorSlot& add(std::unique_ptr<MonitorSlot> slot);

  // Takes the slot out, keeping the order of the others, takes it out of every other
  // slot's placement list, and destroys it.
  void remove_slot(MonitorSlot* slot);

  auto begin() const { return m_slots.begin(); }
  auto end() const { return m_slots.end(); }

 private:
  std::vector<std::unique_ptr<MonitorSlot>> m_slots;
  unsigned m_next_id = 1;
};

// Removes every entry for `slot` from `list`.
void erase_slot(SlotList& list, const MonitorSlot* slot);

}  // namespace vitrine
