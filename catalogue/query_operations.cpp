#include "catalogue/query_operations.h"

#include "catalogue/catalogue_item.h"
#include "catalogue/catalogue_numbers.h"
#include "catalogue/database_catalogue.h"
#include "catalogue/db_error.h"
#include "catalogue/query_items.h"
#include <cstring>

#include "host/territory.h"

namespace {

bool is_table(int32_t n) { return cat_is_table_number(n); }

// Another live item bearing the name, not the one numbered `number`.
const CatalogueItem* name_taken(const DatabaseCatalogue* c, const char* name, int32_t number) {
  for (const CatalogueItem* i = c->items; i; i = i->next) {
    if ((i->flags & kItemHidden) || i->number == number || i->name.empty()) continue;
    if (cat_names_equal(i->name.bytes(), name)) return i;
  }
  return nullptr;
}

bool admitted(const CatalogueItem* i, uint32_t filter, int32_t kind) {
  if (i->name.empty() || (i->flags & kItemHidden) || i->number < 0 || i->number > 0x1FFFF) return false;
  if (!(filter & (is_table(i->number) ? 0x4u : 0x8u))) return false;
  const bool updatable = cat_item_is_updatable(i);
  if ((filter & 0x3u) && !(filter & (updatable ? 0x1u : 0x2u))) return false;
  if (kind == -1) return true;
  const int32_t k = cat_item_kind(i);
  return kind == 0 ? (k == 0 || k == 1) : k == kind;
}

// Name order: by name without regard to case, then by number.
int order_compare(const CatalogueItem* a, const CatalogueItem* b) {
  const char* x = a->name.bytes();
  const char* y = b->name.bytes();
  const int n = territory_collate(territory_current(), x, static_cast<long>(std::strlen(x)), y,
                                  static_cast<long>(std::strlen(y)));
  if (n != 0) return n;
  return a->number < b->number ? -1 : a->number > b->number ? 1 : 0;
}

}  // namespace

int32_t cat_item_word2(const CatalogueItem* item) { return item ? item->live : 0; }

Err cat_store_query(DatabaseCatalogue* catalogue, CatalogueItem* item, int deleting, int commit, bool permanent) {
  if (!catalogue || !item) return Err();
  if (permanent && cat_file_read_only(catalogue)) return err_make(0, "ReadOnlyQ");
  if (!(item->flags & kItemChanged) && !item->live && !deleting) return Err();
  if (!deleting && !item->name.empty() && (item->number == -1 || (item->number >= 0 && item->number <= 0x1FFFF)) &&
      name_taken(catalogue, item->name.bytes(), item->number))
    return err_make(0, "ErBadQueryName", item->name.bytes());
  if (!deleting && item->number == -1)
    item->number = cat_alloc_number(catalogue, permanent ? ItemClass::kStoredQuery : ItemClass::kTemporary);
  CatalogueItem* copy = nullptr;
  if (!deleting) {
    QB_TRY(cat_item_copy(&copy, item));
    copy->index_slot = -1;
    copy->catalogue = catalogue;
  }
  CatalogueItem* old = item->number == -1 ? nullptr : cat_find_item_by_number_any(catalogue, item->number);
  if (old && old != item) {
    if (copy) {
      copy->revision = old->open_refs > 0 ? old->revision + 1 : old->revision;
      copy->lock_level1 = old->lock_level1;
      copy->lock_level2 = old->lock_level2;
      copy->index_slot = old->index_slot;
    }
    QB_TRY(cat_query_discard(old, Err()));
  }
  if (copy) {
    copy->flags |= kItemChanged;
    copy->flags &= ~kItemHidden;
    cat_item_link(catalogue, copy);
    cat_raise_counter_for(catalogue, copy->number);
  }
  item->flags &= ~kItemChanged;
  if (deleting) item->number = -1;
  cat_mark_changed(catalogue);
  DatabaseLink* link = cat_primary_handle(catalogue);
  if (commit && permanent && link && link->has_file() && !cat_is_remote(catalogue)) {
    QB_TRY(link->write_catalogue_rows(catalogue));
    if (copy) copy->flags &= ~kItemChanged;
  }
  return Err();
}

Err cat_query_open_view(CatalogueItem* item, TableDesc** view_out) {
  *view_out = nullptr;
  CompiledView* view = nullptr;
  QB_TRY(cat_query_open(item, &view));
  Err e;
  if (query_services().build_view) e = query_services().build_view(item);
  if (!e && query_services().result_view) *view_out = query_services().result_view(item);
  if (e) return cat_query_release(item, e);
  return Err();
}

Err cat_relations_query(DatabaseCatalogue* catalogue, int32_t number, int, CatalogueItem** copy_out) {
  *copy_out = nullptr;
  const CatalogueItem* item = cat_find_item_by_number(catalogue, number);
  if (!item) return db_make_error(kDbErrQueryNotFound);
  return cat_item_copy(copy_out, item);
}

CatalogueItem* cat_next_item_in_order(DatabaseCatalogue* catalogue, const CatalogueItem* after, uint32_t filter,
                                      int32_t kind) {
  CatalogueItem* best = nullptr;
  for (CatalogueItem* i = catalogue ? catalogue->items : nullptr; i; i = i->next) {
    if (!admitted(i, filter, kind)) continue;
    if (after && order_compare(i, after) <= 0) continue;
    if (!best || order_compare(i, best) < 0) best = i;
  }
  return best;
}

Err cat_item_rename(CatalogueItem* item, const char* name) {
  if (item->catalogue && name && *name && name_taken(item->catalogue, name, item->number))
    return err_make(0, "ErBadQueryName", name);
  QB_TRY(cat_item_set_name(item, name));
  item->flags |= kItemChanged;
  return Err();
}
