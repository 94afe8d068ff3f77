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
// Windows, cursors and record buffers point into those lists, so a table
// whose shape changed on the server keeps its old fields here until the
// database is opened again (a shape change is never applied under an open
// window).
// Header-only: the language's tests install it without the network
// library.
#pragma once

#include <vector>

#include "catalogue/catalogue_item.h"
#include "catalogue/database_catalogue.h"
#include "catalogue/database_link.h"
#include "catalogue/table_list.h"
#include "fields/field_desc.h"
#include "host/error.h"

// Fetches the served catalogue's items again, keeping its field lists (see
// above); nothing for a local catalogue.
inline Err net_refetch_catalogue(DatabaseCatalogue* catalogue) {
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
  for (const Holder& h : holders) {
    bool still_there = false;
    for (CatalogueItem* head : {catalogue->items, catalogue->removed})
      for (CatalogueItem* i = head; i && !still_there; i = i->next) still_there = i == h.item;
    if (!still_there) continue;
    // A list the fetch gave the item in its place, unless the table list
    // holds it (dropped below then).
    TableDesc* fetched = h.item->*h.slot;
    if (fetched && !fetched->in_catalogue) e = fieldlist_free(fetched, std::move(e));
    h.item->*h.slot = h.node;
  }
  for (const Kept& k : kept) {
    while (TableDesc* fetched = cat_find_table(catalogue, k.number)) {
      cat_table_unlink(fetched, catalogue);
      e = fieldlist_free(fetched, std::move(e));
    }
    cat_table_insert(k.node, catalogue, k.number, k.real);
  }
  return e;
}

inline Err rpc_req54(void* database_handle, DatabaseCatalogue* catalogue, int flag) {
  (void)database_handle;
  (void)flag;
  return net_refetch_catalogue(catalogue);
}
