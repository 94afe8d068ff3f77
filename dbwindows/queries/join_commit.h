// Applying an edited query model to its item: the model's definition block
// becomes the query's definition, which the query compiler turns into its
// join tree (sql/compiler/join_tree.h).
//
// Any SQL text the item held goes, since stored text would rule over the
// model.  A model of one table, without an alias, is that table's query
// (the item's own table, so that its conditions and sort still apply);
// otherwise the query reads the model's tables and joins.  The
// relationships model only stores its block.
#pragma once

#include <string>

#include "catalogue/queries/query_model.h"
#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

// The statement the model compiles as ("Select * From ..."); "ErQuTabs"
// without tables.
Err join_query_sql(const QueryModel* model, std::string* out);
// Stores the model in its item when it changed; the model's change marks
// are cleared.
Err join_query_commit(QueryModel* model);

}  // namespace qb::dbwindows
