// The layouts of a catalogue.
//
// Each layout (form or report) has one `LayoutEntry` in its catalogue's
// layout list: its number (256 upward, unique in the catalogue), the table
// it shows, its place in the layout menu (`order`), its access masks, its
// page block and, while it is held, a copy of its stored definition.
//
// Orders form two bands: the low band below 0x40000100 and the high band
// from there up; an entry moves between the bands with
// cat_layout_toggle_band.
//
// The page block is 31 words: word 0, words 1-7 (paper), 8-15 (margins),
// 16 the scale, 17-26 the grid record, 27-30 extra words.  Its stored form
// is the page settings block of catalogue/page_settings.h.
#pragma once

#include <cstdint>
#include <string>

#include "catalogue/items/chunk_block.h"
#include "host/base/error.h"
#include "host/base/flex.h"

struct DatabaseCatalogue;
namespace qb::layouts { struct WindowChain; }
using qb::layouts::WindowChain;

inline constexpr int kPageWords = 31;
inline constexpr int32_t kLayoutFirstNumber = 256;
inline constexpr int32_t kLayoutHighBand = 0x40000100;
inline constexpr uint32_t kLayoutAllRights = 0x400007FF;

// `state` bits.
enum : uint32_t {
  kLayoutChanged = 1u << 0,  // needs storing
  kLayoutMissing = 1u << 1,  // its stored row was found missing
};

struct LayoutEntry {
  LayoutEntry() = default;
  LayoutEntry(const LayoutEntry&) = delete;
  LayoutEntry& operator=(const LayoutEntry&) = delete;

  LayoutEntry* next = nullptr;
  DatabaseCatalogue* catalogue = nullptr;
  int32_t table = -1;
  int32_t stored_table = -1;
  int32_t number = 0;
  int32_t stored_number = -1;
  FlexAnchor name;
  WindowChain* chain = nullptr;
  FlexAnchor definition;
  long definition_length = -1;  // -1: not held
  int32_t page[kPageWords] = {};
  uint32_t mask = kLayoutAllRights;
  uint32_t mask2 = 0;
  int32_t order = 0;
  LayoutEntry* source = nullptr;
  uint32_t state = 0;
};

// --- Entries ----------------------------------------------------------------------

// A new entry linked at the head: table and number as given (stored ones the
// same), order one above the highest of the low band (or 1), name from
// `name` (none or "" leaves it unnamed).
Err cat_layout_new(DatabaseCatalogue* catalogue, int32_t table, int32_t number, const char* name,
                   LayoutEntry** entry_out);
// Adds a layout: numbered after the source when its number is free here,
// else 256 or one above the highest; its table from the source, or a new
// table named after the layout, or none.  Without a source the default
// database's layout becomes the source.
Err cat_add_layout(DatabaseCatalogue* catalogue, LayoutEntry* source, const char* name, bool append,
                   bool make_table, LayoutEntry** entry_out);
// Unlinks and frees the entry that *link points at.
Err cat_layout_free(LayoutEntry** link, Err pending);
// Deletes the stored row (through the handle, errors reported) and frees the
// entry.
void cat_layout_delete(LayoutEntry* entry);
// Frees every layout of the catalogue.
Err cat_layouts_free(DatabaseCatalogue* catalogue, Err pending);

// --- Look-up --------------------------------------------------------------------

// Among entries whose mask shares a bit with `mask` (0: any): the one with
// that number, or with number 0 the one of lowest order (first of equals).
LayoutEntry* cat_find_layout(const DatabaseCatalogue* catalogue, int32_t number, uint32_t mask);
LayoutEntry* cat_find_layout_by_name(const DatabaseCatalogue* catalogue, const char* name, uint32_t mask);
int cat_layout_count(const DatabaseCatalogue* catalogue);
int cat_layout_count_masked(const DatabaseCatalogue* catalogue, uint32_t mask);
// The first layout that shows the table, or none.
LayoutEntry* cat_layout_showing_table(const DatabaseCatalogue* catalogue, int32_t table);

// --- Order and numbers ----------------------------------------------------------

// Swaps order with the neighbour (direction < 0: the highest order below,
// else the lowest above); marks the catalogue changed.
void cat_layout_move(LayoutEntry* entry, int direction);
// Moves the entry to the end of the other band; marks the catalogue changed.
void cat_layout_toggle_band(LayoutEntry* entry);
// Every later entry with a number already used gets a new number above the
// highest and is stored at once; the file is flushed when any moved.
Err cat_renumber_duplicate_layouts(DatabaseCatalogue* catalogue);

// --- Definitions and pages -----------------------------------------------------

// Finds the entry with the number (any mask) or makes one; keeps a copy of
// the definition block and reads the page block from the page chunks.
Err cat_layout_set_definition(DatabaseCatalogue* catalogue, int32_t table, int32_t number, const char* name,
                              ChunkSpan definition, ChunkSpan page_chunks, LayoutEntry** entry_out);
Err cat_layout_drop_definition(LayoutEntry* entry, Err pending);

// --- The layout directory -------------------------------------------------------

// Head 0x2003 sets the directory word; each 0x2004 makes an entry.
Err cat_read_layout_directory(DatabaseCatalogue* catalogue, ChunkSpan block);
// The head and one entry per layout in list order, into a fresh block.
Err cat_write_layout_directory(const DatabaseCatalogue* catalogue, FlexAnchor* block, long* length);

// --- Accessors --------------------------------------------------------------------

inline int32_t cat_layout_number(const LayoutEntry* e) { return e->number; }
inline void cat_layout_set_number(LayoutEntry* e, int32_t number) { e->number = number; }
inline int32_t cat_layout_table(const LayoutEntry* e) { return e->table; }
void cat_layout_set_table(LayoutEntry* entry, int32_t table);
inline int32_t cat_layout_stored_table(const LayoutEntry* e) { return e->stored_table; }
inline const char* cat_layout_name(const LayoutEntry* e) { return e->name.empty() ? nullptr : e->name.bytes(); }
// The name a person knows the layout by: its own, or for one without a
// name (made by an import) its place in the list of layouts, "Layout 2",
// as the Layouts menu lists it; what a message naming the layout says.
std::string cat_layout_shown_name(const LayoutEntry* entry);
// A copy; nothing when equal.
Err cat_layout_set_name(LayoutEntry* entry, const char* name);
inline uint32_t cat_layout_mask(const LayoutEntry* e) { return e->mask; }
inline void cat_layout_set_mask(LayoutEntry* e, uint32_t mask) { e->mask = mask; }
inline uint32_t cat_layout_mask2(const LayoutEntry* e) { return e->mask2; }
inline int32_t cat_layout_order(const LayoutEntry* e) { return e->order; }
inline WindowChain* cat_layout_word7(const LayoutEntry* e) { return e->chain; }
inline int32_t* cat_layout_page_block(LayoutEntry* e) { return e->page; }
inline int32_t* cat_layout_margins(LayoutEntry* e) { return e->page + 8; }
void cat_layout_set_page_words(LayoutEntry* entry, const int32_t words[7]);
inline void cat_layout_mark_dirty(LayoutEntry* e) { e->state |= kLayoutChanged; }
inline void cat_layout_set_missing(LayoutEntry* e) { e->state |= kLayoutMissing; }
LayoutEntry* cat_first_layout(const DatabaseCatalogue* catalogue);
inline LayoutEntry* cat_next_layout(const LayoutEntry* e) { return e->next; }
