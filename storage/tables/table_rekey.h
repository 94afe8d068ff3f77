// Giving a table a new key: which of its fields form the key, in which
// order and direction.
//
// A table's records are kept in its tree in key order, each packed with its
// key fields first, so a new key means every record is packed and stored
// again (storage/tables/table_rewrite.h, one update bracket with the field rows):
// - a unique key is the chosen fields alone; a table that had a surrogate
//   "ID" field loses it, and two records with equal values under the new
//   key refuse the change ("ErDupKey", naming the key) and change nothing;
// - a key that need not be unique ends with the surrogate field, made when
//   the table has none: it numbers the records in the order they were kept
//   in, after the table's last surrogate number, so records whose chosen
//   values are equal stay apart.  No chosen field keys the records by that
//   field alone, in the order they were kept in.
// The fields not chosen follow the key in the order they had.  Any failure
// (a full disc, a field that cannot be a key) leaves the file and the
// table's fields as they were.
#pragma once

#include <functional>
#include <vector>

#include "fields/field_desc.h"
#include "host/base/error.h"

struct RekeyField {
  FieldDesc* field = nullptr;  // a field of the table itself
  bool descending = false;
};

// Refused: a field of another table or given twice, or the surrogate field
// ("ErBadRec"); a Formula ("BadKey2") or a type that cannot be a key
// ("BadKey"); a table with no database ("ErNoDB").  After the change and
// before a surrogate field that went is freed, `unbind` runs: whatever
// points at the table's fields (layout frames) looks them up again.
[[nodiscard]] Err table_rekey(TableDesc* table, const std::vector<RekeyField>& keys, bool unique,
                              const std::function<void()>& unbind = {});
