// The request a script makes before it changes the layout of a window.
//
// A window's layouts are found by name in its database's catalogue; on a
// database that another station serves, that catalogue may be older than
// the server's (another station stored a design meanwhile).  So before a
// script shows a layout by name, the catalogue's items are fetched again
// from the server, as the server holds them now (request 54 with the parts
// of a load, through the catalogue's own link to its database, which the
// network installs); a local database needs nothing.  `flag` is the
// caller's (1 from the script statement).
//
// The fetch is merged into the catalogue in place: new items and new
// tables are added, items are refreshed, but every field list the
// catalogue already has stays the very object it was, contents and all.
// Windows, cursors and record buffers point into those lists, so a script
// about to show a layout never has a list changed under it.  A caller that
// knows better (the design-change notice at idle, net/notices/table_shapes.h)
// passes a test: a table for which it answers true takes the fetched list,
// and the old one is freed.
// Header-only: the language's tests install it without the network
// library.
#pragma once

#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "catalogue/tables/table_list.h"
#include "fields/field_desc.h"
#include "host/base/error.h"
#include "net/layer.h"

namespace qb::net {

// Whether a table takes the fetched list in place of the one it has.
using TakeFetchedList = bool (*)(DatabaseCatalogue* catalogue, TableDesc* kept, TableDesc* fetched, void* context);

// Fetches the served catalogue's items again, keeping its field lists (see
// above) but those `take` answers true for; nothing for a local catalogue.
inline Err net_refetch_catalogue(DatabaseCatalogue* catalogue, TakeFetchedList take = nullptr,
                                 void* context = nullptr) {
  // The parts a catalogue is fetched with when it is loaded.
  constexpr uint32_t kFetchOnLoad = 7;
  if (!catalogue || !cat_is_remote(catalogue)) return {};
  // The lists are taken out of the catalogue while the fetch runs, so the
  // fetch cannot free them; the fetched list of a table already known is
  // then dropped and the kept one put back.
  struct Kept {
    TableDesc* node;
    int32_t number;
    bool real;
  };
  std::vector<Kept> kept;
  while (TableDesc* t = catalogue->tables) {
    kept.push_back({t, t->table_number, t->real_table != 0});
    cat_table_unlink(t, catalogue);
  }
  // An item that shares one of the lists would have it freed when its own
  // list is refreshed: it lets go of the list for the fetch too.
  auto is_kept = [&](const TableDesc* t) {
    for (const Kept& k : kept)
      if (k.node == t) return true;
    return false;
  };
  struct Holder {
    CatalogueItem* item;
    TableDesc* CatalogueItem::*slot;
    TableDesc* node;
  };
  std::vector<Holder> holders;
  for (CatalogueItem* head : {catalogue->items, catalogue->removed})
    for (CatalogueItem* i = head; i; i = i->next)
      for (TableDesc* CatalogueItem::*slot : {&CatalogueItem::fields, &CatalogueItem::result_fields})
        if (i->*slot && is_kept(i->*slot)) {
          holders.push_back({i, slot, i->*slot});
          i->*slot = nullptr;
        }
  Err e = catalogue->handle->fetch_catalogue(catalogue, kFetchOnLoad);
  // The list each kept table goes on with: its own, or the fetched one.
  std::vector<TableDesc*> after(kept.size());
  for (size_t k = 0; k < kept.size(); ++k) {
    TableDesc* fetched = e ? nullptr : cat_find_table(catalogue, kept[k].number);
    after[k] = fetched && take && take(catalogue, kept[k].node, fetched, context) ? fetched : kept[k].node;
  }
  auto going_on = [&](const TableDesc* node) -> TableDesc* {
    for (size_t k = 0; k < kept.size(); ++k)
      if (kept[k].node == node) return after[k];
    return nullptr;
  };
  for (const Holder& h : holders) {
    bool still_there = false;
    for (CatalogueItem* head : {catalogue->items, catalogue->removed})
      for (CatalogueItem* i = head; i && !still_there; i = i->next) still_there = i == h.item;
    if (!still_there) continue;
    // A list the fetch gave the item in its place, unless the table list
    // holds it (dropped below then).
    TableDesc* fetched = h.item->*h.slot;
    if (fetched && !fetched->in_catalogue) e = fieldlist_free(fetched, std::move(e));
    h.item->*h.slot = going_on(h.node);
  }
  for (size_t k = 0; k < kept.size(); ++k) {
    if (after[k] != kept[k].node) {
      // The fetched list stays in the table list; any other node of the
      // number goes, then the old list.
      for (TableDesc* t = catalogue->tables; t;) {
        TableDesc* next = t->catalogue_link;
        if (t != after[k] && t->table_number == kept[k].number) {
          cat_table_unlink(t, catalogue);
          e = fieldlist_free(t, std::move(e));
        }
        t = next;
      }
      e = fieldlist_free(kept[k].node, std::move(e));
      continue;
    }
    while (TableDesc* fetched = cat_find_table(catalogue, kept[k].number)) {
      cat_table_unlink(fetched, catalogue);
      e = fieldlist_free(fetched, std::move(e));
    }
    cat_table_insert(kept[k].node, catalogue, kept[k].number, kept[k].real);
  }
  return e;
}

inline Err rpc_req54(void* database_handle, DatabaseCatalogue* catalogue, int flag) {
  (void)database_handle;
  (void)flag;
  return net_refetch_catalogue(catalogue);
}

}  // namespace qb::net
