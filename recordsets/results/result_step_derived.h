// Rows of a query read as a table inside another query (a derived table:
// a stored query with a grouping or DISTINCT of its own, whose tree the
// planner put in place of the part reading it), stepped as a reader asks.
//
// The derived part's own rows are stepped as if it were a query of its
// own (recordsets/results/stepped_rows.h: its groups stepped or gathered, its
// DISTINCT by the sort step), and the part above reads them like a table
// of one record per row: its fields are the derived part's result list,
// a record is told by the derived row's number.  Nothing of the rows is
// worked out into memory beyond what those steps keep (positions, or the
// folded groups).  The rows and their order: the derived rows in their order (groups by
// their keys, DISTINCT keeping the first of equal rows), each kept where
// the conditions above it hold; an ordering or DISTINCT of the query above
// goes to the sort step (recordsets/results/result_step_sort.h).
// Part of recordsets/results/stepped_rows.h; nothing else includes this header.
#pragma once

#include <memory>
#include <vector>

#include "host/base/error.h"
#include "recordsets/results/row_source.h"

struct CodeBlock;
struct QueryPart;
struct RecordBuffer;
struct TableDesc;
namespace result_build {
struct LeftToSort;

// Down a chain of filters, aliases and selects to a derived part: that
// part, the chain's conditions (from the top) added to *conditions.  Null
// when the chain is not that.
const QueryPart* chain_to_derived(const QueryPart* p, std::vector<CodeBlock*>* conditions);
}  // namespace result_build

// The rows of derived part `part` (below `root`) as one table of the rows
// (its ReadTableDesc: no catalogue table, `part` the derived part, the
// fields its result list; a row's record is the row's number), those that
// pass `conditions` (chains over its fields) only.  Null (and no error)
// when its own rows are not stepped.
Err derived_table_source(QueryPart* root, const QueryPart* part, std::vector<CodeBlock*> conditions,
                         const TableDesc* written, RecordBuffer* parameters, std::unique_ptr<RowSource>* out);
// A stepping source over the built view of `root` when its rows are those
// of one derived table through filters: the root's DISTINCT and ordering
// are then left to the caller (so `leave` is needed for them).  Null (and
// no error) otherwise.
Err stepped_derived_source(QueryPart* root, const TableDesc* written, RecordBuffer* parameters,
                           std::unique_ptr<RowSource>* out, result_build::LeftToSort* leave = nullptr);
