// Ordering the joins of a query from its main table, and walking the joins
// of one table.
//
// The order is a walk from the main table (the first table becomes main
// when none is): each table's joins are taken in list order and the walk
// goes on from the table at the other end, so that every join follows one
// that reaches its first table.  Tables that no join reaches are attached
// to the main table by generated joins (flag bit 5, keeping the main
// table's rows) so that the query still covers them; the compiler's join
// tree drops those again.  With `orient`, a join leading away from the
// walk keeps exactly the rows of the side the walk came from, unless it
// kept them already.
#pragma once

#include <cstdint>

#include "catalogue/queries/query_model.h"
#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

struct JoinView;

// Orders the model's join list (view: redraws the joins whose kind changed).
Err join_order_build(QueryModel* model, bool orient, JoinView* view);
// Removes the generated joins.
Err joins_drop_generated(QueryModel* model);
void joins_clear_order_marks(QueryModel* model);
void query_tables_clear_visited(QueryModel* model);
// The first table not yet visited, or none.
QueryTable* join_first_unvisited_table(const QueryModel* model);

// The next join (after *iterator; none: the first) that touches the table;
// its side on the table and the other side.  False when there is none.
bool join_next_for_table(const QueryModel* model, const QueryJoin** iterator, const QueryTable* table,
                         const QueryJoinSide** mine, const QueryJoinSide** other);
// The next join between the catalogue items numbered `first` and `second`;
// the field on the `second` side through `field`.
bool join_find_by_numbers(const QueryModel* model, const QueryJoin** iterator, int32_t first, int32_t second,
                          FieldDesc** field);

// Removes every table of the item (and its joins); *none_left when the
// model has no table afterwards.
Err query_remove_table_by_item(QueryModel* model, const CatalogueItem* item, bool* none_left);

}  // namespace qb::dbwindows
