/*
 * Makes, links, finds, locks and frees the items of a catalogue. A linked item stands on the
 * catalogue's item list; unlinking moves it to the removed list, and detaching takes it off
 * either, after which it can be freed. cat_query_discard runs these steps in that order and stops
 * short of the free while the item has open references. Look-ups by number and by name go through
 * hint maps first and fall back to walking the list, so code that links, renames or drops an item
 * must keep the hints in step. Errors of clean-up steps travel in a pending Err handed from one
 * call to the next.
 */
#include "catalogue/items/catalogue_item.h"

#include <cstring>
#include <new>

#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/items/chunk_block.h"
#include "catalogue/database/catalogue_services.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "catalogue/items/text_entries.h"
#include "host/text/territory.h"

namespace {

Err no_memory() { return err_make(1, "flex2"); }

// The target is emptied first and its length set last, so a failed allocation leaves it empty with
// length 0. The two must be different objects: copying one onto itself would only empty it.
Err copy_bytes(ItemBytes* to, const ItemBytes& from) {
  flex_free(&to->data).ignore();
  to->length = 0;
  if (from.length <= 0) return Err();
  QB_TRY(flex_alloc(from.length, &to->data));
  std::memcpy(to->data.bytes(), from.data.bytes(), static_cast<size_t>(from.length));
  to->length = from.length;
  return Err();
}

// A list in memory takes precedence over the stored bytes. The tag is set after the bytes have
// been copied, so it does not announce bytes that failed to arrive.
Err copy_symbols(ItemSymbols* to, const ItemSymbols& from) {
  if (from.list) {
    if (!catalogue_services().symlist_copy) return Err();
    return catalogue_services().symlist_copy(&to->list, from.list);
  }
  if (from.stored_tag) {
    QB_TRY(copy_bytes(&to->stored, from.stored));
    to->stored_tag = from.stored_tag;
  }
  return Err();
}

// Walks the links rather than the items, so the head needs no case of its own. False means the
// item was not on this list; cat_item_detach relies on that to try the removed list next.
bool unlink_from(CatalogueItem** head, CatalogueItem* item) {
  for (CatalogueItem** p = head; *p; p = &(*p)->next) {
    if (*p == item) {
      *p = item->next;
      item->next = nullptr;
      return true;
    }
  }
  return false;
}

// For a number outside these ranges both the lock and the unlock call succeed and count nothing.
bool lockable_number(int32_t n) { return (n >= 0 && n <= 0x1FFFF) || cat_is_temporary_number(n); }

}  // namespace

// The span owns nothing: it points into the item's block and must not outlive it or a replacement
// of its bytes.
ChunkSpan item_bytes_span(const ItemBytes& b) {
  return {reinterpret_cast<const uint8_t*>(b.data.bytes()), b.length};
}

const char* item_source_name(const CatalogueItem* item) {
  return item->catalogue ? cat_source_name(item->catalogue) : "";
}

// A reference to the one shared value, so a caller can change the defaults. cat_item_new copies
// it, so items already made keep their options.
uint32_t& cat_item_default_options() {
  static uint32_t options = kItemDefaultOptions;
  return options;
}

// --- Life -------------------------------------------------------------------------

Err cat_item_new(CatalogueItem** item_out) {
  *item_out = nullptr;
  auto* item = new (std::nothrow) CatalogueItem;
  if (!item) return no_memory();
  item->options = cat_item_default_options();
  *item_out = item;
  return Err();
}

// Leaves the symbols empty, so a second call finds nothing to free.
Err item_symbols_free(ItemSymbols* s, Err pending) {
  if (s->list && catalogue_services().symlist_free) pending = catalogue_services().symlist_free(&s->list, std::move(pending));
  s->list = nullptr;
  flex_free(&s->stored.data).ignore();
  s->stored.length = 0;
  s->stored_tag = 0;
  return pending;
}

// An item stands in the orderings of one other item at most, so it leaves the old chain before it
// joins the new one at its head. With a null `ordered` it only leaves.
void cat_item_set_ordered(CatalogueItem* item, CatalogueItem* ordered) {
  if (item->ordered_item) {
    for (CatalogueItem** link = &item->ordered_item->orderings; *link; link = &(*link)->next_ordering)
      if (*link == item) {
        *link = item->next_ordering;
        break;
      }
  }
  item->ordered_item = ordered;
  item->next_ordering = nullptr;
  if (ordered) {
    item->next_ordering = ordered->orderings;
    ordered->orderings = item;
  }
}

namespace {

// A name as the look-up hints key it: folded as names compare.
std::string folded_name(const char* name) {
  // Uses the same fold table as cat_names_equal, so names that compare equal give the same key. A
  // null name gives the empty key.
  const uint8_t* fold = territory_casefold_table(territory_current());
  std::string key = name ? name : "";
  for (char& c : key) c = static_cast<char>(fold[static_cast<uint8_t>(c)]);
  return key;
}

// Erases by the keys remembered in the item, not by its present number and name, which may have
// changed since it was found. The pointer is compared because the key may by now lead to another
// item.
void forget_found(DatabaseCatalogue* cat, CatalogueItem* item) {
  if (!cat) return;
  auto at = cat->found_by_number.find(item->found_as);
  if (at != cat->found_by_number.end() && at->second == item) cat->found_by_number.erase(at);
  auto it = cat->found_by_name.find(item->found_named);
  if (it != cat->found_by_name.end() && it->second == item) cat->found_by_name.erase(it);
  item->found_as = -1;
  item->found_named.clear();
}

}  // namespace

// Does not take the item off the catalogue's lists: the caller must have detached it, as
// cat_query_discard does. The hints of a live item are dropped here, since the next look-up would
// otherwise read a deleted item through them.
Err cat_item_free(CatalogueItem* item, Err pending) {
  if (!item) return pending;
  if (item->live) forget_found(item->catalogue, item);
  cat_item_set_ordered(item, nullptr);
  // Orderings of this item no longer have it to order.
  while (CatalogueItem* o = item->orderings) {
    item->orderings = o->next_ordering;
    o->ordered_item = nullptr;
    o->next_ordering = nullptr;
  }
  for (ItemSymbols* s : {&item->select_list, &item->key_list, &item->names, &item->second_names})
    pending = item_symbols_free(s, std::move(pending));
  if (item->model && catalogue_services().query_model_free)
    pending = catalogue_services().query_model_free(&item->model, std::move(pending));
  // This hook is given the whole item, so it runs before the field lists, streams and name go.
  if (item->compiled && catalogue_services().compiled_free)
    pending = catalogue_services().compiled_free(item, std::move(pending));
  pending = fieldlist_free(item->fields, std::move(pending));
  pending = fieldlist_free(item->result_fields, std::move(pending));
  for (ItemBytes* b : {&item->streams[0], &item->streams[1], &item->definition}) flex_free(&b->data).ignore();
  flex_free(&item->name).ignore();
  delete item;
  return pending;
}

// The item must not be on a list yet, as its next pointer is overwritten. It goes to the head, so
// a walk meets the newest item first, and older hints for its number and name are erased to match.
void cat_item_link(DatabaseCatalogue* catalogue, CatalogueItem* item) {
  // It stands before any other item with its number or name now.
  catalogue->found_by_number.erase(item->number);
  if (item->item_name()) catalogue->found_by_name.erase(folded_name(item->item_name()));
  item->live = 1;
  item->catalogue = catalogue;
  item->linked_as = ++catalogue->links_made;
  item->next = catalogue->items;
  catalogue->items = item;
}

// Only for an item on the live list: one already on the removed list would be pushed there twice
// and close the list into a ring. The catalogue pointer stays, so that cat_item_detach can still
// find the list.
void cat_item_unlink(CatalogueItem* item) {
  DatabaseCatalogue* cat = item->catalogue;
  if (!cat) return;
  forget_found(cat, item);
  unlink_from(&cat->items, item);
  // The item's table description leaves the catalogue's tables too, but still belongs to the item
  // and is freed with it.
  if (item->fields && item->fields->in_catalogue) cat_table_unlink(item->fields, cat);
  item->live = 0;
  item->next = cat->removed;
  cat->removed = item;
}

// A live item should go through cat_item_unlink first, since only that takes its table description
// out of the catalogue's tables.
void cat_item_detach(CatalogueItem* item) {
  DatabaseCatalogue* cat = item->catalogue;
  if (!cat) return;
  forget_found(cat, item);
  if (!unlink_from(&cat->items, item)) unlink_from(&cat->removed, item);
  item->live = 0;
}

Err item_symbols_copy(ItemSymbols* to, const ItemSymbols& from) { return copy_symbols(to, from); }

// The copy names the same catalogue but is not linked into it. Lock counts, the key list, field
// lists and compiled form are not taken over.
Err cat_item_copy(CatalogueItem** copy_out, const CatalogueItem* item) {
  *copy_out = nullptr;
  CatalogueItem* copy = nullptr;
  QB_TRY(cat_item_new(&copy));
  copy->catalogue = item->catalogue;
  copy->number = item->number;
  copy->index_slot = item->index_slot;
  copy->table = item->table;
  // The copy starts without the hidden mark even when the item is being deleted;
  // store_changed_items, for one, passes the deletion to cat_store_query as a separate argument.
  copy->flags = item->flags & ~(kItemHidden | kItemChecked | kItemRebuildIndex);
  copy->kind = item->kind;
  copy->options = item->options;
  Err e = cat_item_set_name(copy, item->item_name());
  if (!e) e = copy_bytes(&copy->streams[0], item->streams[0]);
  if (!e) e = copy_bytes(&copy->streams[1], item->streams[1]);
  if (!e) e = copy_symbols(&copy->names, item->names);
  if (!e) e = copy_symbols(&copy->second_names, item->second_names);
  if (!e) e = copy_symbols(&copy->select_list, item->select_list);
  if (!e) e = copy_bytes(&copy->definition, item->definition);
  // A half-made copy is freed and the caller's pointer stays null.
  if (e) return cat_item_free(copy, e);
  *copy_out = copy;
  return Err();
}

// May be called again for the same item. The first call can leave it hidden on the removed list
// because of open references; a later one, with none left, skips the unlink and frees it.
Err cat_query_discard(CatalogueItem* item, Err pending) {
  if (!item) return pending;
  if (item->lock_source) {
    Err e = cat_query_unlock_level(item, 2);
    // An error already pending wins over one from the unlock.
    if (!pending) pending = e;
  }
  if (item->live) {
    cat_item_unlink(item);
    item->flags |= kItemHidden;
  }
  if (item->open_refs > 0) return pending;
  cat_item_detach(item);
  return cat_item_free(item, std::move(pending));
}

// --- Look-up ----------------------------------------------------------------------

bool cat_names_equal(const char* a, const char* b) {
  // Null equals nothing, not even another null, so an item without a name is not found by name.
  if (!a || !b) return false;
  // The collation compares byte by byte through the fold table and its
  // weights are a permutation: names are equal when every pair folds alike
  // and both end together.  Most names differ in their first bytes.
  return cat_names_equal_folded(territory_casefold_table(territory_current()), a, b);
}

bool cat_names_equal_folded(const uint8_t* fold, const char* a, const char* b) {
  if (!a || !b) return false;
  // The bytes index the fold table, so they must be read as unsigned: a plain char above 0x7F
  // could give a negative index.
  const auto* pa = reinterpret_cast<const uint8_t*>(a);
  const auto* pb = reinterpret_cast<const uint8_t*>(b);
  for (;; ++pa, ++pb) {
    // When either name ends, they are equal only if both do: "ab" and "abc" part at the third
    // byte.
    if (!*pa || !*pb) return !*pa && !*pb;
    if (fold[*pa] != fold[*pb]) return false;
  }
}

// Finds hidden items too and leaves the hints alone. cat_query_unlock_level needs this to release
// a lock on an item hidden in the meantime.
CatalogueItem* cat_find_item_by_number_any(const DatabaseCatalogue* catalogue, int32_t number) {
  if (!catalogue) return nullptr;
  for (CatalogueItem* i = catalogue->items; i; i = i->next)
    if (i->number == number) return i;
  return nullptr;
}

CatalogueItem* cat_find_item_by_number(const DatabaseCatalogue* catalogue, int32_t number) {
  if (!catalogue) return nullptr;
  auto found = catalogue->found_by_number.find(number);
  if (found != catalogue->found_by_number.end()) {
    CatalogueItem* i = found->second;
    // A hint is only a guess: the item may have been renumbered or hidden since. One that fails
    // the test is dropped and the list is walked instead.
    if (i->live && i->catalogue == catalogue && i->number == number && !(i->flags & kItemHidden)) return i;
    catalogue->found_by_number.erase(found);
  }
  for (CatalogueItem* i = catalogue->items; i; i = i->next)
    if (i->number == number && !(i->flags & kItemHidden)) {
      // An item is held under one number at most, so that it can be let go.
      auto it = catalogue->found_by_number.find(i->found_as);
      // An item found as 5 and since renumbered 9 still has its entry under 5. That entry goes
      // before the one under 9 is made, because found_as remembers a single key.
      if (it != catalogue->found_by_number.end() && it->second == i) catalogue->found_by_number.erase(it);
      catalogue->found_by_number[number] = i;
      i->found_as = number;
      return i;
    }
  return nullptr;
}

// Unlike the look-up by number, this one returns hidden items as well, so callers that mind must
// test the flag.
CatalogueItem* cat_find_item_by_name(const DatabaseCatalogue* catalogue, const char* name) {
  if (!catalogue || !name) return nullptr;
  std::string key = folded_name(name);
  auto found = catalogue->found_by_name.find(key);
  if (found != catalogue->found_by_name.end()) {
    CatalogueItem* i = found->second;
    if (i->live && i->catalogue == catalogue && cat_names_equal(i->item_name(), name)) return i;
    catalogue->found_by_name.erase(found);
  }
  for (CatalogueItem* i = catalogue->items; i; i = i->next)
    if (cat_names_equal(i->item_name(), name)) {
      auto it = catalogue->found_by_name.find(i->found_named);
      if (it != catalogue->found_by_name.end() && it->second == i) catalogue->found_by_name.erase(it);
      // The key is copied into the item before the next line moves it into the map.
      i->found_named = key;
      catalogue->found_by_name[std::move(key)] = i;
      return i;
    }
  return nullptr;
}

// Table 3 has item 0x20003. The upper bound matters: 0x10000 would give 0x30000, a number
// cat_design_unchanged treats on its own.
CatalogueItem* cat_table_item(const DatabaseCatalogue* catalogue, int32_t table) {
  if (table < 0 || table >= 0x10000) return nullptr;
  return cat_find_item_by_number(catalogue, 0x20000 + table);
}

// Returns the address of the item's own pointer, so a caller can replace the list. A non-null
// result may still point to a null list.
SymbolList** cat_table_item_select_list(const DatabaseCatalogue* catalogue, int32_t table) {
  CatalogueItem* item = cat_table_item(catalogue, table);
  return item ? &item->select_list.list : nullptr;
}

bool cat_field_in_table_key(const DatabaseCatalogue* catalogue, int32_t table, const FieldDesc* field) {
  if (!field) return false;
  const CatalogueItem* key = catalogue ? cat_table_item(catalogue, table) : nullptr;
  // Without a table item, a list in memory or the hook to read it, the field's own key flag
  // decides. A list held only as stored bytes counts as absent here.
  if (!key || (key->flags & kItemHidden) || !key->select_list.list || !catalogue_services().symlist_each_id)
    return (field->flags & kFieldKey) != 0;
  struct Search {
    uint32_t id;
    bool found;
  } search{field->id, false};
  catalogue_services().symlist_each_id(
      key->select_list.list, [](uint32_t id, void* context) {
        auto* s = static_cast<Search*>(context);
        if (id == s->id) s->found = true;
      },
      &search);
  return search.found;
}

// Numbers 0x40000 to 0x4FFFF pair with the item 0x10000 higher: 0x40005 with 0x50005.
CatalogueItem* cat_paired_item(const DatabaseCatalogue* catalogue, int32_t number) {
  if (number < 0x40000 || number >= 0x50000) return nullptr;
  return cat_find_item_by_number(catalogue, number + 0x10000);
}

// --- Accessors ----------------------------------------------------------------------

Err cat_item_set_name(CatalogueItem* item, const char* name) {
  // Renamed, a live item may stand before one the hints hold under its new name.
  if (item->live && item->catalogue && name) item->catalogue->found_by_name.erase(folded_name(name));
  // The hint under the old name may stay: cat_find_item_by_name compares the names again and drops
  // it on its next use.
  return flex_set_string(&item->name, name);
}

// For a table number the stored kind is ignored.
int32_t cat_item_kind(const CatalogueItem* item) {
  return cat_is_table_number(item->number) ? kItemKindTable : item->kind;
}

// The old value must be compared before the flag is put. Setting the value it already has does not
// mark the item changed, so a partial save does not store it for that.
void cat_item_set_flag1(CatalogueItem* item, bool on) {
  if (cat_item_flag(item, kItemKeepsIndex) != on) item->flags |= kItemChanged;
  cat_item_put_flag(item, kItemKeepsIndex, on);
}

void cat_item_set_unique(CatalogueItem* item, bool on) {
  if (cat_item_flag(item, kItemUnique) != on) item->flags |= kItemChanged;
  cat_item_put_flag(item, kItemUnique, on);
}

// Scans the first stream for an SQL text entry and only then trusts the item's own syntax value.
// No stream, no such entry or a read error gives 0.
int32_t cat_item_sql_syntax(const CatalogueItem* item) {
  const ItemBytes& s = item->streams[0];
  if (s.length <= 0) return 0;
  ChunkReader reader({reinterpret_cast<const uint8_t*>(s.data.bytes()), s.length}, nullptr);
  for (;;) {
    Chunk c;
    bool more = false;
    if (reader.next(&c, &more).is_error() || !more) return 0;
    TextEntry entry;
    // An entry that cannot be read is passed over and the scan goes on.
    if (c.tag == kChunkTextEntry && !text_entry_read(c, &entry, nullptr) && entry.kind == kTextEntrySql)
      return item->sql_syntax;
  }
}

// In a remote catalogue the flag decides; in a local one an item is updatable only while its first
// stream is empty.
bool cat_item_is_updatable(const CatalogueItem* item) {
  if (cat_is_remote(item->catalogue)) return (item->flags & kItemNotUpdatable) == 0;
  return item->streams[0].length <= 0;
}

// --- Query lock levels --------------------------------------------------------------

Err cat_query_lock_level(CatalogueItem* item, int level) {
  if (level < 1 || !lockable_number(item->number)) return Err();
  if (item->live && cat_is_remote(item->catalogue)) return Err();
  // Level 2 has one holder at a time and a second request fails with "QuLck". Level 1 is a plain
  // count; neither level looks at the other's.
  if (level >= 2) {
    if (item->lock_level2 > 0) {
      const char* name = item->item_name();
      return err_make(1, "QuLck", name ? name : "");
    }
    ++item->lock_level2;
  } else {
    ++item->lock_level1;
  }
  return Err();
}

Err cat_query_unlock_level(CatalogueItem* item, int level) {
  if (level < 1 || !item || !lockable_number(item->number)) return Err();
  // A copy taken for editing holds its lock in the catalogue it came from;
  // the walk is bounded, since a chain of copies cannot be longer than the
  // chain of catalogues.
  for (int steps = 0; item && steps < 1000; ++steps) {
    if (!item->lock_source) {
      int32_t& count = level >= 2 ? item->lock_level2 : item->lock_level1;
      if (count > 0) --count;
      // The last unlock of a temporary item may free it, so the caller must not use the pointer
      // afterwards.
      if (cat_is_temporary_number(item->number) && item->live && item->open_refs == 0 &&
          item->lock_level1 == 0 && item->lock_level2 == 0)
        return cat_query_discard(item, Err());
      return Err();
    }
    // A changed item in a derived catalogue keeps its lock on the source until the change mark is
    // cleared.
    if (item->live && item->catalogue && item->catalogue->parent && (item->flags & kItemChanged)) return Err();
    DatabaseCatalogue* source = item->lock_source;
    // Cleared before the walk goes on, so that a second unlock of this copy cannot release the
    // source's lock again.
    item->lock_source = nullptr;
    if (cat_is_remote(source)) {
      // A failure at the server is reported, not returned: the unlock still counts as done here.
      err_report(source->handle->unlock_query(item->number)).ignore();
      return Err();
    }
    // The next turn works on the source's item: for a copy whose source holds level 2 once, it
    // takes that count from 1 to 0. If the source no longer has the number, the walk ends without
    // error.
    item = cat_find_item_by_number_any(source, item->number);
  }
  return Err();
}

// True only for visible items numbered 0x10000 to 0x1FFFF with at least one of the two flags and
// no key list; null gives false.
bool cat_item_keeps_result(const CatalogueItem* item) {
  return item && item->number >= 0x10000 && item->number < 0x20000 && !(item->flags & kItemHidden) &&
         (item->flags & (kItemKeepsIndex | kItemUnique)) && item->key_list.empty();
}
