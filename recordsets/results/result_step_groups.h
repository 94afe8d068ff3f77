// Groups stepped as a reader asks for them: a grouping whose input is one
// table (through filters), or a chain of joins stepped as
// recordsets/live/live_rows.h steps it.  The input is read once, in
// its (first) table's key order, each row folded into its group as it
// comes.  Where the group keys are that table's leading key fields
// (Integers, ascending), or there are none, each group's rows come
// together and a group is given as soon as the next begins; otherwise the
// groups are gathered and given, in the order of their keys, once the
// input ends.  Conditions over the groups and the root's worked-out
// fields are decided and worked out per group; an ordering by the group
// keys in order, over groups that come in key order, is the order they
// come in (another ordering, and DISTINCT, may be left to the sort step,
// recordsets/results/result_step_sort.h).  Nothing but Count(*) over one whole
// table, unfiltered, is the count its record store keeps, where the store
// keeps one it vouches for (storage/cursors/record_cursor.h,
// cursor_stored_record_count): no record is read.
// Part of recordsets/results/stepped_rows.h; nothing else includes this header.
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

// A stepping source over the built view of `root` when it is such a
// grouping of catalogue tables (none `written`); null (and no error)
// otherwise.  With `leave`, the root's DISTINCT and an ordering the groups
// do not come in are left to the caller, as *leave says.  `parameters`
// holds the values of the query's parameters (copied; null: a query with
// parameters is not stepped).
Err stepped_group_source(QueryPart* root, const TableDesc* written, RecordBuffer* parameters,
                         std::unique_ptr<RowSource>* out, result_build::LeftToSort* leave = nullptr);
