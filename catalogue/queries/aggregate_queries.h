// Generated aggregate queries: an aggregate column of a query ("the sum of
// the orders' amounts for each customer") computed by a query of its own.
//
// An aggregate column names its expression (stored syntax), the tables of
// its join path (catalogue numbers, reached from the root table outward)
// and its root table, the table whose records it is computed for (-1 when
// none: one total for the whole query).  Columns with the same path and
// root form a group, and one query is generated per group:
//
//   Select <expr1> As '__AggrTop<n>',... ,'<T.f>' As '__GrpBy1',...
//   From <the path's tables and joins> Group By '<T.f>',...
//
// where n runs on with the caller's counter and T.f are the fields by
// which the path's tables join the root table.  The generated query is
// stored as a temporary query (item flag bit 10) and added to the outer
// query's model as the table "__Aggregate<counter - 1>", each of the root's
// join fields joined to its __GrpBy column keeping every row of the root.
//
// Only the fields that join the path to the root group the rows: grouping
// by a join deeper inside the path would split one root record's total
// into one row per inner record.
#pragma once

#include <cstdint>

#include "host/base/error.h"

struct CatalogueItem;
struct QueryModel;
struct QueryTable;

struct AggregateColumn {
  const char* expression = nullptr;  // stored syntax
  const int32_t* path = nullptr;     // catalogue numbers; the root's own number is skipped
  int path_length = 0;
  int32_t root = -1;
};

// At most this many group fields in one generated query ("ErAgg2").
inline constexpr int kAggregateMaxGroupFields = 256;

// Generates the query of one group of `count` columns of the outer query,
// whose model `model` holds the path's tables and the root table ("ErQ10"
// naming a table it lacks).  *counter is the number the first column's
// "__AggrTop" takes and is advanced past the group.  On success the new
// query table of the outer model is returned; on error nothing is added.
Err cat_aggregate_query(CatalogueItem* outer, QueryModel* model, const AggregateColumn* group, int count, int* counter,
                        QueryTable** table_out);

// Whether a query table of a model is a generated aggregate query.
bool cat_is_aggregate_table(const QueryTable* table);
// Removes the generated aggregate tables from a model (their temporary
// queries go with their last reference).
Err cat_aggregate_tables_remove(QueryModel* model, Err pending);
