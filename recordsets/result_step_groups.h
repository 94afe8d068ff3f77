// Groups stepped as a reader asks for them: a grouping whose input is one
// table (through filters), or a chain of joins stepped as
// recordsets/result_step_joins.h steps it, and whose group keys are the
// (first) table's leading key fields (Integers, ascending), or which has no
// group keys.  The input comes in that table's key order, so each group's
// rows come together, in the order of the groups worked out in memory;
// each group is folded as the first row after it is read.  Conditions
// over the groups and the root's worked-out fields are decided and worked
// out per group; an ordering by the group keys in order is the order the
// groups come in.  The rows are those worked out in memory
// (recordsets/result_rows.h), in the same order.
// Part of recordsets/stepped_rows.h; nothing else includes this header.
#pragma once

#include <memory>

#include "host/error.h"
#include "recordsets/row_source.h"

struct QueryPart;
struct TableDesc;

// A stepping source over the built view of `root` when it is such a
// grouping of catalogue tables (none `written`); null (and no error)
// otherwise.
Err stepped_group_source(QueryPart* root, const TableDesc* written, std::unique_ptr<RowSource>* out);
