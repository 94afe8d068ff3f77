/*
 * Copies the records of one table into another and creates tables with the columns of a given
 * shape. table_copy_records walks the source with one cursor and stores each record as new through
 * a second, all inside one update bracket. Fields are paired by position, not by name, with the
 * destination's own surrogate left out. export_table_create builds its columns in memory and
 * writes them to the catalogue once names and key are settled.
 */
#include "storage/tables/table_copy.h"

#include "catalogue/tables/table_list.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursors/cursor_states.h"
#include "storage/handles/database_handle.h"
#include "storage/tables/key_fields.h"
#include "storage/records/field_values.h"
#include "storage/cursors/record_cursor.h"
#include "storage/records/record_fill.h"
#include "storage/files/update_bracket.h"

namespace {

// Storage flags come from the base field, the type from the field itself. Graphic, File and
// formula values fall to the default and are not copied.
bool copies_value(FieldDesc* field) {
  const FieldDesc* base = field_base_field(field);
  if (!(base->flags & kFieldStored) || (base->flags & (kFieldSurrogate | kFieldNoCopy))) return false;
  switch (field_value_type(field)) {
    case kTypeText:
    case kTypeBoolean:
    case kTypeInteger:
    case kTypeReal:
    case kTypeDate:
    case kTypeInterval:
      return true;
    default:
      return false;
  }
}

// One new destination record from the source cursor's current record.
Err copy_one(RecordCursor* from, RecordCursor* to) {
  QB_TRY(cursor_change_state(to, kStateNewBlank));
  RecordBuffer* in = cursor_record_buffer(from);
  RecordBuffer* out = cursor_record_buffer(to);
  // Every field null to start with: what the source does not give stays
  // null rather than being looked for in a stored record.
  QB_TRY(record_init_values(out, 0));
  FieldDesc* d = field_first(cursor_table(to));
  bool editing = false;
  // A source field that is not copied still uses up its destination column, which keeps later
  // pairs aligned: source ID, A against destination ID, X, Y leaves X null and puts A into Y.
  // Source fields beyond the last column are dropped.
  for (FieldDesc* s = field_first(cursor_table(from)); s; s = s->next) {
    while (d && field_is_surrogate(d)) d = d->next;
    if (!d) break;
    if (copies_value(s)) {
      // Edit mode is entered once, at the first value to copy; a record with none is stored blank.
      if (!editing) {
        QB_TRY(cursor_set_mode(to, d, kStateEditing));
        editing = true;
      }
      TypedValue v;
      QB_TRY(field_get_value(s, in, &v));
      QB_TRY(recbuf_store_copy(d, out, &v));
    }
    d = d->next;
  }
  return cursor_store_new(to, 0);
}

}  // namespace

Err table_copy_records(TableDesc* source, TableDesc* destination) {
  RecordCursor* from = nullptr;
  RecordCursor* to = nullptr;
  QB_TRY(cursor_open_on_table(source, nullptr, kLockNone, table_cursor_kind(source), &from));
  Err e = cursor_open_on_table(destination, nullptr, kLockNone, table_cursor_kind(destination), &to);
  if (e) return cursor_close(from, e);
  blockfile_begin_update();
  int32_t position = kMoveFirst;
  for (;;) {
    int32_t count = 0;
    // position goes in as the move wanted and comes back as kPositionNone after the last record.
    e = cursor_locate(from, &position, &count, nullptr);
    if (e || position == kPositionNone) break;
    e = copy_one(from, to);
    if (e) break;
    position = kMoveNext;
  }
  // Ended on success and failure alike, since both leave the loop by break; the error travels on
  // through the two closes.
  e = blockfile_end_update(e);
  // A record that failed half-way is dropped, not stored by the close.
  if (e && cursor_state_is_new(cursor_state(to))) cursor_change_state(to, kStateCancel).ignore();
  e = cursor_close(to, e);
  return cursor_close(from, e);
}

Err export_table_create(DatabaseHandle* handle, const TableDesc* shape, TableDesc** table_out) {
  *table_out = nullptr;
  int32_t number = -1;
  QB_TRY(cat_new_table(handle->catalogue, "TheQuery", &number));
  TableDesc* t = cat_find_table(handle->catalogue, number);
  if (!t) return err_make(1, "ErBadRec");
  // The fields of all nodes in the shape's chain become columns of the one new table.
  for (const TableDesc* node = shape; node; node = node->next)
    for (FieldDesc* f = node->fields; f; f = f->next) {
      FieldType type = field_value_type(f);
      // A type that a plain column cannot take over, or one outside 1 to kTypeInterval, becomes
      // Text.
      if (type == kTypeFormula || type == kTypeVariant || type <= 0 || type > kTypeInterval) type = kTypeText;
      FieldDesc* column = nullptr;
      QB_TRY(fieldlist_append_new(t, &column));
      column->type = column->result_type = type;
      column->flags = kFieldStored | kFieldEditable | (static_cast<uint32_t>(field_territory(f)) << kFieldTerritoryShift);
      // Territory 0 is stored as 1, so the new column has a territory of its own.
      if (field_territory(f) == 0) column->flags |= 1u << kFieldTerritoryShift;
      QB_TRY(field_set_name(column, field_name(f) ? field_name(f) : ""));
    }
  // Fields of different nodes may share a name, and unnamed ones all arrive as "".
  QB_TRY(fieldlist_make_names_unique(t));
  // No column has the key flag, so the reordering puts a new ID field at the head as the whole
  // key.
  table_set_unique_key(t, false);
  QB_TRY(table_reorder_fields(t));
  QB_TRY(catalogue_write_fields(handle->catalogue, t, true, true));
  QB_TRY(catalogue_write_query_row(handle->catalogue, 0));
  *table_out = t;
  return Err();
}
