// Columns of field lists: making a column from a description, applying a
// field edit to a column and deleting one.
//
// A change to a field of a real table that holds records keeps its data:
// a new type has every stored record packed again with the values
// converted (storage/tables/table_rewrite.h gives the rules), a deleted field has
// every record packed again without it, and the table's field rows are
// written in the same update bracket.  When that fails the field stays as
// it was and the error is returned.
//
// A column of a stored query defined by its tables (not by SQL text) is
// also recorded in the query's column list when it is made, changed or
// deleted (sql/symbols/sqlcol_query.h); columns of SQL-text queries change in
// their lists only.
#pragma once

#include <cstdint>

#include "fields/field_edit.h"
#include "fields/summary_describe.h"
#include "host/base/error.h"

struct TableDesc;
struct FieldDesc;

// The name of the catalogue item an aggregate column of a compiled query is
// worked out for: the item its symbol (matched by id in the query's column
// list) refers to by number, when that is not the query itself; else null.
// Installed as FieldServices::aggregate_item_name.
const char* sqlcol_aggregate_item_name(const FieldDesc* column);

// Options: 0x1 the name is the user's (kept as given); without a name, 0x1
// leaves the field unnamed, else it is named "FieldName_<n>" from 1.  A
// Formula column of an SQL aggregate query's list is "ErSQL12" (nothing added).
Err sqlcol_create_field(TableDesc* list, const FieldDescription& description, const char* name, uint32_t options,
                        FieldDesc** field_out);
// The same through a target view (the query view a layout shows).  A
// calculated column goes into `list` as above unless `list` is a view over
// one chain of tables.  Otherwise (a data field, or a calculated one of
// such a view) the field is made in the target's base table, the leftmost
// table of a view whose tree has no join: "ErJnFld" when the target has
// none (a join, or a view over another query), nothing added.  The field
// given out is the one of `list` that shows the new field, added to it
// when `list` is the target itself and none does yet.
Err sqlcol_create_field(TableDesc* list, TableDesc* target, const FieldDescription& description, const char* name,
                        uint32_t options, FieldDesc** field_out);
// Binds a field found by name in a layout's list into the layout's query:
// a calculated column of a query is recorded in its column list.
Err sqlcol_bind_field(TableDesc* list, FieldDesc* field);

// 62 (kEditAggregateParts) when the end of the field's source chain is a
// Formula of a list that is not a real table whose expression (shorter
// than 1023 characters) begins with one aggregate call of a field; else 0.
uint32_t field_aggregate_parts(const FieldDesc* field);
// Gives the edit the field's aggregate parts and, when it has them and its
// flag value no kind bits, the kind of the call its expression begins with.
void field_edit_aggregate(const FieldDesc* field, FieldEdit* edit);
// The expression with its leading aggregate call's word replaced by that of
// the kind in `kind_flags` (bits 8-10, Sum .. Max); false, `out` untouched,
// when either is no aggregate or the result would not fit `size` bytes.
bool aggregate_rebuild(const char* expression, uint32_t kind_flags, char* out, size_t size);

// Applies the parts `mask` names of `edit` to column `field` (kEdit* bits).
// With kEditFlags and kind bits in the edit, an aggregate column's call
// takes the new kind (kEditExpression added) and the flags are left alone.
// A column of an SQL aggregate query's list is "ErSQL12", unchanged.
Err sqlcol_bind_field(FieldDesc* field, TableDesc* target, TableDesc* list, const FieldEdit& edit, uint32_t mask,
                      bool stored);
// Deletes the column's base field, after the catalogue's compiled queries
// dropped their references to it.  "ErSQL12" for an SQL aggregate query.
Err sqlcol_delete_field(FieldDesc* field);
