// Recording a query column in the query it belongs to.
//
// The columns of a query defined by its tables and column list are the nodes of its column list (the item's symbols): a node names
// the column (alias), the field it shows (source) or its expression
// (extra), and carries the field's id and attribute flags and, when set,
// its display format as the node's four reference words.  A calculated
// column made or changed in a layout over such a query is recorded there,
// so that the query shows it when it is compiled again; a deleted column's
// node goes.
//
// The query is changed as every query is: an editable copy is taken
// (cat_relations_query), changed and stored back (cat_store_query), and
// released in every case.  A list of no stored query (a table, a join or
// a temporary query) or of a read-only database is left to its own
// definition (nothing is done).
//
// A query held as SQL text has its columns in the text's SELECT list
// (sql/statements/sql_select_list.h): a calculated column is written there as
// "<expression> As '<name>'", replacing the item of the column's former
// name or added after the last, and a deleted one's item goes.  (A column
// that shows a field is changed in that field: a rename renames it.)  The changed text must
// compile before it is stored; otherwise its error is returned and the
// query stays as it was.  An SQL aggregate query is never changed here
// ("ErSQL12" comes first, from sqlcol_fields).
#pragma once

#include <cstdint>

#include "host/base/error.h"

struct FieldDesc;
struct FieldEdit;
struct TableDesc;

// Item number -9 leaves a node's reference word as it is (-1 for a new
// node).  With `remove` the column's node is taken out.  Nothing is stored
// when the node is already as it would be written.
// `old_name`: the column's name before an edit (null: its name now), which
// finds its item in an SQL text.
Err sqlcol_update_query(TableDesc* list, int32_t item_number, FieldDesc* field, bool remove,
                        const char* old_name = nullptr);

// The stored query whose column list `list` is, when its columns are
// recorded as above; else null.
struct CatalogueItem;
CatalogueItem* sqlcol_recorded_query(const TableDesc* list);
// The stored SQL-text query whose column list `list` is, when its text
// takes the list's columns as above; else null.
CatalogueItem* sqlcol_sql_query(const TableDesc* list);
