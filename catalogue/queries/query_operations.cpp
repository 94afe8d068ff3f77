#include "catalogue/queries/query_operations.h"

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/db_error.h"
#include "catalogue/queries/query_items.h"
#include <cstring>
#include <vector>

#include "catalogue/items/chunk_block.h"
#include "catalogue/database/database_link.h"
#include "catalogue/items/item_chunks.h"
#include "catalogue/items/item_checks.h"
#include "catalogue/queries/query_definition.h"
#include "catalogue/queries/query_model.h"
#include "catalogue/tables/relations.h"
#include "catalogue/tables/table_list.h"
#include "host/text/messages.h"
#include "host/services/upcalls.h"

#include <cstdio>

#include "host/text/territory.h"

namespace {

bool is_table(int32_t n) { return cat_is_table_number(n); }

// Another live item bearing the name, not the one numbered `number`.
const CatalogueItem* name_taken(const DatabaseCatalogue* c, const char* name, int32_t number) {
  const uint8_t* fold = territory_casefold_table(territory_current());
  for (const CatalogueItem* i = c->items; i; i = i->next) {
    if ((i->flags & kItemHidden) || i->number == number || i->name.empty()) continue;
    if (cat_names_equal_folded(fold, i->name.bytes(), name)) return i;
  }
  return nullptr;
}

// The query an alias shows (the item it was made from), or none.
const CatalogueItem* shown_by(const CatalogueItem* alias) {
  if (!cat_is_alias_number(alias->number) || alias->origin == -1) return nullptr;
  const CatalogueItem* shown = cat_find_item_by_number(alias->catalogue, alias->origin);
  return shown && !shown->name.empty() ? shown : nullptr;
}

bool admitted(const CatalogueItem* i, uint32_t filter, int32_t kind) {
  if (i->name.empty() || (i->flags & kItemHidden)) return false;
  const CatalogueItem* judged = i;
  if (cat_is_alias_number(i->number)) {
    if (!(filter & 0x200u)) return false;
    judged = shown_by(i);
    if (!judged) return false;
  } else if (i->number < 0 || i->number > 0x1FFFF) {
    return false;
  }
  if (!(filter & (is_table(judged->number) ? 0x4u : 0x8u))) return false;
  const bool updatable = cat_item_is_updatable(judged);
  if ((filter & 0x3u) && !(filter & (updatable ? 0x1u : 0x2u))) return false;
  if (kind == -1) return true;
  const int32_t k = cat_item_kind(judged);
  return kind == 0 ? (k == 0 || k == 1) : k == kind;
}

int collate(const char* x, const char* y) {
  return territory_collate(territory_current(), x, static_cast<long>(std::strlen(x)), y,
                           static_cast<long>(std::strlen(y)));
}

// Name order: an alias by the shown query's name then its own, any other
// item by its name then ""; without regard to case; then by number.
int order_compare(const CatalogueItem* a, const CatalogueItem* b) {
  auto key = [](const CatalogueItem* i, const char** first, const char** second) {
    const CatalogueItem* shown = shown_by(i);
    *first = shown ? shown->name.bytes() : i->name.bytes();
    *second = shown ? i->name.bytes() : "";
  };
  const char *a1, *a2, *b1, *b2;
  key(a, &a1, &a2);
  key(b, &b1, &b2);
  if (int n = collate(a1, b1)) return n;
  if (int n = collate(a2, b2)) return n;
  return a->number < b->number ? -1 : a->number > b->number ? 1 : 0;
}

}  // namespace

int32_t cat_item_word2(const CatalogueItem* item) { return item ? item->live : 0; }

namespace {

// The stored queries (not hidden, named, without SQL text) whose
// definition shows the table.
std::vector<int32_t> queries_using_table(const DatabaseCatalogue* c, int32_t table) {
  std::vector<int32_t> found;
  for (const CatalogueItem* i = c->items; i; i = i->next) {
    if ((i->flags & kItemHidden) || i->name.empty() || i->number < 0x10000 || i->number > 0x1FFFF) continue;
    if (i->definition.length <= 0 || cat_item_has_sql_text(i)) continue;
    std::vector<int32_t> numbers;
    Err e = chunk_walk({reinterpret_cast<const uint8_t*>(i->definition.data.bytes()), i->definition.length}, "",
                       [&](const Chunk& ch) {
                         uint32_t w = 0;
                         if (ch.tag == kChunkQueryTable && span_word(ch.payload, 0, &w))
                           numbers.push_back(static_cast<int32_t>(w));
                         return Err();
                       });
    if (e) continue;
    for (int32_t n : numbers)
      if (n == table) {
        found.push_back(i->number);
        break;
      }
  }
  return found;
}

// Asks "ErDelTab"; true when the user goes on.
bool confirm_table_delete(const DatabaseCatalogue* c, int32_t table) {
  const CatalogueItem* t = cat_find_item_by_number(c, table);
  const char* name = t ? cat_item_name(t) : nullptr;
  Err question = err_make(0, "ErDelTab", name ? name : "");
  return ask_question_box(question.text(), {"Yes", "No"}) == 0;
}

// Takes the table out of every stored query that shows it.
Err remove_table_from_queries(DatabaseCatalogue* c, const std::vector<int32_t>& numbers, int32_t table) {
  for (int32_t number : numbers) {
    CatalogueItem* copy = nullptr;
    QB_TRY(cat_relations_query(c, number, 2, &copy));
    // A query held as SQL text names its tables in the text: a model taken
    // from it and stored would be a definition its text overrides.
    if (cat_item_has_sql_text(copy)) {
      QB_TRY(cat_query_discard(copy, Err()));
      continue;
    }
    QueryModel* model = nullptr;
    Err e = cat_item_query_model(copy, &model);
    for (QueryTable* t = model && !e ? model->tables : nullptr; t && !e;) {
      QueryTable* next = t->next;
      if (t->item && t->item->number == table) e = query_table_remove(model, t, Err());
      t = next;
    }
    if (!e) e = cat_item_store_query_model(copy, model);
    if (!e && (copy->flags & kItemChanged)) e = cat_store_query(c, copy, 0, 0, true);
    QB_TRY(cat_query_discard(copy, e));
  }
  return Err();
}

// A served database's server stores the item first (the items kept in the
// file: tables change with the design, temporary queries stay here), so
// that a refusal leaves the server's catalogue and this one as they were.
Err store_on_server(DatabaseCatalogue* c, CatalogueItem* item, int deleting, int commit, bool permanent) {
  if (item->number == -1 || is_table(item->number) || cat_is_temporary_number(item->number)) return Err();
  FlexAnchor block;
  long length = 0;
  Err e = cat_write_chunks(c, &block, &length, item, false, false, kWriteStations);
  const uint32_t how = (deleting ? kStoreQueryDelete : 0u) | (commit ? kStoreQueryCommit : 0u) |
                       (permanent ? kStoreQueryPermanent : 0u);
  if (!e) e = c->handle->store_query(reinterpret_cast<const uint8_t*>(block.bytes()), length, how);
  return flex_free_pass(&block, e);
}

}  // namespace

Err cat_store_query(DatabaseCatalogue* catalogue, CatalogueItem* item, int deleting, int commit, bool permanent) {
  if (!catalogue || !item) return Err();
  // 1-2: read-only files; nothing to do.
  if (permanent && cat_file_read_only(catalogue)) return err_make(0, "ReadOnlyQ");
  if (!(item->flags & kItemChanged) && !item->live && !deleting) return Err();
  // A served database's tables change only with a design sent whole to its
  // server, which stores the design and then has this catalogue take the
  // same change (the table gone by then).  A table deleted here alone would
  // be gone from this station only, and its queries changed everywhere.
  if (deleting && is_table(item->number) && cat_is_remote(catalogue) && cat_find_table(catalogue, item->number)) {
    const CatalogueItem* table = cat_find_item_by_number(catalogue, item->number);
    const char* name = table ? cat_item_name(table) : nullptr;
    return err_make(0, "ErSvrDelTab", name ? name : "");
  }
  // 3: deleting a table takes it out of the stored queries that show it.
  if (deleting && is_table(item->number)) {
    const std::vector<int32_t> users = queries_using_table(catalogue, item->number);
    if (!users.empty()) {
      if (!confirm_table_delete(catalogue, item->number)) return Err::status(1);
      QB_TRY(remove_table_from_queries(catalogue, users, item->number));
    }
  }
  // 4: a primary key belongs to its table, and changes the relationships.
  if (item->number >= 0x20000 && item->number <= 0x2FFFF) {
    item->table = item->number - 0x20000;
    if (CatalogueItem* rel = cat_find_item_by_number(catalogue, 0x30000)) rel->flags |= kItemChanged;
  }
  // 5: a unique item needs its sort order.
  if ((item->flags & kItemUnique) && item->select_list.empty() && !deleting) {
    if (item->number >= 0x20000 && item->number <= 0x2FFFF)
      deleting = 1;
    else
      return err_make(0, "ErBadSortorder");
  }
  if (!deleting) {
    // 6-8: the model into the definition; the name free; a number.
    if (item->model) QB_TRY(cat_item_store_query_model(item, item->model));
    if (!item->name.empty() && (item->number == -1 || (item->number >= 0 && item->number <= 0x1FFFF)) &&
        name_taken(catalogue, item->name.bytes(), item->number))
      return err_make(0, "ErBadQueryName", item->name.bytes());
    if (item->number == -1) QB_TRY(cat_alloc_number_checked(catalogue, permanent, -1, &item->number));
  }
  // 12, sent before anything here changes.
  const bool remote = cat_is_remote(catalogue);
  if (remote) QB_TRY(store_on_server(catalogue, item, deleting, commit, permanent));
  // 9: the catalogue's copy.
  CatalogueItem* old = item->number == -1 ? nullptr : cat_find_item_by_number(catalogue, item->number);
  if (!old && item->number != -1) old = cat_find_item_by_number_any(catalogue, item->number);
  CatalogueItem* copy = nullptr;
  if (old == item) {
    // The catalogue's own item stored in place.
    old = nullptr;
    if (deleting) {
      QB_TRY(cat_item_close_checked(item, Err()));
      item->flags |= kItemHidden;
    }
    copy = deleting ? nullptr : item;
  } else if (!deleting) {
    QB_TRY(cat_item_copy(&copy, item));
    copy->index_slot = -1;
    copy->catalogue = catalogue;
  } else if (catalogue->parent && item->number != -1) {
    QB_TRY(cat_item_new(&copy));
    copy->catalogue = catalogue;
    copy->number = item->number;
    copy->flags |= kItemHidden;
  }
  // 10: the old item hands over its locks and goes.
  bool old_had_lock2 = false;
  if (old) {
    if (copy) {
      copy->revision = old->open_refs > 0 ? old->revision + 1 : old->revision;
      copy->lock_level1 = old->lock_level1;
      copy->lock_level2 = old->lock_level2;
      // The index stays where it is kept; a rebuild moves it.
      copy->index_slot = old->index_slot;
    }
    old_had_lock2 = old->lock_level2 > 0;
    Err e = (old->flags & kItemChecked) ? cat_item_close_checked(old, Err()) : Err();
    e = cat_query_discard(old, e);
    if (e) {
      if (copy && copy != item) return cat_item_free(copy, e);
      return e;
    }
  }
  // 11: the copy, changed, heads the list.
  if (copy && copy != item) {
    copy->flags |= kItemChanged;
    cat_item_link(catalogue, copy);
    cat_raise_counter_for(catalogue, copy->number);
  } else if (copy) {
    copy->flags |= kItemChanged;
  }
  // 13: the item in hand.  The catalogue's own item stored in place keeps
  // its mark until its row is written below: the relationships item
  // unmarked here made the constraints sync take it as unchanged, so an
  // enforced relation was never made.
  if (copy != item) item->flags &= ~kItemChanged;
  if (deleting) {
    if (item->lock_source) cat_query_unlock_level(item, 2).ignore();
    item->lock_source = nullptr;
    item->number = -1;
  } else if (copy && copy != item && !item->lock_source) {
    if (!old_had_lock2 && cat_is_lockable_number(copy->number)) ++copy->lock_level2;
    if (cat_is_lockable_number(copy->number)) item->lock_source = catalogue;
  }
  cat_mark_changed(catalogue);
  // 14: a permanent store with commit writes the catalogue row.
  DatabaseLink* link = cat_primary_handle(catalogue);
  if (commit && permanent && remote) {
    // The server has written it.
    if (copy) copy->flags &= ~kItemChanged;
  } else if (commit && permanent && link && link->has_file()) {
    QB_TRY(cat_sync_constraints(catalogue));
    QB_TRY(link->write_catalogue_rows(catalogue));
    if (copy) {
      copy->flags &= ~kItemChanged;
      if (copy->flags & (kItemKeepsIndex | kItemUnique)) QB_TRY(cat_item_check_view(copy));
    }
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

Err cat_relations_query(DatabaseCatalogue* catalogue, int32_t number, int mode, CatalogueItem** copy_out) {
  *copy_out = nullptr;
  CatalogueItem* item = cat_find_item_by_number(catalogue, number);
  if (item && catalogue->parent && !item->lock_source && !(item->flags & kItemChanged)) {
    // An unchanged item of a derived catalogue is first refreshed from its parent's.
    if (CatalogueItem* parents = cat_find_item_by_number(catalogue->parent, number)) {
      CatalogueItem* fresh = nullptr;
      QB_TRY(cat_item_copy(&fresh, parents));
      fresh->catalogue = catalogue;
      fresh->flags &= ~kItemChanged;
      QB_TRY(cat_query_discard(item, Err()));
      cat_item_link(catalogue, fresh);
      item = fresh;
    }
  }
  if (!item) {
    const bool relationships = number == 0x30000;
    const bool primary = number >= 0x20000 && number <= 0x2FFFF;
    if (!relationships && !primary) return db_make_error(kDbErrQueryNotFound);
    QB_TRY(cat_item_new(&item));
    item->catalogue = catalogue;
    item->number = number;
    Err e = cat_item_set_name(item, msgs_lookup(relationships ? "QuRels" : "QuPrim"));
    if (e) return cat_item_free(item, e);
    if (primary) {
      item->flags |= kItemKeepsIndex | kItemUnique;
      item->table = number - 0x20000;
    }
    cat_item_link(catalogue, item);
  }
  QB_TRY(cat_query_lock_level(item, mode));
  CatalogueItem* copy = nullptr;
  if (Err e = cat_item_copy(&copy, item)) {
    cat_query_unlock_level(item, mode).ignore();
    return e;
  }
  if (mode >= 1 && cat_is_lockable_number(number)) copy->lock_source = catalogue;
  *copy_out = copy;
  return Err();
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

Err cat_query_unique_name(CatalogueItem* item, const char* stem) {
  char name[256];
  for (long n = 1; n <= 9999999; ++n) {
    std::snprintf(name, sizeof name, "%.200s%ld", stem ? stem : "", n);
    if (!item->catalogue || !cat_find_item_by_name(item->catalogue, name)) return cat_item_set_name(item, name);
  }
  return err_make(0, "ErBadQueryName", stem ? stem : "");
}

int32_t cat_nth_item_number(DatabaseCatalogue* catalogue, uint32_t filter, int32_t kind, int n) {
  const CatalogueItem* i = nullptr;
  for (int k = 0; k <= n; ++k) {
    i = cat_next_item_in_order(catalogue, i, filter, kind);
    if (!i) return -1;
  }
  return i->number;
}

std::vector<QueryMenuEntry> cat_query_menu_entries(DatabaseCatalogue* catalogue, const CatalogueItem* current,
                                                   uint32_t filter, int32_t kind) {
  std::vector<QueryMenuEntry> entries;
  for (const CatalogueItem* i = cat_next_item_in_order(catalogue, nullptr, filter, kind); i;
       i = cat_next_item_in_order(catalogue, i, filter, kind)) {
    QueryMenuEntry e;
    e.number = i->number;
    if (const CatalogueItem* shown = shown_by(i)) {
      char text[512];
      std::snprintf(text, sizeof text, msgs_lookup("renameas"), shown->name.bytes(), i->name.bytes());
      e.text = text;
    } else {
      e.text = i->name.bytes();
    }
    e.ticked = current && current->number == i->number;
    const bool changed = (i->flags & kItemChanged) || (e.ticked && (current->flags & kItemChanged));
    if ((filter & 0x80u) && changed) e.text += "  *";
    entries.push_back(std::move(e));
  }
  return entries;
}
