// Catalogue items as blocks of chunks.
//
// At the top level a catalogue block holds item records (tag 0x1008); the
// size of an item record covers its header and all its part chunks, so the
// next item starts at offset + size.  Item header:
//
//   0   0x1008
//   4   size of the whole item
//   8   item number (its range is its class)
//   12  header length: 40 + the name's length with its NUL raised to a
//       multiple of 4 (a multiple of 4 itself: the parts start on a word)
//   16  index slot (-1 when none)
//   20  table number
//   24  flag word, as written
//   28  kind word
//   32  name, NUL-terminated, zero-padded to a multiple of 4
//   +0  origin: the number of the item it was made from (-1 when none)
//   +4  revision (0 when written with option 0x400)
//
// Parts follow in this order when written (a reader takes any order):
// 0x1018 column list, 0x101A second column list, 0x1019 sort order, 0x101C
// key list, 0x100A option word, 0x100B text stream 0, 0x1013 text stream 1,
// 0x100F definition block, 0x100C field list, 0x1014 second field list.  The
// reader also takes the older forms 0x1009 (sort order) and 0x1016 (column
// list), and passes over every other tag.  Older headers may end right
// after the name (origin -1) or after the origin (revision 0).
#pragma once

#include <cstdint>

#include "catalogue/items/chunk_block.h"
#include "host/base/error.h"

struct DatabaseCatalogue;
struct CatalogueItem;

// Option bits of the writer.
enum : uint32_t {
  kWriteUpdatable = 0x1,        // items whose flag bit 5 is clear
  kWriteNotUpdatable = 0x2,     // items whose flag bit 5 is set
  kWriteTables = 0x4,           // tables (0..0xFFFF)
  kWriteOthers = 0x8,           // everything else
  kWriteItemFields = 0x10,      // the item's own field lists (0x100C, 0x1014)
  kWriteTableFields = 0x20,     // a table's field list from the catalogue
  kWriteFullFields = 0x40,      // full field definitions
  kWriteStoredOnly = 0x400,     // skip items with flag bit 11; revision 0
};
// What the database file's catalogue row is written with (plus 0x20 from
// version 25 on), and what stations exchange.
inline constexpr uint32_t kWriteFileRow = 0x44F;
inline constexpr uint32_t kWriteStations = 0x6F;
// The options of the file row for a file of that version.
uint32_t cat_file_row_options(uint32_t version);

long item_header_length(const char* name);

// Writes one item (when given) or every item of the catalogue into a fresh
// block.  Header-only A and B each leave out the parts (0x1014 may still be
// written); B also leaves out the reconciliation of index slots.
Err cat_write_chunks(DatabaseCatalogue* catalogue, FlexAnchor* block, long* length, CatalogueItem* item,
                     bool header_only_a, bool header_only_b, uint32_t options);
// A write of every item (not header-only) keeps each item's bytes with the
// item, and the next one copies them for an item that still gives exactly
// those bytes (checked, not assumed: live symbol lists and field lists by
// their writers' own walks run as comparisons).  The block is the same
// either way.
// This drops what the items keep, so that the next write writes them all.
void cat_forget_written_items(DatabaseCatalogue* catalogue);
Err cat_write_item_chunks(DatabaseCatalogue* catalogue, FlexAnchor* block, long* length, CatalogueItem* item,
                          bool header_only, bool with_field_lists, bool full);
Err cat_write_all_chunks(DatabaseCatalogue* catalogue, FlexAnchor* block, long* length, bool header_only,
                         uint32_t options);
// cat_write_all_chunks (not header-only) into a block that holds `lead`
// undefined bytes before the chunks, for a caller that puts its own bytes
// in front of them (a record's head) instead of copying the chunks.
Err cat_write_all_chunks_behind(DatabaseCatalogue* catalogue, FlexAnchor* block, long lead, long* length,
                                uint32_t options);

// Reads a block.  With `item_out` the first item only, into a fresh
// unlinked item owned by the catalogue; without, every item is merged into
// the catalogue: an item changed since stored is left as it is, an item in
// use whose revision is older than the stored one is replaced, any other is
// refreshed in place.  A damaged item leaves the catalogue's item as it was
// and ends the read with the error.
Err cat_item_read_chunks(DatabaseCatalogue* catalogue, ChunkSpan block, CatalogueItem** item_out,
                         bool keep_field_list);

// cat_item_read_chunks of a whole block (no item_out, field lists not
// kept) where each item merged keeps the bytes it was read as, standing for
// a write with `options`: the first store after a load copies those of an
// item still giving exactly them, as it would after a write.  The items it
// links stand in the block's order (not newest first, as cat_item_link
// leaves them), so that an unchanged catalogue is written as it was read.
Err cat_load_chunks(DatabaseCatalogue* catalogue, ChunkSpan block, uint32_t options);

// After a load has changed an item's flag word (it clears bits the file
// may hold), the bytes the item kept from the read carry the new word: the
// write that would follow gives it.  Whether the rest still holds is
// checked at the next write as always.
void cat_kept_bytes_take_flags(CatalogueItem* item);

// Marks the items the options select (in a derived catalogue only
// non-tables), reads the block, and discards the marked items the block no
// longer holds.  Items changed since stored are never marked.
Err cat_reload_chunks(DatabaseCatalogue* catalogue, ChunkSpan block, uint32_t options);

// True when the writer's option filter (bits 0x1-0x8) admits the item.
bool cat_write_filter_admits(uint32_t options, int32_t number, uint32_t flags);
