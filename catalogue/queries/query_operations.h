// The catalogue's operations on query items that its users (a script's
// QueryDef, the windows) call: storing an edited copy back, opening a
// query's built view, the editable copy of a query, the walk of queries in
// name order, renaming.
//
// Items are never edited in place: a user takes a copy (cat_item_copy, or
// cat_relations_query), changes it, and stores it with cat_store_query,
// which replaces the catalogue's item of that number by a fresh copy and,
// for a permanent store, writes the catalogue row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/error.h"

struct CatalogueItem;
struct DatabaseCatalogue;
struct TableDesc;

// Word 2 of an item: 1 while it is in its catalogue's live list, 0 for a
// copy taken for editing.
int32_t cat_item_word2(const CatalogueItem* item);

// Stores an item taken for editing back into the catalogue.
//   deleting   the item's number is removed from the catalogue instead
//   commit     the catalogue row is written (a permanent store of a local
//              database with a file)
//   permanent  a new item takes a stored-query number (else a temporary one)
// A permanent store into a read-only database is "ReadOnlyQ"; an item that
// is neither changed (item flag 9) nor live nor being deleted needs
// nothing.  A named item whose name another item of the catalogue bears is
// "ErBadQueryName".  Afterwards the item in hand is no longer marked
// changed; a deleted one has number -1.
Err cat_store_query(DatabaseCatalogue* catalogue, CatalogueItem* item, int deleting, int commit, bool permanent);

// Opens the item (compiling it on the first open) and builds its result
// view (the query compiler's planning); *view_out is the view.  The open
// reference is the caller's (cat_query_release); on failure nothing is
// held.
Err cat_query_open_view(CatalogueItem* item, TableDesc** view_out);

// An editable copy of the item with that number (mode 2: for changing its
// definition).  "ErQuNotFnd" (database error 0x81A0C) when there is none.
Err cat_relations_query(DatabaseCatalogue* catalogue, int32_t number, int mode, CatalogueItem** copy_out);

// The next item after `after` (the first with none) in name order among the
// named, live, not hidden items numbered 0..0x1FFFF (with filter 0x200 table
// aliases too, judged by the query they show) that the filter admits: bit
// 0x4 tables, 0x8 other items, 0x1 updatable, 0x2 not updatable.  An alias
// orders by the shown query's name then its own, others by their name;
// without regard to case; equal keys go by number.  Kind -1 admits all
// kinds, 0 admits kinds 0 and 1, others must match.
CatalogueItem* cat_next_item_in_order(DatabaseCatalogue* catalogue, const CatalogueItem* after, uint32_t filter,
                                      int32_t kind);

// Gives the item the name: "ErBadQueryName" when another live item of its
// catalogue bears it already (compared as item names are).
Err cat_item_rename(CatalogueItem* item, const char* name);

// The number of the n-th item (from 0) of that walk; -1 when there is none.
int32_t cat_nth_item_number(DatabaseCatalogue* catalogue, uint32_t filter, int32_t kind, int n);

// Names the item the stem followed by the first of 1, 2, ... 9,999,999 that
// no item of its catalogue bears.
Err cat_query_unique_name(CatalogueItem* item, const char* stem);

// One entry of the query menu.
struct QueryMenuEntry {
  std::string text;     // the name, or "<shown> As <alias>"; "  *" appended when changed (filter 0x80)
  bool ticked = false;  // the current item
  int32_t number = -1;
};
// The entries of the query menu, in name order: the current item's ticked;
// with filter 0x80 "  *" after items changed since stored, and after the
// current item's entry when the item in hand is changed.
std::vector<QueryMenuEntry> cat_query_menu_entries(DatabaseCatalogue* catalogue, const CatalogueItem* current,
                                                   uint32_t filter, int32_t kind);
