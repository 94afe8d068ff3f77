// Stand-in for the query definitions that the Add Table window edits (nothing opens that window yet): the sources added, the aggregate flag and the change flags.
//
// query_check_not_aggregate gives "ErSQL13" for an aggregate query (which
// only the SQL editor may change); query_add_source_item adds a table or
// query item as a source and marks the query changed; and
// query_clear_dirty_commit clears one change flag and commits the query
// when both were set.
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/catalogue_item.h"
#include "host/error.h"

struct QueryDefinition {
  std::vector<int32_t> sources;  // item numbers, in the order added
  bool aggregate = false;
  bool dirty = false, changed = false;
  int commits = 0;
};

inline Err query_check_not_aggregate(const QueryDefinition* query) {
  return query->aggregate ? err_make(1, "ErSQL13") : Err();
}

inline Err query_add_source_item(QueryDefinition* query, const CatalogueItem* item, int, int32_t) {
  query->sources.push_back(cat_item_number(item));
  query->dirty = query->changed = true;
  return Err();
}

inline void query_clear_dirty_commit(QueryDefinition* query) {
  if (query->dirty && query->changed) ++query->commits;
  query->dirty = false;
}
