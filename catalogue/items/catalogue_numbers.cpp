/*
 * Classifies item numbers by range and hands out new ones, together with the serials that fields
 * and symbols carry and the free table slots. Item numbers and serials come from counters kept in
 * the catalogue. Those counters must stand past whatever a catalogue already holds, so the raise
 * and recompute functions walk its contents to set them. Table numbers have no counter: each
 * request searches for a gap among the numbers and index slots in use.
 */
#include "catalogue/items/catalogue_numbers.h"

#include <vector>

#include "catalogue/database/catalogue_services.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "host/files/riscos_time.h"

namespace {

constexpr uint32_t kSerialSpan = kSerialEnd - kSerialFirst;  // 0x8000000
// Just under a quarter of the serial circle: a serial less than this far ahead of the candidate
// counts as newer, anything farther as older.
constexpr uint32_t kSerialWindow = 0x1FFFFFF;
constexpr int32_t kLastTableNumber = 0xFFFF;

bool is_serial(uint32_t s) { return s >= kSerialFirst && s < kSerialEnd; }

// Serials run in a circle: after kSerialEnd - 1 comes kSerialFirst.
uint32_t serial_after(uint32_t s) { return s + 1 >= kSerialEnd ? kSerialFirst : s + 1; }

void visit_serial(uint32_t id, void* context) {
  auto* candidate = static_cast<uint32_t*>(context);
  *candidate = serial_candidate_step(*candidate, id);
}

// A slot holding only stored bytes has no list to walk and leaves the candidate as it is.
void visit_symbols(const ItemSymbols& s, uint32_t* candidate) {
  if (s.list && catalogue_services().symlist_each_id)
    catalogue_services().symlist_each_id(s.list, visit_serial, candidate);
}

// An index slot of -1 means none. The upper limit also bounds the size of the table built in
// cat_next_table_number.
bool usable_slot(int32_t slot) { return slot >= 0 && slot <= kLastTableNumber; }

}  // namespace

// The ranges pair up by offset: table 5 has its primary-key item at 0x20005, and join 0x40003 its
// cascade item at 0x50003. Negative numbers other than -1, and those from 0x10010000 up, are
// kOther.
ItemClass cat_number_class(int32_t n) {
  if (n == -1) return ItemClass::kUnnumbered;
  if (n >= 0 && n <= 0xFFFF) return ItemClass::kTable;
  if (n >= 0x10000 && n <= 0x1FFFF) return ItemClass::kStoredQuery;
  if (n >= 0x20000 && n <= 0x2FFFF) return ItemClass::kPrimaryKey;
  if (n == 0x30000) return ItemClass::kRelationships;
  if (n >= 0x30001 && n <= 0x3FFFF) return ItemClass::kUnique;
  if (n >= 0x40000 && n <= 0x4FFFF) return ItemClass::kJoin;
  if (n >= 0x50000 && n <= 0x5FFFF) return ItemClass::kCascade;
  if (n >= 0x60000 && n <= 0x0FFFFFFF) return ItemClass::kTemporary;
  if (n >= 0x10000000 && n <= 0x1000FFFF) return ItemClass::kAlias;
  return ItemClass::kOther;
}

const char* cat_class_name(ItemClass cls) {
  switch (cls) {
    case ItemClass::kUnnumbered: return "unnumbered";
    case ItemClass::kTable: return "table";
    case ItemClass::kStoredQuery: return "query";
    case ItemClass::kPrimaryKey: return "primary key";
    case ItemClass::kRelationships: return "relationships";
    case ItemClass::kUnique: return "unique";
    case ItemClass::kJoin: return "join";
    case ItemClass::kCascade: return "cascade";
    case ItemClass::kTemporary: return "temporary";
    case ItemClass::kAlias: return "alias";
    case ItemClass::kOther: break;
  }
  return "other";
}

int32_t cat_alloc_number(DatabaseCatalogue* c, ItemClass cls) {
  // A counter that has run through its class gives no number rather than
  // one of the next class.
  auto take = [](int32_t* counter, int32_t last) { return *counter <= last ? (*counter)++ : -1; };
  // Primary-key and cascade numbers are derived from a table or join number, and table numbers
  // come from cat_next_table_number, so these classes get -1 here.
  switch (cls) {
    case ItemClass::kStoredQuery: return take(&c->next_query_number, 0x1FFFF);
    case ItemClass::kUnique: return take(&c->next_unique_number, 0x3FFFF);
    case ItemClass::kJoin: return take(&c->next_join_number, 0x4FFFF);
    case ItemClass::kTemporary: return take(&c->next_temp_number, 0x0FFFFFFF);
    case ItemClass::kAlias: return take(&c->next_alias_number, 0x1000FFFF);
    default: return -1;
  }
}

// --- Serial numbers -----------------------------------------------------------------

uint32_t cat_next_serial(DatabaseCatalogue* c) {
  // A catalogue whose serial was never set starts at the first serial.
  if (!is_serial(c->next_serial)) c->next_serial = kSerialFirst;
  uint32_t s = c->next_serial;
  c->next_serial = serial_after(s);
  return s;
}

// The value is stored unchecked; cat_next_serial replaces one outside the serial range with
// kSerialFirst.
void cat_set_next_serial(DatabaseCatalogue* c, uint32_t value) { c->next_serial = value; }

uint32_t cat_random_serial() {
  // The classic 15-bit linear congruential generator, seeded once from the
  // clock: free-standing catalogues start at scattered serials so that two
  // of them rarely hand out the same ones.
  static bool seeded = false;
  static uint32_t state = 1;
  if (!seeded) {
    state = time_random_bits(0x40000000);
    seeded = true;
  }
  state = state * 214013u + 2531011u;
  uint32_t value = (state >> 16) & 0x7FFF;
  return (value & 0x7FFFFFF) + kSerialFirst;
}

// The candidate is one past the newest serial seen so far, 0 meaning none yet. Serials outside the
// range are ignored.
uint32_t serial_candidate_step(uint32_t c, uint32_t s) {
  if (!is_serial(s)) return c;
  if (c == 0) return serial_after(s);
  // Distance forward from the candidate, around the serial circle, so that
  // serials handed out after a wrap still count as newer.
  uint32_t d = (s + kSerialSpan - c) % kSerialSpan;
  // With the candidate at kSerialFirst + 5, serial kSerialFirst + 5 has distance 0 and moves it on
  // to + 6, while + 4 has distance 0x7FFFFFF and changes nothing. Across the wrap, from kSerialEnd
  // - 1 to kSerialFirst + 2 is distance 3, so the candidate becomes kSerialFirst + 3.
  return d < kSerialWindow ? serial_after(s) : c;
}

void cat_recompute_serial(DatabaseCatalogue* c) {
  uint32_t candidate = 0;
  for (TableDesc* t = cat_next_real_table(c, nullptr); t; t = cat_next_real_table(c, t))
    for (TableDesc* node = t; node; node = node->next)
      for (FieldDesc* f = node->fields; f; f = f->next) candidate = serial_candidate_step(candidate, f->id);
  for (CatalogueItem* i = c->items; i; i = i->next)
    for (const ItemSymbols* s : {&i->names, &i->second_names, &i->select_list, &i->key_list})
      visit_symbols(*s, &candidate);
  // A candidate still 0 means no serial was found.
  c->next_serial = candidate ? candidate : kSerialFirst;
}

// --- Counters ----------------------------------------------------------------------

void cat_raise_counter_for(DatabaseCatalogue* c, int32_t n) {
  auto raise = [n](int32_t* counter) {
    if (n >= *counter) *counter = n + 1;
  };
  // An item numbered 0x10005 moves a counter at 0x10003 to 0x10006. Table numbers and -1 come this
  // way too, but cannot move a counter already at 0x10000 or above.
  if (n < 0x20000) {
    raise(&c->next_query_number);
  } else if (n >= 0x30001 && n < 0x40000) {
    raise(&c->next_unique_number);
  } else if (n >= 0x40000 && n < 0x50000) {
    raise(&c->next_join_number);
  } else if (n >= 0x10000000 && n < 0x10010000) {
    raise(&c->next_alias_number);
  }
}

void cat_raise_counters(DatabaseCatalogue* c) {
  for (CatalogueItem* i = c->items; i; i = i->next) cat_raise_counter_for(c, i->number);
}

// --- Table numbers and slots ------------------------------------------------------

Err cat_next_table_number(const DatabaseCatalogue* c, int32_t* number_out) {
  *number_out = -1;
  // One past the highest number in use, but at least kTableSlotsMin. Removed items count as well,
  // since they may still be referenced and hold their index slot.
  int32_t bound = kTableSlotsMin;
  auto raise = [&bound](int32_t n) {
    if (usable_slot(n) && n >= bound) bound = n + 1;
  };
  for (TableDesc* t = cat_next_real_table(c, nullptr); t; t = cat_next_real_table(c, t)) raise(t->table_number);
  for (CatalogueItem* head : {c->items, c->removed})
    for (CatalogueItem* i = head; i; i = i->next) raise(i->index_slot);

  std::vector<bool> used(static_cast<size_t>(bound) + 1, false);
  for (TableDesc* t = cat_next_real_table(c, nullptr); t; t = cat_next_real_table(c, t))
    if (usable_slot(t->table_number)) used[t->table_number] = true;
  for (CatalogueItem* head : {c->items, c->removed})
    for (CatalogueItem* i = head; i; i = i->next)
      if (usable_slot(i->index_slot)) used[i->index_slot] = true;

  int32_t number = bound;
  // The lowest gap wins; without one the number is the bound itself. Only when 0xFFFF is in use
  // and no gap is left does the bound, 0x10000, exceed the last table number. Nothing is reserved,
  // so a second call before the number is used gives the same one.
  for (int32_t n = kFirstTableNumber; n < bound; ++n) {
    if (!used[n]) {
      number = n;
      break;
    }
  }
  if (number > kLastTableNumber) return err_make(1, "ErFilFul");
  *number_out = number;
  return Err();
}

Err cat_reserve_table_slots(DatabaseLink* file, const DatabaseCatalogue* c) {
  if (!file) return Err();
  int32_t highest = -1;
  for (TableDesc* t = cat_next_real_table(c, nullptr); t; t = cat_next_real_table(c, t)) {
    if (!usable_slot(t->table_number)) continue;
    QB_TRY(file->ensure_slot(t->table_number));
    if (t->table_number > highest) highest = t->table_number;
  }
  for (CatalogueItem* i = c->items; i; i = i->next) {
    if (!usable_slot(i->index_slot)) continue;
    QB_TRY(file->ensure_slot(i->index_slot));
    if (i->index_slot > highest) highest = i->index_slot;
  }
  // A count, not a number: a highest slot of 40 needs 41 slots, raised to kTableSlotsMin if that
  // is more. With no slots in use, the minimum alone applies.
  int32_t count = highest + 1 < kTableSlotsMin ? kTableSlotsMin : highest + 1;
  return file->extend_slots(count);
}
