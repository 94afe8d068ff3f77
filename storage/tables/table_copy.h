// Copying every record of one view into a table: how a query is exported
// into a new database file.
//
// The destination is a table shaped like the source view (the same fields
// in the same order, plus the surrogate "ID" field a table without a
// unique key keeps).  Fields are walked side by side: the destination's
// surrogate fields are passed over, and a source field whose base field is
// stored, is no surrogate and may be copied (flags 24 set, 4 and 5 clear)
// and holds a Text, Boolean, Integer, Real, Date or Interval value gives its
// value to the field in the same place; any other source field leaves that
// destination field null (pictures, files and formulas are not copied).
#pragma once

#include "fields/field_desc.h"
#include "host/base/error.h"

// Copies every record of `source` (a table or a query's result view) into
// `destination` as new records, inside one update bracket of the
// destination's file.  Errors of reading, checking and storing pass up; the
// records stored before the error stay in the bracket's outcome.
Err table_copy_records(TableDesc* source, TableDesc* destination);

struct DatabaseHandle;

// Makes in the handle's database a table named "TheQuery" shaped like the
// view: a stored, editable field of each field's value type and name (the
// names made unique), no key of its own (so the table gets its "ID"
// surrogate), its field rows and catalogue row written.  *table_out is the
// new table.
Err export_table_create(DatabaseHandle* handle, const TableDesc* shape, TableDesc** table_out);
