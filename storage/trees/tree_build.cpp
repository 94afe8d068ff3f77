#include "storage/trees/tree_build.h"

#include <cstring>
#include <vector>

#include "storage/cursors/store_notes.h"
#include "storage/records/record_compress.h"
#include "storage/trees/tree_internal.h"

using Bytes = std::vector<uint8_t>;

// One block being filled, in memory: its file offset (allocated when it
// was begun, so that the block before it on its level can link to it), the
// records under it and the highest key under it.
struct BuildBlock {
  Bytes data;
  uint32_t offset = 0;
  uint32_t records = 0;
  Bytes last_key;
};

struct TreeBuild {
  TreeFile* f = nullptr;
  uint32_t table = 0;
  uint32_t block_size = 0;
  uint32_t records = 0;
  uint32_t first_leaf = 0;  // file offsets
  BuildBlock leaf;
  // levels[0] holds the leaves' parents, and so on up.
  std::vector<BuildBlock> levels;
  ByteBuffer* plain = nullptr;  // the uncompressed image while a compressed one is stored
};

namespace {

Err not_empty() { return err_make(1, "ErBadRec"); }

// Allocates a block of the cache, laid out fresh, and gives its offset.
Err allocate(TreeFile* f, TreeCache cache, uint32_t child0, uint32_t* offset_out) {
  uint8_t* d;
  QB_TRY(f->new_block(cache, offset_out, &d));
  if (cache == TreeCache::kLeaf)
    leaf_init(d, f->block_size());
  else
    interior_init(d, f->block_size(), child0);
  return {};
}

// Writes a block kept in memory to its place in the file.
Err write_out(TreeFile* f, TreeCache cache, const BuildBlock& b) {
  uint8_t* d;
  QB_TRY(f->write_block(cache, b.offset, &d));
  std::memcpy(d, b.data.data(), b.data.size());
  return {};
}

// Starts an interior block in memory whose entry 0 is the child.
Err begin_interior(TreeBuild* t, BuildBlock* b, uint32_t child, uint32_t records, const Bytes& last_key) {
  QB_TRY(allocate(t->f, TreeCache::kInterior, child, &b->offset));
  b->data.assign(t->block_size, 0);
  interior_init(b->data.data(), t->block_size, child);
  b->records = records;
  b->last_key = last_key;
  return {};
}

// Adds a closed child (a leaf or an interior block of the level below) to
// level l: its block number, the records under it and its highest key.
// The separator before it is the highest key of the child before it; a
// block without room for it closes, is linked to the next block of its
// level (headed by the new child) and goes up itself.
Err add_child(TreeBuild* t, size_t l, uint32_t child, uint32_t records, const Bytes& last_key) {
  if (l == t->levels.size()) {
    if (l + 1 >= kMaxTreeDepth) return tree_corrupt();
    t->levels.emplace_back();
    return begin_interior(t, &t->levels[l], child, records, last_key);
  }
  BuildBlock& b = t->levels[l];
  uint8_t* d = b.data.data();
  const auto key_length = static_cast<uint32_t>(b.last_key.size());
  if (key_length + kInteriorEntryBytes <= tree_free_space(d)) {
    const uint32_t n = interior_count(d);
    const uint32_t at = tree_data_start(d) - key_length;
    std::memcpy(d + at, b.last_key.data(), key_length);
    uint8_t* e = interior_entry(d, n);
    put_le16(e, static_cast<uint16_t>(at));
    put_le16(e + 2, static_cast<uint16_t>(child));
    put_le32(e + 4, b.records);
    put_le16(d + kTreeTableEnd, static_cast<uint16_t>(tree_table_end(d) + kInteriorEntryBytes));
    put_le16(d + kTreeDataStart, static_cast<uint16_t>(at));
    b.records += records;
    b.last_key = last_key;
    return {};
  }
  BuildBlock next;
  QB_TRY(begin_interior(t, &next, child, records, last_key));
  put_le32(d + kTreeLinkNext, next.offset);
  QB_TRY(write_out(t->f, TreeCache::kInterior, b));
  BuildBlock closed = std::move(t->levels[l]);
  t->levels[l] = std::move(next);
  return add_child(t, l + 1, tree_block_number(t->block_size, closed.offset), closed.records, closed.last_key);
}

// Closes the leaf being filled and begins the next one after it.
Err next_leaf(TreeBuild* t) {
  BuildBlock& leaf = t->leaf;
  uint32_t offset;
  QB_TRY(allocate(t->f, TreeCache::kLeaf, 0, &offset));
  put_le32(leaf.data.data() + kTreeLinkNext, offset);
  QB_TRY(write_out(t->f, TreeCache::kLeaf, leaf));
  const uint32_t before = leaf.offset;
  QB_TRY(add_child(t, 0, tree_block_number(t->block_size, before), leaf.records, leaf.last_key));
  leaf_init(leaf.data.data(), t->block_size);
  put_le32(leaf.data.data() + kTreeLinkPrev, before);
  leaf.offset = offset;
  leaf.records = 0;
  return {};
}

Err add_image(TreeBuild* t, const KeyRef& key, const ByteBuffer* entry) {
  TreeFile* f = t->f;
  const uint32_t bs = t->block_size;
  TreeImage img;
  QB_TRY(tree_image_of(f, key, entry, &img));
  BuildBlock& leaf = t->leaf;
  if (t->records > 0) {
    const int order = key.compare(key_ref_bytes(key), key.length, leaf.last_key.data(),
                                  static_cast<uint32_t>(leaf.last_key.size()), key.context);
    if (order == 0) return err_make(0x81A06, "ErDupKey", key_ref_describe(&key));
    if (order < 0) return err_make(1, "ErBadRec");
  }
  const bool long_entry = img.entry_size() + kLeafSlotBytes > bs - kLeafFreshTableEnd;
  const int64_t needed = static_cast<int64_t>(img.entry_size()) + kLeafSlotBytes;
  if (leaf.offset == 0) {
    QB_TRY(allocate(f, TreeCache::kLeaf, 0, &leaf.offset));
    leaf.data.assign(bs, 0);
    leaf_init(leaf.data.data(), bs);
    t->first_leaf = leaf.offset;
  } else if (leaf.records > 0 &&
             (long_entry || static_cast<int64_t>(tree_free_space(leaf.data.data())) -
                                    static_cast<int64_t>(f->leaf_reserve()) < needed)) {
    QB_TRY(next_leaf(t));
  }
  uint8_t* d = leaf.data.data();
  if (long_entry) {
    // The leaf (empty, linked) goes to the file, takes the entry and its
    // chain there, and comes back as the copy in memory.
    QB_TRY(write_out(f, TreeCache::kLeaf, leaf));
    QB_TRY(tree_store_long(f, leaf.offset, img, {}));
    const uint8_t* stored;
    QB_TRY(f->read_block(TreeCache::kLeaf, leaf.offset, &stored));
    std::memcpy(d, stored, bs);
  } else {
    const uint32_t slot = leaf_slot_count(d);
    const uint32_t at = tree_data_start(d) - img.entry_size();
    put_le32(d + at, entry_header_word(img.flags, kEntryShortHeader, img.key_length));
    std::memcpy(d + at + kEntryShortHeader, img.data, img.length);
    leaf_set_slot(d, slot, at);
    put_le16(d + kTreeTableEnd, static_cast<uint16_t>(tree_table_end(d) + kLeafSlotBytes));
    put_le16(d + kTreeDataStart, static_cast<uint16_t>(at));
  }
  leaf.last_key.assign(img.data, img.data + img.key_length);
  ++leaf.records;
  ++t->records;
  store_note_change(f, t->table, leaf.offset, static_cast<int32_t>(t->records - 1), 1);
  return {};
}

// Writes the last leaf and closes every level bottom up; the top block is
// the root.
Err complete(TreeBuild* t) {
  if (t->records == 0) return {};
  TreeFile* f = t->f;
  QB_TRY(write_out(f, TreeCache::kLeaf, t->leaf));
  uint32_t root = t->leaf.offset;
  uint32_t depth = 0;
  if (!t->levels.empty()) {
    QB_TRY(add_child(t, 0, tree_block_number(t->block_size, t->leaf.offset), t->leaf.records, t->leaf.last_key));
    // Closing a level may add one above it: the count is read each time.
    for (size_t l = 0; l < t->levels.size(); ++l) {
      QB_TRY(write_out(f, TreeCache::kInterior, t->levels[l]));
      if (l + 1 < t->levels.size()) {
        const BuildBlock& b = t->levels[l];
        const Bytes last = b.last_key;
        QB_TRY(add_child(t, l + 1, tree_block_number(t->block_size, b.offset), b.records, last));
      }
    }
    root = t->levels.back().offset;
    depth = static_cast<uint32_t>(t->levels.size());
  }
  TableSlot* s;
  QB_TRY(f->slot_for_update(t->table, &s));
  const uint32_t bs = t->block_size;
  s->root = static_cast<uint16_t>(tree_block_number(bs, root));
  s->depth = static_cast<uint16_t>(depth);
  s->first_leaf = static_cast<uint16_t>(tree_block_number(bs, t->first_leaf));
  s->last_leaf = static_cast<uint16_t>(tree_block_number(bs, t->leaf.offset));
  s->record_count = t->records;
  return {};
}

}  // namespace

Err tree_build_possible(TreeFile* f, uint32_t table, bool* possible_out) {
  *possible_out = false;
  if (f->read_only()) return {};
  const TableSlot* s;
  QB_TRY(f->slot(table, &s));
  *possible_out = s->root == kNoBlock && s->record_count == 0;
  return {};
}

Err tree_build_begin(TreeFile* f, uint32_t table, TreeBuild** build_out) {
  *build_out = nullptr;
  if (f->read_only()) return err_make(1, "ReadOnly");
  bool possible = false;
  QB_TRY(tree_build_possible(f, table, &possible));
  if (!possible) return not_empty();
  auto* t = new TreeBuild;
  t->f = f;
  t->table = table;
  t->block_size = f->block_size();
  f->changes_before_record_write = f->changes_but_kept_results();
  *build_out = t;
  return {};
}

Err tree_build_add(TreeBuild* t, const KeyRef& key, ByteBuffer* entry) {
  entry->flags = 0;
  const TableSlot* slot;
  QB_TRY(t->f->slot(t->table, &slot));
  if (!buffer_has_record(entry) || !(slot->flags & kSlotFlagCompressed)) return add_image(t, key, entry);
  if (!t->plain) t->plain = buffer_pool_take();
  Err e = record_compress(entry, t->plain);
  if (!e) e = add_image(t, key, entry);
  record_uncompress_swap(entry, t->plain);
  return e;
}

uint32_t tree_build_count(const TreeBuild* t) { return t->records; }

Err tree_build_end(TreeBuild** build, Err pending) {
  TreeBuild* t = *build;
  if (!t) return pending;
  *build = nullptr;
  Err e = complete(t);
  if (!e && !pending && t->records > 0 && t->f->update_hook) {
    for (int phase : {1, 0, 2}) {
      e = t->f->update_hook(t->f->update_handle, t->table, nullptr, kHookAdd, phase, 0);
      if (e) break;
    }
  }
  if (t->plain) buffer_pool_give(t->plain);
  delete t;
  if (pending) return pending;
  return e;
}
