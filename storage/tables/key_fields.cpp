/*
 * Keeps a table's key fields in a run at the head of its field chain, numbers the fields, and
 * compares field lists. The chain is relinked in place through pointers to links, so the head
 * needs no case of its own. table_reorder_fields first settles the surrogate field and then sorts
 * out fields that cannot be keys. Apart from table_begin_rebuild, which works on the tree in the
 * file, the functions change or read only the nodes in memory.
 */
#include "storage/tables/key_fields.h"

#include <cstring>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "storage/handles/database_handle.h"
#include "storage/trees/db_tree_file.h"
#include "storage/trees/tree.h"
#include "storage/files/update_bracket.h"

namespace {

constexpr uint32_t kTransientFlags = 0x20 | 0x80 | 0x10000000 | 0x20000000;

// Takes a field out of its table's chain.
void unlink_field(TableDesc* table, FieldDesc* field) {
  for (FieldDesc** p = &table->fields; *p; p = &(*p)->next) {
    if (*p == field) {
      *p = field->next;
      field->next = nullptr;
      return;
    }
  }
}

// The link after the leading run of key fields.
FieldDesc** after_key_run(TableDesc* table) {
  // Without a leading key field this is the link at the head, and an insert there becomes the
  // first field.
  FieldDesc** p = &table->fields;
  while (*p && field_is_key(*p)) p = &(*p)->next;
  return p;
}

// The link then leads to the new field, so repeated inserts at one link come out in reverse order.
void insert_at(FieldDesc** link, FieldDesc* field) {
  field->next = *link;
  *link = field;
}

// An empty anchor is passed as null, so texts without a block compare equal.
int text_compare(const FlexAnchor& a, const FlexAnchor& b) {
  return name_compare(a.empty() ? nullptr : a.bytes(), b.empty() ? nullptr : b.bytes());
}

bool fields_equal(const FieldDesc* a, const FieldDesc* b) {
  // Sources are compared by id, not by pointer, since separately built lists point at different
  // nodes.
  return a->id == b->id && field_id(a->source) == field_id(b->source) && a->result_type == b->result_type &&
         a->key_type == b->key_type && (a->flags & ~kTransientFlags) == (b->flags & ~kTransientFlags) &&
         text_compare(a->name, b->name) == 0 && text_compare(a->expression, b->expression) == 0 &&
         text_compare(a->check, b->check) == 0 && text_compare(a->text3, b->text3) == 0 &&
         a->format.flags == b->format.flags && a->format.places == b->format.places &&
         std::strncmp(a->format.prefix, b->format.prefix, sizeof a->format.prefix) == 0 &&
         std::strncmp(a->format.suffix, b->format.suffix, sizeof a->format.suffix) == 0;
}

}  // namespace

void table_number_fields(TableDesc* table) {
  int32_t n = 0;
  // A surrogate uses up no number: A, ID, B are numbered 1, none, 2.
  for (FieldDesc* f = table->fields; f; f = f->next)
    if (!(f->flags & kFieldSurrogate)) f->number = ++n;
}

Err table_ensure_id_field(TableDesc* table) {
  fieldlist_touch(table);
  FieldDesc* id = nullptr;
  for (FieldDesc* f = table->fields; f; f = f->next) {
    if ((f->flags & kFieldSurrogate) && !f->source) {
      id = f;
      break;
    }
  }
  // Taken out even when it stays, as its place may be stale: ID, A (key), B becomes A, ID, B.
  if (id) unlink_field(table, id);
  if (table->key_unique) {
    if (id) fielditem_free(id);
    return {};
  }
  if (!id) {
    QB_TRY(fielditem_new(table, &id, nullptr));
    id->type = id->result_type = id->key_type = kTypeInteger;
  }
  id->flags |= kFieldKey | kFieldSurrogate;
  if (!field_name(id)) {
    if (Err e = field_set_name(id, "ID")) {
      // The field is in no chain at this point, so nothing else would free it.
      fielditem_free(id);
      return e;
    }
  }
  insert_at(after_key_run(table), id);
  return {};
}

void table_fix_key_fields(TableDesc* table) {
  fieldlist_touch(table);
  std::vector<FieldDesc*> moved;
  FieldDesc** p = &table->fields;
  // Only the leading run is examined; a key flag after the first field without one is left as it
  // is.
  while (*p && field_is_key(*p)) {
    FieldDesc* f = *p;
    if (type_can_be_key(field_value_type(f))) {
      p = &f->next;
      continue;
    }
    // The flag has to go before after_key_run is asked again below. p stays put, because its link
    // now leads to the following field.
    f->flags &= ~kFieldKey;
    *p = f->next;
    f->next = nullptr;
    moved.push_back(f);
  }
  FieldDesc** at = after_key_run(table);
  // Inserting backwards at one link restores the order: keys A, F, B, G with F and G of File type
  // become A, B, F, G.
  for (auto it = moved.rbegin(); it != moved.rend(); ++it) insert_at(at, *it);
  for (FieldDesc* f = table->fields; f; f = f->next) f->key_type = field_is_key(f) ? field_value_type(f) : f->result_type;
}

Err table_reorder_fields(TableDesc* table) {
  // The surrogate goes in first so that the second step sets its key type and places demoted
  // fields behind it.
  QB_TRY(table_ensure_id_field(table));
  table_fix_key_fields(table);
  return {};
}

Err table_id_field(TableDesc* table, FieldDesc** field_out) {
  *field_out = nullptr;
  if (table->key_unique) return err_make(1, "BadSurr");
  QB_TRY(table_ensure_id_field(table));
  for (FieldDesc* f = table->fields; f; f = f->next) {
    if (f->flags & kFieldSurrogate) {
      *field_out = f;
      break;
    }
  }
  return {};
}

void table_infer_unique_key(TableDesc* table) {
  bool key = false, surrogate = false;
  for (const FieldDesc* f = table->fields; f; f = f->next) {
    key = key || field_is_key(f);
    surrogate = surrogate || (f->flags & kFieldSurrogate);
  }
  // A table without any key field is not unique either.
  table->key_unique = key && !surrogate;
}

Err table_begin_rebuild(const CatalogueItem* item) {
  DatabaseCatalogue* c = cat_item_catalogue_of(item);
  DatabaseHandle* h = c ? dbhandle_from_link(cat_primary_handle(c)) : nullptr;
  // A table item's number is its table's number.
  const int32_t table = cat_is_table_number(item->number) ? item->number : item->table;
  // An item without a database file behind it has no tree to empty, and that is not an error.
  if (!h || !file_type_is_database(h->file->kind) || table < 0) return {};
  TreeFile* tree = nullptr;
  QB_TRY(tree_file_of(h->file, &tree));
  blockfile_begin_update();
  return blockfile_end_update(index_begin_rebuild(tree, static_cast<uint32_t>(table)));
}

int name_compare(const char* a, const char* b) {
  if (!a || !b) return a ? 1 : b ? -1 : 0;
  for (;; ++a, ++b) {
    // Compared as unsigned so that bytes from 0x80 up sort after ASCII where char is signed. "ab"
    // sorts before "abc", as its closing 0 is below 'c'.
    const auto x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

bool table_fields_equal(const TableDesc* a, const TableDesc* b) {
  for (; a && b; a = a->next, b = b->next) {
    const FieldDesc* fa = a->fields;
    const FieldDesc* fb = b->fields;
    for (; fa && fb; fa = fa->next, fb = fb->next)
      if (!fields_equal(fa, fb)) return false;
    // One list ran out first, so the field counts differ.
    if (fa || fb) return false;
  }
  return !a && !b;
}
