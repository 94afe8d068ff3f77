// Rows of a view found record by record as a reader asks for them, instead
// of worked out whole before the first is read.
//
// A view whose rows are one table's records that pass its conditions (the
// root over filters, aliases and selects down to one table read, with no
// grouping) is read by stepping a cursor over that table (a table read
// through a stored ordering of it is read in its own key order, as in
// memory; the root's worked-out fields are worked out over each row as a
// reader readies it); a left-deep chain of joins the same way, stepping the
// first table and finding each record's partners in the tables joined to
// it (or in the rows of a join joined to it), by their key or in a sort
// of them made once
// (recordsets/result_step_joins.h); and the groups of one table or such a
// chain (recordsets/result_step_groups.h).
// An ordering by the first table's leading key fields is the order the
// rows come in, and is stepped too (and, for one table, an ordering by its
// whole unique key descending, read backwards).  Any other ordering, and
// DISTINCT, go through a sort step (recordsets/result_step_sort.h): the
// rows are stepped once, then sorted, before the first is given.  A
// grouping by other fields gathers its groups as its input is stepped.
// A row is found when a reader first asks for it or for a row after it,
// so the first rows come after reading the first table only as far as
// them.  The conditions and the key range are the ones the rows worked
// out in memory use (recordsets/result_rows.h), so the rows are the same,
// in the same order.  The rows found are kept (as the tables' record
// positions, or the groups folded), so a reader may go back to any of them.
//
// The count is the number of rows found so far (RowSource::reach finds
// more); it is whole once the reader has asked past the last row, or for
// the last row.  Escape and progress go to the request link's poll as each
// record of the (first) table is looked at: the percentage of the records
// read before it (a reader working on each row as it comes has then done
// as much; a joined table read once counts as it is read).  The reader
// ends the progress (100 and 101) when its own work is done.
//
// The rows are read from the tables as they are while they are stepped:
// the source is for a reader that reads the rows once, in order, and does
// not write the tables meanwhile (INSERT ... SELECT into another table,
// printing a SELECT's rows, exports, text reports).  The rows cannot be
// edited through such a cursor.
#pragma once

#include <memory>

#include "host/error.h"
#include "recordsets/row_source.h"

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
