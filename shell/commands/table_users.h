// The stored queries that read a table: those whose definition holds the
// table's box, or whose SQL text names it, and then those that read any of
// them, so that deleting the table can say which queries will stop
// running.  A text that names a field or a text of the same name counts
// too: the question may name a query more, never one less.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include "shell/layer.h"

struct DatabaseCatalogue;

namespace qb::shell {

// The names of the stored queries of `catalogue` that read the table
// `number` (named `name`), directly or through other queries, in name
// order (without regard to case).
std::vector<std::string> stored_queries_reading(DatabaseCatalogue* catalogue, int32_t number, const char* name);

// The names as the question shows them: quoted, separated by commas, at
// most about `room` characters ("..." ends a list cut short).
std::string query_names_listed(const std::vector<std::string>& names, size_t room);

}  // namespace qb::shell
