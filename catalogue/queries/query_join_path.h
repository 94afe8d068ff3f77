// The tables that join a query table to a set of other tables, through the
// joins of a query's model: what a query made from part of another (the
// query of an aggregate column) must hold so that its tables still join.
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"

struct QueryModel;

// At most this many tables lie on one path ("ErQ9" beyond).
inline constexpr int kJoinPathMaxDepth = 256;

// Whether the table of item `number` is joined to a table of an item in
// `list`, directly or through other tables of the model (each visited
// once).  An item already in the list is found at once; -1 finds nothing.
// The items that lie between (not `number` itself) are appended to the
// list, in the order the walk leaves them.  A path longer than
// kJoinPathMaxDepth tables fails with "ErQ9" and the model's query name.
Err query_collect_join_path(const QueryModel* model, std::vector<int32_t>* list, int32_t number, bool* found);
