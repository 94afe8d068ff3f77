/*
 * Sets up and checks the bytes of single tree blocks, and converts between block numbers and file
 * offsets. The checks build on one another: the full leaf check starts with the layout check,
 * which starts with the header words, because slots can be walked only once the table's end is
 * known to be in range. Each works on one block alone, so a link is tested for naming a block's
 * offset, not for what lies there.
 */
#include "storage/trees/tree_format.h"

#include <algorithm>
#include <cstring>

#include "storage/files/stdb_format.h"

Err tree_corrupt() { return err_make(1, "BadFile"); }

uint32_t tree_block_offset(uint32_t block_size, uint32_t number) { return kStdbHeaderBytes + number * block_size; }

bool tree_block_number_ok(const TreeGeometry& g, uint32_t number) {
  return number != kNoBlock && number < g.block_count;
}

bool tree_offset_ok(const TreeGeometry& g, uint32_t offset) {
  // These guards keep the subtraction from wrapping and the remainder from dividing by zero.
  if (offset < kStdbHeaderBytes || g.block_size == 0) return false;
  // With 2048-byte blocks, offset 6656 gives 6144, which is block 3; 6657 leaves a remainder and
  // fails.
  const uint32_t rel = offset - kStdbHeaderBytes;
  return rel % g.block_size == 0 && tree_block_number_ok(g, rel / g.block_size);
}

// The offset must have been checked: one below the header would wrap, and one inside a block would
// round down.
uint32_t tree_block_number(uint32_t block_size, uint32_t offset) { return (offset - kStdbHeaderBytes) / block_size; }

uint32_t tree_max_key_bytes(uint32_t block_size) {
  const uint32_t in_leaf_piece = block_size - (kLeafFreshTableEnd + kLeafSlotBytes + kEntryLongHeader);
  const uint32_t in_lone_interior = block_size - (kInteriorFreshTableEnd + kInteriorEntryBytes);
  // For 1024-byte blocks the two block limits are 1000 and 996, so 996 is the answer; at 2048
  // kMaxKeyBytes decides. The mask rounds down to a multiple of 4.
  return std::min({kMaxKeyBytes, in_leaf_piece, in_lone_interior}) & ~3u;
}

// ---- Leaves ----

void leaf_init(uint8_t* b, uint32_t block_size) {
  std::memset(b, kTreeFreshFill, block_size);
  put_le32(b + kTreeLinkNext, 0);
  put_le32(b + kTreeLinkPrev, 0);
  put_le16(b + kTreeTableEnd, kLeafFreshTableEnd);
  put_le16(b + kTreeDataStart, static_cast<uint16_t>(block_size));
  leaf_set_slot(b, 0, block_size);
}

bool leaf_layout_ok(const uint8_t* b, const TreeGeometry& g) {
  if (!leaf_header_ok(b, g.block_size)) return false;
  if (!tree_link_ok(g, tree_next(b)) || !tree_link_ok(g, tree_prev(b))) return false;
  const uint32_t slots = leaf_slot_count(b);
  uint32_t above = leaf_slot(b, 0);
  for (uint32_t i = 1; i < slots; ++i) {
    const uint32_t at = leaf_slot(b, i);
    // Each entry needs room for its header word below the one before it, which also makes the
    // slots fall strictly and keeps entries from overlapping.
    if (at + kEntryShortHeader > above) return false;
    above = at;
  }
  // `above` is now the lowest slot; in a leaf without entries that is slot 0 itself.
  return above == tree_data_start(b);
}

bool leaf_check(const uint8_t* b, const TreeGeometry& g) {
  if (!leaf_layout_ok(b, g)) return false;
  const uint32_t slots = leaf_slot_count(b);
  for (uint32_t i = 1; i < slots; ++i) {
    LeafEntry e;
    if (!leaf_entry(b, g.block_size, i, &e)) return false;
    if (e.is_long()) {
      // Alone in its leaf, with at least its own piece and a chain when it
      // has more.
      if (slots != 2 || e.pieces == 0) return false;
      // With a single piece there is no chain, so the overflow number is not looked at.
      if (e.pieces > 1 && !tree_block_number_ok(g, e.overflow)) return false;
    } else if (e.data_length() % 4 != 0) {
      return false;
    }
  }
  // The data area holds exactly the entries.
  return leaf_slot(b, slots - 1) == tree_data_start(b);
}

// ---- Overflow blocks ----

void overflow_init(uint8_t* b, uint32_t block_size, uint32_t piece_length) {
  // Only the header and slot table are filled; the piece's bytes are left for the caller to write.
  std::memset(b, kTreeFreshFill, kOverflowTableEnd);
  put_le32(b + kTreeLinkNext, 0);
  put_le32(b + kTreeLinkPrev, 0);
  put_le16(b + kTreeTableEnd, kOverflowTableEnd);
  put_le16(b + kTreeDataStart, static_cast<uint16_t>(block_size - piece_length));
  leaf_set_slot(b, 0, block_size);
  // A piece of 100 bytes in a 2048-byte block starts at 1948 and ends at the block's end.
  leaf_set_slot(b, 1, block_size - piece_length);
}

bool overflow_check(const uint8_t* b, const TreeGeometry& g) {
  // The exact table size comes first, as it ensures that both slots read next exist.
  if (tree_table_end(b) != kOverflowTableEnd) return false;
  const uint32_t start = leaf_slot(b, 1);
  const uint32_t end = leaf_slot(b, 0);
  if (tree_data_start(b) != start) return false;
  if (start < kOverflowTableEnd || start > end || end > g.block_size) return false;
  return tree_link_ok(g, tree_next(b));
}

// ---- Interior blocks ----

void interior_init(uint8_t* b, uint32_t block_size, uint32_t child0) {
  std::memset(b, kTreeFreshFill, block_size);
  put_le32(b + kTreeLinkNext, 0);
  put_le32(b + kTreeLinkPrev, 0);
  put_le16(b + kTreeTableEnd, kInteriorFreshTableEnd);
  put_le16(b + kTreeDataStart, static_cast<uint16_t>(block_size));
  uint8_t* e = interior_entry(b, 0);
  put_le16(e, static_cast<uint16_t>(block_size));
  put_le16(e + 2, static_cast<uint16_t>(child0));
  put_le32(e + 4, 0);
}

bool interior_header_ok(const uint8_t* b, uint32_t block_size) {
  const uint32_t end = tree_table_end(b);
  const uint32_t data = tree_data_start(b);
  // At least one whole entry: 20, 28 and 36 are valid table ends, 24 is not.
  if (end < kInteriorFreshTableEnd || (end - kTreeTable) % kInteriorEntryBytes != 0) return false;
  if (end > data || data > block_size) return false;
  const uint32_t top = interior_key_offset(b, 0);
  return data <= top && top <= block_size;
}

bool interior_key(const uint8_t* b, uint32_t block_size, uint32_t i, const uint8_t** key, uint32_t* length) {
  const uint32_t at = interior_key_offset(b, i);
  // Needs i of at least 1. With offsets 2048 and 2036 for entries 0 and 1, key 1 is the 12 bytes
  // from 2036. On failure the outputs stay untouched.
  const uint32_t above = interior_key_offset(b, i - 1);
  if (at < tree_data_start(b) || at > above || above > block_size) return false;
  *key = b + at;
  *length = above - at;
  return true;
}

bool interior_check(const uint8_t* b, const TreeGeometry& g) {
  if (!interior_header_ok(b, g.block_size)) return false;
  if (!tree_link_ok(g, tree_next(b))) return false;
  const uint32_t n = interior_count(b);
  if (interior_running(b, 0) != 0) return false;
  for (uint32_t i = 0; i < n; ++i) {
    if (!tree_block_number_ok(g, interior_child(b, i))) return false;
    if (i == 0) continue;
    const uint8_t* key;
    uint32_t length;
    if (!interior_key(b, g.block_size, i, &key, &length)) return false;
    // Equal counts pass, as a child may add no records.
    if (interior_running(b, i) < interior_running(b, i - 1)) return false;
  }
  // The last key must start exactly where the data area does, leaving no bytes unaccounted for.
  return interior_key_offset(b, n - 1) == tree_data_start(b);
}
