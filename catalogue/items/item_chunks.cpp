#include "catalogue/items/item_chunks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/catalogue_services.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/field_chunks.h"
#include "catalogue/tables/table_list.h"
#include "host/base/bytes.h"

namespace {

constexpr long kItemFixed = 32;     // head and six words before the name
constexpr long kItemMinHeader = 36; // an empty name takes one word

// Parts an item read from a block carried (the others leave the item's own).
enum : uint32_t {
  kHasStream0 = 1u << 0,
  kHasStream1 = 1u << 1,
  kHasDefinition = 1u << 2,
  kHasFields = 1u << 3,
  kHasResultFields = 1u << 4,
  kHasOptions = 1u << 5,
  kHasNames = 1u << 6,
  kHasSecondNames = 1u << 7,
  kHasSelectList = 1u << 8,
  kHasKeyList = 1u << 9,
};

const char* name_of(const CatalogueItem* i) { return i->item_name(); }

// --- Writing ------------------------------------------------------------------------

Err write_symbols(ChunkWriter* w, uint32_t tag, const ItemSymbols& s) {
  if (s.list && catalogue_services().symlist_write) {
    long start = w->begin_chunk(tag);
    QB_TRY(catalogue_services().symlist_write(s.list, w));
    w->pad_to_word();
    w->end_chunk(start);
  } else if (s.stored_tag) {
    long start = w->begin_chunk(s.stored_tag);
    w->put_bytes(s.stored.data.bytes(), s.stored.length);
    w->end_chunk(start);
  }
  return Err();
}

void write_bytes_part(ChunkWriter* w, uint32_t tag, const ItemBytes& b) {
  if (b.length <= 0) return;
  long start = w->begin_chunk(tag);
  w->put_bytes(b.data.bytes(), b.length);
  w->end_chunk(start);
}

void write_field_part(ChunkWriter* w, uint32_t tag, const TableDesc* list, bool full) {
  long start = w->begin_chunk(tag);
  cat_write_fields(list, w, full);
  w->end_chunk(start);
}

Err write_item(DatabaseCatalogue* cat, CatalogueItem* item, ChunkWriter* w, bool header_only, uint32_t options) {
  const char* name = name_of(item);
  long item_start = w->begin_chunk(kChunkItem);
  w->put_word(static_cast<uint32_t>(item->number));
  w->put_word(static_cast<uint32_t>(item_header_length(name)));
  w->put_word(static_cast<uint32_t>(item->index_slot));
  w->put_word(static_cast<uint32_t>(item->table));
  w->put_word(item->flags);
  w->put_word(static_cast<uint32_t>(item->kind));
  w->put_cstring(name);
  w->pad_to_word();
  w->put_word(static_cast<uint32_t>(item->origin));
  w->put_word((options & kWriteStoredOnly) ? 0 : static_cast<uint32_t>(item->revision));

  bool full = (options & kWriteFullFields) != 0;
  if (!header_only) {
    QB_TRY(write_symbols(w, kChunkColumns, item->names));
    QB_TRY(write_symbols(w, kChunkSecondColumns, item->second_names));
    QB_TRY(write_symbols(w, kChunkSortOrder, item->select_list));
    QB_TRY(write_symbols(w, kChunkKeyList, item->key_list));
    long start = w->begin_chunk(kChunkOptions);
    w->put_word(item->options);
    w->end_chunk(start);
    write_bytes_part(w, kChunkStream0, item->streams[0]);
    write_bytes_part(w, kChunkStream1, item->streams[1]);
    write_bytes_part(w, kChunkDefinition, item->definition);
    if ((options & kWriteItemFields) && item->fields) {
      write_field_part(w, kChunkFieldList, item->fields, full);
    } else if ((options & kWriteTableFields) && cat_is_table_number(item->number)) {
      if (const TableDesc* t = cat_find_table(cat, item->number)) write_field_part(w, kChunkFieldList, t, full);
    }
  }
  if ((options & kWriteItemFields) && item->open_refs != 0 && item->result_fields)
    write_field_part(w, kChunkResultFields, item->result_fields, full);
  w->end_chunk(item_start);
  return Err();
}

// --- Kept item bytes ------------------------------------------------------------------
//
// A store rewrites the whole catalogue block, where most items are as they
// were.  Each item keeps the bytes it was last written as (or, after a
// load, read as); the next write copies them when the item still gives
// exactly those bytes.  The head words and the name are always compared
// (a few compares; flag words, slots and revisions are set in place in
// many places).  The parts are compared only when the item's change mark
// (kept_current) is clear: whoever changes a part in place clears it.
// Live symbol lists follow the mark too: the catalogue's items are replaced
// whole when stored, and the few places that change one's lists in place
// (a compile regrouping its columns, a field's removal, a sort order given
// up) clear it.  A table's field list (written in full from the
// catalogue's table list) has its own mark on its node
// (TableDesc::fields_mark), which the field layer's edits clear
// (field_touch): while the node the item's bytes were made from holds the
// mark they were made under, the entries are not walked.  Other field
// lists (a query's own, whose fields show fields of other lists, or
// entries written short, whose types follow compiled formulas) are
// checked every time, by their writer's own walk run as a comparison
// (nothing is written).
//
// An item read from a block stands as read: when the reader met exactly
// the parts the writer writes, in their current forms and in its order,
// the item is marked at once (a live list made from its bytes gives them
// back while it is unchanged), so that the first store after opening
// copies it as a later one does.
//
// With QB_CHECK_KEPT_ITEMS set in the environment (the tests set it) every
// trusted item is checked whole as well, and one that changed without its
// mark stops the program with the item's number: a path that changes an
// item without marking it is found by the tests that take it.

bool check_kept_items() {
  static const bool on = [] {
    const char* v = std::getenv("QB_CHECK_KEPT_ITEMS");
    return v && *v && std::strcmp(v, "0") != 0;
  }();
  return on;
}

bool keeps_written_bytes(const CatalogueItem* i) {
  const CatalogueServices& services = catalogue_services();
  if (services.symlist_write && !services.symlist_matches)
    for (const ItemSymbols* s : {&i->names, &i->second_names, &i->select_list, &i->key_list})
      if (s->list) return false;
  return true;
}

// True when write_item (whole, with these options, at a word of the block)
// would give exactly the item's kept bytes.  Only for items
// keeps_written_bytes admits.
// Whether a marked item's kept parts stand for a write with these
// options: it takes no field list from the item, and a table's list in
// full only while that node's own mark holds for the node the bytes were
// made from.
bool parts_follow_mark(DatabaseCatalogue* cat, const CatalogueItem* i, uint32_t options) {
  if ((options & kWriteTableFields) && cat_is_table_number(i->number)) {
    if (!(options & kWriteFullFields)) return false;
    const TableDesc* t = cat_find_table(cat, i->number);
    if (t != i->written_fields_node) return false;
    if (t && (t->fields_mark == 0 || t->fields_mark != i->written_fields_mark)) return false;
  }
  return (options & kWriteItemFields) == 0;
}

// After an item's bytes were written or checked whole with these options:
// the table list they took stands as written until the field layer
// touches it.  A list with a field showing another field is left
// unmarked: its entries follow that other field too.
void note_fields_written(DatabaseCatalogue* cat, CatalogueItem* i, uint32_t options) {
  i->written_fields_node = nullptr;
  i->written_fields_mark = 0;
  if (!(options & kWriteTableFields) || !(options & kWriteFullFields) || !cat_is_table_number(i->number)) return;
  TableDesc* t = cat_find_table(cat, i->number);
  i->written_fields_node = t;
  if (!t) return;
  if (t->fields_mark == 0) {
    bool own = t->next == nullptr;
    for (const FieldDesc* f = t->fields; f && own; f = f->next) own = f->source == nullptr;
    if (!own) return;
    t->fields_mark = ++cat->fields_marks_given;
  }
  i->written_fields_mark = t->fields_mark;
}


bool written_bytes_hold(DatabaseCatalogue* cat, const CatalogueItem* i, uint32_t options, bool trust_parts) {
  const std::vector<uint8_t>& kept = i->written_chunks;
  if (kept.empty() || i->written_options != options) return false;
  const uint8_t* p = kept.data();
  const long n = static_cast<long>(kept.size());
  const char* name = name_of(i);
  const long name_length = name ? static_cast<long>(std::strlen(name)) : 0;
  const long header = item_header_length(name);
  if (n < header) return false;
  const uint32_t revision = (options & kWriteStoredOnly) ? 0 : static_cast<uint32_t>(i->revision);
  if (get_le32(p) != kChunkItem || get_le32(p + 4) != static_cast<uint32_t>(n) ||
      get_le32(p + 8) != static_cast<uint32_t>(i->number) || get_le32(p + 12) != static_cast<uint32_t>(header) ||
      get_le32(p + 16) != static_cast<uint32_t>(i->index_slot) || get_le32(p + 20) != static_cast<uint32_t>(i->table) ||
      get_le32(p + 24) != i->flags || get_le32(p + 28) != static_cast<uint32_t>(i->kind) ||
      get_le32(p + header - 8) != static_cast<uint32_t>(i->origin) || get_le32(p + header - 4) != revision)
    return false;
  if (name_length > 0 && std::memcmp(p + kItemFixed, name, static_cast<size_t>(name_length)) != 0) return false;
  // The rest is the padding and the item's parts: unchanged while its mark
  // holds, when they are all its own.
  if (trust_parts && i->kept_current && parts_follow_mark(cat, i, options)) return true;
  for (long at = kItemFixed + name_length; at < header - 8; ++at)
    if (p[at] != 0) return false;

  long at = header;
  auto part = [&](uint32_t tag, const void* data, long length) {
    if (length < 0 || at + kChunkHeadSize + length > n) return false;
    if (get_le32(p + at) != tag || get_le32(p + at + 4) != static_cast<uint32_t>(kChunkHeadSize + length))
      return false;
    if (length > 0 && std::memcmp(p + at + kChunkHeadSize, data, static_cast<size_t>(length)) != 0) return false;
    at += kChunkHeadSize + length;
    return true;
  };
  // A live list is written at a word (behind a stored part of odd length
  // it would be padded differently: not kept) and pads itself to one.
  auto live = [&](uint32_t tag, const SymbolList* list) {
    if (at % 4 != 0 || at + kChunkHeadSize > n || get_le32(p + at) != tag) return false;
    const uint32_t size = get_le32(p + at + 4);
    if (size < kChunkHeadSize || size % 4 != 0 || size > static_cast<uint64_t>(n - at)) return false;
    if (!catalogue_services().symlist_matches(list, {p + at + kChunkHeadSize, static_cast<long>(size) - kChunkHeadSize}))
      return false;
    at += static_cast<long>(size);
    return true;
  };
  auto bytes = [](const ItemBytes& b) -> const void* { return b.length > 0 ? b.data.bytes() : nullptr; };
  const std::pair<const ItemSymbols*, uint32_t> lists[] = {{&i->names, kChunkColumns},
                                                           {&i->second_names, kChunkSecondColumns},
                                                           {&i->select_list, kChunkSortOrder},
                                                           {&i->key_list, kChunkKeyList}};
  const bool lists_live = catalogue_services().symlist_write != nullptr;
  for (const auto& [s, tag] : lists) {
    if (s->list && lists_live) {
      if (!live(tag, s->list)) return false;
    } else if (s->stored_tag &&
               !part(s->stored_tag, bytes(s->stored), s->stored.length > 0 ? s->stored.length : 0)) {
      return false;
    }
  }
  uint8_t word[4];
  put_le32(word, i->options);
  if (!part(kChunkOptions, word, 4)) return false;
  if (i->streams[0].length > 0 && !part(kChunkStream0, bytes(i->streams[0]), i->streams[0].length)) return false;
  if (i->streams[1].length > 0 && !part(kChunkStream1, bytes(i->streams[1]), i->streams[1].length)) return false;
  if (i->definition.length > 0 && !part(kChunkDefinition, bytes(i->definition), i->definition.length)) return false;
  // Field lists as write_field_part writes them.
  const bool full = (options & kWriteFullFields) != 0;
  auto fields = [&](uint32_t tag, const TableDesc* list) {
    ChunkChecker checker(p, n, at);
    const long start = checker.begin_chunk(tag);
    if (!cat_fields_match(list, &checker, full)) return false;
    checker.end_chunk(start);
    if (!checker.same()) return false;
    at = checker.position();
    return true;
  };
  if ((options & kWriteItemFields) && i->fields) {
    if (!fields(kChunkFieldList, i->fields)) return false;
  } else if ((options & kWriteTableFields) && cat_is_table_number(i->number)) {
    if (const TableDesc* t = cat_find_table(cat, i->number); t && !fields(kChunkFieldList, t)) return false;
  }
  if ((options & kWriteItemFields) && i->open_refs != 0 && i->result_fields &&
      !fields(kChunkResultFields, i->result_fields))
    return false;
  return at == n;
}

void forget_written_bytes(CatalogueItem* i) {
  i->kept_current = false;
  i->written_fields_node = nullptr;
  i->written_fields_mark = 0;
  if (i->written_chunks.capacity() == 0) return;
  std::vector<uint8_t>().swap(i->written_chunks);
  i->written_options = 0;
}

// Whether write_item, at a word of a block, gives exactly the item's kept
// bytes: the item written afresh into a block of its own.  (The checks
// above can say no where the bytes are the same: a list's walk compares
// what it holds, some of which is never written.)
bool item_writes_as_kept(DatabaseCatalogue* cat, CatalogueItem* i, uint32_t options) {
  FlexAnchor block;
  long length = 0;
  Err e = chunk_write_block(&block, &length, [&](ChunkWriter& w) { return write_item(cat, i, &w, false, options); });
  const bool same = !e && length == static_cast<long>(i->written_chunks.size()) &&
                    std::memcmp(block.bytes(), i->written_chunks.data(), static_cast<size_t>(length)) == 0;
  flex_free_pass(&block, std::move(e)).ignore();
  return same;
}

// Whether the item's kept bytes can be copied into the block.  A marked
// item is checked whole too when the tests ask, and stops the program when
// it changed without its mark.
bool kept_bytes_hold(DatabaseCatalogue* cat, CatalogueItem* i, uint32_t options) {
  const bool holds = written_bytes_hold(cat, i, options, !check_kept_items());
  if (check_kept_items() && i->kept_current && !holds && written_bytes_hold(cat, i, options, true) &&
      !item_writes_as_kept(cat, i, options)) {
    std::fprintf(stderr, "catalogue item %d changed without its change mark (cat_item_touch, field_touch)\n",
                 i->number);
    std::abort();
  }
  if (holds) note_fields_written(cat, i, options);
  i->kept_current = holds;
  return holds;
}

void recompute_updatable(CatalogueItem* item) {
  cat_item_put_flag(item, kItemNotUpdatable, !cat_item_is_updatable(item));
}

// The same for an item of a catalogue whose remoteness is known: as
// cat_item_is_updatable decides.
void recompute_updatable(CatalogueItem* item, bool remote) {
  const bool updatable = remote ? (item->flags & kItemNotUpdatable) == 0 : item->streams[0].length <= 0;
  cat_item_put_flag(item, kItemNotUpdatable, !updatable);
}

// Before the whole catalogue of a local database is written: index slots
// follow the items' key lists.
Err reconcile_index_slots(DatabaseCatalogue* cat) {
  DatabaseLink* file = cat->handle;
  if (!file || !file->has_file() || cat_is_remote(cat)) return Err();
  for (CatalogueItem* i = cat->items; i; i = i->next) {
    // A query's kept result table stays its own.
    if (i->index_slot == -1 || cat_item_keeps_result(i)) continue;
    bool keyed = !i->key_list.empty();
    if (keyed && file->slot_clean(i->index_slot)) continue;
    QB_TRY(file->write_index_header(i->index_slot));
    if (!keyed) {
      file->mark_slot_changed(i->index_slot);
      i->index_slot = -1;
    }
  }
  for (CatalogueItem* i = cat->items; i; i = i->next) {
    if (i->key_list.empty() || i->index_slot != -1) continue;
    int32_t slot = -1;
    QB_TRY(cat_next_table_number(cat, &slot));
    QB_TRY(file->ensure_slot(slot));
    i->index_slot = slot;
    file->mark_slot_changed(slot);
  }
  return Err();
}

// --- Reading ------------------------------------------------------------------------

ItemSymbols* symbols_for(CatalogueItem* item, uint32_t tag, uint32_t* present) {
  switch (tag) {
    case kChunkColumns:
    case kChunkOldColumns:
      *present = kHasNames;
      return &item->names;
    case kChunkSecondColumns:
      *present = kHasSecondNames;
      return &item->second_names;
    case kChunkSortOrder:
    case kChunkOldSortOrder:
      *present = kHasSelectList;
      return &item->select_list;
    case kChunkKeyList:
      *present = kHasKeyList;
      return &item->key_list;
    default:
      return nullptr;
  }
}

Err copy_payload(ItemBytes* to, ChunkSpan payload) {
  flex_free(&to->data).ignore();
  to->length = 0;
  if (payload.length <= 0) return Err();
  QB_TRY(flex_alloc(payload.length, &to->data));
  std::memcpy(to->data.bytes(), payload.data, static_cast<size_t>(payload.length));
  to->length = payload.length;
  return Err();
}

Err read_symbols(ItemSymbols* s, const Chunk& part, const char* source) {
  QB_TRY(item_symbols_free(s, Err()));
  if (catalogue_services().symlist_read)
    return catalogue_services().symlist_read(&s->list, part.payload, part.tag, source);
  QB_TRY(copy_payload(&s->stored, part.payload));
  s->stored_tag = part.tag;
  return Err();
}

// The place of each part in the order write_item writes them; 0 for a part
// it never writes as read (the older list forms, unknown tags).
int written_rank(uint32_t tag) {
  switch (tag) {
    case kChunkColumns: return 1;
    case kChunkSecondColumns: return 2;
    case kChunkSortOrder: return 3;
    case kChunkKeyList: return 4;
    case kChunkOptions: return 5;
    case kChunkStream0: return 6;
    case kChunkStream1: return 7;
    case kChunkDefinition: return 8;
    case kChunkFieldList: return 9;
    case kChunkResultFields: return 10;
    default: return 0;
  }
}

// Follows the parts of one item record: whether the writer would give
// back exactly the parts read (each in its place, once; the option word
// present and alone in its part; no empty stream or definition, which the writer leaves out).
struct ReadOrder {
  int last = 0;
  bool as_written = true;
  bool options = false;
  void see(const Chunk& part) {
    const int rank = written_rank(part.tag);
    if (rank <= last) as_written = false;
    last = rank > last ? rank : last;
    if (part.tag == kChunkOptions) {
      options = true;
      // The writer gives the option word alone: a longer part (words
      // behind it, which the reader passes over) is not written back.
      if (part.payload.length != 4) as_written = false;
    }
    if ((part.tag == kChunkStream0 || part.tag == kChunkStream1 || part.tag == kChunkDefinition) &&
        part.payload.length <= 0)
      as_written = false;
    // Field lists are read into the field layer's lists and written from
    // them (or not at all, by the options): never as read.
    if (part.tag == kChunkFieldList || part.tag == kChunkResultFields) as_written = false;
  }
  bool holds() const { return as_written && options; }
};

Err read_part(DatabaseCatalogue* cat, CatalogueItem* item, const Chunk& part, uint32_t* present,
              const char* source) {
  uint32_t bit = 0;
  if (ItemSymbols* s = symbols_for(item, part.tag, &bit)) {
    QB_TRY(read_symbols(s, part, source));
    *present |= bit;
    return Err();
  }
  switch (part.tag) {
    case kChunkOptions: {
      uint32_t word = 0;
      if (!span_word(part.payload, 0, &word)) return chunk_damaged(source);
      item->options = word;
      *present |= kHasOptions;
      return Err();
    }
    case kChunkStream0:
      *present |= kHasStream0;
      return copy_payload(&item->streams[0], part.payload);
    case kChunkStream1:
      *present |= kHasStream1;
      return copy_payload(&item->streams[1], part.payload);
    case kChunkDefinition:
      *present |= kHasDefinition;
      return copy_payload(&item->definition, part.payload);
    case kChunkFieldList:
      *present |= kHasFields;
      return cat_read_fields(cat, &item->fields, part.payload, source);
    case kChunkResultFields:
      *present |= kHasResultFields;
      return cat_read_fields(cat, &item->result_fields, part.payload, source);
    default:
      return Err();  // parts of other layers and unknown tags are passed over
  }
}

// Reads one item record into a fresh unlinked item; *present says which
// parts it carried.
Err parse_item(DatabaseCatalogue* cat, const Chunk& record, CatalogueItem** item_out, uint32_t* present,
               const char* source, bool* as_written = nullptr) {
  *item_out = nullptr;
  *present = 0;
  if (as_written) *as_written = false;
  ChunkSpan p = record.payload;
  uint32_t number, header, slot, table, flags, kind;
  if (!span_word(p, 0, &number) || !span_word(p, 4, &header) || !span_word(p, 8, &slot) ||
      !span_word(p, 12, &table) || !span_word(p, 16, &flags) || !span_word(p, 20, &kind))
    return chunk_damaged(source);
  // The parts follow the header, so it ends on a word like every chunk.
  if (header < kItemMinHeader || header % 4 != 0 || header > static_cast<uint64_t>(record.size))
    return chunk_damaged(source);

  // The name lies in the header; what follows it there is the origin, then
  // the revision, when the header is long enough to hold them.
  long header_end = static_cast<long>(header) - kChunkHeadSize;
  long at = kItemFixed - kChunkHeadSize;
  const char* name = nullptr;
  long name_length = 0;
  QB_TRY(span_cstring({p.data, header_end}, &at, &name, &name_length, source));
  long after = kItemFixed - kChunkHeadSize + round_up4(name_length + 1);
  uint32_t origin = 0xFFFFFFFF, revision = 0;
  ChunkSpan head{p.data, header_end};
  span_word(head, after, &origin);
  span_word(head, after + 4, &revision);

  CatalogueItem* item = nullptr;
  QB_TRY(cat_item_new(&item));
  item->number = static_cast<int32_t>(number);
  item->index_slot = static_cast<int32_t>(slot);
  item->table = static_cast<int32_t>(table);
  item->flags = flags & ~(kItemReloadMark | kItemChecked);
  item->kind = static_cast<int32_t>(kind);
  item->origin = static_cast<int32_t>(origin);
  item->revision = static_cast<int32_t>(revision);
  Err e = cat_item_set_name(item, name);

  ReadOrder order;
  if (!e)
    e = chunk_walk({p.data + header_end, p.length - header_end}, source, [&](const Chunk& part) {
      order.see(part);
      return read_part(cat, item, part, present, source);
    });
  if (e) return cat_item_free(item, e);
  // The header as the writer pads it: nothing but zeros after the name.
  const long pad_from = kItemFixed - kChunkHeadSize + name_length + 1;
  bool padded = after + 8 <= header_end;
  for (long at = pad_from; padded && at < after; ++at) padded = p.data[at] == 0;
  if (as_written) *as_written = order.holds() && padded;
  *item_out = item;
  return Err();
}

void move_bytes(ItemBytes* to, ItemBytes* from) {
  flex_move(&to->data, &from->data);
  to->length = from->length;
  from->length = 0;
}

Err move_symbols(ItemSymbols* to, ItemSymbols* from, Err pending) {
  pending = item_symbols_free(to, std::move(pending));
  to->list = from->list;
  from->list = nullptr;
  move_bytes(&to->stored, &from->stored);
  to->stored_tag = from->stored_tag;
  from->stored_tag = 0;
  return pending;
}

bool held_by_an_item(const DatabaseCatalogue* cat, const TableDesc* node) {
  for (const CatalogueItem* head : {cat->items, cat->removed})
    for (const CatalogueItem* i = head; i; i = i->next)
      if (i->fields == node || i->result_fields == node) return true;
  return false;
}

// Puts a field list read for the item into the catalogue's table list,
// where it takes the place of any node of the same number.  A node that
// another item holds (items can share a number) only leaves the list.
Err insert_field_list(DatabaseCatalogue* cat, CatalogueItem* target, TableDesc* list, bool keep, Err pending) {
  pending = fieldlist_free(target->fields, std::move(pending));
  target->fields = nullptr;
  while (TableDesc* old = cat_find_table(cat, target->number)) {
    cat_table_unlink(old, cat);
    if (!held_by_an_item(cat, old)) pending = fieldlist_free(old, std::move(pending));
  }
  cat_table_insert(list, cat, target->number, cat_is_table_number(target->number));
  fieldlist_prepare_for_records(list);
  if (keep) target->fields = list;
  return pending;
}

bool same_bytes(const ItemBytes& a, const ItemBytes& b) {
  if (a.length != b.length) return false;
  return a.length <= 0 || std::memcmp(a.data.bytes(), b.data.bytes(), static_cast<size_t>(a.length)) == 0;
}

// An item in use is refreshed in place only when the block leaves what its
// users hold as it is: the definition its model (and compiled view) was
// built from.  Otherwise it is replaced, and lives on for them until its
// last release.
bool refresh_keeps_users(const CatalogueItem* to, const CatalogueItem* from, uint32_t present) {
  return !(present & kHasDefinition) || same_bytes(to->definition, from->definition);
}

// Applies a whole item read from a block to the item it refreshes: the
// header always, each part only when the block carried it.  An item in use
// keeps its definition with the model built from it (the block's is the
// same, refresh_keeps_users) and its result field list, which its open view
// and the cursors over it point into; the block's list goes with `from`.
Err refresh_item(CatalogueItem* to, CatalogueItem* from, uint32_t present) {
  const bool in_use = to->open_refs > 0;
  to->index_slot = from->index_slot;
  to->table = from->table;
  to->flags = from->flags;
  to->kind = from->kind;
  to->origin = from->origin;
  to->revision = from->revision;
  flex_move(&to->name, &from->name);
  Err pending;
  if (present & kHasNames) pending = move_symbols(&to->names, &from->names, std::move(pending));
  if (present & kHasSecondNames) pending = move_symbols(&to->second_names, &from->second_names, std::move(pending));
  if (present & kHasSelectList) pending = move_symbols(&to->select_list, &from->select_list, std::move(pending));
  if (present & kHasKeyList) pending = move_symbols(&to->key_list, &from->key_list, std::move(pending));
  if (present & kHasOptions) to->options = from->options;
  if (present & kHasStream0) move_bytes(&to->streams[0], &from->streams[0]);
  if (present & kHasStream1) move_bytes(&to->streams[1], &from->streams[1]);
  if ((present & kHasDefinition) && !in_use) {
    move_bytes(&to->definition, &from->definition);
    if (to->model && catalogue_services().query_model_free)
      pending = catalogue_services().query_model_free(&to->model, std::move(pending));
  }
  if ((present & kHasResultFields) && !in_use) {
    pending = fieldlist_free(to->result_fields, std::move(pending));
    to->result_fields = from->result_fields;
    from->result_fields = nullptr;
  }
  return pending;
}

// The first item of each number in the catalogue's list, as
// cat_find_item_by_number_any would find it, kept while a block is merged so
// that reading n items costs n look-ups rather than n walks of the list.
using FirstByNumber = std::unordered_map<int32_t, CatalogueItem*>;

FirstByNumber first_by_number(const DatabaseCatalogue* cat) {
  FirstByNumber map;
  for (CatalogueItem* i = cat->items; i; i = i->next) map.emplace(i->number, i);
  return map;
}

Err merge_item(DatabaseCatalogue* cat, CatalogueItem* fresh, uint32_t present, bool keep, FirstByNumber* first,
               CatalogueItem** merged) {
  *merged = nullptr;
  CatalogueItem* existing = nullptr;
  if (fresh->number != -1) {
    auto found = first->find(fresh->number);
    if (found != first->end()) existing = found->second;
  }
  if (existing && (existing->flags & kItemChanged)) return cat_item_free(fresh, Err());

  TableDesc* list = fresh->fields;
  fresh->fields = nullptr;
  if (present & kHasResultFields) fieldlist_prepare_for_records(fresh->result_fields);

  Err pending;
  CatalogueItem* target = fresh;
  if (existing && existing->open_refs > 0 &&
      (existing->revision < fresh->revision || !refresh_keeps_users(existing, fresh, present))) {
    pending = cat_query_discard(existing, Err());
    cat_item_link(cat, fresh);
    (*first)[fresh->number] = fresh;  // linked in front of any other of its number
  } else if (existing) {
    pending = refresh_item(existing, fresh, present);
    pending = cat_item_free(fresh, std::move(pending));
    target = existing;
  } else {
    cat_item_link(cat, fresh);
    (*first)[fresh->number] = fresh;
  }
  if (list) pending = insert_field_list(cat, target, list, keep, std::move(pending));
  *merged = target;
  return pending;
}

Err read_chunks(DatabaseCatalogue* cat, ChunkSpan block, CatalogueItem** item_out, bool keep, uint32_t keep_as) {
  if (item_out) *item_out = nullptr;
  const char* source = cat_source_name(cat);
  ChunkReader reader(block, source);
  FirstByNumber first;
  if (!item_out) first = first_by_number(cat);
  for (;;) {
    Chunk record;
    bool more = false;
    QB_TRY(reader.next(&record, &more));
    if (!more) return Err();
    if (record.tag != kChunkItem) continue;
    CatalogueItem* fresh = nullptr;
    uint32_t present = 0;
    bool as_written = false;
    QB_TRY(parse_item(cat, record, &fresh, &present, source, &as_written));
    cat_raise_counter_for(cat, fresh->number);
    if (item_out) {
      fieldlist_prepare_for_records(fresh->fields);
      fieldlist_prepare_for_records(fresh->result_fields);
      fresh->catalogue = cat;
      *item_out = fresh;
      return Err();
    }
    CatalogueItem* merged = nullptr;
    QB_TRY(merge_item(cat, fresh, present, keep, &first, &merged));
    // The record as read stands for a write with keep_as; the next such
    // write checks it like any kept bytes before copying it, unless the
    // item is new here and was read exactly as the writer writes.
    if (merged && keep_as != 0 && record.offset % 4 == 0) {
      const uint8_t* at = block.data + record.offset;
      merged->written_chunks.assign(at, at + record.size);
      merged->written_options = keep_as;
      merged->kept_current = merged == fresh && as_written && parts_follow_mark(cat, merged, keep_as);
    } else if (merged) {
      forget_written_bytes(merged);
    }
  }
}

// Turns the live items linked after the link count stood at `since` (they
// lead the live list, newest first) around, so that they stand in the order
// they were linked.  Their link counts go with the places, so that a later
// one still stands earlier; the look-up hints, which hold the first item of
// a number or name, are dropped (they are found again on use).
void keep_link_order(DatabaseCatalogue* cat, uint64_t since) {
  CatalogueItem* run = cat->items;
  if (!run || run->linked_as <= since || !run->next || run->next->linked_as <= since) return;
  std::vector<uint64_t> counts;  // falling, as the run is walked
  CatalogueItem* turned = nullptr;
  CatalogueItem* i = run;
  while (i && i->linked_as > since) {
    CatalogueItem* next = i->next;
    counts.push_back(i->linked_as);
    i->next = turned;
    turned = i;
    i = next;
  }
  run->next = i;  // the first linked, now the last of the run, leads on to the rest
  cat->items = turned;
  size_t k = 0;
  for (CatalogueItem* t = turned; t != i; t = t->next) t->linked_as = counts[k++];
  cat->found_by_number.clear();
  cat->found_by_name.clear();
}

}  // namespace

long item_header_length(const char* name) {
  long length = name ? static_cast<long>(std::strlen(name)) : 0;
  return 40 + round_up4(length + 1);
}

bool cat_write_filter_admits(uint32_t options, int32_t number, uint32_t flags) {
  bool by_update = (flags & kItemNotUpdatable) ? (options & kWriteNotUpdatable) : (options & kWriteUpdatable);
  bool by_class = cat_is_table_number(number) ? (options & kWriteTables) : (options & kWriteOthers);
  return by_update && by_class;
}

namespace {

Err write_chunks(DatabaseCatalogue* cat, FlexAnchor* block, long* length, CatalogueItem* item, bool header_only_a,
                 bool header_only_b, uint32_t options, long lead) {
  *length = 0;
  if (!item && !header_only_b) QB_TRY(reconcile_index_slots(cat));
  bool header_only = header_only_a || header_only_b;
  const bool remote = cat_is_remote(cat);
  long copied = 0;
  Err e = chunk_write_block(block, length, [&](ChunkWriter& w) -> Err {
    if (item) {
      if ((options & kWriteStoredOnly) && (item->flags & kItemNotStored)) return Err();
      recompute_updatable(item);
      return write_item(cat, item, &w, header_only, options);
    }
    for (CatalogueItem* i = cat->items; i; i = i->next) {
      if (cat_is_temporary_number(i->number)) continue;
      if ((options & kWriteStoredOnly) && (i->flags & kItemNotStored)) continue;
      if (i->catalogue == cat)
        recompute_updatable(i, remote);
      else
        recompute_updatable(i);
      if (!cat_write_filter_admits(options, i->number, i->flags)) continue;
      // Names are padded to words of the block, so an item behind one
      // whose size is not a whole number of words (a stream of odd length)
      // is written differently: only items starting on a word are kept.
      const bool keep = !header_only && w.position() % 4 == 0 && keeps_written_bytes(i);
      if (keep && kept_bytes_hold(cat, i, options)) {
        w.put_bytes(i->written_chunks.data(), static_cast<long>(i->written_chunks.size()));
        ++copied;
        continue;
      }
      const long start = w.position();
      QB_TRY(write_item(cat, i, &w, header_only, options));
      if (keep && !w.overflowed() && w.pass() == 1 && !block->empty()) {
        i->written_chunks.assign(w.written(start), w.written(w.position()));
        i->written_options = options;
        i->kept_current = true;
        note_fields_written(cat, i, options);
      } else if (!header_only) {
        forget_written_bytes(i);
      }
    }
    return Err();
  }, item ? 0 : cat->items_block_hint, lead);
  if (!e && !item) {
    cat->items_block_hint = *length;
    cat->items_copied = copied;
  }
  return e;
}

}  // namespace

Err cat_write_chunks(DatabaseCatalogue* cat, FlexAnchor* block, long* length, CatalogueItem* item,
                     bool header_only_a, bool header_only_b, uint32_t options) {
  return write_chunks(cat, block, length, item, header_only_a, header_only_b, options, 0);
}

Err cat_write_all_chunks_behind(DatabaseCatalogue* cat, FlexAnchor* block, long lead, long* length,
                                uint32_t options) {
  return write_chunks(cat, block, length, nullptr, false, false, options, lead);
}

void cat_forget_written_items(DatabaseCatalogue* cat) {
  for (CatalogueItem* head : {cat->items, cat->removed})
    for (CatalogueItem* i = head; i; i = i->next) forget_written_bytes(i);
}

Err cat_write_item_chunks(DatabaseCatalogue* cat, FlexAnchor* block, long* length, CatalogueItem* item,
                          bool header_only, bool with_field_lists, bool full) {
  uint32_t options = 0;
  if (with_field_lists) options |= cat_is_table_number(item->number) ? kWriteTableFields : kWriteItemFields;
  if (full) options |= kWriteFullFields;
  return cat_write_chunks(cat, block, length, item, header_only, false, options);
}

Err cat_write_all_chunks(DatabaseCatalogue* cat, FlexAnchor* block, long* length, bool header_only,
                         uint32_t options) {
  return cat_write_chunks(cat, block, length, nullptr, header_only, false, options);
}

Err cat_item_read_chunks(DatabaseCatalogue* cat, ChunkSpan block, CatalogueItem** item_out, bool keep) {
  return read_chunks(cat, block, item_out, keep, 0);
}

void cat_kept_bytes_take_flags(CatalogueItem* item) {
  if (item->written_chunks.size() >= kItemFixed) put_le32(item->written_chunks.data() + 24, item->flags);
}

Err cat_load_chunks(DatabaseCatalogue* cat, ChunkSpan block, uint32_t options) {
  // Items are linked newest first; those the block brings stand in its
  // order instead, so that the catalogue unchanged is written as it was
  // read, and the row's coded ending is shared with the one read.
  const uint64_t since = cat->links_made;
  Err e = read_chunks(cat, block, nullptr, false, options);
  keep_link_order(cat, since);
  return e;
}

uint32_t cat_file_row_options(uint32_t version) {
  return version >= 25 ? kWriteFileRow | kWriteTableFields : kWriteFileRow;
}

Err cat_reload_chunks(DatabaseCatalogue* cat, ChunkSpan block, uint32_t options) {
  for (CatalogueItem* i = cat->items; i; i = i->next) {
    if (!cat_write_filter_admits(options, i->number, i->flags)) continue;
    if (i->flags & kItemChanged) continue;  // changed here since stored: kept whatever the block holds
    if (cat->parent && cat_is_table_number(i->number)) continue;
    i->flags |= kItemReloadMark;
  }
  Err e = cat_item_read_chunks(cat, block, nullptr, false);
  if (e) {
    // A block that could not be read whole says nothing about the items it
    // did not reach: none is dropped.
    for (CatalogueItem* i = cat->items; i; i = i->next) i->flags &= ~kItemReloadMark;
    return e;
  }
  for (;;) {
    CatalogueItem* marked = cat->items;
    while (marked && !(marked->flags & kItemReloadMark)) marked = marked->next;
    if (!marked) return Err();
    marked->flags &= ~kItemReloadMark;
    QB_TRY(cat_query_discard(marked, Err()));
  }
}
