// Putting a cursor over a query's result on the record another cursor
// stands on (master and detail windows, a script's Sync, a served set's
// sync request): cursor_sync_to on such a cursor comes here.
//
// The record is the one `other` stands on: a cursor over a table gives its
// current record; a cursor over another query's result gives the records
// of its current row, the first of them of a table this view reads too.
// The view goes to its first row that holds that record (told by its key
// fields, and its identifier for a key that is not unique) of the first
// table of the rows that reads the same table; *found_out then says so.
// With no such row, no such table, or `other` off its records, the view
// goes before its first row and is not found.  Rows written through the
// view are read again first.  The caller reads the row with a move to the
// current position.
#pragma once

#include "host/base/error.h"

struct RecordCursor;

Err rset_sync_to(RecordCursor* view, RecordCursor* other, int mode, bool* found_out);
