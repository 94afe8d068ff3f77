// Searching and reading a table's tree: descents by key and by record
// number, leaf searches, reading entries, running counts, emptying.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "storage/records/record_compress.h"
#include "storage/trees/tree_internal.h"

namespace {

// Every level of a descent is a distinct block, and no file holds enough
// blocks for a tree deeper than this.
bool depth_ok(TreeFile* f, const TableSlot& slot) {
  // A tree of depth d takes d interior blocks and one leaf, so a depth equal to the block count is
  // already impossible. The bound also limits the level array in descend and the recursion in
  // collect.
  return slot.depth <= kMaxTreeDepth && slot.depth < f->block_count();
}

}  // namespace

Err key_check_length(const KeyRef& key) {
  if (key.length > kMaxKeyBytes) return err_make(1, "ErRecLng");
  return {};
}

// One path serves all files and tables, so each descent that is given it overwrites what the one
// before left there.
TreePath& tree_last_path() {
  static TreePath path;
  return path;
}

namespace {

// What the last descent into tree_last_path() was for.  A look-up followed
// by a change or delete of the same key (a cursor's seek, then its store)
// finds the path already there: the same key bytes on the same table of the
// same file, with no block changed and the slot as it was, lead to the same
// leaf, so the blocks need not be searched again.
struct DescentMemo {
  bool valid = false;
  TreeStamp stamp;
  // Part of the match because the same key bytes under another ordering, or another context for
  // it, can lead to a different leaf.
  KeyCompareFn compare = nullptr;
  const void* context = nullptr;
  std::vector<uint8_t> key;
};

DescentMemo& descent_memo() {
  static DescentMemo memo;
  return memo;
}

// The lengths are compared before the bytes, so memcmp stays inside both keys, and an empty key
// never reaches memcmp.
bool memo_holds(const TreeFile* f, uint32_t table, const TableSlot& slot, const KeyRef& key) {
  const DescentMemo& m = descent_memo();
  return m.valid && m.stamp == tree_stamp(f, table, slot) && m.compare == key.compare && m.context == key.context && m.key.size() == key.length &&
         (key.length == 0 || std::memcmp(m.key.data(), key_ref_bytes(key), key.length) == 0);
}

// The key bytes are copied, since the caller's key need not outlive the call. The valid flag is
// set last, when everything it vouches for is in place.
void memo_note(const TreeFile* f, uint32_t table, const TableSlot& slot, const KeyRef& key) {
  DescentMemo& m = descent_memo();
  m.stamp = tree_stamp(f, table, slot);
  m.compare = key.compare;
  m.context = key.context;
  const uint8_t* bytes = key_ref_bytes(key);
  m.key.assign(bytes, bytes + key.length);
  m.valid = true;
}

// The descent itself, below.
Err descend(TreeFile* f, uint32_t table, const TableSlot& slot, const KeyRef& key, TreePath* path);

}  // namespace

// Clears only the memo. The path itself stays as it is, so index_add_counts can still use it.
void tree_forget_last_descent() { descent_memo().valid = false; }

Err tree_read_leaf(TreeFile* f, uint32_t offset, const uint8_t** data_out) {
  QB_TRY(f->read_block(TreeCache::kLeaf, offset, data_out));
  if (!leaf_header_ok(*data_out, f->block_size())) return tree_corrupt();
  return {};
}

Err tree_read_interior(TreeFile* f, uint32_t offset, const uint8_t** data_out) {
  QB_TRY(f->read_block(TreeCache::kInterior, offset, data_out));
  if (!interior_header_ok(*data_out, f->block_size())) return tree_corrupt();
  return {};
}

Err tree_write_leaf(TreeFile* f, uint32_t offset, uint8_t** data_out) {
  QB_TRY(f->write_block(TreeCache::kLeaf, offset, data_out));
  if (!leaf_layout_ok(*data_out, f->geometry())) return tree_corrupt();
  return {};
}

Err tree_write_interior(TreeFile* f, uint32_t offset, uint8_t** data_out) {
  QB_TRY(f->write_block(TreeCache::kInterior, offset, data_out));
  if (!interior_check(*data_out, f->geometry())) return tree_corrupt();
  return {};
}

// The key returned is a pointer into the leaf's own bytes, not a copy, and is good only while that
// block's memory is. For a long entry too, no overflow block is read.
Err tree_leaf_key(TreeFile* f, const uint8_t* leaf, uint32_t slot, const uint8_t** key_out, uint32_t* length_out) {
  LeafEntry e;
  if (!leaf_entry(leaf, f->block_size(), slot, &e)) return tree_corrupt();
  *key_out = leaf + e.data_at();
  *length_out = e.key_length;
  return {};
}

// Entries occupy slots 1 to n - 1. The slot returned is the match or, when nothing matches, the
// first entry with a greater key, which is where the key would be inserted. That is n when every
// key is smaller, and 1 in a leaf without entries.
Err index_search_leaf(TreeFile* f, const uint8_t* leaf, const KeyRef& key, bool from_end, uint32_t* slot_out,
                      bool* found_out) {
  const uint32_t n = leaf_slot_count(leaf);
  const uint8_t* search = key_ref_bytes(key);
  uint32_t lo = 1, hi = n;
  bool found = false;
  bool first = true;
  while (lo < hi) {
    // With from_end the first probe is the last entry, so a key beyond all others is settled by
    // one comparison. With n = 101 the probe is slot 100, lo becomes 101 and the loop ends. After
    // that the search halves as usual.
    uint32_t mid = (from_end && first) ? hi - 1 : (lo + hi) / 2;
    first = false;
    const uint8_t* stored;
    uint32_t length;
    QB_TRY(tree_leaf_key(f, leaf, mid, &stored, &length));
    const int c = key.compare(search, key.length, stored, length, key.context);
    if (c == 0) {
      hi = mid;
      found = true;
      break;
    }
    if (c > 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  *slot_out = hi;
  *found_out = found;
  return {};
}

Err tree_descend(TreeFile* f, uint32_t table, const KeyRef& key, TreePath* path) {
  const TableSlot* slot;
  QB_TRY(f->slot(table, &slot));
  // Only the shared path is covered by the memo. A caller's own path is always searched afresh and
  // leaves the memo alone.
  const bool last = path == &tree_last_path();
  if (last) {
    if (memo_holds(f, table, *slot, key)) return {};
    // Forgotten before the search, because descend fills the path step by step. If it fails
    // midway, the half-written path must not pass for a finished one.
    tree_forget_last_descent();
  }
  QB_TRY(descend(f, table, *slot, key, path));
  if (last) memo_note(f, table, *slot, key);
  return {};
}

namespace {

// Walks from the root to the leaf's offset, noting at each level what tree_add_counts needs later.
// The leaf block itself is not read or checked here. With depth 0 the root is the leaf and the
// loop does not run.
Err descend(TreeFile* f, uint32_t table, const TableSlot& slot_ref, const KeyRef& key, TreePath* path) {
  const TableSlot* slot = &slot_ref;
  path->table = table;
  path->depth = 0;
  path->leaf = 0;
  path->leaf_position = 0;
  // An empty table is no error: the path comes back with leaf 0 and depth 0.
  if (slot->root == kNoBlock) return {};
  if (!depth_ok(f, *slot) || !tree_block_number_ok(f->geometry(), slot->root)) return tree_corrupt();
  const uint32_t bs = f->block_size();
  const uint32_t depth = slot->depth;
  path->depth = depth;
  // Levels are indexed from 1 to depth. Assigning anew also wipes what an earlier, perhaps deeper,
  // descent left in the same path.
  path->level.assign(depth + 2, PathLevel{});
  uint32_t block = slot->root;
  uint32_t total = slot->record_count;
  uint32_t position = 0;
  const uint8_t* search = key_ref_bytes(key);
  for (uint32_t l = depth; l >= 1; --l) {
    const uint32_t offset = tree_block_offset(bs, block);
    const uint8_t* b;
    QB_TRY(tree_read_interior(f, offset, &b));
    const uint32_t n = interior_count(b);
    // Entry 0 has no separator to compare, so the search covers 1 to n - 1 and the child taken is
    // hi - 1. With separators 10, 20, 30 (n = 4), key 25 ends at hi = 3 and takes child 2, while
    // key 35 ends at hi = 4 and takes child 3.
    uint32_t lo = 1, hi = n;
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      const uint8_t* sep;
      uint32_t length;
      if (!interior_key(b, bs, mid, &sep, &length)) return tree_corrupt();
      const int c = key.compare(search, key.length, sep, length, key.context);
      if (c == 0) {
        // A key equal to a separator goes to the child on its left: separator 2 leads to child 1.
        // Separators are thus inclusive upper bounds of the child before them.
        hi = mid;
        break;
      }
      if (c > 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    // An entry's running count is the number of records in the children before it, so two
    // neighbours give the size of one child. The last child has no right neighbour and is closed
    // by the block's total. With counts 0, 30, 70 and total 100, child 1 holds 70 - 30 = 40
    // records and child 2 holds 30.
    const uint32_t before = interior_running(b, hi - 1);
    const uint32_t upto = hi < n ? interior_running(b, hi) : total;
    if (upto < before) return tree_corrupt();
    // Stored before total is narrowed to the child, so it is the count under this block. A pos
    // equal to n means that the last child was taken.
    path->level[l] = {offset, hi, total};
    position += before;
    total = upto - before;
    block = interior_child(b, hi - 1);
    if (!tree_block_number_ok(f->geometry(), block)) return tree_corrupt();
  }
  path->leaf = tree_block_offset(bs, block);
  path->leaf_position = position;
  return {};
}

}  // namespace

// Leaves the path behind in tree_last_path(), where index_add_counts picks it up. For an empty
// table the leaf offset is 0.
Err index_find_leaf(TreeFile* f, uint32_t table, const KeyRef& key, uint32_t* leaf_out, uint32_t* position_out) {
  TreePath& path = tree_last_path();
  QB_TRY(tree_descend(f, table, key, &path));
  *leaf_out = path.leaf;
  *position_out = path.leaf_position;
  return {};
}

// Finds a record by its zero-based number, using running counts instead of keys. A number past the
// end is no error: it returns success with leaf 0 and slot 0. This search does not touch
// tree_last_path().
Err index_find_position(TreeFile* f, uint32_t table, uint32_t record, uint32_t* leaf_out, uint32_t* slot_out,
                        uint32_t* position_out) {
  const TableSlot* slot;
  QB_TRY(f->slot(table, &slot));
  *leaf_out = 0;
  *slot_out = 0;
  *position_out = 0;
  if (slot->root == kNoBlock || record >= slot->record_count) return {};
  if (!depth_ok(f, *slot) || !tree_block_number_ok(f->geometry(), slot->root)) return tree_corrupt();
  const uint32_t bs = f->block_size();
  uint32_t block = slot->root;
  // For example, record 35 gives t = 36. With running counts 0, 30, 70 the first count to reach 36
  // is entry 2, so child 1 is taken and t becomes 36 - 30 = 6, which is slot 6 if that child is
  // the leaf.
  uint32_t t = record + 1;  // 1-based target within the current subtree
  for (uint32_t l = slot->depth; l >= 1; --l) {
    const uint8_t* b;
    QB_TRY(tree_read_interior(f, tree_block_offset(bs, block), &b));
    const uint32_t n = interior_count(b);
    // The first entry whose running count reaches t closes the child that
    // holds the record.  Emptied children repeat a count, so the search
    // goes on past an equal count to the first one.
    uint32_t lo = 1, hi = n;
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      if (interior_running(b, mid) < t)
        lo = mid + 1;
      else
        hi = mid;
    }
    const uint32_t before = interior_running(b, hi - 1);
    // The count before the chosen child must be below t, or the subtraction would give 0 or wrap.
    // Counts out of order are caught here.
    if (before >= t) return tree_corrupt();
    t -= before;
    record -= before;
    block = interior_child(b, hi - 1);
    if (!tree_block_number_ok(f->geometry(), block)) return tree_corrupt();
  }
  const uint32_t leaf = tree_block_offset(bs, block);
  const uint8_t* b;
  QB_TRY(tree_read_leaf(f, leaf, &b));
  // Leaf slots start at 1, so the 1-based target is the slot number as it stands. A target beyond
  // the last entry means that the counts above disagree with the leaf.
  if (t >= leaf_slot_count(b)) return tree_corrupt();
  *leaf_out = leaf;
  *slot_out = t;
  *position_out = record + 1 - t;
  return {};
}

// The number of pieces includes the one in the leaf, so 3 pieces mean 2 overflow blocks. The walk
// is bounded by that number, not by the links, so a chain that loops still ends. With a single
// piece the list is empty and first is not looked at.
Err tree_overflow_chain(TreeFile* f, uint32_t first, uint32_t pieces, std::vector<uint32_t>* offsets_out) {
  offsets_out->clear();
  if (pieces == 0) return tree_corrupt();
  const TreeGeometry g = f->geometry();
  // Every overflow block is a distinct block of the file.
  if (pieces - 1 > g.block_count) return tree_corrupt();
  if (pieces == 1) return {};
  if (!tree_block_number_ok(g, first)) return tree_corrupt();
  // Here first is a block number and has to be converted, whereas the links between overflow
  // blocks are file offsets already.
  uint32_t offset = tree_block_offset(g.block_size, first);
  for (uint32_t p = 1; p < pieces; ++p) {
    const uint8_t* b;
    QB_TRY(f->read_block(TreeCache::kLeaf, offset, &b));
    if (!overflow_check(b, g)) return tree_corrupt();
    offsets_out->push_back(offset);
    const uint32_t next = tree_next(b);
    if (p + 1 < pieces) {
      if (next == 0) return tree_corrupt();
      offset = next;
    } else if (next != 0) {
      return tree_corrupt();
    }
  }
  return {};
}

// Copies a whole entry into the buffer, gathering a long one from its chain. Flags and key length
// are set only on success, and after an error the buffer may already hold part of the entry.
Err tree_read_entry_at(TreeFile* f, const uint8_t* b, uint32_t slot, ByteBuffer* buffer) {
  const uint32_t bs = f->block_size();
  if (slot < 1 || slot >= leaf_slot_count(b)) return tree_corrupt();
  LeafEntry e;
  if (!leaf_entry(b, bs, slot, &e)) return tree_corrupt();
  if (!e.is_long()) {
    if (e.data_length() % 4 != 0) return tree_corrupt();
    QB_TRY(buffer_ensure(buffer, e.data_length()));
    buffer->offset = 0;
    std::memcpy(buffer_bytes(buffer), b + e.data_at(), e.data_length());
  } else {
    // A long entry is alone in its leaf; its overflow blocks are read
    // through the same cache, so the leaf's piece is copied first.
    if (leaf_slot_count(b) != 2 || e.pieces == 0 || e.pieces - 1 > f->block_count()) return tree_corrupt();
    // The most the entry can hold: the leaf's piece plus full overflow blocks. It is computed in
    // 64 bits so that a large number of pieces cannot wrap, and the next test makes the cast to 32
    // bits exact.
    const uint64_t room = static_cast<uint64_t>(e.pieces - 1) * (bs - kOverflowTableEnd) + e.data_length();
    if (room > UINT32_MAX - kBufferSlack) return tree_corrupt();
    QB_TRY(buffer_reserve(buffer, static_cast<uint32_t>(room)));
    buffer->offset = 0;
    uint32_t length = e.data_length();
    std::memcpy(buffer_bytes(buffer), b + e.data_at(), length);
    const uint32_t pieces = e.pieces;
    uint32_t offset = e.pieces > 1 ? (tree_block_number_ok(f->geometry(), e.overflow)
                                          ? tree_block_offset(bs, e.overflow)
                                          : 0)
                                   : 0;
    if (pieces > 1 && offset == 0) return tree_corrupt();
    const TreeGeometry g = f->geometry();
    for (uint32_t p = 1; p < pieces; ++p) {
      const uint8_t* ob;
      QB_TRY(f->read_block(TreeCache::kLeaf, offset, &ob));
      if (!overflow_check(ob, g)) return tree_corrupt();
      const uint32_t piece = overflow_piece_length(ob);
      // Keeps the copy within the space reserved above, whatever length the overflow block states.
      if (length + piece > room) return tree_corrupt();
      std::memcpy(buffer_bytes(buffer) + length, ob + overflow_piece_at(ob), piece);
      length += piece;
      const uint32_t next = tree_next(ob);
      // A link must be present exactly while pieces remain. With 3 pieces, p = 1 needs a next
      // block and p = 2 must have none.
      if ((p + 1 < pieces) != (next != 0)) return tree_corrupt();
      offset = next;
    }
    // The full length is known only after the last piece, so the whole-word and key length tests
    // wait until here.
    if (length % 4 != 0 || e.key_length > length) return tree_corrupt();
    buffer->length = length;
  }
  buffer->flags = e.flags;
  buffer->key_length = e.key_length;
  return {};
}

Err index_read_entry(TreeFile* f, uint32_t leaf, uint32_t slot, ByteBuffer* buffer) {
  const uint8_t* b;
  QB_TRY(tree_read_leaf(f, leaf, &b));
  return tree_read_entry_at(f, b, slot, buffer);
}

// Differs from index_read_entry in that a slot outside the leaf is an answer, not an error. A leaf
// that fails its header check is still an error.
Err index_read_entry_if_there(TreeFile* f, uint32_t leaf, uint32_t slot, ByteBuffer* buffer, bool* there_out) {
  *there_out = false;
  const uint8_t* b;
  QB_TRY(tree_read_leaf(f, leaf, &b));
  if (slot == 0 || slot >= leaf_slot_count(b)) return {};
  *there_out = true;
  return tree_read_entry_at(f, b, slot, buffer);
}

// Taken from the table's slot without reading a block, which is why tree_add_counts has to keep
// the slot in step with the running counts.
Err index_record_count(TreeFile* f, uint32_t table, uint32_t* count_out) {
  const TableSlot* slot;
  QB_TRY(f->slot(table, &slot));
  *count_out = slot->record_count;
  return {};
}

namespace {

// The smallest running count of interior entries [from, n).  Entries are
// 8 bytes (key offset, child, running count, little-endian): read as one
// word each, so that the loop over a few hundred entries runs in wide
// steps.
uint32_t least_running(const uint8_t* b, uint32_t from, uint32_t n) {
  // An empty range returns this maximum, so a path along the right edge passes the test in
  // tree_add_counts.
  uint32_t least = UINT32_MAX;
  if constexpr (std::endian::native == std::endian::little) {
    const uint8_t* e = interior_entry(b, from);
    for (uint32_t i = from; i < n; ++i, e += kInteriorEntryBytes) {
      uint64_t word;
      // Copied through memcpy because an entry need not be aligned for a 64-bit read. In
      // little-endian order the running count is the upper half.
      std::memcpy(&word, e, sizeof word);
      least = std::min(least, static_cast<uint32_t>(word >> 32));
    }
  } else {
    for (uint32_t i = from; i < n; ++i) least = std::min(least, interior_running(b, i));
  }
  return least;
}

// Adds delta (modulo 2^32) to the running counts of entries [from, n).
void add_running(uint8_t* b, uint32_t from, uint32_t n, int32_t delta) {
  // A negative delta works by wrapping: -2 becomes 0xFFFFFFFE in the upper half and turns a count
  // of 5 into 3. The lower half has zero added, so key offset and child stay as they were.
  if constexpr (std::endian::native == std::endian::little) {
    // The count is the word's upper half: a carry out of it leaves the word.
    const uint64_t add = static_cast<uint64_t>(static_cast<uint32_t>(delta)) << 32;
    uint8_t* e = interior_entry(b, from);
    for (uint32_t i = from; i < n; ++i, e += kInteriorEntryBytes) {
      uint64_t word;
      std::memcpy(&word, e, sizeof word);
      word += add;
      std::memcpy(e, &word, sizeof word);
    }
  } else {
    for (uint32_t i = from; i < n; ++i) interior_set_running(b, i, interior_running(b, i) + static_cast<uint32_t>(delta));
  }
}

}  // namespace

// Runs in two passes, so that a count that would go below 0 is found while nothing has been
// changed. With running counts 0, 30, 70 and a descent into child 1 (pos 2), a delta of -1 turns
// 70 into 69 and leaves 30, which counts only records before that child. The path's own totals are
// not updated.
Err tree_add_counts(TreeFile* f, const TreePath& path, int32_t delta) {
  const TableSlot* slot;
  QB_TRY(f->slot(path.table, &slot));
  // Negated in 64 bits, because the lowest 32-bit value has no positive counterpart in 32 bits.
  const uint32_t down = delta < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(delta)) : 0;
  if (slot->record_count < down) return tree_corrupt();
  if (down > 0) {
    for (uint32_t l = 1; l <= path.depth; ++l) {
      const uint8_t* b;
      QB_TRY(tree_read_interior(f, path.level[l].block, &b));
      const uint32_t n = interior_count(b);
      if (path.level[l].pos > n) return tree_corrupt();
      if (least_running(b, path.level[l].pos, n) < down) return tree_corrupt();
    }
  }
  for (uint32_t l = 1; l <= path.depth; ++l) {
    // A path along the right edge (where ascending loads add) has no entry
    // after it: its block is not changed.
    const uint8_t* seen;
    QB_TRY(tree_read_interior(f, path.level[l].block, &seen));
    const uint32_t n = interior_count(seen);
    if (path.level[l].pos > n) return tree_corrupt();
    if (path.level[l].pos == n) continue;
    uint8_t* b;
    QB_TRY(f->write_block(TreeCache::kInterior, path.level[l].block, &b));
    add_running(b, path.level[l].pos, n, delta);
  }
  TableSlot* s;
  QB_TRY(f->slot_for_update(path.table, &s));
  // This count is part of the tree stamp, so after a delta other than 0 the memo no longer matches
  // and the next descent searches again.
  s->record_count += static_cast<uint32_t>(delta);
  return {};
}

// Works on whatever descent used the shared path last, so no other search may come between
// index_find_leaf and this call. The table number must match that descent.
Err index_add_counts(TreeFile* f, uint32_t table, int32_t delta) {
  TreePath& path = tree_last_path();
  if (path.table != table) return tree_corrupt();
  return tree_add_counts(f, path, delta);
}

namespace {

// Every block of a tree, children before parents, checked on the way: each
// block is met once, interior blocks lead down exactly `depth` levels, long
// entries' chains are whole.
struct TreeBlocks {
  std::vector<uint32_t> leaves;    // leaves and overflow blocks
  std::vector<uint32_t> interior;
};

// Level 0 is a leaf. The range test comes before the look into seen, which is indexed by block
// number, and a block met twice ends the walk, so shared children and loops are refused.
Err collect(TreeFile* f, uint32_t block, uint32_t level, std::vector<bool>* seen, TreeBlocks* out) {
  const uint32_t bs = f->block_size();
  if (!tree_block_number_ok(f->geometry(), block) || (*seen)[block]) return tree_corrupt();
  (*seen)[block] = true;
  const uint32_t offset = tree_block_offset(bs, block);
  if (level == 0) {
    const uint8_t* b;
    QB_TRY(f->read_block(TreeCache::kLeaf, offset, &b));
    if (!leaf_check(b, f->geometry())) return tree_corrupt();
    LeafEntry e;
    if (leaf_slot_count(b) == 2 && leaf_entry(b, bs, 1, &e) && e.is_long()) {
      std::vector<uint32_t> chain;
      QB_TRY(tree_overflow_chain(f, e.overflow, e.pieces, &chain));
      for (uint32_t o : chain) {
        // The chain is given as offsets while seen works by block number. Marking overflow blocks
        // as well keeps one from being listed twice and later freed twice.
        const uint32_t n = tree_block_number(bs, o);
        if ((*seen)[n]) return tree_corrupt();
        (*seen)[n] = true;
        out->leaves.push_back(o);
      }
    }
    out->leaves.push_back(offset);
    return {};
  }
  const uint8_t* b;
  QB_TRY(f->read_block(TreeCache::kInterior, offset, &b));
  if (!interior_check(b, f->geometry())) return tree_corrupt();
  const uint32_t n = interior_count(b);
  // The child numbers are copied out first, because the recursion reads further blocks through the
  // same cache and b may not outlast that.
  std::vector<uint32_t> children(n);
  for (uint32_t i = 0; i < n; ++i) children[i] = interior_child(b, i);
  for (uint32_t child : children) QB_TRY(collect(f, child, level - 1, seen, out));
  out->interior.push_back(offset);
  return {};
}

}  // namespace

// Gathers and checks the whole tree before freeing the first block, so damage found on the way
// leaves the table as it was. The slot is reset last.
Err index_empty(TreeFile* f, uint32_t table) {
  const TableSlot* slot;
  QB_TRY(f->slot(table, &slot));
  // Starts from a copy of the slot, so the fields not named here, such as the flags, keep their
  // values.
  const TableSlot emptied = [&] {
    TableSlot s = *slot;
    s.root = s.first_leaf = s.last_leaf = kNoBlock;
    s.depth = 0;
    s.record_count = 0;
    return s;
  }();
  // Tested before the read-only check, so emptying a table that is already empty succeeds on a
  // read-only file too.
  if (*slot == emptied) return {};
  if (f->read_only()) return err_make(1, "ReadOnly");
  TreeBlocks blocks;
  if (slot->root != kNoBlock) {
    if (!depth_ok(f, *slot)) return tree_corrupt();
    std::vector<bool> seen(f->block_count(), false);
    QB_TRY(collect(f, slot->root, slot->depth, &seen, &blocks));
  }
  for (uint32_t o : blocks.leaves) QB_TRY(f->free_block(TreeCache::kLeaf, o));
  for (uint32_t o : blocks.interior) QB_TRY(f->free_block(TreeCache::kInterior, o));
  TableSlot* s;
  QB_TRY(f->slot_for_update(table, &s));
  *s = emptied;
  return {};
}

// The flag is set before emptying, and index_empty carries the flags over, so it is still set
// afterwards. It also stays set if emptying fails. index_end_rebuild takes it away.
Err index_begin_rebuild(TreeFile* f, uint32_t table) {
  TableSlot* s;
  QB_TRY(f->slot_for_update(table, &s));
  s->flags |= kSlotFlagUnused;
  return index_empty(f, table);
}

Err index_end_rebuild(TreeFile* f, uint32_t table) {
  TableSlot* s;
  QB_TRY(f->slot_for_update(table, &s));
  s->flags &= ~kSlotFlagUnused;
  return {};
}

// Reports only whether the flag of index_begin_rebuild is absent; no block of the tree is
// examined.
Err index_is_clean(TreeFile* f, uint32_t table, bool* clean_out) {
  const TableSlot* s;
  QB_TRY(f->slot(table, &s));
  *clean_out = (s->flags & kSlotFlagUnused) == 0;
  return {};
}
