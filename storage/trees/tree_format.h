// The blocks of a table's B+ tree: leaves, interior blocks, overflow blocks
// and the entries in leaves.  Pure functions over one block's bytes; the
// tree operations (storage/trees/tree.h) read and change blocks only through
// these, and every check below stands where the bytes are first trusted.
//
// Every tree block starts with the same 12 bytes (little-endian):
//   0  u32  leaf or interior block: file offset of the next block of the
//           same level; overflow block: of the next overflow block; 0 none
//   4  u32  leaf: file offset of the previous leaf; 0 none
//   8  u16  end of the table that starts at offset 12
//   10 u16  start of the data area, which grows down from the block's end
// The free space of a block is the gap from [8] to [10].  A new block is
// filled with 0x5F before its header is written.
//
// Leaf: a table of u16 slots from offset 12.  Slot 0 holds the end of the
// data area (the block size) and stands for no entry; slots 1..n-1 hold the
// offsets of the entries in ascending key order.  Entry i lies from slot[i]
// up to slot[i-1], so entry 1 is highest in the block.  A fresh leaf has
// [8] = 14, [10] = slot 0 = block size.
//   Invariants: 14 <= [8] <= [10] <= slot 0 <= block size, [8] even;
//   [10] = slot[n-1] <= ... < slot[1] < slot[0] (no entry is empty).
//
// Entry in a leaf: a u32 header word, then the entry's data:
//   bits 0-3 header length, 4 (short entry) or 8 (long entry)
//   bit 7    the record part is compressed
//   bits 8-31 key length in bytes (a multiple of 4)
// A short entry's data (key, then record part) is the rest of the entry; its
// length is a multiple of 4.  A long entry is alone in its leaf and carries
// at entry offset 4 the u16 block number of its first overflow block and at
// 6 the u16 number of pieces, the leaf's piece (the data after the 8-byte
// header) included.  Its key lies wholly in the leaf's piece.
//   Invariants: key length <= data in the leaf; a long entry is the leaf's
//   only entry; its overflow block (when it has more than one piece) is a
//   block of the file.
//
// Overflow block: laid out as a leaf with one slot: [8] = 16, slot 1 = [10]
// = start of its piece, slot 0 = end of its piece; offset 0 links to the
// next overflow block.  A long entry's pieces in chain order are its data.
//
// Interior block: a table of 8-byte entries from offset 12:
//   0 u16 offset of the entry's separator key (entry 0: the end of the key
//         area, the block size; it has no key)
//   2 u16 block number of the child
//   4 u32 records under the children of the entries before this one
// Separator keys are raw packed keys stored from the end of the block
// downwards: entry i's key lies from its key offset up to entry i-1's.
// Every key under child i-1 is at most separator i, and separator i is below
// every key under child i.  A fresh interior block has [8] = 20 and one
// entry: key offset = block size, count 0.
//   Invariants: [8] = 12 + 8n with n >= 1, [8] <= [10] <= key offset 0 <=
//   block size; [10] = key offset n-1 <= ... <= key offset 0; running
//   count 0 is 0 and the counts never fall; every child is a block of the
//   file.
#pragma once

#include <cstdint>

#include "host/base/bytes.h"
#include "host/base/error.h"
#include "storage/files/stdb_format.h"

inline constexpr uint32_t kTreeLinkNext = 0;
inline constexpr uint32_t kTreeLinkPrev = 4;
inline constexpr uint32_t kTreeTableEnd = 8;
inline constexpr uint32_t kTreeDataStart = 10;
inline constexpr uint32_t kTreeTable = 12;
inline constexpr uint8_t kTreeFreshFill = 0x5F;

inline constexpr uint32_t kLeafSlotBytes = 2;
inline constexpr uint32_t kLeafFreshTableEnd = kTreeTable + kLeafSlotBytes;  // slot 0 only
inline constexpr uint32_t kOverflowTableEnd = kTreeTable + 2 * kLeafSlotBytes;

inline constexpr uint32_t kInteriorEntryBytes = 8;
inline constexpr uint32_t kInteriorFreshTableEnd = kTreeTable + kInteriorEntryBytes;

inline constexpr uint32_t kEntryShortHeader = 4;
inline constexpr uint32_t kEntryLongHeader = 8;
inline constexpr uint32_t kEntryCompressed = 0x80;

// Longest packed key of any table.
inline constexpr uint32_t kMaxKeyBytes = 1024;

// What a block's checks need to know of its file.
struct TreeGeometry {
  uint32_t block_size = 0;
  uint32_t block_count = 0;  // block numbers below this exist
};

// "BadFile": any block, entry or chain of a tree that breaks the rules.
Err tree_corrupt();

// Block numbers and file offsets: block n lies at 512 + n * block size.
uint32_t tree_block_offset(uint32_t block_size, uint32_t number);
bool tree_block_number_ok(const TreeGeometry& g, uint32_t number);
// True when `offset` is the file offset of a block of the file.
bool tree_offset_ok(const TreeGeometry& g, uint32_t offset);
// A link word: 0 or the offset of a block of the file.
inline bool tree_link_ok(const TreeGeometry& g, uint32_t link) { return link == 0 || tree_offset_ok(g, link); }
// The block number at a checked offset.
uint32_t tree_block_number(uint32_t block_size, uint32_t offset);

// The longest key a file of this block size can hold: a long entry's key
// must lie in the leaf's piece, and an interior block that holds only its
// first entry must take one more key.
uint32_t tree_max_key_bytes(uint32_t block_size);

// Header words.
inline uint32_t tree_next(const uint8_t* b) { return get_le32(b + kTreeLinkNext); }
inline uint32_t tree_prev(const uint8_t* b) { return get_le32(b + kTreeLinkPrev); }
inline uint32_t tree_table_end(const uint8_t* b) { return get_le16(b + kTreeTableEnd); }
inline uint32_t tree_data_start(const uint8_t* b) { return get_le16(b + kTreeDataStart); }
inline uint32_t tree_free_space(const uint8_t* b) { return tree_data_start(b) - tree_table_end(b); }

// ---- Leaves ----

void leaf_init(uint8_t* b, uint32_t block_size);
// Slots of a leaf, slot 0 included (only after leaf_header_ok).
inline uint32_t leaf_slot_count(const uint8_t* b) { return (tree_table_end(b) - kTreeTable) / kLeafSlotBytes; }
inline uint32_t leaf_slot(const uint8_t* b, uint32_t i) { return get_le16(b + kTreeTable + kLeafSlotBytes * i); }
inline void leaf_set_slot(uint8_t* b, uint32_t i, uint32_t v) {
  put_le16(b + kTreeTable + kLeafSlotBytes * i, static_cast<uint16_t>(v));
}

// The header words of a leaf, enough to walk its slots safely.  (Inline:
// checked at every read of a leaf, once per record of a walk.)
inline bool leaf_header_ok(const uint8_t* b, uint32_t block_size) {
  const uint32_t end = tree_table_end(b);
  const uint32_t data = tree_data_start(b);
  if (end < kLeafFreshTableEnd || (end - kTreeTable) % kLeafSlotBytes != 0) return false;
  if (end > data || data > block_size) return false;
  // Slot 0 closes the data area.
  const uint32_t top = leaf_slot(b, 0);
  return data <= top && top <= block_size;
}

// One entry of a leaf as found through its slot.
struct LeafEntry {
  uint32_t at = 0;          // offset of the header word in the block
  uint32_t size = 0;        // bytes from the header word to the next entry up
  uint32_t header = 0;      // 4 or 8
  uint32_t flags = 0;       // the low byte of the header word
  uint32_t key_length = 0;
  uint32_t overflow = 0;    // long entries: first overflow block number
  uint32_t pieces = 1;      // long entries: pieces, the leaf's included
  bool is_long() const { return header == kEntryLongHeader; }
  uint32_t data_at() const { return at + header; }
  uint32_t data_length() const { return size - header; }  // in this block
};

// Reads entry i (1 <= i < slot count) of a leaf whose header is ok, checking
// everything that reading its key needs: the slot lies in the data area
// below the slot before it, the header length is 4 or 8, the key lies in the
// entry.  False when any of it is broken.
// (Inline: every record read and every probe of a key search reads one.)
inline bool leaf_entry(const uint8_t* b, uint32_t block_size, uint32_t i, LeafEntry* out) {
  const uint32_t at = leaf_slot(b, i);
  const uint32_t above = leaf_slot(b, i - 1);
  // The entry lies in the data area and is not empty.
  if (at < tree_data_start(b) || at >= above || above > block_size) return false;
  const uint32_t size = above - at;
  if (size < kEntryShortHeader) return false;
  const uint32_t word = get_le32(b + at);
  const uint32_t header = word & 0x0F;
  if (header != kEntryShortHeader && header != kEntryLongHeader) return false;
  if (size < header) return false;
  const uint32_t key_length = word >> 8;
  if (key_length % 4 != 0 || key_length > size - header) return false;
  out->at = at;
  out->size = size;
  out->header = header;
  out->flags = word & 0xFF;
  out->key_length = key_length;
  out->overflow = kNoBlock;
  out->pieces = 1;
  if (header == kEntryLongHeader) {
    out->overflow = get_le16(b + at + 4);
    out->pieces = get_le16(b + at + 6);
  }
  return true;
}

// The layout a change of a leaf relies on: header, links, and slots that
// fall strictly from slot 0 down to the data start (no entry empty).  Run
// before a leaf is changed; each entry's header is checked where it is
// read (leaf_entry).
bool leaf_layout_ok(const uint8_t* b, const TreeGeometry& g);
// Everything about a leaf: its layout, every entry and the rules above.
// Run by the tree check.
bool leaf_check(const uint8_t* b, const TreeGeometry& g);

// The header word of an entry.
inline uint32_t entry_header_word(uint32_t flags, uint32_t header, uint32_t key_length) {
  return (flags & kEntryCompressed) | header | (key_length << 8);
}

// ---- Overflow blocks ----

void overflow_init(uint8_t* b, uint32_t block_size, uint32_t piece_length);
// The header and piece bounds of an overflow block.
bool overflow_check(const uint8_t* b, const TreeGeometry& g);
inline uint32_t overflow_piece_at(const uint8_t* b) { return leaf_slot(b, 1); }
inline uint32_t overflow_piece_length(const uint8_t* b) { return leaf_slot(b, 0) - leaf_slot(b, 1); }

// ---- Interior blocks ----

void interior_init(uint8_t* b, uint32_t block_size, uint32_t child0);
inline uint32_t interior_count(const uint8_t* b) { return (tree_table_end(b) - kTreeTable) / kInteriorEntryBytes; }
inline const uint8_t* interior_entry(const uint8_t* b, uint32_t i) { return b + kTreeTable + kInteriorEntryBytes * i; }
inline uint8_t* interior_entry(uint8_t* b, uint32_t i) { return b + kTreeTable + kInteriorEntryBytes * i; }
inline uint32_t interior_key_offset(const uint8_t* b, uint32_t i) { return get_le16(interior_entry(b, i)); }
inline uint32_t interior_child(const uint8_t* b, uint32_t i) { return get_le16(interior_entry(b, i) + 2); }
inline uint32_t interior_running(const uint8_t* b, uint32_t i) { return get_le32(interior_entry(b, i) + 4); }
inline void interior_set_running(uint8_t* b, uint32_t i, uint32_t v) { put_le32(interior_entry(b, i) + 4, v); }

// The header words of an interior block, enough to walk its entries.
bool interior_header_ok(const uint8_t* b, uint32_t block_size);
// The separator key of entry i >= 1, checked to lie in the key area.
bool interior_key(const uint8_t* b, uint32_t block_size, uint32_t i, const uint8_t** key, uint32_t* length);
// Everything about an interior block.  Run before one is changed, and by
// the tree check.
bool interior_check(const uint8_t* b, const TreeGeometry& g);
