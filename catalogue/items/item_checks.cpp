/*
 * Tries out the views of flagged items and takes the index away from those that report an error.
 * The bit kItemChecked ties the calls together: cat_item_check_view() sets it when a view opens
 * without a report and skips items that have it, and the closing calls clear it as they release
 * the view.
 */
#include "catalogue/items/item_checks.h"

#include <cstring>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/catalogue_services.h"
#include "catalogue/database/database_catalogue.h"

namespace {

constexpr size_t kShortText = 128;

bool per_table(int32_t n) { return n >= 0x20000 && n <= 0x2FFFF; }
// Item 0x20005 belongs to table 5 by its number, so it counts even when its table field is -1.
bool has_table(const CatalogueItem* i) { return i->table != -1 || per_table(i->number); }

// An item whose index is dropped in pass 0 has slot -1 afterwards and stays unchecked, so pass 1
// can take it again.
bool in_pass(const CatalogueItem* i, int pass) {
  if (!cat_item_flags_1_or_2(i)) return false;
  switch (pass) {
    case 0: return i->index_slot != -1 && has_table(i);
    case 1: return i->index_slot == -1 && has_table(i);
    default: return !has_table(i);
  }
}

void report_check(const CatalogueItem* item, const Err& e) {
  if (e.is_error() && std::strlen(e.text()) < kShortText) {
    const char* name = item->item_name();
    err_report(err_make(1, "ErQu", name ? name : "", e.text())).ignore();
    return;
  }
  err_report(e).ignore();
}

}  // namespace

Err cat_check_items(DatabaseCatalogue* c) {
  if (cat_is_remote(c)) return c->handle->check_items();
  cat_recompute_serial(c);
  cat_raise_counters(c);
  for (int pass = 0; pass < 3; ++pass)
    for (CatalogueItem* i = c->items; i; i = i->next)
      if (in_pass(i, pass))
        if (Err e = cat_item_check_view(i)) report_check(i, e);
  return c->handle ? c->handle->flush(Err()) : Err();
}

Err cat_item_check_view(CatalogueItem* item) {
  const CatalogueServices& s = catalogue_services();
  if ((item->flags & kItemChecked) || cat_is_remote(item->catalogue) || !s.item_open_view) return Err();
  Err report;
  QB_TRY(s.item_open_view(item, &report));
  if (!report) {
    item->flags |= kItemChecked;
    return Err();
  }
  item->index_slot = -1;
  // The key list must go with the slot: reconcile_index_slots() gives a new slot to an item that
  // has keys but none.
  Err e = item_symbols_free(&item->key_list, Err());
  DatabaseCatalogue* c = item->catalogue;
  if (!e && c && c->handle) e = c->handle->write_catalogue_rows(c);
  if (s.item_release_view) e = s.item_release_view(item, std::move(e));
  return e ? e : report;
}

Err cat_item_close_checked(CatalogueItem* item, Err pending) {
  // Cleared whatever the release returns, since the loop in cat_close_checked_items() ends only
  // when no item has the bit.
  item->flags &= ~kItemChecked;
  if (catalogue_services().item_release_view)
    pending = catalogue_services().item_release_view(item, std::move(pending));
  return pending;
}

Err cat_close_checked_items(DatabaseCatalogue* c, Err pending) {
  // Releasing a view may change the lists, so the walk starts again after
  // each one; each step clears one item's bit, so the walk ends.
  for (;;) {
    CatalogueItem* found = nullptr;
    for (CatalogueItem* head : {c->items, c->removed})
      for (CatalogueItem* i = head; i && !found; i = i->next)
        if (i->flags & kItemChecked) found = i;
    if (!found) return pending;
    pending = cat_item_close_checked(found, std::move(pending));
  }
}

void cat_clear_table_item_fields(DatabaseCatalogue* c) {
  // A node may stand in the catalogue's table list too, so the item only lets go of it here.
  for (CatalogueItem* i = c->items; i; i = i->next)
    if (cat_is_table_number(i->number)) i->fields = nullptr;
}
