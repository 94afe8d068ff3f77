// Cursors over the result views of queries.
//
// A cursor over a query's result view (a view whose `query` is set) is
// opened here: the view is built (sql/view_build.h), its rows are worked
// out (recordsets/result_rows.h) and the cursor reads them through a record
// driver of this layer, from a row source of its own over the run
// (recordsets/row_source.h: in memory, or a temporary result database).  Every move request of a cursor is honoured (first,
// last, next, previous, current or a row number); past either end there is
// no record.  The rows are those of the run the cursor opened on.
//
// This layer installs its openers (recordset_open_cursor, and for readers
// that read the rows once recordset_open_reader, reached through
// storage's cursor_open_reader) into the storage layer once, at start-up,
// with the change notice that keeps related tables consistent
// (recordsets/relation_upkeep.h):
// every program and test program that opens cursors over queries calls
// recordsets_install_hooks() after storage_install_hooks().
#pragma once

#include "host/error.h"

struct RecordBuffer;
struct RecordCursor;
struct TableDesc;

// Opens a cursor over a query's result view (with one reference), reading
// a run of the query (recordsets/query_runs.h) made with the parameter
// values of `parameters` (a buffer over the root's parameter list; none
// for a query without parameters: "ErNoParms" for one with).
Err recordset_open_cursor(TableDesc* view, RecordBuffer* parameters, int32_t lock_mode, RecordCursor** cursor_out);

// Opens a cursor over a query's result view for a reader that reads the
// rows once, in order, writing nothing through the cursor and not writing
// the tables it reads meanwhile, except `written` (or null): where the plan
// allows, its rows are stepped from the table as the reader asks for them
// (recordsets/stepped_rows.h), so the first come without the whole run
// worked out, and the cursor's count is the rows found so far; otherwise
// as recordset_open_cursor.  The rows of a stepped cursor cannot be edited
// ("ErNonUpdatable").
Err recordset_open_reader(TableDesc* view, RecordBuffer* parameters, const TableDesc* written,
                          RecordCursor** cursor_out);

// Stops the fill in the background of the run the cursor reads, when one
// is under way (the user pressed Escape): the run stays incomplete and
// keeps "Escape" as its failure, and the cursor's count is the rows found
// so far.  False when there was none.
bool recordset_stop_fill(RecordCursor* cursor);

void recordsets_install_hooks();
