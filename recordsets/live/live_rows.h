// Rows of a planned view stepped live from the tables, in either
// direction, keeping none of them.
//
// The tree of the plan (one table through its filters and key range; joins
// of every kind, their inner sides sought by key or found in a partner
// index made once; queries read as tables with groups or DISTINCT of their
// own, read row by row from their worked-out rows) is stepped record by
// record as a reader moves (recordsets/live/live_nodes.h).  Each row is read
// from the records the tree's cursors stand on when the reader comes to it,
// so the first row comes at once, the memory taken does not grow with the
// rows, and a record written meanwhile shows as it now is.  The rows and
// their order are those the plan gives: the first table's key order (or an
// ordering by its leading key fields, or, for one table, by its whole
// unique key descending, read backwards), each outer row's partners in the
// inner side's key order (or table order), the rows of a right or full
// join's inner side that no outer row partnered after every other row.
//
// A row is told by its number, counted from the first as the reader steps;
// going to a row steps there from the row the source stands on (or from
// the first, or the last when the count is known, when that is nearer).
// The count is the rows found so far until the reader has gone past the
// last row (or asked for it); then it is whole.  After records are written
// through the reader the row it stands on is read again: a row whose record
// has gone leaves the reader between its neighbours, and the count is found
// again.
//
// Progress and Escape go to the request link's poll as each record of the
// driving (first) table is looked at, and as a table read once is read.
#pragma once

#include <memory>

#include "host/base/error.h"
#include "recordsets/results/row_source.h"

struct QueryPart;
struct RecordBuffer;
struct TableDesc;
namespace result_build {
struct LeftToSort;
}

// A live source over the built view of `root`, or null (and no error) when
// its plan is not stepped live: a grouping, a DISTINCT or an ordering the
// tree does not give its rows in (unless `leave` takes them: the root's
// DISTINCT and ordering are then left to the caller, as *leave says), or a
// table it would read is `written` (a table the reader writes while it
// reads).  A query with parameters is stepped with the values `parameters`
// holds (a buffer over the root's parameter list, copied); without them it
// is not stepped.
Err live_rows_source(QueryPart* root, const TableDesc* written, RecordBuffer* parameters,
                     std::unique_ptr<RowSource>* out, result_build::LeftToSort* leave = nullptr);
// The same over the input of the grouping part `grouping` below `root`:
// its rows, with no view columns and none of the root's conditions; the
// part that reads the first (driving) table in *first_leaf.
Err live_rows_input(QueryPart* root, const QueryPart* grouping, const TableDesc* written, RecordBuffer* parameters,
                    std::unique_ptr<RowSource>* out, const QueryPart** first_leaf);
