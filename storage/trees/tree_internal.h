// Shared inside the record store's tree code: the path of a descent and
// the checked block readers.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/trees/tree.h"

// A full interior block holds at least two children, so 65535 blocks never
// make a tree this deep; a slot that says more is damaged.
inline constexpr uint32_t kMaxTreeDepth = 64;

// One interior level of a descent: the block visited, the entry after the
// child descended into (entries from there on count records right of the
// descent), and the records under the block before the descent.
struct PathLevel {
  uint32_t block = 0;  // file offset
  uint32_t pos = 0;
  uint32_t total = 0;
};

// The fields of a slot that say where a table's tree lies and how many
// records it holds (not its flags or surrogate counter).
struct TreeShape {
  uint32_t root = 0;
  uint32_t depth = 0;
  uint32_t first_leaf = 0;
  uint32_t last_leaf = 0;
  uint32_t record_count = 0;
  bool operator==(const TreeShape&) const = default;
};
inline TreeShape tree_shape(const TableSlot& s) {
  return {s.root, s.depth, s.first_leaf, s.last_leaf, s.record_count};
}

// What a position found in a table's tree depends on: the file (by its
// serial, wherever it lies in memory), the count of its block changes, the
// table and where the table's tree lies.  While the stamp stays equal, a
// position found stands.
struct TreeStamp {
  const TreeFile* file = nullptr;
  uint64_t serial = 0;
  uint64_t changes = 0;
  uint32_t table = 0;
  TreeShape shape;
  bool operator==(const TreeStamp&) const = default;
};
inline TreeStamp tree_stamp(const TreeFile* f, uint32_t table, const TableSlot& slot) {
  return {f, f->serial, f->block_changes, table, tree_shape(slot)};
}

// A descent from the root.  level[l] for l = 1 (the leaves' parents) up to
// depth (the root); level[0] is unused.
struct TreePath {
  uint32_t table = 0;
  uint32_t depth = 0;
  std::vector<PathLevel> level;
  uint32_t leaf = 0;           // file offset, 0 when the table is empty
  uint32_t leaf_position = 0;  // records before the leaf
};

// Reads a block through a cache and checks the header words (cheap, for
// walking); or checks the whole block (before it is changed).
Err tree_read_leaf(TreeFile* f, uint32_t offset, const uint8_t** data_out);
Err tree_read_interior(TreeFile* f, uint32_t offset, const uint8_t** data_out);
Err tree_write_leaf(TreeFile* f, uint32_t offset, uint8_t** data_out);
Err tree_write_interior(TreeFile* f, uint32_t offset, uint8_t** data_out);

// The search of index_find_leaf with an explicit path.  A descent into
// tree_last_path() for the key of the one before, on a file whose blocks
// and slot have not changed since, finds the path there and searches no
// block again.
Err tree_descend(TreeFile* f, uint32_t table, const KeyRef& key, TreePath* path);
// Whoever puts another path into tree_last_path() than a descent found
// says so first.
void tree_forget_last_descent();
// Adds delta along a path: every entry from the path position on at every
// level, and the slot's record count.  A negative delta that would take a
// count below 0 is "BadFile", checked before anything changes.
Err tree_add_counts(TreeFile* f, const TreePath& path, int32_t delta);
// The process-wide path of the last search, which index_add_counts uses.
TreePath& tree_last_path();

// The overflow blocks of a long entry, checked: exactly pieces - 1 blocks,
// each a well-formed overflow block, the last with no next link.
Err tree_overflow_chain(TreeFile* f, uint32_t first, uint32_t pieces, std::vector<uint32_t>* offsets_out);

// index_read_entry on a leaf already at hand (its header checked).
Err tree_read_entry_at(TreeFile* f, const uint8_t* leaf, uint32_t slot, ByteBuffer* buffer);

// The key of a leaf entry (short or long), checked.
Err tree_leaf_key(TreeFile* f, const uint8_t* leaf, uint32_t slot, const uint8_t** key_out, uint32_t* length_out);

// Removes the entry with this key (no hooks): flag 2 allows a missing key
// and comes back set when it was missing.
Err tree_delete_key(TreeFile* f, uint32_t table, const KeyRef& key, uint32_t* flags);

// An image to store: key, then record part.
struct TreeImage {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  uint32_t key_length = 0;
  uint32_t flags = 0;
  uint32_t entry_size() const { return kEntryShortHeader + length; }
};
// The buffer's image, checked: key length (the file's longest key,
// "ErRecLng") and whole-word lengths ("ErBadRec").
Err tree_image_of(TreeFile* f, const KeyRef& key, const ByteBuffer* entry, TreeImage* img);
// Writes the image as a long entry, alone in the leaf: pieces of block
// size - 24 (the leaf's) and block size - 16 bytes, reusing the old
// chain's blocks in order, allocating the missing ones first (a failure
// frees those again and changes nothing) and freeing the surplus.
Err tree_store_long(TreeFile* f, uint32_t leaf, const TreeImage& img, const std::vector<uint32_t>& old_chain);
