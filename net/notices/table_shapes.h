// Tables whose fields another station changed, taken at the notice.
//
// When a server says a file's catalogue changed, a station holding the
// file fetches the catalogue again (net/notices/layout_request.h).  A table whose
// field list came back different (names, types, flags, ids, formulas) takes
// the new list there and then, unless something of this station still
// points into the old one:
//   - a record cursor open on one of its nodes, or a node with a record
//     buffer or whole-table locks;
//   - a loaded layout chain of the catalogue showing the table that a
//     window shows now, or that holds layout changes not yet stored (the
//     chains no window shows are deleted, to be built again when shown);
//   - a working catalogue derived from this one (a design being edited);
//   - a field of another list of the catalogue (another table's, an item's
//     own list or result view) whose source lies in it, or whose compiled
//     formula reads it;
//   - a query item's compiled model.
// The windows on the file hold cursors and layout chains: when a changed
// table is held, the windows are suspended (they let go of both), the
// catalogue fetched again, and the windows resumed on the new lists.  A
// window in the middle of an edit refuses to be suspended: the file is
// tried again every second until it lets go (or the file is closed),
// without fetching meanwhile.  A list held by something else (a script's
// cursor, a design being edited here) stays as it was until the next
// notice.
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"
#include "net/layer.h"

struct DatabaseCatalogue;
struct TableDesc;

namespace qb::net {

// Whether two field lists differ as a design: their fields in order, by
// name, type, declared type, flags, id and formula texts.
bool net_fields_differ(const TableDesc* a, const TableDesc* b);

// Whether something of this station still points into the table's list
// (see above); `also`: lists of the catalogue out of its table list now.
// `chains` false leaves the layout chains out.
bool net_table_held(DatabaseCatalogue* catalogue, const TableDesc* table,
                    const std::vector<const TableDesc*>* also = nullptr, bool chains = true);

// The part of net_table_held that does not look at the catalogue's other
// users (working catalogues, query models): cursors, buffers, locks, layout
// chains, other lists' sources and formulas.
bool net_table_node_held(DatabaseCatalogue* catalogue, const TableDesc* table, bool chains = true);

// The layout chains of the catalogue that show the table and that no
// window shows now (nor holds unstored changes in) are deleted, to be built
// again when shown; true when none is left.
bool net_drop_idle_chains(DatabaseCatalogue* catalogue, int32_t number);

// A serving station's catalogue changes under the cursors it holds for its
// clients (a design applied there): a replaced or deleted table node that
// net_table_node_held finds held is retired, not freed
// (CatalogueServices::table_held, catalogue/tables/table_list.h).  Installed with
// the server and the window notices.
void net_install_table_retiring();
// Frees the retired nodes of every open catalogue that nothing holds any
// more (after a server's request, at a link's end, at the window notices'
// poll); the first error.
Err net_free_released_tables(Err pending);

// Fetches the served catalogue again, each changed table taking its new
// list unless held; *held_changed counts the changed tables that kept
// their old list (optional).
Err net_refetch_taking_changes(DatabaseCatalogue* catalogue, int* held_changed);

// The layouts of a served catalogue whose layouts are loaded, read again
// from its server after another station saved layouts there: a layout
// whose chain no window shows now (and which holds no unstored changes)
// takes the stored definition and is built again when shown; new layouts
// are added; a layout the server no longer holds is dropped where nothing
// of this station uses it (a window showing it, suspended or not, a design
// being edited from the catalogue, another layout made from it) and it
// holds no unstored changes; else it is kept, marked as having no stored
// row, until a later notice finds it free.  Nothing for a local catalogue.
Err net_reload_served_layouts(DatabaseCatalogue* catalogue);

}  // namespace qb::net
