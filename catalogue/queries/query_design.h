// What the design windows ask of the query they design (its QueryModel,
// catalogue/queries/query_model.h).
//
// query_check_not_aggregate gives "ErSQL13" for an aggregate query (item
// flag 13), which only the SQL editor may change.  query_add_source_item
// adds a table or query item as a source (query_add_table, named
// automatically, the relationships to tables already there copied); the
// model is marked changed; the new table (or the one reused, added for the
// moment before) comes back in *table_out.  Placing and showing it is the
// design window's (the Add Table window's owner hook,
// desktop/widgets/add_table.h); the window word names that window.
// query_clear_dirty_commit clears a pending commit of a model in use and
// commits the model through the join list's hook (QueryModelServices::
// commit; without it the model stays as edited).
#pragma once

#include <cstdint>

#include "catalogue/queries/query_model.h"
#include "host/base/error.h"

struct CatalogueItem;

Err query_check_not_aggregate(const QueryModel* model);
Err query_add_source_item(QueryModel* model, CatalogueItem* item, int for_moment, int32_t window,
                          QueryTable** table_out = nullptr);
Err query_clear_dirty_commit(QueryModel* model);
