#include "recordsets/cursors/view_sync.h"

#include <cstring>
#include <functional>
#include <vector>

#include "fields/value_compare.h"
#include "host/base/internal_fault.h"
#include "recordsets/cursors/query_cursor.h"
#include "recordsets/cursors/query_cursor_state.h"
#include "recordsets/results/row_source.h"
#include "storage/records/field_values.h"
#include "storage/cursors/record_cursor.h"

namespace {

bool identifies_the_record(const FieldDesc* f) { return (f->flags & (kFieldKey | kFieldSurrogate)) != 0; }

bool same_value(const ReadTableDesc& read, size_t i, const TypedValue& a, const TypedValue& b) {
  const FieldType type = read.types[i];
  const bool a_null = value_is_null(type, a), b_null = value_is_null(type, b);
  return a_null == b_null && (a_null || value_compare(type, field_territory(read.fields[i]), a, b) == 0);
}

// The record `other` stands on, as a table and the value of field i of
// that table (in chain order): false when it stands on none.
struct Wanted {
  const TableDesc* table = nullptr;
  std::function<Err(size_t i, TypedValue* out)> value;
};

// The record of `other` for a table this view reads.
Err wanted_record(RecordCursor* other, const RowSource& rows, Wanted* out) {
  auto reads = [&](const TableDesc* table) {
    for (size_t t = 0; t < rows.table_count(); ++t)
      if (table && rows.table(t).table == table) return true;
    return false;
  };
  if (QueryCursorState* o = query_cursor_state(other)) {
    if (!o->rows().on_row(o->position)) return Err();
    QB_TRY(o->source->read_row(o->position));
    for (size_t t = 0; t < o->rows().table_count(); ++t) {
      const int32_t record = o->rows().record_of(o->position, t);
      const TableDesc* table = o->rows().table(t).table;
      if (record < 0 || !reads(table)) continue;
      out->table = table;
      out->value = [o, t, record](size_t i, TypedValue* v) {
        const TypedValue& held = *o->rows().record_value(t, record, i);
        if (field_type_is_text_form(o->rows().table(t).types[i]))
          value_borrow(v, &held);
        else
          std::memcpy(static_cast<void*>(v), static_cast<const void*>(&held), sizeof(TypedValue));
        return Err();
      };
      return Err();
    }
    return Err();
  }
  if (!other || !cursor_has_record(other) || !reads(cursor_table(other))) return Err();
  out->table = cursor_table(other);
  RecordBuffer* record = cursor_record_buffer(other);
  FieldDesc* first = cursor_table(other)->fields;
  out->value = [first, record](size_t i, TypedValue* v) {
    FieldDesc* f = first;
    for (size_t k = 0; f && k < i; ++k) f = f->next;
    return f ? field_get_value(f, record, v) : internal_fault("A field the table does not hold");
  };
  return Err();
}

Err find_row(QueryCursorState* s, size_t t, const std::vector<TypedValue>& key, bool* found_out);

}  // namespace

Err rset_sync_to(RecordCursor* view, RecordCursor* other, int mode, bool* found_out) {
  (void)mode;  // a row holds the record or not: there is no row before it to go to
  if (found_out) *found_out = false;
  QueryCursorState* s = query_cursor_state(view);
  if (!s) return internal_fault("A query cursor without its rows");
  if (s->stale) QB_TRY(query_cursor_refresh(view));
  s->position = -1;
  Wanted wanted;
  QB_TRY(wanted_record(other, s->rows(), &wanted));
  if (!wanted.table) return Err();
  size_t t = 0;
  while (s->rows().table(t).table != wanted.table) ++t;
  const ReadTableDesc& read = s->rows().table(t);
  // The key is copied: the record it was read from may be this view's own,
  // which moves as the rows are read.
  std::vector<TypedValue> key(read.fields.size());
  for (TypedValue& v : key) value_init_text(&v);
  const auto release = [&](Err e) {
    for (size_t i = 0; i < key.size(); ++i) e = value_release(read.types[i], &key[i], e);
    return e;
  };
  for (size_t i = 0; i < read.fields.size(); ++i) {
    if (!identifies_the_record(read.fields[i])) continue;
    TypedValue v;
    Err e = wanted.value(i, &v);
    if (!e) e = value_copy(read.types[i], &key[i], &v);
    if (e) return release(e);
  }
  return release(find_row(s, t, key, found_out));
}

namespace {

Err find_row(QueryCursorState* s, size_t t, const std::vector<TypedValue>& key, bool* found_out) {
  const ReadTableDesc& read = s->rows().table(t);
  // Rows found as they are asked for are read on until the record comes.
  for (int32_t row = 0;; ++row) {
    QB_TRY(s->source->reach(row));
    if (!s->rows().on_row(row)) return Err();
    QB_TRY(s->source->read_row(row));
    const int32_t record = s->rows().record_of(row, t);
    if (record < 0) continue;
    bool same = true;
    for (size_t i = 0; same && i < read.fields.size(); ++i)
      if (identifies_the_record(read.fields[i])) same = same_value(read, i, *s->rows().record_value(t, record, i), key[i]);
    if (!same) continue;
    s->position = row;
    if (found_out) *found_out = true;
    return Err();
  }
}

}  // namespace
