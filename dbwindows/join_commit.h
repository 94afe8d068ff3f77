// Stand-in for applying an edited query model to its item until the join tree reaches the query compiler: the model's definition block plus SQL text that selects every field over the model's joins.
//
// The SQL text is what the query runs: the tables in the order the joins
// reach them from the first table (joins of one pair ANDed into one ON),
// unjoined tables listed after a comma.  Join kinds: inner; bit 0 keeps side
// A's rows (Left Join when A is already on the left), bit 1 side B's, both
// an outer join.  The relationships model only stores its block.
#pragma once

#include <string>

#include "catalogue/query_model.h"
#include "host/error.h"

// The statement for the model, names quoted as stored text has them.
Err join_query_sql(const QueryModel* model, std::string* out);
// Stores the model in its item when it changed (block, and SQL text for a
// query with tables); the model's change marks are cleared.
Err join_query_commit(QueryModel* model);
