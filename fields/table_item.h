// What a field list needs of the object that one of its table nodes
// describes: a catalogue table or query, or a join of the query compiler.
// Those layers own the objects and implement this interface, so that this
// layer can ask for a name and flags without depending on them.
#pragma once

#include <cstdint>

class TableItem {
 public:
  virtual ~TableItem() = default;
  // The item's flag word.
  virtual uint32_t item_flags() const = 0;
  // The name of the table, query or view (or of the file or object it comes
  // from); null or empty when unnamed.
  virtual const char* item_name() const = 0;
};

enum : uint32_t {
  kItemSqlAggregate = 1u << 4,  // an SQL aggregate query
  kItemReadOnly = 1u << 6,
  kItemHidesRepeats = 1u << 10, // fields repeating a source's name are dropped
  kItemNameHidden = 1u << 24,   // the item's name is not shown in field names
};

// The item's name, or null for no item.
inline const char* table_name(const TableItem* item) { return item ? item->item_name() : nullptr; }
