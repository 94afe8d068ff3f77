// Rows of a chain of joins stepped as a reader asks for them: the tables
// of a left-deep join tree (((A J B) J C) ...), each joined table a chain
// of filters down to a catalogue table.  For each record of the first
// table in turn (in key order, passing its own conditions), its partners
// in the second, for each of those its partners in the third, and so on.
// A joined table is reached one of two ways:
//  - sought by its key, where the join's condition equates a field of a
//    table before it with its first key field (ascending, the same type
//    and collation); its own conditions are decided once per record and
//    remembered;
//  - otherwise read once, its records that pass its own conditions kept
//    in memory, ordered by the field the join's condition equates with a
//    field of a table before it (or all of them, when none is): a sort
//    made once, then stepped.
//  - a join whose second operand is not one table (a join of its own, or
//    a query read as a table with groups or DISTINCT of its own,
//    recordsets/result_step_derived.h, through filters) steps that
//    operand's rows by a source of their own, once through, keeping only
//    each row's number and the value the condition equates, ordered by
//    it; a partner's values are read again from that source.
// Inner joins (77, 78, 79) keep the rows that pass the join's condition;
// a left join (80) also a row that had no partner there, with no record
// of the table; a right join (81) or full join (82) also, after every row
// of the join, each record of its table that was no row's partner (the
// tables before it without a record), and the joins above it read those
// rows too: the rows come in phases, first those stepped from the first
// table, then, join by join from the deepest, those stepped from such
// records.  Conditions over the joined rows are decided at the level of
// the join they stand above.  The rows are those worked out in
// memory (recordsets/result_rows.h), in the same order.  A relation's
// query checks its constraint as it steps: a row of the driving (related)
// left side that no record partners, or, once every row is stepped, a
// record of a driving right side (read once) that no row partnered, whose
// link values are all set, is "ErIntegrity1" (a right side that is a join
// of its own is left to the rows in memory).  An ordering by
// the first table's key fields (recordsets/result_builder.h,
// key_order_serves) is the order the rows come in.
// Part of recordsets/stepped_rows.h (which names the plans it steps);
// nothing else includes this header.
#pragma once

#include <memory>

#include "host/error.h"
#include "recordsets/row_source.h"

struct QueryPart;
struct RecordBuffer;
struct TableDesc;
namespace result_build {
struct LeftToSort;
}

// A stepping source over the built view of `root` when it is such a join
// of catalogue tables (none `written`); null (and no error) otherwise.
// With `leave`, the root's DISTINCT and ordering are left to the caller,
// as *leave says.  `parameters` holds the values of the query's
// parameters (copied; null: a query with parameters is not stepped).
Err stepped_join_source(QueryPart* root, const TableDesc* written, RecordBuffer* parameters,
                        std::unique_ptr<RowSource>* out, result_build::LeftToSort* leave = nullptr);
// The same over the input of the grouping part `grouping` below `root`
// (recordsets/result_step_groups.h): its rows, with no view columns; the
// part that reads the chain's first table in *first_leaf.
Err stepped_join_input(QueryPart* root, const QueryPart* grouping, const TableDesc* written, RecordBuffer* parameters,
                       std::unique_ptr<RowSource>* out, const QueryPart** first_leaf);
