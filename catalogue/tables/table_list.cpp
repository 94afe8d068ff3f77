/*
 * Keeps a catalogue's table nodes chained in ascending number and pairs tables with catalogue
 * items through a shared number; the name lives on the item alone. Making a table draws a number,
 * settles a free name, links the node, then creates the item that refers to it. Removal takes the
 * node out of the chain first, then frees it or parks it on a retired chain threaded through the
 * same link field, which a later sweep goes through once holders let go. Removal calls carry a
 * pending error along, so cleanup still happens after an earlier failure.
 */
#include "catalogue/tables/table_list.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/catalogue_services.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/retired_tables.h"
#include "host/text/messages.h"

namespace {

// Names of tables are built in a buffer of this size; the kept part of a
// taken name is at most 56 characters, leaving room for a space and a count.
constexpr int kNameBuffer = 72;
// With 56 characters kept and a space added, 72 bytes leave 14 digits for the count and one byte
// for the terminator.
constexpr int kKeptCharacters = 56;

bool name_taken(const DatabaseCatalogue* c, const char* name) { return cat_find_item_by_name(c, name) != nullptr; }

}  // namespace

TableDesc* cat_find_table(const DatabaseCatalogue* c, int32_t number) {
  if (!c) return nullptr;
  for (TableDesc* t = c->tables; t; t = t->catalogue_link)
    if (t->table_number == number) return t;
  return nullptr;
}

void cat_table_insert(TableDesc* node, DatabaseCatalogue* c, int32_t number, bool real) {
  fieldlist_touch(node);
  node->catalogue = c;
  node->table_number = number;
  node->real_table = real ? 1 : 0;
  // The walk stops at the first number not below the new one, so a node inserted under a number
  // already present lands in front of its twin, and cat_find_table returns the newcomer from then
  // on.
  TableDesc** p = &c->tables;
  while (*p && (*p)->table_number < number) p = &(*p)->catalogue_link;
  node->catalogue_link = *p;
  *p = node;
  node->in_catalogue = true;
  if (c->handle) c->handle->clear_file_flags(kDbFileNew);
}

void cat_table_unlink(TableDesc* node, DatabaseCatalogue* c) {
  fieldlist_touch(node);
  if (c) {
    for (TableDesc** p = &c->tables; *p; p = &(*p)->catalogue_link) {
      if (*p == node) {
        *p = node->catalogue_link;
        break;
      }
    }
  }
  // Cleared even when the node was not found or there is no catalogue; the node's catalogue
  // pointer and number stay as they were.
  node->catalogue_link = nullptr;
  node->in_catalogue = false;
}

Err cat_table_copy(DatabaseCatalogue* c, const TableDesc* source, TableDesc** copy_out) {
  *copy_out = nullptr;
  TableDesc* copy = nullptr;
  QB_TRY(tabledesc_new(&copy, source));
  // The copy counts as real whatever the source was.
  cat_table_insert(copy, c, source->table_number, true);
  *copy_out = copy;
  return Err();
}

Err cat_table_delete(DatabaseCatalogue* c, TableDesc* node, Err pending) {
  if (!node) return pending;
  // A refusal leaves the node linked and untouched, and an error already pending is reported in
  // preference to it.
  if (LayoutEntry* shown = cat_layout_showing_table(c, node->table_number)) {
    Err refused = err_make(1, "ErFldsUsed", cat_layout_shown_name(shown).c_str());
    return pending ? pending : refused;
  }
  return cat_table_free_or_retire(c, node, std::move(pending));
}

Err cat_table_free_or_retire(DatabaseCatalogue* c, TableDesc* node, Err pending) {
  if (!node) return pending;
  // This must come before retiring: the retired chain reuses catalogue_link, so a node still in
  // the table list would drag the rest of that list along. A retired node is also no longer found
  // by number.
  if (node->in_catalogue) cat_table_unlink(node, c);
  if (c && catalogue_services().table_held && catalogue_services().table_held(c, node)) {
    node->catalogue_link = c->retired_tables;
    c->retired_tables = node;
    return pending;
  }
  return fieldlist_free(node, std::move(pending));
}

Err cat_free_released_tables(DatabaseCatalogue* c, Err pending) {
  const auto held = catalogue_services().table_held;
  if (!c || !held) return pending;
  // Passes repeat until one frees nothing, since freeing a node may release an earlier one. With A
  // before B and B holding A, the first pass skips A and frees B, and the second frees A.
  for (bool freed = true; freed;) {
    freed = false;
    for (TableDesc** link = &c->retired_tables; *link;) {
      TableDesc* node = *link;
      if (held(c, node)) {
        link = &node->catalogue_link;
        continue;
      }
      *link = node->catalogue_link;
      node->catalogue_link = nullptr;
      pending = fieldlist_free(node, std::move(pending));
      freed = true;
    }
  }
  return pending;
}

TableDesc* cat_next_real_table(const DatabaseCatalogue* c, const TableDesc* after) {
  TableDesc* t = after ? after->catalogue_link : (c ? c->tables : nullptr);
  while (t && !t->real_table) t = t->catalogue_link;
  return t;
}

TableDesc* cat_item_table_node(const CatalogueItem* item) {
  return item ? cat_find_table(item->catalogue, item->number) : nullptr;
}

const char* tabledesc_item_name(const TableDesc* node) {
  // Any field node of the list resolves to its head, which alone is checked for membership and
  // gives the number.
  const TableDesc* head = node && node->head ? node->head : node;
  if (!head || !head->in_catalogue || !head->catalogue) return nullptr;
  const CatalogueItem* item = cat_find_item_by_number(head->catalogue, head->table_number);
  return item ? cat_item_name(item) : nullptr;
}

int32_t tabledesc_record_count(const TableDesc* table) {
  DatabaseCatalogue* c = tabledesc_catalogue(table);
  return c && c->handle ? c->handle->record_count(table->table_number) : 0;
}

// --- Names --------------------------------------------------------------------------

Err cat_unique_table_name(const DatabaseCatalogue* c, const char* wanted, char* out, int size) {
  if (size <= 0) return Err();
  std::snprintf(out, static_cast<size_t>(size), "%s", wanted ? wanted : "");
  if (!name_taken(c, out)) return Err();

  char stem[kNameBuffer];
  std::snprintf(stem, sizeof stem, "%.*s", kKeptCharacters, wanted);
  int length = static_cast<int>(std::strlen(stem));
  int digits = 0;
  while (digits < length && std::isdigit(static_cast<unsigned char>(stem[length - 1 - digits]))) ++digits;
  long counter = 1;
  // A taken "Table1" becomes the stem "Table" counting from 2, "Orders" gives "Orders 1", and
  // "Item007" gives "Item8" because leading zeros are lost. Limiting the run to 8 digits keeps the
  // value plus 1 within a 32-bit long; a longer run stays in the stem.
  if (digits >= 1 && digits <= 8) {
    counter = std::strtol(stem + length - digits, nullptr, 10) + 1;
    stem[length - digits] = '\0';
  } else {
    std::snprintf(stem + length, sizeof stem - static_cast<size_t>(length), " ");
  }
  // Each candidate is tried once and the items are finite, so a free name
  // comes within (number of items + 1) steps.
  for (;; ++counter) {
    std::snprintf(out, static_cast<size_t>(size), "%s%ld", stem, counter);
    if (!name_taken(c, out)) return Err();
  }
}

Err cat_item_create_for_table(DatabaseCatalogue* c, TableDesc* node, const char* name) {
  if (name_taken(c, name)) return err_make(1, "ErBadTableName", name ? name : "");
  CatalogueItem* item = nullptr;
  QB_TRY(cat_item_new(&item));
  item->number = node->table_number;
  // The item is not linked until it has its name, so a failure here only has to free it.
  if (Err e = cat_item_set_name(item, name)) return cat_item_free(item, e);
  cat_item_link(c, item);
  return Err();
}

Err cat_new_table(DatabaseCatalogue* c, const char* name, int32_t* number_out) {
  *number_out = -1;
  int32_t number = -1;
  QB_TRY(cat_next_table_number(c, &number));
  char chosen[kNameBuffer];
  QB_TRY(cat_unique_table_name(c, name && *name ? name : msgs_lookup("Table1"), chosen, sizeof chosen));

  TableDesc* list = nullptr;
  QB_TRY(fieldlist_new(&list));
  cat_table_insert(list, c, number, true);
  Err e;
  if (c->handle) e = c->handle->prepare_table(list);
  if (!e) e = cat_item_create_for_table(c, list, chosen);
  // The caller's number is still -1 on this path, as it is set only once node and item both exist.
  if (e) return fieldlist_free(list, e);
  *number_out = number;
  return Err();
}

Err cat_ensure_table_item(DatabaseCatalogue* c, TableDesc* node) {
  if (c->handle) QB_TRY(c->handle->prepare_table(node));
  QB_TRY(fieldlist_make_names_unique(node));
  if (cat_find_item_by_number_any(c, node->table_number)) return Err();
  char name[kNameBuffer];
  const char* stem = msgs_lookup("Table");
  for (int n = 1;; ++n) {
    // At most 60 characters of the stem leave 11 for the count plus the terminator.
    std::snprintf(name, sizeof name, "%.60s%d", stem, n);
    if (!name_taken(c, name)) break;
  }
  return cat_item_create_for_table(c, node, name);
}
