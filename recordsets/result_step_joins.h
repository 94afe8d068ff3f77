// Rows of a join of two tables stepped as a reader asks for them: for
// each record of the first table in turn (in key order, passing its own
// conditions), its partners in the second, sought by the second table's
// key where the join's condition equates a field of the first with the
// second's first key field (and the second table has no conditions of its
// own, which the rows worked out in memory decide once per record rather
// than once per record of the first); an inner join keeps the pairs that pass the
// join's condition, a left join also a first record that had no partner;
// conditions over the joined rows are then decided.  The rows are those
// worked out in memory (recordsets/result_rows.h), in the same order.
// Part of recordsets/stepped_rows.h (which names the plans it steps);
// nothing else includes this header.
#pragma once

#include <memory>

#include "host/error.h"
#include "recordsets/row_source.h"

struct QueryPart;
struct TableDesc;

// A stepping source over the built view of `root` when it is such a join
// of two catalogue tables (neither `written`); null (and no error) otherwise.
Err stepped_join_source(QueryPart* root, const TableDesc* written, std::unique_ptr<RowSource>* out);
