/*
 * Writes a value taken from the source cursor's record into a field of the view's record. A cursor
 * over a query tries relinking first and, when the field is no link, stores a copied value through
 * rset_store_value; a cursor over a table writes its own record buffer. The early returns with an
 * empty Err report success with nothing stored.
 */
#include "recordsets/cursors/view_store.h"

#include <string_view>

#include "catalogue/queries/value_list_query.h"
#include "fields/field_desc.h"
#include "fields/typed_value.h"
#include "recordsets/cursors/query_cursor_state.h"
#include "recordsets/cursors/view_edit.h"
#include "storage/cursors/cursor_states.h"
#include "storage/records/field_values.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"

namespace {

// The source's field that shows the value field: the first whose base it
// is, else the source's first field.
FieldDesc* source_field(RecordCursor* source, const FieldDesc* value_field) {
  TableDesc* t = cursor_table(source);
  if (!t) return nullptr;
  for (FieldDesc* f = field_first(t); f; f = field_next(f))
    if (field_base_field(f) == value_field) return f;
  return field_first(t);
}

}  // namespace

Err view_store_record(RecordCursor* view, FieldDesc* field, RecordCursor* source, bool* stored_out) {
  *stored_out = false;
  if (!view || !field || !source || !cursor_has_record(source)) return Err();
  if (query_cursor_state(view)) {
    // A link of the view: the record is relinked to the chosen one.
    Err e = view_link_record(view, field, source, stored_out);
    // Only this one error lets the plain store below go on; success or another failure is final.
    if (!e.is(ErrKind::kFieldNotUpdatable)) return e;
  }
  FieldDesc* from = source_field(source, cat_field_value_field(field));
  if (!from || field_value_type(from) != field_value_type(field)) return Err();
  TypedValue v;
  QB_TRY(field_get_value(from, cursor_record_buffer(source), &v));
  if (value_is_null(field_value_type(from), v)) return Err();
  TypedValue copy;
  value_init_text(&copy);
  // From here the copy must be released on every path, so errors are kept in e and handed to
  // value_release instead of returning at once.
  Err e = value_copy(field_value_type(from), &copy, &v);
  if (!e && query_cursor_state(view)) {
    e = rset_store_value(view, field, &copy);
  } else if (!e) {
    e = recbuf_store_copy(field, cursor_record_buffer(view), &copy);
    if (!e && !cursor_state_is_new(cursor_state(view))) e = cursor_set_mode(view, field, kStateFieldChanged);
    else if (!e) recbuf_invalidate_dependants(field, cursor_record_buffer(view));
  }
  QB_TRY(value_release(field_value_type(from), &copy, e));
  *stored_out = true;
  return Err();
}
