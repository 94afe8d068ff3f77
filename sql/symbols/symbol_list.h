// Symbol lists: the stored, name-based description of a query's fields.
//
// Each node names a field by text (so that it survives re-compilation) and
// carries the field's id, flags, an optional field reference (four id words)
// and an optional array of catalogue numbers.  Catalogue items hold two such
// lists (the select list and the item's own list) and store them in their
// chunk blocks in the form below.
//
// Stored form, one record per node in list order, nodes not aligned:
//   id (u32), flags (u32)                       omitted under tag 0x1016
//   alias, source, extra: NUL-terminated texts  omitted under tag 0x1009;
//                                               an absent text is ""
//   {0x1004, 24, four u32 ids}                  when flag bit 2 (a reference)
//   {0x101B, 16, count, reference word}, then count u32 words
//                                               when flag bit 6 (always written)
// then zero bytes up to a multiple of 4.  All words little-endian.  The
// reader stops when fewer than 4 bytes remain.  A node with flag bit 2 that
// is not followed by a 0x1004 record is of the older form: its flags keep
// only bits 0, 1 and 7.  Under tag 0x1016, where flags are not stored, the
// records that follow the texts are recognised by their tags.
#pragma once

#include <cstdint>

#include "fields/field_desc.h"
#include "host/base/error.h"
#include "host/base/flex.h"

// Node flags.
inline constexpr uint32_t kSymDescending = 1u << 0;
inline constexpr uint32_t kSymSurrogate = 1u << 1;    // copy of field flag bit 4
inline constexpr uint32_t kSymReference = 1u << 2;    // a field reference is present
inline constexpr uint32_t kSymUnique = 1u << 3;       // copies of field attribute bits 1, 6 and 12
inline constexpr uint32_t kSymGenerated = 1u << 4;
inline constexpr uint32_t kSymAttribute12 = 1u << 5;
inline constexpr uint32_t kSymWords = 1u << 6;        // a word array may follow in storage
inline constexpr uint32_t kSymSelected = 1u << 7;     // selected / updatable
inline constexpr uint32_t kSymOldFormKeeps = kSymDescending | kSymSurrogate | kSymSelected;

// Chunk types whose lists omit parts of each node.
inline constexpr uint32_t kSymTagNoTexts = 0x1009;
inline constexpr uint32_t kSymTagNoIdFlags = 0x1016;
inline constexpr uint32_t kSymRecordReference = 0x1004;
inline constexpr uint32_t kSymRecordWords = 0x101B;

struct SymbolNode {
  SymbolNode() = default;
  SymbolNode(const SymbolNode&) = delete;
  SymbolNode& operator=(const SymbolNode&) = delete;

  SymbolNode* next = nullptr;
  FlexAnchor alias;   // the name given to the field (AS), or none
  FlexAnchor source;  // the field's qualified name or expression text, or none
  FlexAnchor extra;   // the expression of a calculated entry, or none
  uint32_t id = 0;
  uint32_t flags = 0;
  bool has_reference = false;
  uint32_t reference[4] = {};
  FlexAnchor words;   // catalogue numbers
  uint32_t word_count = 0;
  int32_t reference_word = -1;
};

struct SymbolList {
  SymbolNode* head = nullptr;
};

// A node's text, or null when absent.
const char* symbol_text(const FlexAnchor& text);

// --- Building -----------------------------------------------------------------

// Appends a zeroed node (count 0, reference word -1).
Err symlist_append(SymbolList* list, SymbolNode** node_out);
// Appends a node with copies of the texts (null or "" for none), the
// reference (null for none) and `count` words.
Err symlist_add(SymbolList* list, const char* alias, const char* source, const char* extra, uint32_t id,
                uint32_t flags, const uint32_t* reference, const uint32_t* words, int32_t reference_word,
                uint32_t count, SymbolNode** node_out = nullptr);
// The node flags that a field attribute word gives: attribute bits 1, 6 and
// 12 become flag bits 3, 4 and 5.
uint32_t symbol_flags_from_attributes(uint32_t attributes);
// The reverse: attribute bits 1, 6 and 12 set from flag bits 3, 4 and 5,
// the other attribute bits kept.
uint32_t symbol_attributes_from_flags(uint32_t attributes, uint32_t flags);
// symlist_add with `flags` plus those of the attribute word.
Err symlist_add_typed(SymbolList* list, const char* alias, const char* source, const char* extra,
                      uint32_t id, uint32_t flags, uint32_t attributes, SymbolNode** node_out = nullptr);
// Replaces a node's texts (only those that differ), reference (none frees
// it), array (when count > 0) and reference word.
Err symlist_update(SymbolNode* node, const char* alias, const char* source, const char* extra, uint32_t id,
                   uint32_t flags, const uint32_t* reference, const uint32_t* words, int32_t reference_word,
                   uint32_t count);
// A node for a field: its qualified name as source, its id; descending and
// selected from the field's flags (bits 3 and 0) when `from_field`, else
// from the arguments; field flag bit 4 gives node flag bit 1.
Err symlist_add_field(SymbolList* list, const FieldDesc* field, bool descending, bool selected,
                      bool from_field, SymbolNode** node_out = nullptr);
// One node per field of the view that has a name or an expression, skipping
// those whose name is already an alias of the list; a field without an id
// is given the catalogue's next serial number first.
Err symlist_from_fields(SymbolList* list, TableDesc* view);
// One node per leading field of an ordering list, stopping at the first
// field that is not a key (flag bit 0) or is a surrogate (flag bit 4):
// flags descending plus selected.
Err symlist_from_ordering(SymbolList* list, const TableDesc* ordering);
// Appends a copy of every node of the chain.
Err symlist_copy(const SymbolNode* from, SymbolList* to);

// --- Removing -------------------------------------------------------------------

void symlist_remove(SymbolList* list, SymbolNode* node);
Err symlist_free(SymbolList* list, Err pending);
inline SymbolNode* symlist_next(const SymbolNode* node) { return node ? node->next : nullptr; }

// --- Questions ------------------------------------------------------------------

// Some node's alias equals the text exactly.
bool symlist_has_alias(const SymbolList* list, const char* text);
// The node whose alias equals the text without regard to case.
SymbolNode* symlist_find_alias(const SymbolList* list, const char* text);
// The first node whose alias (else source) and id resolve in the view to the
// field: 1, or 9 when it is descending, with its position from 0; 0 when
// no node does.
int symlist_find_field(const SymbolList* list, const TableDesc* view, const FieldDesc* field,
                       int* position_out = nullptr, SymbolNode** node_out = nullptr);
// Mode bit 0 clear: removes the field's node.  Set: sets the node's
// descending flag from mode bit 3, adding a node (descending from bit 3,
// flag bit 1 from bit 4, selected) when the field has none.
Err symlist_mark_field(SymbolList* list, const FieldDesc* field, uint32_t mode);
// True when every node is selected.
bool symlist_all_selected(const SymbolList* list);
// Same length and, node by node, the same id and source text.
bool symlist_equal(const SymbolList* a, const SymbolList* b);

// --- Reordering -----------------------------------------------------------------

// Makes nodes with equal word arrays and reference words adjacent, keeping
// the position of each group's first node.
void symlist_regroup(SymbolList* list);
// Moves the nodes whose field in the view is a surrogate (attribute bit 4)
// to the end, keeping the order of both groups.
void symlist_prune(SymbolList* list, const TableDesc* view);

// --- Stored form ----------------------------------------------------------------

// Appends the list's stored form under the chunk tag at *length of `block`,
// growing the block; with `write` false only *length advances (measuring).
Err symlist_write(const SymbolList* list, uint32_t tag, FlexAnchor* block, long* length, bool write);
// True when symlist_write under the tag would give exactly these `size`
// bytes (the same walk, comparing instead of writing; nothing allocated).
bool symlist_matches_stored(const SymbolList* list, uint32_t tag, const void* data, long size);
// Reads a stored list of `size` bytes and appends its nodes to `list`.
// Corruption ("BadSymList") or allocation failure adds nothing.
Err symlist_read(SymbolList* list, uint32_t tag, const void* data, long size);
