// Tables made and filled by code for the benchmarks: the first field is
// the table's unique key, and the records go in within one bracket.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursors/cursor_states.h"
#include "storage/handles/database_handle.h"
#include "storage/tables/key_fields.h"
#include "storage/cursors/record_cursor.h"
#include "storage/files/update_bracket.h"

namespace bench_tables {

inline Err make_table(DatabaseHandle* h, const char* name,
                      std::initializer_list<std::pair<const char*, FieldType>> fields, TableDesc** out) {
  int32_t number = -1;
  QB_TRY(cat_new_table(h->catalogue, name, &number));
  TableDesc* t = cat_find_table(h->catalogue, number);
  table_set_unique_key(t, true);
  bool first = true;
  for (const auto& [field, type] : fields) {
    FieldDesc* f = nullptr;
    QB_TRY(fieldlist_append_new(t, &f));
    f->type = f->result_type = type;
    f->flags = (first ? static_cast<uint32_t>(kFieldKey) : 0u) | kFieldStored | kFieldEditable |
               (1u << kFieldTerritoryShift);
    QB_TRY(field_set_name(f, field));
    first = false;
  }
  QB_TRY(table_reorder_fields(t));
  QB_TRY(catalogue_write_fields(h->catalogue, t, true, true));
  *out = t;
  return Err();
}

// `n` records, field `column` of record `k` put by put(k, column, field,
// buffer).
template <class Put>
Err fill(TableDesc* t, int64_t n, Put put) {
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(t, nullptr, kLockNone, kCursorKindTable, &c));
  blockfile_begin_update();
  Err e;
  for (int64_t k = 0; k < n && !e; ++k) {
    e = cursor_change_state(c, kStateNewBlank);
    int column = 0;
    for (FieldDesc* f = t->fields; f && !e; f = f->next, ++column) {
      if (f == t->fields) e = cursor_set_mode(c, f, kStateEditing);
      if (!e) e = put(k, column, f, cursor_record_buffer(c));
    }
    if (!e) e = cursor_store_new(c, kCursorSequential);
  }
  e = blockfile_end_update(e);
  return cursor_close(c, e);
}

}  // namespace bench_tables
