// Rows of a view found record by record as a reader asks for them: every
// plan's rows are stepped, none is worked out whole in memory first.
//
// Rows that need no sort, grouping or DISTINCT are stepped live from the
// tables (recordsets/live/live_rows.h): one table through its filters and key
// range, joins of every kind, queries read as tables.  Groups are folded as
// their input is stepped (recordsets/results/result_step_groups.h): given as each
// ends where their rows come together, else gathered; a query read as a
// table with groups or DISTINCT of its own is read row by row from its own
// steps (recordsets/results/result_step_derived.h).  An ordering the rows do not
// come in, and DISTINCT, go through a sort step (recordsets/
// result_step_sort.h): the rows are stepped once, then sorted, before the
// first is given.
//
// The count is the number of rows found so far (RowSource::reach finds
// more); it is whole once the reader has asked past the last row, or for
// the last row.  Escape and progress go to the request link's poll as each
// record of the driving (first) table is looked at: the percentage of the
// records read before it (a reader working on each row as it comes has
// then done as much; a table read once counts as it is read).  The reader
// ends the progress (100 and 101) when its own work is done.
//
// A reader that writes a table the rows are read from (`written`) is given
// no stepping source over it: its rows are all found first.
#pragma once

#include <memory>

#include "host/base/error.h"
#include "recordsets/results/row_source.h"

struct QueryPart;
struct RecordBuffer;
struct TableDesc;

// A stepping source over the built view of `root`, or null (and no error)
// when its plan is not one stepped here, or when the table it would step is
// `written` (a table the reader writes while it reads).  A query with
// parameters is stepped with the values `parameters` holds (a buffer over
// the root's parameter list, copied: it may go once this returns); without
// them it is not stepped.
Err stepped_rows_source(QueryPart* root, const TableDesc* written, RecordBuffer* parameters,
                        std::unique_ptr<RowSource>* out);
