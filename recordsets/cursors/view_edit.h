// Editing, adding and deleting records through a cursor over a query's
// result: the records of the base tables behind the view are written.
//
// A field of the view shows a field of one table read by the query; an
// edit of it is an edit of that table's record in the current row, made
// through a cursor over the table that the view cursor keeps.  The record
// layer's own edit states and checks apply to it ("ErFrmRd", "ErRdOnly",
// record locks).  A mode without a field goes to the sides of the view
// that take an edit:
//
//   -1, 0, 10, 11   every table the view has begun to edit (0 stores each
//                   pending edit; 11 cancels and is kept as 0)
//   2, 20           the current row's records of the tables that take an
//                   edit (20, ready to delete, is kept as 2)
//   5, 6            a new record (blank, or a copy) in each table that
//                   takes an edit; with 5 the other side of a join gets a
//                   blank record of its own (10), stored only when its key
//                   is given
//   17, 18 and any other mode: nothing
//
// Which tables take an edit: a join whose two sides both hold updatable
// tables hands it to the side whose join fields are not a unique key (the
// records that refer; both when both are unique, the first when neither);
// otherwise to the side that holds updatable tables.  Grouped and DISTINCT
// results hold none.
//
// With a field, the modes 14 and 15 reach the table's record as 9 and 2.
// New records (5, 6) take the values of the links they make from the
// records they refer to in the row.
// After 9 on a new record, the values of the links that end at the field
// (a key that other tables of the view refer to) are copied into the
// referring fields of their new records.
//
// Errors: "ErDelRec" for 2, 20 or 6 on a row deleted through the cursor;
// "ErNonUpdatable" for 2 or 20 through a grouped or DISTINCT result (other
// modes do nothing there); "ErFieldNonUpdatable" for 2 on a field whose
// table has no record in the row (the missing side of an outer join), a
// worked-out field, or a table that takes no edit; "ErFieldLocked" for 2 on
// a link field (one that refers to a key of another table of the view)
// while the record it refers to in the row is held by another editor.
// "ErNoMain" for an edit or a new record in a view with a main table
// while the main record's link value is missing (no main record).  The
// first error is
// returned and nothing after it happens.
//
// A record written through the view makes the cursor read the query's
// rows again at its next move, keeping its place (recordsets/cursors/query_cursor_state.h:
// query_cursor_refresh).
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"

struct FieldDesc;
struct QueryPart;
struct RecordBuffer;
struct RecordCursor;
class TypedValue;

// The edit state and lock operation of a view cursor (cursor_set_mode on a
// cursor over a query comes here).
Err rset_set_mode(RecordCursor* view, FieldDesc* field, int32_t mode);
// The base field a field of the view shows and the record buffer of the
// base table's cursor that holds it (for writing its value).  The base
// cursor is put on the current row's record first.  "ErFieldNonUpdatable"
// as above.
Err field_map_to_base(RecordCursor* view, FieldDesc* field, FieldDesc** base_out, RecordBuffer** record_out);
// mode 2, the value stored as the base record's new value, mode 9.
Err rset_store_value(RecordCursor* view, FieldDesc* field, TypedValue* value);
// Deletes the current row's records of the tables that take an edit
// (cursor_delete on a view cursor comes here); the row is then marked
// deleted until the rows are read again.
Err rset_delete_record(RecordCursor* view, uint32_t flags);
// Relinks the view's current record to the record `source` stands on
// through a link field of the view (a field that refers to a key of
// another table of the view): the field takes the value of the key it
// refers to from the source's record (a cursor over that table, or a view
// that shows it), and the record is stored.  *linked_out tells whether a
// value was written (not when the source has none).  "ErFieldNonUpdatable"
// for a field that is no link of the view; the edit's own errors as above.
Err view_link_record(RecordCursor* view, FieldDesc* field, RecordCursor* source, bool* linked_out);
// Whether the rows of a query's result may be edited through its view (a
// grouped, DISTINCT or read-only result may not: "ErNonUpdatable").
bool rset_rows_editable(const QueryPart* root);
// The parts of a query's tree that read the tables an edit or a deletion of
// a row reaches (the sides that take an edit, above), in tree order.
void rset_parts_taking_edit(const QueryPart* root, std::vector<const QueryPart*>* parts);
// Whether the current row was deleted through the cursor.
bool rset_record_deleted(RecordCursor* view);
// A subview cursor (storage/cursors/cursor_subview_hook.h): a cursor over table
// `table_number` of the view's rows on the record its current row holds of
// it (none: before the first); null when the rows read no such table.
// Where the table is found in the query's parts, and the refusals, are
// recordsets/cursors/subview_search.h's: "ErQ4" for the main table of a view with
// one, "ErQ3" in a strict search that meets the main table's side.
Err rset_open_subview(RecordCursor* view, int32_t table_number, bool strict, RecordCursor** cursor_out);
