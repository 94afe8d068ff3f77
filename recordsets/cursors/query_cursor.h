// Cursors over the result views of queries.
//
// A cursor over a query's result view (a view whose `query` is set) is
// opened here: the view is built (sql/planner/view_build.h) and the cursor reads
// its rows through a record driver of this layer, from a row source of its
// own (recordsets/results/row_source.h).  A query that needs no sort, grouping or
// DISTINCT is stepped live from its tables (recordsets/live/live_rows.h): the
// first row comes at once, no row is kept, records written by other cursors
// show as the cursor comes to them, and writes through the cursor go to the
// base records with the cursor left where it was.  A sorted, grouped or
// DISTINCT query's cursor works its rows out for itself when it opens
// (recordsets/results/stepped_rows.h): the sort keeps each row as its records'
// places in their tables (spilled to a temporary file when large), a
// grouping only its groups, and each row is read again from the tables as
// the cursor comes to it; writes through the cursor are taken in without
// working the rows out again where they decide nothing about them, and a
// write by anyone else makes the rows worked out again as the cursor next
// moves (kept at its row number).  A sorted, grouped or DISTINCT query
// opened inside an update bracket (whose rows are copied, as the bracket
// may be rolled back), a query that keeps its result, a relation's check
// and a plan the live rows cannot step read a run
// (recordsets/results/query_runs.h: in memory, or a temporary result database),
// whose rows are those of the run the cursor opened on.  Every move
// request of a cursor is honoured (first, last, next, previous, current
// or a row number); past either end there is no record.  A live cursor's
// moves report the rows found so far as its count; cursor_get_position
// gives the whole count (the rows are stepped through once more the first
// time it is asked for).
//
// A record window's cursor (opened while a RunFillBackgroundScope is open
// and the desktop can schedule work) over live rows finds its whole count
// between the user's own work instead, through the scheduler of fills
// (recordsets/cursors/run_fill.h) and a live source of its own: until the count is
// whole, both its moves and cursor_get_position give the rows counted so
// far (or found by its moves, when more), so the window shows its first
// row at once and its memory does not grow with the rows.  The count is
// found again after writes through the cursor.  A failure of the count
// is shown where the user is at once; the cursor meets it again when it
// moves onto that row.  Over a sorted, grouped or DISTINCT query it sorts
// or groups its rows for itself as any cursor does: the first row shows
// once it is known (a sort's once the rows are sorted, when the count is
// whole too; a grouping's as its first group ends), and groups given as
// each ends are counted in the background by a grouping of the count's
// own, the window's own groups staying as far as it has read.
//
// This layer installs its openers (recordset_open_cursor, and for readers
// that read the rows once recordset_open_reader, reached through
// storage's cursor_open_reader) into the storage layer once, at start-up,
// with the change notice that keeps related tables consistent
// (recordsets/relations/relation_upkeep.h):
// every program and test program that opens cursors over queries calls
// recordsets_install_hooks() after storage_install_hooks().
#pragma once

#include "host/base/error.h"

struct RecordBuffer;
struct RecordCursor;
struct TableDesc;

// Opens a cursor over a query's result view (with one reference), reading
// a run of the query (recordsets/results/query_runs.h) made with the parameter
// values of `parameters` (a buffer over the root's parameter list; none
// for a query without parameters: "ErNoParms" for one with).
Err recordset_open_cursor(TableDesc* view, RecordBuffer* parameters, int32_t lock_mode, RecordCursor** cursor_out);

// Opens a cursor over a query's result view for a reader that reads the
// rows once, in order, writing nothing through the cursor and not writing
// the tables it reads meanwhile, except `written` (or null): where the plan
// allows, its rows are stepped from the table as the reader asks for them
// (recordsets/results/stepped_rows.h), so the first come without the whole run
// worked out, and the cursor's count is the rows found so far; otherwise
// as recordset_open_cursor.  The rows of a stepped cursor cannot be edited
// ("ErNonUpdatable").
Err recordset_open_reader(TableDesc* view, RecordBuffer* parameters, const TableDesc* written,
                          RecordCursor** cursor_out);

// Stops the fill in the background of the run the cursor reads, or the
// count in the background of its live rows, when one is under way (the
// user pressed Escape): a run stays incomplete and keeps "Escape" as its
// failure, and the cursor's count is the rows found so far; live rows
// stay readable past the rows counted.  False when there was none.
bool recordset_stop_fill(RecordCursor* cursor);
// Whether the cursor's count is only the rows counted so far (a record
// window's live rows whose count is not yet whole, or was stopped).
bool recordset_count_partial(RecordCursor* cursor);
// Finds the whole count now, in the foreground (progress and Escape go to
// the request link's poll): the count in the background of live rows is
// finished (or made afresh when it was stopped), a run filled in the
// background is filled to its end.  For readers that need every row (a
// print of the records).  Nothing to do for other cursors.
Err recordset_finish_count(RecordCursor* cursor);

void recordsets_install_hooks();
