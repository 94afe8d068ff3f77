// Item numbers, their classes, and serial numbers of a catalogue.
//
// An item's class is the range its number lies in:
//   0 .. 0xFFFF              table item (the number is the table number; tables start at 3)
//   0x10000 .. 0x1FFFF       stored query, sort order or search
//   0x20000 .. 0x2FFFF       primary-key item of table n, numbered 0x20000 + n
//   0x30000                  the relationships query of the join window
//   0x30001 .. 0x3FFFF       unique constraint
//   0x40000 .. 0x4FFFF       join constraint
//   0x50000 .. 0x5FFFF       cascade constraint of join j, numbered j + 0x10000
//   0x60000 .. 0x0FFFFFFF    temporary query (never stored, never copied)
//   0x10000000 .. 0x1000FFFF table alias
//   -1                       unnumbered
// Stored queries, unique constraints, joins, temporary queries and aliases
// take the next number of their class's counter.
//
// Serial numbers run from 0x1000000 to 0x8FFFFFF; after 0x8FFFFFF comes
// 0x1000000 again.
#pragma once

#include <cstdint>

#include "host/base/error.h"

struct DatabaseCatalogue;
class DatabaseLink;

inline constexpr int32_t kFirstTableNumber = 3;
inline constexpr int32_t kTableSlotsMin = 22;
inline constexpr uint32_t kSerialFirst = 0x1000000;
inline constexpr uint32_t kSerialEnd = 0x9000000;  // one past the last

enum class ItemClass {
  kUnnumbered,
  kTable,
  kStoredQuery,
  kPrimaryKey,
  kRelationships,
  kUnique,
  kJoin,
  kCascade,
  kTemporary,
  kAlias,
  kOther,  // a number outside every class
};

ItemClass cat_number_class(int32_t number);
// The class's name, for listings: "table", "query", "primary key", ...
const char* cat_class_name(ItemClass cls);
inline bool cat_is_table_number(int32_t n) { return n >= 0 && n <= 0xFFFF; }
inline bool cat_is_temporary_number(int32_t n) { return n >= 0x60000 && n <= 0x0FFFFFFF; }
inline bool cat_is_alias_number(int32_t n) { return n >= 0x10000000 && n <= 0x1000FFFF; }
// Numbers whose edit locks are counted: tables, stored and temporary queries.
inline bool cat_is_lockable_number(int32_t n) { return (n >= 0 && n <= 0x1FFFF) || cat_is_temporary_number(n); }

// The next number of a class's counter (stored query, unique, join,
// temporary, alias); the counter moves on.  Other classes: -1.
int32_t cat_alloc_number(DatabaseCatalogue* catalogue, ItemClass cls);

// Returns the next serial number and advances it, wrapping to 0x1000000.
uint32_t cat_next_serial(DatabaseCatalogue* catalogue);
void cat_set_next_serial(DatabaseCatalogue* catalogue, uint32_t value);
// A serial to start a fresh free-standing catalogue: 0x1000000 plus a
// pseudo-random value of 0 to 32767, seeded once from the clock.
uint32_t cat_random_serial();
// Sets next_serial past the newest serial in use (fields of the real tables
// and of their chained tables, ids of the items' symbol lists), following
// the newest across a wrap; 0x1000000 when none is in use.
void cat_recompute_serial(DatabaseCatalogue* catalogue);
// The serial that follows the ones given, by the rule above (0 before any).
uint32_t serial_candidate_step(uint32_t candidate, uint32_t serial);

// Raises the counters of the stored-query, unique, join and alias classes
// past the number of every live item (the temporary counter stays).
void cat_raise_counters(DatabaseCatalogue* catalogue);
// Raises the counter of the number's class past it.
void cat_raise_counter_for(DatabaseCatalogue* catalogue, int32_t number);

// The lowest table number from 3 up that no real table and no item's index
// slot uses, below a bound of at least 22.
Err cat_next_table_number(const DatabaseCatalogue* catalogue, int32_t* number_out);
// Creates the file's slot of every real table and live item's index slot,
// then extends the slots to one above the highest (at least 22).
Err cat_reserve_table_slots(DatabaseLink* file, const DatabaseCatalogue* catalogue);
