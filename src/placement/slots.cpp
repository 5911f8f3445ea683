/*
 * Finds slots by scanning the owning vector, by address or by id, and adds and removes them.
 */
#include "placement/slots.hpp"

#include <algorithm>
#include <utility>

namespace vitrine {

int SlotTable::position_of(const MonitorSlot* slot) const {
  for (int position = 0; position < slot_count(); ++position)
    if (m_slots[position].get() == slot) return position;
  return -1;
}

const MonitorSlot* SlotTable::find(unsigned id) const {
  for (const auto& slot : m_slots)
    if (slot->id == id) return slot.get();
  return nullptr;
}

MonitorSlot* SlotTable::find(unsigned id) {
  // Casting const away is sound here: this table is non-const and its slots are held as non-const.
  return const_cast<MonitorSlot*>(std::as_const(*this).find(id));
}

MonitorSlot& SlotTable::add(std::unique_ptr<MonitorSlot> slot) {
  // Removal never lowers the counter: add 1 and 2, remove 2, and the next slot gets 3.
  slot->id = m_next_id++;
  m_slots.push_back(std::move(slot));
  return *m_slots.back();
}

void SlotTable::remove_slot(MonitorSlot* slot) {
  const auto found = std::find_if(m_slots.begin(), m_slots.end(),
                                  [slot](const auto& owned) { return owned.get() == slot; });
  if (found == m_slots.end()) return;
  m_slots.erase(found);
}

}  // namespace vitrine
