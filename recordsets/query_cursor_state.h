// What a cursor over a query's result keeps: the run it reads, where it
// stands, and what editing through it has opened (recordsets/view_edit.h).
//
// Shared by the cursor's driver (query_cursor.cpp) and the edits through
// the view (view_edit.cpp); nothing else looks inside.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "recordsets/query_runs.h"
#include "recordsets/row_source.h"
#include "storage/file_drivers.h"

struct QueryPart;
struct RecordCursor;

struct QueryCursorState : CursorDriverState {
  ~QueryCursorState() override;

  QueryPart* root = nullptr;
  std::shared_ptr<QueryRun> run;     // filled
  std::unique_ptr<RowSource> source;  // the cursor's own over the run's rows
  const RowSource& rows() const { return *source; }
  int32_t position = -1;  // the row read last; -1 before the first, the count past the last

  // Edits through the view: per table of the rows, a cursor over the base
  // table (opened at the first edit that reaches it, closed with the
  // state) and the record of the rows it was put on (-1: none, or a new
  // record).
  std::vector<RecordCursor*> bases;
  std::vector<int32_t> base_records;
  // Rows deleted through this cursor (until the rows are read again).
  std::vector<char> deleted;
  // A record was written through the view: the next move reads the rows
  // again, keeping the place.
  bool stale = false;
};

QueryCursorState* query_cursor_state(RecordCursor* cursor);
// Reads the rows again after writes through the view: a fresh run of the
// query, the cursor kept on the row at the same place (rows deleted
// through it no longer counted).
Err query_cursor_refresh(RecordCursor* cursor);
