/*
 * Numbers tree files within a run and keeps the surrogate counters held in table slots.
 */
#include "storage/trees/tree_file.h"

#include <cstdint>

uint64_t tree_file_next_serial() {
  static uint64_t next = 0;
  return ++next;
}

Err TreeFile::next_surrogate(uint32_t table, uint32_t count, uint32_t* value_out) {
  // Looking without taking changes nothing, so a slot for reading is enough.
  if (count == 0) {
    const TableSlot* s;
    QB_TRY(slot(table, &s));
    *value_out = s->surrogate + 1;
    return {};
  }
  TableSlot* s;
  QB_TRY(slot_for_update(table, &s));
  *value_out = s->surrogate + 1;
  s->surrogate += count;
  return {};
}

Err TreeFile::raise_surrogate(uint32_t table, int32_t value) {
  TableSlot* s;
  QB_TRY(slot_for_update(table, &s));
  if (value >= 0) {
    if (value != INT32_MAX && s->surrogate < static_cast<uint32_t>(value)) s->surrogate = static_cast<uint32_t>(value);
  } else if (s->surrogate == static_cast<uint32_t>(-static_cast<int64_t>(value))) {
    // Only the latest value can be given back: at counter 9, -9 makes it 8 and -8 does nothing.
    s->surrogate -= 1;
  }
  return {};
}
