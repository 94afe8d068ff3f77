// What a cursor over a query's result keeps: the run it reads, where it
// stands, and what editing through it has opened (recordsets/cursors/view_edit.h).
//
// Shared by the cursor's driver (query_cursor.cpp), the edits through the
// view (view_edit.cpp) and the choice of records of a statement through a
// query (query_action_rows.cpp); nothing else looks inside.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "recordsets/results/query_runs.h"
#include "recordsets/results/row_source.h"
#include "recordsets/cursors/run_edits.h"
#include "storage/files/file_drivers.h"

struct QueryPart;
struct RecordCursor;

// The whole count of a record window's live rows, found between the
// user's own work (recordsets/cursors/query_cursor.h).
struct LiveRowsCount {
  std::unique_ptr<RowSource> counter;  // null once the count is whole or stopped
  int32_t found = 0;                   // rows counted so far
  bool whole = false;
  int percent = 0;  // share of the tables read, as the steps last told it
};

struct QueryCursorState : CursorDriverState {
  ~QueryCursorState() override;

  QueryPart* root = nullptr;
  // The run read, filled; none for rows stepped live from the tables
  // (recordsets/live/live_rows.h).
  std::shared_ptr<QueryRun> run;
  std::unique_ptr<RowSource> source;  // the cursor's own, over the run or the tables
  // Over a run, or over rows sorted or grouped for this cursor alone, the
  // source is the writes through the cursor over those rows
  // (recordsets/cursors/run_edits.h); null for live rows.
  RunEdits* edits = nullptr;
  // Rows sorted or grouped for this cursor alone (no run): the files their
  // tables are in as they were when the rows were last read or written
  // through the cursor.  A write by anyone else moves the records the rows
  // are told by, and the rows are then worked out again.
  bool own_steps = false;
  std::vector<ResultRows::Stamp> stamps;
  const RowSource& rows() const { return *source; }
  int32_t position = -1;  // the row read last; -1 before the first, the count past the last
  // Edits may go through the cursor (a reader's may not).
  bool editable = false;

  // Edits through the view: per table of the rows, a cursor over the base
  // table (opened at the first edit that reaches it, closed with the
  // state) and the record of the rows it was put on (-1: none, or a new
  // record).
  std::vector<RecordCursor*> bases;
  std::vector<int32_t> base_records;
  // The row deleted through this cursor since its rows were last read
  // (-1: none).  Moving reads them again, so only the row the cursor
  // stands on can be.
  int32_t deleted_row = -1;
  bool row_deleted() const { return deleted_row >= 0 && deleted_row == position; }
  // The tables of the rows whose records were deleted through the cursor
  // since its rows were last read.
  std::vector<size_t> deleted_tables;
  // A record was written through the view: the next move reads the rows
  // again (a run's records written, live rows the row stood on), keeping
  // the place.
  bool stale = false;
  // The fields that decide a run's rows and their order (worked out at the
  // first write through it): a write that changes none of them is taken
  // into the cursor's rows without working the run out again.
  std::unordered_set<const FieldDesc*> deciding;
  bool deciding_known = false;
  // A new record was stored through the view: a run's rows are worked out
  // anew, so that it shows among them.
  bool added = false;
  // Live rows written through since the cursor last went to the first, the
  // last or a numbered row: the next such move steps from the first.
  bool written_since_place = false;
  // The whole count of live rows, worked out when asked (-1: not known),
  // and the parameter values they are counted with (owned; none for runs,
  // which keep their own).
  int32_t whole_count = -1;
  RecordBuffer* parameters = nullptr;
  // A record window's cursor counts its live rows in the background
  // (null for other cursors, which count when asked).
  std::shared_ptr<LiveRowsCount> counting;
  bool counts_in_background = false;
  // The column of each field of the view, sorted by field (a field's first
  // column first), made when a value is first read: a lookup per value read
  // grows only with the logarithm of the items the query selects, and the
  // index is one allocation.
  std::vector<std::pair<const FieldDesc*, int32_t>> columns;
  const TableDesc* columns_view = nullptr;
  const RowSource* columns_source = nullptr;  // the source whose view columns_view is
  // The view's fields in column order, and the column read last: a reader
  // reads a row's fields in turn, so the next one is looked at first.
  std::vector<const FieldDesc*> column_fields;
  int32_t column_read = -1;
};

QueryCursorState* query_cursor_state(RecordCursor* cursor);
// Reads the rows again after writes through the view, the cursor kept at
// its place: for rows of a run, the records written read back into the
// cursor's own source and a row deleted through it no longer counted (a
// fresh run of the query when a new record was stored, a link between
// tables of the row was changed, or the rows hold worked-out values); for
// live rows, the row it stands on read again.
// *row_gone_out (optional): the row it stood on is no longer there.
Err query_cursor_refresh(RecordCursor* cursor, bool* row_gone_out = nullptr);
