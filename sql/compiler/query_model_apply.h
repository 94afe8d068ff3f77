// A query held as SQL text seen as tables and joins: the model the tables
// window shows for it is made from its compiled parts (sql/compiler/join_tree.h's
// query_apply) rather than from a stored definition, which such a query
// has none of.
//
// Installed at start-up (sql_install_services) as the query model's
// apply_sql hook, which catalogue/queries/query_model.h's query_model_build calls
// for an item that holds SQL text.
#pragma once

#include "host/base/error.h"

struct CatalogueItem;
struct QueryModel;

// Opens the item's query, puts its tables and joins into `model` (cleared
// first) and releases the query again; the release's own error wins over
// the other.  "ErApp" for an append query (its result is no table to
// show); "ErSQL15" with the item's name when the compiled parts no longer
// say what the text does (a table's place was taken by an access path
// whose conditions were placed in it).
Err cat_item_apply_query_model(CatalogueItem* item, QueryModel* model);
