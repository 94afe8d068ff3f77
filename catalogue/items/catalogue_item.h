// Catalogue items: the numbered objects of a database.
//
// Every table has a table item (its number is the table number, its name the
// table's name); stored and temporary queries, sort orders, searches,
// relations, constraints and table aliases are items too.  An item's class
// is the range its number lies in (catalogue/items/catalogue_numbers.h); its flag
// word is catalogue/items/item_flags.h's.
//
// An item lives in its catalogue's live list (`live` 1) from cat_item_link
// until cat_item_unlink moves it to the removed list, where it stays while
// it is still referenced (`open_refs`).  Items are never edited in place by
// callers: they take a copy, change it and store it back.
//
// An item is also the table object that the field layer sees behind a field
// list (fields/table_item.h): its flag word and name.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "catalogue/items/item_flags.h"
#include "fields/field_desc.h"
#include "fields/table_item.h"
#include "host/base/error.h"
#include "host/base/flex.h"

struct CatalogueItem;
struct ChunkSpan;
struct DatabaseCatalogue;
struct SymbolList;
struct QueryModel;
struct CompiledView;  // the compiled state of an open query

// Bytes owned by an item: a text stream or the stored definition block.
struct ItemBytes {
  FlexAnchor data;
  long length = 0;
};
// The bytes as the chunk reader takes them (catalogue/items/chunk_block.h).
ChunkSpan item_bytes_span(const ItemBytes& b);
// The source name of the item's database; "" without one.
const char* item_source_name(const CatalogueItem* item);

// A symbol list of an item.  Until the query compiler's symbol-list services
// are installed, a list read from a block is kept as its stored bytes, with
// the tag it came under, and written back unchanged.
struct ItemSymbols {
  SymbolList* list = nullptr;
  ItemBytes stored;
  uint32_t stored_tag = 0;  // 0 when no stored bytes are kept
  bool empty() const { return !list && stored_tag == 0; }
};

// Item kinds (`kind`).
enum : int32_t {
  kItemKindSelect = 0,
  kItemKindJoin = 1,
  kItemKindAppend = 2,
  kItemKindMakeTable = 3,
  kItemKindUpdate = 4,
  kItemKindDelete = 5,
  kItemKindNotTable = 6,
  kItemKindTable = 7,  // what cat_item_kind reports for every table item
};

// The system-wide default option word of new items: bits 1, 2 and 3; bits
// 2 and 3 follow the user's choices "substrings" and "expressions".
inline constexpr uint32_t kItemDefaultOptions = 14;
uint32_t& cat_item_default_options();

struct CatalogueItem : TableItem {
  CatalogueItem() = default;
  CatalogueItem(const CatalogueItem&) = delete;
  CatalogueItem& operator=(const CatalogueItem&) = delete;

  CatalogueItem* next = nullptr;            // in the live or the removed list
  DatabaseCatalogue* catalogue = nullptr;   // the owner
  int32_t live = 0;                         // 1 while in the live list
  uint64_t linked_as = 0;                   // when it was linked: a later one stands earlier in the list
  int32_t found_as = -1;                    // the number its catalogue's look-up hint holds it under
  std::string found_named;                  // the folded name its catalogue's look-up hint holds it under
  int32_t number = -1;                      // -1: unnumbered
  uint32_t word4 = 0;                       // the server's handle of the opened query
  FlexAnchor name;                          // none: no name
  ItemSymbols select_list;                  // sort order (0x1019)
  ItemSymbols key_list;                     // index key list (0x101C)
  TableDesc* fields = nullptr;              // field list (0x100C)
  TableDesc* result_fields = nullptr;       // second field list (0x1014)
  CompiledView* compiled = nullptr;
  uint32_t flags = 0;
  int32_t kind = 0;
  int32_t index_slot = -1;
  int32_t table = -1;
  uint32_t options = 0;
  ItemBytes streams[2];                     // text streams 0 (0x100B) and 1 (0x1013)
  ItemBytes definition;                     // stored query definition (0x100F)
  int32_t lock_level1 = 0;
  int32_t lock_level2 = 0;
  DatabaseCatalogue* lock_source = nullptr; // the catalogue this copy is locked in too
  int32_t opening = 0;
  int32_t open_refs = 0;
  QueryModel* model = nullptr;
  int32_t sql_syntax = 2;
  // Where its last compile that failed stopped: the start of the token
  // it failed at, in its stored text (-1: none failed).
  int64_t compile_fault_at = -1;
  ItemSymbols names;                        // column list (0x1018)
  ItemSymbols second_names;                 // second column list (0x101A)
  int32_t origin = -1;
  int32_t revision = 0;
  // Orderings: while this item is compiled as an ordering of another item's
  // rows (a sorted query of all a table's fields), it is on that item's
  // list of orderings, which the search for access paths walks.
  CatalogueItem* ordered_item = nullptr;
  CatalogueItem* next_ordering = nullptr;
  CatalogueItem* orderings = nullptr;
  // The bytes this item was last written as in a whole-catalogue block,
  // and the writer options of that write (catalogue/items/item_chunks.cpp): the
  // next write copies them when the item still gives exactly these bytes.
  std::vector<uint8_t> written_chunks;
  uint32_t written_options = 0;
  // The change mark of those bytes: true while nothing they were made from
  // has changed since, so that the next write copies them checking only
  // the head words and the name (cheap, and changed in place in many
  // places).  Whoever changes a part in place (a text stream, the
  // definition, a stored symbol list, the option word) clears it with
  // cat_item_touch; a new or copied item starts without it.  Live symbol
  // lists follow it too; a table's field list has its node's own mark
  // (TableDesc::fields_mark); other field lists are always checked.
  bool kept_current = false;
  // The table list node a table item's kept bytes took its field entries
  // from (compared only, never followed) and the node's change mark then:
  // they stand while it is still the table's node under the same mark.
  const TableDesc* written_fields_node = nullptr;
  uint64_t written_fields_mark = 0;
  // What the record sets know of the rows kept in the item's result table
  // (recordsets/upkeep/kept_results.h): never copied, gone with the item.
  std::shared_ptr<void> kept_result;

  uint32_t item_flags() const override { return flags; }
  const char* item_name() const override { return name.empty() ? nullptr : name.bytes(); }
};

// --- Life -----------------------------------------------------------------------

// A new item with the defaults above (unnumbered, unlinked).
Err cat_item_new(CatalogueItem** item_out);
// Frees the item and everything it holds; it must not be in a list.
Err cat_item_free(CatalogueItem* item, Err pending);
// live = 1, owner set, pushed at the head of the live list.
void cat_item_link(DatabaseCatalogue* catalogue, CatalogueItem* item);
// Out of the live list (its field list out of the table list), live = 0,
// pushed at the head of the removed list.
void cat_item_unlink(CatalogueItem* item);
// Takes the item out of whichever list holds it, without moving it elsewhere.
void cat_item_detach(CatalogueItem* item);
// A new unlinked item with the same owner, number, index slot, table, flags
// (bits 0, 3 and 12 cleared), kind, options, name, streams, symbol lists and
// definition.
Err cat_item_copy(CatalogueItem** copy_out, const CatalogueItem* item);
// Discards an item: its level-2 lock goes; a live item is unlinked and
// hidden; an item still referenced stays (in the removed list) until its
// last release, any other is freed.
Err cat_query_discard(CatalogueItem* item, Err pending);

// Puts the item on the list of orderings of `ordered` (it is compiled as
// an ordering of that item's rows); none takes it off its list.
void cat_item_set_ordered(CatalogueItem* item, CatalogueItem* ordered);

// Marks the item changed since its bytes were last written: the next
// whole-catalogue write checks every part before it copies them.
inline void cat_item_touch(CatalogueItem* item) {
  if (item) item->kept_current = false;
}

// --- Look-up --------------------------------------------------------------------

// The live item with that number, skipping hidden ones.
CatalogueItem* cat_find_item_by_number(const DatabaseCatalogue* catalogue, int32_t number);
// The same, hidden items included.
CatalogueItem* cat_find_item_by_number_any(const DatabaseCatalogue* catalogue, int32_t number);
// The first live item whose name matches without regard to case or accents.
CatalogueItem* cat_find_item_by_name(const DatabaseCatalogue* catalogue, const char* name);
// True when two names are equal as item names are compared.
bool cat_names_equal(const char* a, const char* b);
// cat_names_equal through a fold table found once
// (territory_casefold_table of the current territory), for a walk that
// compares one name with many.
bool cat_names_equal_folded(const uint8_t* fold, const char* a, const char* b);

// The item numbered 0x20000 + n for 0 <= n < 0x10000, else none.
CatalogueItem* cat_table_item(const DatabaseCatalogue* catalogue, int32_t table);
SymbolList** cat_table_item_select_list(const DatabaseCatalogue* catalogue, int32_t table);
// Whether the field is one of its table's key fields as relationships see
// them: the fields of the table's primary-key item when that item has a
// sort order, else the fields the table itself is keyed by (for a table
// made by hand, its ID).  A person marks the key in the relationships
// view; the table's stored record order does not change with it.
bool cat_field_in_table_key(const DatabaseCatalogue* catalogue, int32_t table, const FieldDesc* field);
// For a join constraint (0x40000..0x4FFFF) its cascade item, number + 0x10000.
CatalogueItem* cat_paired_item(const DatabaseCatalogue* catalogue, int32_t number);

// --- Accessors --------------------------------------------------------------------

inline int32_t cat_item_number(const CatalogueItem* i) { return i ? i->number : -1; }
inline const char* cat_item_name(const CatalogueItem* i) { return i ? i->item_name() : nullptr; }
// Replaces the name with a copy; null or "" leaves the item unnamed.
Err cat_item_set_name(CatalogueItem* item, const char* name);
inline DatabaseCatalogue* cat_item_catalogue_of(const CatalogueItem* i) { return i ? i->catalogue : nullptr; }
inline uint32_t cat_item_word4(const CatalogueItem* i) { return i ? i->word4 : 0; }
inline TableDesc* cat_item_tabledesc(const CatalogueItem* i) { return i ? i->fields : nullptr; }
inline TableDesc* cat_item_tabledesc2(const CatalogueItem* i) { return i ? i->result_fields : nullptr; }
inline CompiledView* cat_item_compiled(const CatalogueItem* i) { return i ? i->compiled : nullptr; }
inline SymbolList** cat_item_select_list(CatalogueItem* i) { return &i->select_list.list; }
inline SymbolList** cat_item_key_list(CatalogueItem* i) { return &i->key_list.list; }
inline SymbolList** cat_item_symlist(CatalogueItem* i) { return &i->names.list; }
inline SymbolList** cat_item_second_names(CatalogueItem* i) { return &i->second_names.list; }
inline int32_t cat_item_index_slot(const CatalogueItem* i) { return i ? i->index_slot : -1; }
inline void cat_item_clear_index_slot(CatalogueItem* i) { i->index_slot = -1; }
inline uint32_t* cat_item_options_ptr(CatalogueItem* i) { return &i->options; }
inline void cat_item_set_options(CatalogueItem* i, uint32_t options) { i->options = options; }
inline void cat_item_set_query_model(CatalogueItem* i, QueryModel* model) { i->model = model; }
inline void cat_item_clear_lock_source(CatalogueItem* i) { i->lock_source = nullptr; }
inline int32_t cat_item_ref_count(const CatalogueItem* i) { return i ? i->open_refs : 0; }
// 7 for every table item (0..0xFFFF) whatever its kind word holds.
int32_t cat_item_kind(const CatalogueItem* item);
inline void cat_item_set_kind(CatalogueItem* i, int32_t kind) { i->kind = kind; }
inline bool cat_item_kind_is_low(const CatalogueItem* i) { return i->kind < 4; }
inline bool cat_item_kind_is_4(const CatalogueItem* i) { return i->kind == 4; }
inline bool cat_item_kind_is_5(const CatalogueItem* i) { return i->kind == 5; }
// Any kind but the plain ones, 0 and 1.
inline bool cat_item_is_action(const CatalogueItem* i) { return i->kind != 0 && i->kind != 1; }

inline bool cat_item_flag(const CatalogueItem* i, uint32_t bit) { return i && (i->flags & bit) != 0; }
inline void cat_item_put_flag(CatalogueItem* i, uint32_t bit, bool on) {
  i->flags = on ? (i->flags | bit) : (i->flags & ~bit);
}
inline bool cat_item_flag7(const CatalogueItem* i) { return cat_item_flag(i, kItemSqlBit7); }
inline void cat_item_set_flag7(CatalogueItem* i, bool on) { cat_item_put_flag(i, kItemSqlBit7, on); }
inline bool cat_item_flag8(const CatalogueItem* i) { return cat_item_flag(i, kItemSqlBit8); }
inline void cat_item_set_flag8(CatalogueItem* i, bool on) { cat_item_put_flag(i, kItemSqlBit8, on); }
inline bool cat_item_flag13(const CatalogueItem* i) { return cat_item_flag(i, kItemAggregate); }
inline void cat_item_set_flag13(CatalogueItem* i, bool on) { cat_item_put_flag(i, kItemAggregate, on); }
// A stored query whose result is kept in a table of its own (its index
// slot, which has no key list to be an index of): flag bit 1 or 2 set.
bool cat_item_keeps_result(const CatalogueItem* item);
inline bool cat_item_flags_1_or_2(const CatalogueItem* i) {
  return cat_item_flag(i, kItemKeepsIndex) || cat_item_flag(i, kItemUnique);
}
// Bit 1; bit 9 too when the value changes.
void cat_item_set_flag1(CatalogueItem* item, bool on);
// Bit 2; bit 9 too when the value changes.
void cat_item_set_unique(CatalogueItem* item, bool on);
inline bool cat_item_has_sort(const CatalogueItem* i) { return cat_item_flag(i, kItemUnique); }
inline bool cat_item_is_modified(const CatalogueItem* i) { return cat_item_flag(i, kItemChanged); }
inline void cat_item_set_modified(CatalogueItem* i, bool on) { cat_item_put_flag(i, kItemChanged, on); }
// The SQL syntax of the stored SQL text; 0 when the item holds none.
int32_t cat_item_sql_syntax(const CatalogueItem* item);
// Remote database: flag bit 5 clear; local: text stream 0 empty.
bool cat_item_is_updatable(const CatalogueItem* item);
// Whether the item holds a symbol list there (a list, or its stored bytes).
inline bool cat_item_has_symbols(const ItemSymbols& s) { return !s.empty(); }

// Copies one symbol slot (its list, or its stored bytes) into an empty one.
Err item_symbols_copy(ItemSymbols* to, const ItemSymbols& from);
// Frees the list or the stored bytes of one symbol slot.
Err item_symbols_free(ItemSymbols* symbols, Err pending);

// --- Query lock levels --------------------------------------------------------------

// Level 1 or 2 (stored and temporary queries only).  Level 2 held already:
// "QuLck" with the query's name.  An item of a database served elsewhere
// is not counted here: the server keeps its locks.
Err cat_query_lock_level(CatalogueItem* item, int level);
// Lowers the count where the lock was taken, following the copies' lock
// sources.
Err cat_query_unlock_level(CatalogueItem* item, int level);
