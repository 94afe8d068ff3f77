// The sort view opened on a table's key: its Sort button stores the keys
// shown as the table's new key rather than sorting what the window shows.
//
// The primary key (-3) is unique: the records must differ under it, and a
// table keyed so has no surrogate "ID" field.  The clustering key (-4)
// orders the records and need not be unique: the surrogate follows it.
// No key shown drops the primary key (or the clustering key): the records
// are keyed by the surrogate alone, in the order they were kept in.
//
// The edited record is stored first; the window's cursor and active query
// go while the records are packed anew (storage/tables/table_rekey.h), and the
// window then shows the whole table in its new order.  A refusal or a
// failure ("ErDupKey" for records equal under a unique key, "Disc full")
// leaves the file as it was and the window in the sort view with its keys.
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"
#include "recordviews/queries/search_run.h"
#include "recordviews/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::recordviews {

// Whether the window's sort view edits the table's key, whose Sort button
// stores it (the primary or clustering key; a new index sorts).
bool sort_view_edits_table_key(const DocumentWindow* window);
// Stores `keys` as the table's key for the view's code (-3, -4).
[[nodiscard]] Err dbview_store_sort_keys(DocumentWindow* window, const std::vector<SortKey>& keys);

}  // namespace qb::recordviews
