/*
 * Keeps the catalogue's constraint items in step with its unique fields and relationships, and
 * makes join queries, aliases and re-sorted copies. Numbers come from cat_alloc_number_checked,
 * except a cascade's, which is worked out from its join's. Constraints are retired by flags rather
 * than unlinked, so the item list can be walked while they are dropped. The join and sort
 * functions work on a copy of a query: they edit it, store it with cat_store_query and then
 * discard it or hand it over.
 */
#include "catalogue/tables/relations.h"

#include <cstdio>
#include <cstring>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "catalogue/database/db_error.h"
#include "catalogue/items/item_checks.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_model.h"
#include "catalogue/queries/query_operations.h"
#include "catalogue/tables/table_list.h"
#include "host/base/internal_fault.h"
#include "host/text/messages.h"

namespace {

// Maps the first number of a class to that class; with any other value, -1 included, `stored`
// alone decides.
ItemClass class_of(int32_t cls, bool stored) {
  switch (cls) {
    case 0x30001: return ItemClass::kUnique;
    case 0x40000: return ItemClass::kJoin;
    case 0x10000000: return ItemClass::kAlias;
    default: return stored ? ItemClass::kStoredQuery : ItemClass::kTemporary;
  }
}

DatabaseCatalogue* root_of(DatabaseCatalogue* c) {
  for (int steps = 0; c && c->parent && steps < 1000; ++steps) c = c->parent;
  return c;
}

Err named(CatalogueItem* item, const char* format, int32_t n) {
  char name[32];
  std::snprintf(name, sizeof name, format, n);
  return cat_item_set_name(item, name);
}

// Hidden and changed: the next store drops it.
void drop_item(CatalogueItem* item) { item->flags |= kItemHidden | kItemChanged; }

void drop_join_constraints(DatabaseCatalogue* catalogue) {
  // The range takes in both join constraints (0x40000 on) and their cascades (0x50000 on), so
  // neither outlives the relationships they came from.
  for (CatalogueItem* i = catalogue->items; i; i = i->next)
    if (i->number >= 0x40000 && i->number <= 0x5FFFF) drop_item(i);
}

Err sync_unique(DatabaseCatalogue* catalogue) {
  for (TableDesc* table = cat_next_real_table(catalogue, nullptr); table;
       table = cat_next_real_table(catalogue, table)) {
    for (TableDesc* node = table; node; node = node->next) {
      for (FieldDesc* f = node->fields; f; f = f->next) {
        // A field's constraint number is the memory between runs: unique with 0 needs an item, not
        // unique with a number has one to drop, and the other two cases are already in step.
        // Running the sync again therefore makes no second item.
        const bool unique = (f->flags & kFieldUnique) != 0;
        // Without the query compiler's sort orders a constraint cannot be
        // made yet; the field keeps asking for one.
        if (unique && f->constraint == 0 && query_model_services().sort_add_field) {
          CatalogueItem* item = nullptr;
          QB_TRY(cat_item_create(&item, catalogue, table, 0x30001, -1, nullptr));
          Err e = item_symbols_free(&item->select_list, Err());
          if (!e) e = cat_sort_add_field(&item->select_list, f);
          // The item is not linked yet, so the catalogue does not hold it and it has to be freed
          // here.
          if (e) return cat_item_free(item, e);
          item->table = table->table_number;
          item->flags |= kItemChanged;
          cat_item_link(catalogue, item);
          field_touch(f);
          f->constraint = static_cast<uint32_t>(item->number);
        } else if (!unique && f->constraint != 0) {
          if (CatalogueItem* old = cat_find_item_by_number(catalogue, static_cast<int32_t>(f->constraint)))
            drop_item(old);
          field_touch(f);
          f->constraint = 0;
        }
      }
    }
  }
  return Err();
}

Err sync_joins(DatabaseCatalogue* catalogue) {
  CatalogueItem* rel = cat_find_item_by_number(catalogue, 0x30000);
  // Without a relationships definition no join constraint has a basis, so all of them go, and the
  // empty item with them.
  if (!rel || rel->definition.length <= 0) {
    drop_join_constraints(catalogue);
    if (rel) drop_item(rel);
    return Err();
  }
  // Tested before anything is dropped: when the relationships have not changed, or no service can
  // rebuild the constraints, the existing ones stay.
  if (!(rel->flags & kItemChanged) || !query_model_services().relations_store) return Err();
  drop_join_constraints(catalogue);
  QueryModel* model = nullptr;
  QB_TRY(query_model_build(catalogue, rel, &model));
  Err e = query_model_services().relations_store(model);
  return query_free(&model, e);
}

}  // namespace

Err cat_alloc_number_checked(DatabaseCatalogue* catalogue, bool stored, int32_t cls, int32_t* number_out) {
  const ItemClass c = class_of(cls, stored);
  // Numbers are taken from the topmost catalogue, so catalogues under one root draw on the same
  // counters.
  DatabaseCatalogue* root = root_of(catalogue);
  // Temporary numbers are given out locally even when the database is remote.
  if (c != ItemClass::kTemporary && cat_is_remote(root)) {
    // A served database's server gives the numbers out: another station
    // may have made an item since this one's catalogue was fetched.
    QB_TRY(root->handle->number_item(c == ItemClass::kStoredQuery ? 0x10000 : cls, number_out));
    // The answer must fall in the class asked for; otherwise the caller gets -1 and the error
    // carries the number that was given.
    if (cat_number_class(*number_out) != c) {
      const int32_t given = *number_out;
      *number_out = -1;
      return err_make(1, "RpcSize", given);
    }
    cat_raise_counter_for(root, *number_out);
    return Err();
  }
  *number_out = cat_alloc_number(root, c);
  if (*number_out == -1) return err_make(0, "ErClassFull", cat_class_name(c));
  return Err();
}

Err cat_item_number_and_name(CatalogueItem* item, int32_t cls, int32_t join_number) {
  cat_item_touch(item);  // parts change in place
  DatabaseCatalogue* c = item->catalogue;
  switch (cls) {
    case -1:
      item->number = -1;
      return Err();
    case 0x30001:
      QB_TRY(cat_alloc_number_checked(c, true, cls, &item->number));
      item->flags |= kItemKeepsIndex | kItemUnique;
      // Names count from 0 within the class: number 0x30001 becomes "Unique_Con0" and 0x30003
      // becomes "Unique_Con2".
      return named(item, "Unique_Con%d", item->number - 0x30001);
    case 0x40000:
      QB_TRY(cat_alloc_number_checked(c, true, cls, &item->number));
      item->flags |= kItemKeepsIndex;
      return named(item, "Join_Con%d", item->number - 0x40000);
    case 0x50000:
      // A cascade allocates nothing: its number is its join's plus 0x10000, so join 0x40003 gives
      // 0x50003 and the name "Cascade3". The range check keeps the result inside the cascade
      // numbers.
      if (join_number < 0x40000 || join_number > 0x4FFFF) return err_make(0, "ErClassFull", "cascade");
      item->number = join_number + 0x10000;
      item->flags |= kItemKeepsIndex;
      return named(item, "Cascade%d", item->number - 0x50000);
    case 0x10000000:
      // Only the number is set here; cat_make_table_alias gives the alias its name.
      return cat_alloc_number_checked(c, true, cls, &item->number);
    default:
      return internal_fault("Making an item of this class");
  }
}

Err cat_sync_constraints(DatabaseCatalogue* catalogue) {
  QB_TRY(sync_unique(catalogue));
  return sync_joins(catalogue);
}

std::string cat_join_query_name(const DatabaseCatalogue* catalogue, const char* name) {
  char base[128];
  // The looked-up message serves as the format string, so its text may take no argument but the
  // one string.
  std::snprintf(base, sizeof base, msgs_lookup("JoinFor"), name ? name : "");
  std::string candidate = base;
  // The first clash tries " 2", then " 3" and so on. The suffix is added outside the fixed buffer,
  // so a base name cut to 127 characters still gets its number.
  for (int n = 2; n < 100000 && cat_find_item_by_name(catalogue, candidate.c_str()); ++n)
    candidate = std::string(base) + " " + std::to_string(n);
  return candidate;
}

Err cat_join_query(TableDesc* first, FieldDesc* field, TableDesc* second, const char* name, TableDesc** out,
                   bool stored) {
  *out = nullptr;
  DatabaseCatalogue* catalogue = tabledesc_catalogue(first);
  if (second && tabledesc_catalogue(second) != catalogue) return err_make(0, "ErAttach");
  CatalogueItem* owner = cat_find_item_by_number(catalogue, first->table_number);
  CatalogueItem* copy = nullptr;
  // When `first` is itself a join query, a copy of that query is extended; otherwise a new
  // unnumbered one is started from the table.
  if (owner && owner->kind == kItemKindJoin) {
    QB_TRY(cat_relations_query(catalogue, owner->number, 2, &copy));
  } else {
    QB_TRY(cat_item_create(&copy, catalogue, first, -1, -1, nullptr));
    copy->kind = kItemKindJoin;
    Err e = cat_item_set_name(copy, cat_join_query_name(catalogue, name).c_str());
    if (e) return cat_query_discard(copy, e);
  }
  Err e;
  if (second) {
    QueryModel* model = nullptr;
    e = cat_item_query_model(copy, &model);
    CatalogueItem* other = e ? nullptr : cat_find_item_by_number(catalogue, second->table_number);
    // A table the query already reads is not added a second time.
    if (!e && other && !query_find_table(model, other->number)) {
      QueryTable* t = nullptr;
      e = query_add_table(model, other, false, &t);
      (void)field;
    }
    if (!e) e = cat_item_store_query_model(copy, model);
  }
  if (!e && !stored) copy->flags |= kItemNotStored;
  if (!e) e = cat_store_query(catalogue, copy, 0, 1, stored);
  if (!e) {
    // The copy is only the edited version. What gets opened is the catalogue's item, found by the
    // number the copy has after storing.
    CatalogueItem* result = cat_find_item_by_number(catalogue, copy->number);
    e = result ? cat_query_open_view(result, out) : db_make_error(kDbErrQueryNotFound);
    if (e && result) {
      // The query was stored but cannot be opened, so it is taken out again. The outcome is
      // ignored because the caller should see why the open failed.
      Err deleted = cat_store_query(catalogue, copy, 1, 1, stored);
      deleted.ignore();
    }
  }
  return cat_query_discard(copy, e);
}

Err cat_make_table_alias(DatabaseCatalogue* catalogue, int32_t base_number, const char* name,
                         CatalogueItem** alias_out) {
  *alias_out = nullptr;
  CatalogueItem* base = cat_find_item_by_number(catalogue, base_number);
  if (!base) return db_make_error(kDbErrQueryNotFound);
  TableDesc* node = base->fields ? base->fields : cat_item_table_node(base);
  CatalogueItem* alias = nullptr;
  // The alias is built on the base's field node when that node really carries the base's number;
  // otherwise it has no node and remembers the base through `origin`.
  if (node && node->table_number == base_number) {
    QB_TRY(cat_item_create(&alias, catalogue, node, 0x10000000, -1, nullptr));
  } else {
    QB_TRY(cat_item_create(&alias, catalogue, nullptr, 0x10000000, -1, nullptr));
    alias->origin = base_number;
  }
  // Naming comes before linking, so a refused name leaves nothing in the catalogue.
  if (Err e = cat_item_set_name(alias, name)) return cat_item_free(alias, e);
  alias->flags |= kItemChanged;
  cat_item_link(catalogue, alias);
  *alias_out = alias;
  return Err();
}

Err cat_query_sort_by_field(CatalogueItem* item, const FieldDesc* field, bool descending, CatalogueItem** copy_out) {
  cat_item_touch(item);  // parts change in place
  if (copy_out) *copy_out = nullptr;
  DatabaseCatalogue* c = item->catalogue;
  CatalogueItem* copy = nullptr;
  QB_TRY(cat_relations_query(c, item->number, 2, &copy));
  const bool temporary = cat_is_temporary_number(copy->number);
  // A temporary query is re-sorted as a new one: the lock taken with the copy is given back at
  // once, lock_source is cleared so that discarding the copy does not release it again, and -1
  // detaches it from the original's number.
  if (temporary) {
    cat_query_unlock_level(copy, 2).ignore();
    copy->lock_source = nullptr;
    copy->number = -1;
  }
  // The old sort order is replaced, not extended.
  Err e = item_symbols_free(&copy->select_list, Err());
  if (!e) e = cat_sort_add_field(&copy->select_list, field, descending ? 1 : 0);
  copy->flags |= kItemChanged;
  if (!e) e = cat_store_query(c, copy, 0, temporary ? 0 : 1, !temporary);
  if (e || !copy_out) return cat_query_discard(copy, e);
  *copy_out = copy;
  return Err();
}

Err cat_restore_flagged_constraints(DatabaseCatalogue* catalogue, Err pending) {
  bool replaced = false;
  for (CatalogueItem* i = catalogue->items; i;) {
    // Taken before the loop body links a new item into the same list.
    CatalogueItem* next = i->next;
    if ((i->flags & kItemRebuildIndex) && (i->flags & kItemKeepsIndex) && !(i->flags & kItemHidden)) {
      CatalogueItem* fresh = nullptr;
      Err e = cat_item_copy(&fresh, i);
      // A failed copy leaves the old item as it was, and the loop goes on to the others. `pending`
      // keeps the first error met, including one the caller passed in.
      if (e) {
        if (!pending) pending = e;
      } else {
        // The replacement starts with a higher revision and no index slot, so it does not share
        // the old item's index.
        fresh->revision = i->revision + 1;
        fresh->index_slot = -1;
        fresh->catalogue = catalogue;
        i->flags |= kItemHidden | kItemChanged;
        e = (i->flags & kItemChecked) ? cat_item_close_checked(i, Err()) : Err();
        if (e && !pending) pending = e;
        cat_item_link(catalogue, fresh);
        replaced = true;
      }
    }
    i = next;
  }
  DatabaseLink* link = cat_primary_handle(catalogue);
  // One write covers all the replacements, and a remote catalogue is not written from here.
  if (replaced && link && !cat_is_remote(catalogue)) {
    Err e = link->write_catalogue_rows(catalogue);
    if (e && !pending) pending = e;
  }
  return pending;
}
