// Stand-in for the catalogue's operations on opened queries until the query planner exists.
//
// A script's QueryDef object (language/querydef_object.h) reads, edits,
// stores and opens its query through these.  Here each records its call
// (cat_query_calls) and does the least: a table item's view is its table's
// field list; a query has no view yet ("ErNotImp"); storing changes
// nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/error.h"

struct CatalogueItem;
struct DatabaseCatalogue;
struct TableDesc;

// Word 2 of an item: 1 while it is in its catalogue's live list, 0 for a
// copy taken for editing.
int32_t cat_item_word2(const CatalogueItem* item);

// Stores an item taken for editing back into the catalogue (named: under
// its name).
Err cat_store_query(DatabaseCatalogue* catalogue, CatalogueItem* item, int mode, int flag, bool named);
// Builds the result view of the item.
Err cat_query_open_view(CatalogueItem* item, TableDesc** view_out);
// cat_query_release (catalogue/query_items.h) drops what it took.

// The calls made so far, one line each ("store 65536", "open 1", ...).
std::vector<std::string>& cat_query_calls();
