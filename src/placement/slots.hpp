// The monitor slots: one record per open monitor window, in the display's monitor
// order, each keeping its identity for the life of its window.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "picture/picture.hpp"
#include "placement/surface.hpp"

namespace vitrine {

struct MonitorSlot;

// Where a monitor stands on the display: its top left corner in the display's logical
// pixels, and its scale (device pixels per logical one).
struct MonitorPlace {
  int x = 0;
  int y = 0;
  int scale = 1;
  friend bool operator==(const MonitorPlace&, const MonitorPlace&) = default;
};


struct MonitorSlot {
  // Names the slot for as long as it is in the table; never reused by another slot.
  unsigned id = 0;
  // The monitor's window, scrolled view and options window.
  std::unique_ptr<Surface> surface;
  // Whether this window was last asked to be fullscreen, and its options window shown.
  bool fullscreen = true;
  bool options_visible = false;
  // The monitor's size, read when the slot is made and again whenever the monitor
  // changes; pictures are fitted to it.
  int monitor_width = 0;
  int monitor_height = 0;
  Size monitor_size() const { return {monitor_width, monitor_height}; }
  // Where the monitor stands, for the spans of monitors side by side.
  MonitorPlace place;
  // The monitor's colours, which pictures shown on it are converted to; null for sRGB.
  ProfileRef profile;
};

// The slots in table order. Whoever holds the table non-const may change its slots;
// through a const table they can only be read.
class SlotTable {
 public:
  int slot_count() const { return static_cast<int>(m_slots.size()); }
  const MonitorSlot& at(int position) const { return *m_slots.at(position); }
  MonitorSlot& at(int position) { return *m_slots.at(position); }
  // The slot's current position, or -1 for a slot not in the table.
  int position_of(const MonitorSlot* slot) const;

  // The slot named `id`, or null when it has left the table.
  const MonitorSlot* find(unsigned id) const;
  MonitorSlot* find(unsigned id);

  // Appends a slot and gives it its id; it keeps its address until it is removed.
  MonitorSlot& add(std::unique_ptr<MonitorSlot> slot);

  // Takes the slot out, keeping the order of the others, and destroys it.
  void remove_slot(MonitorSlot* slot);

  // Walks the slots in table order.
  template <typename Slot, typename Owned>
  class Iterator {
   public:
    using value_type = Slot;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    explicit Iterator(Owned owned) : m_owned(owned) {}
    Slot& operator*() const { return **m_owned; }
    Slot* operator->() const { return m_owned->get(); }
    Iterator& operator++() {
      ++m_owned;
      return *this;
    }
    Iterator operator++(int) { return Iterator(m_owned++); }
    friend bool operator==(const Iterator&, const Iterator&) = default;

   private:
    Owned m_owned{};
  };
  using Slots = std::vector<std::unique_ptr<MonitorSlot>>;
  auto begin() const { return Iterator<const MonitorSlot, Slots::const_iterator>(m_slots.begin()); }
  auto end() const { return Iterator<const MonitorSlot, Slots::const_iterator>(m_slots.end()); }
  auto begin() { return Iterator<MonitorSlot, Slots::iterator>(m_slots.begin()); }
  auto end() { return Iterator<MonitorSlot, Slots::iterator>(m_slots.end()); }

 private:
  Slots m_slots;
  unsigned m_next_id = 1;
};

}  // namespace vitrine
