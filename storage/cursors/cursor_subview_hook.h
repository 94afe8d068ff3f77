// Subview cursors: a cursor onto one table of the record set another
// cursor reads, standing on the record that set's current row holds of it
// (a script's CurrentRecSet with a name).  The record-set layer finds the
// table in a cursor over a query's rows, so cursor_open_subview asks the
// opener installed here, once at start-up.
#pragma once

#include <cstdint>

#include "host/base/error.h"

struct RecordCursor;

// A cursor (with one reference) over table `table_number` of the set
// `running` reads, on the record of that table in its current row (none:
// before the first record); null and no error when the set reads no such
// table.  "ErQ4" when the table is the main table of a view with one (its
// rows are the main records: no subview shows them).  A strict search
// asks for a table shown as a subview only: "ErQ3" when the table found
// is on the main table's side.
using SubviewOpener = Err (*)(RecordCursor* running, int32_t table_number, bool strict, RecordCursor** cursor_out);
void cursor_set_subview_opener(SubviewOpener opener);
bool cursor_set_subview_opener_installed();  // something is installed (the start-up check)

// A cursor over a table: itself (one more reference) when it reads that
// table, else null; a strict search for its own table is refused ("ErQ3":
// the table is the main one).  A cursor over a table of a database another
// station serves: a new cursor onto table `table_number` of that database,
// before its first record ("ErNoSlave" when the database has no such
// table).  A cursor over a query's rows: the opener's
// answer ("NoHook" naming the missing opener before it is installed).
Err cursor_open_subview(RecordCursor* running, int32_t table_number, RecordCursor** cursor_out, bool strict = false);
