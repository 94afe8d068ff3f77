// Whether a layout can show the fields of a table, asked before frames
// pasted from a layout of that table are bound to the layout's fields by
// their names.
//
// The layout's field list shows a table when it is that table, or when
// one of its fields comes from that table (a query or join over it).  A
// record shown inside another (a portal's) gets no join: "ErJnBd".  A
// table the list does not show is "ErJnTab" (the pasted frames then keep
// fields of their own rather than take same-named fields of another
// table).
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "recordviews/layer.h"

struct DatabaseCatalogue;
struct TableDesc;
namespace qb::layouts { struct WindowRecord; }

namespace qb::recordviews {

// Whether the field list shows any field of table `table`.
bool fieldlist_shows_table(const TableDesc* list, int32_t table);
Err frames_join_for_window(WindowRecord* target, DatabaseCatalogue* database, int32_t table);

}  // namespace qb::recordviews
