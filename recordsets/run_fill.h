// Filling a run from rows found one by one.
//
// Where a query's plan can be stepped (recordsets/stepped_rows.h), a run
// takes its rows from the steps rather than working them all out in memory
// first: the rows are found in order and each is copied once, into memory
// while there are fewer than kStoredRowsFrom of them, else every row into
// a temporary result database (recordsets/stored_rows.h), so that a run of
// many rows never holds every value in memory.  The rows, their order and
// their count are the ones worked out in memory (recordsets/result_rows.h).
//
// Progress goes to the request link's poll: the steps report the share of
// the tables read as each record is looked at, and the fill then reports
// 100 and 101.  An error on the way (a condition that fails on some record,
// "Escape" from the poll) stops the fill: the run keeps it as its failure
// (number and text) and it is returned to the asker.
#pragma once

#include <memory>
#include <vector>

#include "host/error.h"
#include "recordsets/result_rows.h"
#include "recordsets/row_source.h"

struct QueryPart;
struct QueryRun;

// Fills `run` from `steps`, a stepping source over the built view of
// `root`.  `editable` keeps, for stored rows, every field of each record
// (edits through the view find the base records by them).
Err query_run_fill_from_steps(QueryPart* root, RowSource& steps, bool editable, QueryRun* run);

// Copies every row of `source` into `out` (reading on to its end), each
// record once however many rows hold it.
Err result_rows_copy(RowSource& source, ResultRows* out);
