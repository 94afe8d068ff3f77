/*
 * Keeps the singly linked list of layout entries that hangs off a catalogue: making, copying,
 * finding, ordering, renumbering and freeing them. New entries are linked at the head, so list
 * order is not menu order; that comes from the order field. The table and number in use are held
 * apart from the stored pair, which names the row in the file, and -1 there marks an entry without
 * one.
 */
#include "catalogue/layouts/layout_entry.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "catalogue/database/catalogue_services.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/db_error.h"
#include "catalogue/layouts/page_settings.h"
#include "catalogue/tables/table_list.h"
#include "host/text/messages.h"

namespace {

// One below the first number, so that highest plus one gives 256 in an empty catalogue.
constexpr int32_t kLowestNumber = kLayoutFirstNumber - 1;

bool in_low_band(int32_t order) { return order < kLayoutHighBand; }

// A mask of 0 admits even an entry whose own mask is 0.
bool mask_admits(const LayoutEntry* e, uint32_t mask) { return mask == 0 || (e->mask & mask) != 0; }

bool number_used(const DatabaseCatalogue* c, int32_t number) {
  for (const LayoutEntry* e = c->layouts; e; e = e->next)
    if (e->number == number) return true;
  return false;
}

int32_t highest_number(const DatabaseCatalogue* c) {
  int32_t h = kLowestNumber;
  for (const LayoutEntry* e = c->layouts; e; e = e->next)
    if (e->number > h) h = e->number;
  return h;
}

// 1 + the highest order of the band among the entries other than `except`,
// at least `floor`.
int32_t band_end(const DatabaseCatalogue* c, bool low, const LayoutEntry* except, int32_t floor) {
  // For low-band orders 1 and 4 with floor 1 the result is 5; a band without entries gives the
  // floor itself.
  int32_t end = floor;
  for (const LayoutEntry* e = c->layouts; e; e = e->next) {
    if (e == except || in_low_band(e->order) != low) continue;
    if (e->order + 1 > end) end = e->order + 1;
  }
  return end;
}

// Returns the address of the pointer that leads to the entry, so that unlinking works alike at the
// head and further down. Null means the entry is not in this list.
LayoutEntry** link_of(DatabaseCatalogue* c, const LayoutEntry* entry) {
  for (LayoutEntry** p = &c->layouts; *p; p = &(*p)->next)
    if (*p == entry) return p;
  return nullptr;
}

}  // namespace

// --- Entries ----------------------------------------------------------------------

Err cat_layout_new(DatabaseCatalogue* c, int32_t table, int32_t number, const char* name, LayoutEntry** entry_out) {
  *entry_out = nullptr;
  auto* e = new (std::nothrow) LayoutEntry;
  if (!e) return err_make(1, "flex2");
  e->catalogue = c;
  e->table = e->stored_table = table;
  e->number = e->stored_number = number;
  // The order is worked out before the entry is linked, so its initial order of 0 plays no part.
  e->order = band_end(c, true, nullptr, 1);
  // The entry is not in the list yet, so a failure here needs only the delete.
  if (Err err = flex_set_string(&e->name, name)) {
    delete e;
    return err;
  }
  e->next = c->layouts;
  c->layouts = e;
  *entry_out = e;
  return Err();
}

Err cat_add_layout(DatabaseCatalogue* c, LayoutEntry* source, const char* name, bool append, bool make_table,
                   LayoutEntry** entry_out) {
  if (entry_out) *entry_out = nullptr;
  // The number is settled before a default layout can take the place of a null source, so only a
  // source given by the caller passes on its number. With 256 and 257 in use, a source numbered
  // 257 yields 258, while one numbered 300 keeps 300.
  int32_t number = source && !number_used(c, source->number) ? source->number : highest_number(c) + 1;
  int32_t table = -1;
  if (source) {
    table = source->table;
  } else {
    if (make_table) QB_TRY(cat_new_table(c, name, &table));
    if (catalogue_services().default_layout) QB_TRY(catalogue_services().default_layout(0, &source));
  }
  // A given name wins, then the source's name, then the message text.
  const char* chosen = name && *name ? name : source ? cat_layout_name(source) : nullptr;
  if (!chosen) chosen = msgs_lookup("Layout1");

  LayoutEntry* e = nullptr;
  QB_TRY(cat_layout_new(c, table, number, chosen, &e));
  e->source = source;
  // No stored row exists yet, and cat_layout_delete relies on -1 here to leave the file alone.
  e->stored_number = -1;
  e->stored_table = -1;
  if (source) {
    // Without append the copy keeps the source's place, and the catalogue is not marked changed.
    if (!append) e->order = source->order;
    std::memcpy(e->page, source->page, sizeof e->page);
    e->mask = source->mask;
    e->mask2 = source->mask2;
    e->state &= ~kLayoutChanged;
  }
  if (append) cat_mark_changed(c);
  if (entry_out) *entry_out = e;
  return Err();
}

// Since link is moved on to the next entry, a caller can free a whole list by passing the same
// link again. The pending error travels through the chain's deletion and comes back to the caller.
Err cat_layout_free(LayoutEntry** link, Err pending) {
  LayoutEntry* e = *link;
  if (!e) return pending;
  *link = e->next;
  flex_free(&e->definition).ignore();
  if (e->chain && catalogue_services().chain_delete)
    pending = catalogue_services().chain_delete(&e->chain, std::move(pending));
  flex_free(&e->name).ignore();
  delete e;
  return pending;
}

Err cat_layouts_free(DatabaseCatalogue* c, Err pending) {
  while (c->layouts) pending = cat_layout_free(&c->layouts, std::move(pending));
  return pending;
}

void cat_layout_delete(LayoutEntry* entry) {
  DatabaseCatalogue* c = entry->catalogue;
  // The row is addressed by the stored table and number, because the current ones may have been
  // changed since. The entry is freed whatever the file answers, so the caller's pointer is dead
  // afterwards.
  if (c->handle && entry->stored_number != -1) {
    Err e = c->handle->delete_layout(entry->stored_table, entry->stored_number);
    if (db_error_is(e, kDbErrRecordNotFound)) {
      cat_layout_set_missing(entry);  // already gone: nothing to tell
    } else {
      err_report(e).ignore();
    }
  }
  if (LayoutEntry** link = link_of(c, entry)) err_report(cat_layout_free(link, Err())).ignore();
}

// --- Look-up --------------------------------------------------------------------

LayoutEntry* cat_find_layout(const DatabaseCatalogue* c, int32_t number, uint32_t mask) {
  LayoutEntry* best = nullptr;
  for (LayoutEntry* e = c->layouts; e; e = e->next) {
    if (!mask_admits(e, mask)) continue;
    if (number != 0) {
      // Number 0 is the request for the lowest order, so an entry can be found by number only when
      // that is not 0. The strict comparison below keeps the first of equal orders.
      if (e->number == number) return e;
    } else if (!best || e->order < best->order) {
      best = e;
    }
  }
  return number != 0 ? nullptr : best;
}

LayoutEntry* cat_find_layout_by_name(const DatabaseCatalogue* c, const char* name, uint32_t mask) {
  for (LayoutEntry* e = c->layouts; e; e = e->next)
    if (mask_admits(e, mask) && cat_names_equal(cat_layout_name(e), name)) return e;
  return nullptr;
}

int cat_layout_count(const DatabaseCatalogue* c) { return cat_layout_count_masked(c, 0); }

int cat_layout_count_masked(const DatabaseCatalogue* c, uint32_t mask) {
  int n = 0;
  for (const LayoutEntry* e = c->layouts; e; e = e->next)
    if (mask_admits(e, mask)) ++n;
  return n;
}

LayoutEntry* cat_layout_showing_table(const DatabaseCatalogue* c, int32_t table) {
  for (LayoutEntry* e = c ? c->layouts : nullptr; e; e = e->next) {
    if (e->table == table) return e;
    // An entry may show the table through its chain although its own table is another; without the
    // service only the own table counts.
    if (e->chain && catalogue_services().chain_shows_table && catalogue_services().chain_shows_table(e->chain, table))
      return e;
  }
  return nullptr;
}

LayoutEntry* cat_first_layout(const DatabaseCatalogue* c) { return c->layouts; }

std::string cat_layout_shown_name(const LayoutEntry* entry) {
  if (const char* name = cat_layout_name(entry)) return name;
  // Its place among the layouts in their order, then by number.
  int place = 1;
  // Counts the entries that sort ahead, with the number breaking ties. For order and number pairs
  // (1, 256), (2, 257) and (2, 258), the last gets place 3.
  for (const LayoutEntry* e = entry->catalogue ? cat_first_layout(entry->catalogue) : nullptr; e; e = e->next)
    if (e != entry && (e->order != entry->order ? e->order < entry->order : e->number < entry->number)) ++place;
  char made[64];
  std::snprintf(made, sizeof made, msgs_lookup("LayNoName"), place);
  return made;
}

// --- Order and numbers ----------------------------------------------------------

void cat_layout_move(LayoutEntry* entry, int direction) {
  DatabaseCatalogue* c = entry->catalogue;
  LayoutEntry* other = nullptr;
  // Finds the nearest order strictly beyond the entry's; equal orders are passed over. Bands are
  // not looked at, so the last low entry moved up trades places with the first high one and both
  // change band. For orders 1, 5 and 9, moving 5 down swaps it with 1.
  for (LayoutEntry* e = c->layouts; e; e = e->next) {
    if (direction < 0) {
      if (e->order < entry->order && (!other || e->order > other->order)) other = e;
    } else if (e->order > entry->order && (!other || e->order < other->order)) {
      other = e;
    }
  }
  if (!other) return;
  int32_t order = entry->order;
  entry->order = other->order;
  other->order = order;
  cat_mark_changed(c);
}

void cat_layout_toggle_band(LayoutEntry* entry) {
  DatabaseCatalogue* c = entry->catalogue;
  if (in_low_band(entry->order)) {
    entry->order = band_end(c, false, entry, kLayoutHighBand + 1);
  } else {
    entry->order = band_end(c, true, entry, 1);
  }
  cat_mark_changed(c);
}

Err cat_renumber_duplicate_layouts(DatabaseCatalogue* c) {
  int32_t h = highest_number(c);
  bool moved = false;
  Err e;
  // The first holder in list order keeps its number. Numbers 256, 257, 256, 256 become 256, 257,
  // 258, 259; as each new number lies above all others, it causes no further clash. The first
  // store error ends both loops and is handed to flush.
  for (LayoutEntry* first = c->layouts; first && !e; first = first->next) {
    for (LayoutEntry* later = first->next; later && !e; later = later->next) {
      if (later->number != first->number) continue;
      later->number = ++h;
      moved = true;
      if (c->handle) e = c->handle->store_layout(later);
    }
  }
  if (moved && c->handle) e = c->handle->flush(e);
  return e;
}

// --- Definitions and pages -----------------------------------------------------

Err cat_layout_set_definition(DatabaseCatalogue* c, int32_t table, int32_t number, const char* name,
                              ChunkSpan definition, ChunkSpan page_chunks, LayoutEntry** entry_out) {
  if (entry_out) *entry_out = nullptr;
  int32_t page[kPageWords];
  // The page is read into a local block and the definition copied before any entry is touched, so
  // a failure in either leaves an existing entry as it was.
  QB_TRY(page_settings_read(page_chunks, page, cat_source_name(c)));
  FlexAnchor copy;
  if (definition.length > 0) {
    QB_TRY(flex_alloc(definition.length, &copy));
    std::memcpy(copy.bytes(), definition.data, static_cast<size_t>(definition.length));
  }
  // An entry that is found keeps its table and name; those arguments serve only a new one.
  LayoutEntry* e = cat_find_layout(c, number, 0);
  if (!e) {
    if (Err err = cat_layout_new(c, table, number, name, &e)) return flex_free_pass(&copy, err);
  }
  flex_move(&e->definition, &copy);
  // A length of 0 means held but empty, unlike the -1 of a definition that is not held.
  e->definition_length = definition.length > 0 ? definition.length : 0;
  std::memcpy(e->page, page, sizeof page);
  if (entry_out) *entry_out = e;
  return Err();
}

Err cat_layout_drop_definition(LayoutEntry* entry, Err pending) {
  flex_free(&entry->definition).ignore();
  entry->definition_length = -1;
  return pending;
}

// --- Accessors --------------------------------------------------------------------

void cat_layout_set_table(LayoutEntry* entry, int32_t table) {
  // The stored table stays, so the existing row can still be addressed.
  entry->table = table;
  cat_mark_changed(entry->catalogue);
}

Err cat_layout_set_name(LayoutEntry* entry, const char* name) {
  const char* old = cat_layout_name(entry);
  // Null and the empty string count as the same name.
  if ((old ? old : "") == std::string_view(name ? name : "")) return Err();
  return flex_set_string(&entry->name, name);
}

void cat_layout_set_page_words(LayoutEntry* entry, const int32_t words[7]) {
  // Word 0 and the words from 8 on are left alone.
  std::memcpy(entry->page + 1, words, 7 * sizeof(int32_t));
}
