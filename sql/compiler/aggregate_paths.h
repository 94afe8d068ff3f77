// The join paths of a query's aggregate columns, kept up to date.
//
// An aggregate column stores the tables its expression reaches (its path,
// catalogue numbers) besides its root table.  When the query's tables
// change, a path may no longer match what the expression names: the
// refresh resolves each aggregate column's expression against the query's
// view again and takes as its path the tables of the stored fields it names,
// in order of first mention, the root table left out.  A column whose
// expression names no field of the view, or cannot be read, keeps its path.
#pragma once

#include "host/base/error.h"

struct CatalogueItem;
struct TableDesc;

// Rewrites every aggregate column whose path changed; *changed tells
// whether any did, and then the item is marked changed and, for a stored
// item of a database with a file, the catalogue row is written.
Err cat_aggregate_paths_refresh(CatalogueItem* item, TableDesc* view, bool* changed);
