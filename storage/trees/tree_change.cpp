// Changing a table's tree: inserting and replacing entries in leaves, leaf
// and interior splits, growing the root, long entries with their overflow
// chains, deleting, and the add / replace / re-key operation with its undo.
//
// Every block is fully checked before it is changed.  Tree code holds at
// most two blocks of a cache at once (storage/trees/tree_file.h) and asks again
// for a block after asking for others.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "storage/records/record_compress.h"
#include "storage/cursors/store_notes.h"
#include "storage/trees/tree_internal.h"

namespace {

constexpr uint32_t kDbErrRecordNotFound = 0x81A05;
constexpr uint32_t kDbErrDuplicateKey = 0x81A06;
// Splits of one block for one insertion: one by bytes (or by the sequential
// rule), then up to two at the insertion point, which always make room.
constexpr int kMaxSplits = 3;
// How many leaves beyond a full leaf's neighbours, on each side, are evened
// out to make room before it splits.
constexpr uint32_t kShareReach = 3;

using Bytes = std::vector<uint8_t>;

Err duplicate_key(const KeyRef& key) { return err_make(kDbErrDuplicateKey, "ErDupKey", key_ref_describe(&key)); }
Err missing_key(const KeyRef& key) { return err_make(kDbErrRecordNotFound, "ErRcNotFnd", key_ref_describe(&key)); }

using Image = TreeImage;

enum class Stored { kNothing, kInserted, kReplaced };

// ---- Interior blocks ----

// Puts a new entry at position p: its key just below entry p-1's, the keys
// of the entries after it moved down, their table entries moved up.
void interior_put(uint8_t* b, uint32_t p, const uint8_t* key, uint32_t key_length, uint32_t child, uint32_t running) {
  const uint32_t n = interior_count(b);
  const uint32_t data = tree_data_start(b);
  const uint32_t top = interior_key_offset(b, p - 1);
  std::memmove(b + data - key_length, b + data, top - data);
  for (uint32_t i = p; i < n; ++i) put_le16(interior_entry(b, i), static_cast<uint16_t>(interior_key_offset(b, i) - key_length));
  std::memmove(interior_entry(b, p + 1), interior_entry(b, p), kInteriorEntryBytes * (n - p));
  std::memcpy(b + top - key_length, key, key_length);
  uint8_t* e = interior_entry(b, p);
  put_le16(e, static_cast<uint16_t>(top - key_length));
  put_le16(e + 2, static_cast<uint16_t>(child));
  put_le32(e + 4, running);
  put_le16(b + kTreeTableEnd, static_cast<uint16_t>(tree_table_end(b) + kInteriorEntryBytes));
  put_le16(b + kTreeDataStart, static_cast<uint16_t>(data - key_length));
}

// Moves the entries from `from` on into `nb` (a fresh interior block whose
// entry 0 is already set), from its entry 1 on, their running counts
// reduced by `less`; `old` keeps the entries before `from_keep`.
Err interior_move(uint8_t* b, uint8_t* nb, uint32_t bs, uint32_t from, uint32_t keep, uint32_t less) {
  const uint32_t n = interior_count(b);
  const uint32_t top = interior_key_offset(b, from - 1);
  const uint32_t low = interior_key_offset(b, n - 1);
  const uint32_t shift = bs - top;
  std::memcpy(nb + low + shift, b + low, top - low);
  for (uint32_t i = from, j = 1; i < n; ++i, ++j) {
    const uint32_t running = interior_running(b, i);
    if (running < less) return tree_corrupt();
    uint8_t* e = interior_entry(nb, j);
    put_le16(e, static_cast<uint16_t>(interior_key_offset(b, i) + shift));
    put_le16(e + 2, static_cast<uint16_t>(interior_child(b, i)));
    put_le32(e + 4, running - less);
  }
  put_le16(nb + kTreeTableEnd, static_cast<uint16_t>(kTreeTable + kInteriorEntryBytes * (n - from + 1)));
  put_le16(nb + kTreeDataStart, static_cast<uint16_t>(low + shift));
  put_le32(nb + kTreeLinkNext, tree_next(b));
  put_le16(b + kTreeTableEnd, static_cast<uint16_t>(kTreeTable + kInteriorEntryBytes * keep));
  put_le16(b + kTreeDataStart, static_cast<uint16_t>(interior_key_offset(b, keep - 1)));
  return {};
}

struct Change {
  TreeFile* f;
  uint32_t table;
  TreePath* path;
  bool sequential;
};

// A new root above the old one, holding it as entry 0.
Err grow_root(Change& c) {
  TreeFile* f = c.f;
  const TableSlot* slot;
  QB_TRY(f->slot(c.table, &slot));
  if (slot->depth >= kMaxTreeDepth) return tree_corrupt();
  const uint32_t old_root = slot->root;
  uint32_t offset;
  uint8_t* b;
  QB_TRY(f->new_block(TreeCache::kInterior, &offset, &b));
  interior_init(b, f->block_size(), old_root);
  TableSlot* s;
  QB_TRY(f->slot_for_update(c.table, &s));
  s->root = static_cast<uint16_t>(tree_block_number(f->block_size(), offset));
  s->depth += 1;
  c.path->depth = s->depth;
  c.path->level.resize(s->depth + 2);
  c.path->level[s->depth] = {offset, 1, s->record_count};
  return {};
}

// Inserts a child to the right of the one the path names at level l: its
// separator key, its block, and the records of the old child that stay on
// its left.  Afterwards the path names the new child (go_new) or the old
// one, whatever splits moved them.
Err insert_child(Change& c, uint32_t l, const uint8_t* key, uint32_t key_length, uint32_t child, uint32_t left,
                 bool go_new) {
  TreeFile* f = c.f;
  const uint32_t bs = f->block_size();
  if (l > c.path->depth) QB_TRY(grow_root(c));
  for (int splits = 0;; ++splits) {
    const uint32_t block = c.path->level[l].block;
    uint8_t* b;
    QB_TRY(tree_write_interior(f, block, &b));
    const uint32_t n = interior_count(b);
    const uint32_t p = c.path->level[l].pos;
    if (p < 1 || p > n) return tree_corrupt();
    if (key_length + kInteriorEntryBytes <= tree_free_space(b)) {
      interior_put(b, p, key, key_length, child, interior_running(b, p - 1) + left);
      c.path->level[l].pos = go_new ? p + 1 : p;
      return {};
    }
    if (splits >= kMaxSplits) return tree_corrupt();
    // The first split halves the block; an ascending load, and any further
    // split, splits at the insertion point so that it always makes room.
    uint32_t m = (splits == 0 && !c.sequential) ? n / 2 : p;
    if (m == 0) m = p;
    uint32_t right = 0;
    uint8_t* nb = nullptr;
    if (m != p) {
      // Entry m's key goes up; its child heads the new block.
      const uint8_t* sep;
      uint32_t sep_length;
      if (!interior_key(b, bs, m, &sep, &sep_length)) return tree_corrupt();
      const Bytes up(sep, sep + sep_length);
      const uint32_t left_up = interior_running(b, m);
      const uint32_t head = interior_child(b, m);
      QB_TRY(f->new_block(TreeCache::kInterior, &right, &nb));
      QB_TRY(tree_write_interior(f, block, &b));
      interior_init(nb, bs, head);
      QB_TRY(interior_move(b, nb, bs, m + 1, m, left_up));
      put_le32(b + kTreeLinkNext, right);
      QB_TRY(insert_child(c, l + 1, up.data(), static_cast<uint32_t>(up.size()), tree_block_number(bs, right),
                          left_up, p > m));
      if (p > m)
        c.path->level[l] = {right, p - m, 0};
      else
        c.path->level[l].pos = p;
      continue;
    }
    // The split falls on the insertion point: the new child heads the new
    // block and its key goes up instead.
    const uint32_t left_up = interior_running(b, p - 1) + left;
    QB_TRY(f->new_block(TreeCache::kInterior, &right, &nb));
    QB_TRY(tree_write_interior(f, block, &b));
    interior_init(nb, bs, child);
    QB_TRY(interior_move(b, nb, bs, p, p, left_up));
    put_le32(b + kTreeLinkNext, right);
    QB_TRY(insert_child(c, l + 1, key, key_length, tree_block_number(bs, right), left_up, go_new));
    if (go_new)
      c.path->level[l] = {right, 1, 0};
    else
      c.path->level[l].pos = p;
    return {};
  }
}

// ---- Leaves ----

void write_entry(uint8_t* b, uint32_t at, const Image& img) {
  put_le32(b + at, entry_header_word(img.flags, kEntryShortHeader, img.key_length));
  std::memcpy(b + at + kEntryShortHeader, img.data, img.length);
}

// Inserts the entry as slot k: the entries from k on move down by its size.
void leaf_put(uint8_t* b, uint32_t k, const Image& img) {
  const uint32_t n = leaf_slot_count(b);
  const uint32_t size = img.entry_size();
  const uint32_t data = tree_data_start(b);
  const uint32_t top = leaf_slot(b, k - 1);
  std::memmove(b + data - size, b + data, top - data);
  for (uint32_t i = n; i > k; --i) leaf_set_slot(b, i, leaf_slot(b, i - 1) - size);
  leaf_set_slot(b, k, top - size);
  write_entry(b, top - size, img);
  put_le16(b + kTreeTableEnd, static_cast<uint16_t>(tree_table_end(b) + kLeafSlotBytes));
  put_le16(b + kTreeDataStart, static_cast<uint16_t>(data - size));
}

// Replaces the short entry in slot k: the entries below it move by the
// difference in size.
void leaf_replace(uint8_t* b, uint32_t k, const Image& img) {
  const uint32_t n = leaf_slot_count(b);
  const uint32_t size = img.entry_size();
  const uint32_t data = tree_data_start(b);
  const uint32_t old_size = leaf_slot(b, k - 1) - leaf_slot(b, k);
  const int64_t grow = static_cast<int64_t>(size) - old_size;
  std::memmove(b + data - grow, b + data, leaf_slot(b, k) - data);
  for (uint32_t i = k; i < n; ++i) leaf_set_slot(b, i, static_cast<uint32_t>(leaf_slot(b, i) - grow));
  put_le16(b + kTreeDataStart, static_cast<uint16_t>(data - grow));
  write_entry(b, leaf_slot(b, k), img);
}

// Removes the entry in slot k: the entries below it move up.
void leaf_remove(uint8_t* b, uint32_t k) {
  const uint32_t n = leaf_slot_count(b);
  const uint32_t data = tree_data_start(b);
  const uint32_t size = leaf_slot(b, k - 1) - leaf_slot(b, k);
  std::memmove(b + data + size, b + data, leaf_slot(b, k) - data);
  for (uint32_t i = k; i + 1 < n; ++i) leaf_set_slot(b, i, leaf_slot(b, i + 1) + size);
  put_le16(b + kTreeTableEnd, static_cast<uint16_t>(tree_table_end(b) - kLeafSlotBytes));
  put_le16(b + kTreeDataStart, static_cast<uint16_t>(data + size));
}

// Bytes (slots and data) of entries 1 to k-1.
uint32_t bytes_before(const uint8_t* b, uint32_t k) {
  return leaf_slot(b, 0) - leaf_slot(b, k - 1) + kLeafSlotBytes * (k - 1);
}
uint32_t bytes_used(const uint8_t* b) { return bytes_before(b, leaf_slot_count(b)); }

// Moves the entries from slot `split` on into a new leaf on the right,
// linked into the leaf chain.
Err split_leaf(Change& c, uint32_t leaf, uint32_t split, uint32_t* right_out) {
  TreeFile* f = c.f;
  const uint32_t bs = f->block_size();
  const uint8_t* rb;
  QB_TRY(tree_read_leaf(f, leaf, &rb));
  const uint32_t next = tree_next(rb);
  if (next != 0) {
    // The neighbour must point back before the chain is changed.
    const uint8_t* nb;
    QB_TRY(tree_read_leaf(f, next, &nb));
    if (tree_prev(nb) != leaf) return tree_corrupt();
  }
  uint32_t right;
  uint8_t* nb;
  QB_TRY(f->new_block(TreeCache::kLeaf, &right, &nb));
  leaf_init(nb, bs);
  uint8_t* b;
  QB_TRY(tree_write_leaf(f, leaf, &b));
  const uint32_t n = leaf_slot_count(b);
  const uint32_t data = tree_data_start(b);
  const uint32_t top = leaf_slot(b, split - 1);
  const uint32_t shift = bs - top;
  std::memcpy(nb + data + shift, b + data, top - data);
  for (uint32_t i = split, j = 1; i < n; ++i, ++j) leaf_set_slot(nb, j, leaf_slot(b, i) + shift);
  put_le16(nb + kTreeTableEnd, static_cast<uint16_t>(kTreeTable + kLeafSlotBytes * (n - split + 1)));
  put_le16(nb + kTreeDataStart, static_cast<uint16_t>(data + shift));
  put_le32(nb + kTreeLinkNext, next);
  put_le32(nb + kTreeLinkPrev, leaf);
  put_le32(b + kTreeLinkNext, right);
  put_le16(b + kTreeTableEnd, static_cast<uint16_t>(kTreeTable + kLeafSlotBytes * split));
  put_le16(b + kTreeDataStart, static_cast<uint16_t>(top));
  store_forget_leaf(f, c.table, leaf);
  if (next != 0) {
    uint8_t* xb;
    QB_TRY(f->write_block(TreeCache::kLeaf, next, &xb));
    put_le32(xb + kTreeLinkPrev, right);
  } else {
    TableSlot* s;
    QB_TRY(f->slot_for_update(c.table, &s));
    s->last_leaf = static_cast<uint16_t>(tree_block_number(bs, right));
  }
  *right_out = right;
  return {};
}

// Where one insertion stands: the leaf of the path, the slot of the new or
// replaced entry in it.
struct Target {
  uint32_t slot = 0;
  bool replace = false;
};

// Replaces the separator key of interior entry p >= 1: the keys of the
// entries after it move by the difference in length.  The caller has
// checked the block and the room.
void interior_replace_key(uint8_t* b, uint32_t p, const uint8_t* key, uint32_t key_length) {
  const uint32_t n = interior_count(b);
  const uint32_t data = tree_data_start(b);
  const uint32_t top = interior_key_offset(b, p - 1);
  const uint32_t old_at = interior_key_offset(b, p);
  const int64_t grow = static_cast<int64_t>(key_length) - (top - old_at);
  std::memmove(b + data - grow, b + data, old_at - data);
  for (uint32_t i = p + 1; i < n; ++i)
    put_le16(interior_entry(b, i), static_cast<uint16_t>(interior_key_offset(b, i) - grow));
  put_le16(interior_entry(b, p), static_cast<uint16_t>(top - key_length));
  std::memcpy(b + top - key_length, key, key_length);
  put_le16(b + kTreeDataStart, static_cast<uint16_t>(data - grow));
}

// Moves the last `m` entries of leaf `b` to the front of leaf `r` (which
// has the room): the bytes of entries come as one run from the bottom of
// b's data area to the top of r's.
void leaf_move_tail(uint8_t* b, uint8_t* r, uint32_t m) {
  const uint32_t n = leaf_slot_count(b);
  const uint32_t nr = leaf_slot_count(r);
  const uint32_t first = n - m;  // b's first slot that moves
  const uint32_t low = tree_data_start(b);
  const uint32_t high = leaf_slot(b, first - 1);
  const uint32_t moved = high - low;
  const uint32_t r_top = leaf_slot(r, 0);
  const uint32_t r_data = tree_data_start(r);
  std::memmove(r + r_data - moved, r + r_data, r_top - r_data);
  for (uint32_t i = nr - 1; i >= 1; --i) leaf_set_slot(r, i + m, leaf_slot(r, i) - moved);
  std::memcpy(r + r_top - moved, b + low, moved);
  for (uint32_t j = 0; j < m; ++j) leaf_set_slot(r, 1 + j, leaf_slot(b, first + j) + (r_top - high));
  put_le16(r + kTreeTableEnd, static_cast<uint16_t>(tree_table_end(r) + kLeafSlotBytes * m));
  put_le16(r + kTreeDataStart, static_cast<uint16_t>(r_data - moved));
  put_le16(b + kTreeTableEnd, static_cast<uint16_t>(tree_table_end(b) - kLeafSlotBytes * m));
  put_le16(b + kTreeDataStart, static_cast<uint16_t>(high));
}

// Moves the first `m` entries of leaf `r` to the end of leaf `l` (which has
// the room); the entries left in `r` move up to its top.
void leaf_move_head(uint8_t* l, uint8_t* r, uint32_t m) {
  const uint32_t nl = leaf_slot_count(l);
  const uint32_t nr = leaf_slot_count(r);
  const uint32_t r_top = leaf_slot(r, 0);
  const uint32_t cut = leaf_slot(r, m);
  const uint32_t moved = r_top - cut;
  const uint32_t l_data = tree_data_start(l);
  std::memcpy(l + l_data - moved, r + cut, moved);
  for (uint32_t j = 1; j <= m; ++j) leaf_set_slot(l, nl - 1 + j, leaf_slot(r, j) - cut + l_data - moved);
  put_le16(l + kTreeTableEnd, static_cast<uint16_t>(tree_table_end(l) + kLeafSlotBytes * m));
  put_le16(l + kTreeDataStart, static_cast<uint16_t>(l_data - moved));
  const uint32_t r_data = tree_data_start(r);
  std::memmove(r + r_data + moved, r + r_data, cut - r_data);
  for (uint32_t j = 1; j + m < nr; ++j) leaf_set_slot(r, j, leaf_slot(r, j + m) + moved);
  put_le16(r + kTreeTableEnd, static_cast<uint16_t>(tree_table_end(r) - kLeafSlotBytes * m));
  put_le16(r + kTreeDataStart, static_cast<uint16_t>(r_data + moved));
}

// Two neighbouring leaves under one parent, read and checked before
// entries move between them.
struct LeafPair {
  uint32_t parent = 0;  // file offsets
  uint32_t left = 0;
  uint32_t right = 0;
  uint32_t p = 0;  // the parent's entry for the right leaf
  uint32_t room_up = 0;
  uint32_t running = 0;  // records before the right leaf
  uint32_t separator_length = 0;
};

// The pair of `left` and the leaf after it when entry p of `parent` holds
// that leaf and both are sound, linked to each other and hold no long
// entry; else *usable is false and nothing is said (a split that follows
// runs its own checks).
Err leaf_pair(TreeFile* f, uint32_t parent, uint32_t p, uint32_t left, LeafPair* pair, bool* usable) {
  *usable = false;
  const uint32_t bs = f->block_size();
  const TreeGeometry g = f->geometry();
  const uint8_t* pb;
  QB_TRY(tree_read_interior(f, parent, &pb));
  if (p < 1 || p >= interior_count(pb) || interior_child(pb, p - 1) != tree_block_number(bs, left) ||
      !tree_block_number_ok(g, interior_child(pb, p)))
    return {};
  const uint8_t* sep;
  if (!interior_key(pb, bs, p, &sep, &pair->separator_length)) return {};
  pair->parent = parent;
  pair->left = left;
  pair->right = tree_block_offset(bs, interior_child(pb, p));
  pair->p = p;
  pair->room_up = tree_free_space(pb);
  pair->running = interior_running(pb, p);
  const uint8_t* rb;
  QB_TRY(tree_read_leaf(f, pair->right, &rb));
  const uint8_t* lb;
  QB_TRY(tree_read_leaf(f, left, &lb));
  if (!leaf_layout_ok(lb, g) || !leaf_layout_ok(rb, g)) return {};
  if (tree_next(lb) != pair->right || tree_prev(rb) != left) return {};
  for (const uint8_t* b : {lb, rb}) {
    LeafEntry e;
    if (leaf_slot_count(b) >= 2 && (!leaf_entry(b, bs, 1, &e) || e.is_long())) return {};
  }
  *usable = true;
  return {};
}

// Moves m entries across the pair (the left leaf's last to the right
// leaf's head, or the right leaf's first to the left leaf's end), with the
// separator that then stands between them; cursors standing in either
// leaf locate again.  False in *done when the separator does not fit.
Err pair_move(Change& c, const LeafPair& pair, const Bytes& separator, uint32_t m, bool to_right, bool* done) {
  *done = false;
  TreeFile* f = c.f;
  const auto length = static_cast<uint32_t>(separator.size());
  if (length > pair.separator_length && length - pair.separator_length > pair.room_up) return {};
  if (to_right && pair.running < m) return tree_corrupt();
  uint8_t* w;
  QB_TRY(tree_write_interior(f, pair.parent, &w));
  interior_replace_key(w, pair.p, separator.data(), length);
  interior_set_running(w, pair.p, to_right ? pair.running - m : pair.running + m);
  uint8_t* r;
  QB_TRY(tree_write_leaf(f, pair.right, &r));
  uint8_t* l;
  QB_TRY(tree_write_leaf(f, pair.left, &l));
  if (m > 0) {
    if (to_right)
      leaf_move_tail(l, r, m);
    else
      leaf_move_head(l, r, m);
  }
  store_forget_leaf(f, c.table, pair.left);
  store_forget_leaf(f, c.table, pair.right);
  *done = true;
  return {};
}

// The key of a leaf's entry, copied.
Err leaf_key_copy(TreeFile* f, uint32_t leaf, uint32_t slot, Bytes* out) {
  const uint8_t* b;
  QB_TRY(tree_read_leaf(f, leaf, &b));
  const uint8_t* key;
  uint32_t length;
  QB_TRY(tree_leaf_key(f, b, slot, &key, &length));
  out->assign(key, key + length);
  return {};
}

// After a split under random inserts: the new leaf (about half full) takes
// entries from the head of the leaf after it, under the same parent, until
// the two hold about the same bytes; the separator between them becomes
// the new last key of the new leaf.  Three leaves then share what two held,
// as a split of two leaves into three would.  Record numbers do not change,
// so only cursors standing in the two leaves locate again.  Anything
// unexpected leaves the tree as the split left it.
Err balance_with_next(Change& c, uint32_t leaf) {
  TreeFile* f = c.f;
  if (c.path->depth < 1) return {};
  // The new leaf is the path's leaf or the one after it.
  const PathLevel& up = c.path->level[1];
  LeafPair pair;
  bool usable = false;
  for (uint32_t p : {up.pos, up.pos + 1}) {
    if (!usable) QB_TRY(leaf_pair(f, up.block, p, leaf, &pair, &usable));
  }
  if (!usable) return {};
  const uint8_t* rb;
  QB_TRY(tree_read_leaf(f, pair.right, &rb));
  const uint8_t* lb;
  QB_TRY(tree_read_leaf(f, leaf, &lb));
  const uint32_t nr = leaf_slot_count(rb);
  if (leaf_slot_count(lb) < 2 || nr < 2) return {};
  const uint32_t used_l = bytes_used(lb);
  const uint32_t used_r = bytes_used(rb);
  if (used_r <= used_l + (f->block_size() - kLeafFreshTableEnd) / 4) return {};
  // m head entries of the next leaf: the most that keep the new leaf at or
  // below half of the two, and one entry at least on each side.
  const uint32_t half = (used_l + used_r) / 2;
  uint32_t m = 0;
  uint32_t moved = 0;
  while (m + 2 < nr) {
    const uint32_t size = leaf_slot(rb, m) - leaf_slot(rb, m + 1) + kLeafSlotBytes;
    if (used_l + moved + size > half) break;
    moved += size;
    ++m;
  }
  if (m == 0) return {};
  Bytes separator;
  QB_TRY(leaf_key_copy(f, pair.right, m, &separator));
  bool done = false;
  return pair_move(c, pair, separator, m, false, &done);
}

// After a split under random inserts, the other way: the old leaf (the
// left part of the split, about half full) takes entries from the tail of
// the leaf before it, under the same parent, until the two hold about the
// same bytes; the separator between them becomes the last key left in the
// leaf before.  With balance_with_next, the leaves around a split share
// what three held over four, as a B*-tree's split does.  Record numbers do
// not change; anything unexpected leaves the tree as the split left it.
Err balance_with_prev(Change& c, uint32_t leaf) {
  TreeFile* f = c.f;
  if (c.path->depth < 1) return {};
  const uint32_t bs = f->block_size();
  const PathLevel& up = c.path->level[1];
  const uint8_t* pb;
  QB_TRY(tree_read_interior(f, up.block, &pb));
  const uint32_t n = interior_count(pb);
  const uint32_t number = tree_block_number(bs, leaf);
  // The old leaf is the path's leaf or the one before it.
  uint32_t p = 0;
  for (uint32_t at : {up.pos - 1, up.pos - 2})
    if (p == 0 && at >= 1 && at < n && interior_child(pb, at) == number) p = at;
  if (p == 0 || !tree_block_number_ok(f->geometry(), interior_child(pb, p - 1))) return {};
  LeafPair pair;
  bool usable = false;
  QB_TRY(leaf_pair(f, up.block, p, tree_block_offset(bs, interior_child(pb, p - 1)), &pair, &usable));
  if (!usable || pair.right != leaf) return {};
  const uint8_t* lb;
  QB_TRY(tree_read_leaf(f, pair.left, &lb));
  const uint8_t* rb;
  QB_TRY(tree_read_leaf(f, leaf, &rb));
  const uint32_t nl = leaf_slot_count(lb);
  if (nl < 3 || leaf_slot_count(rb) < 2) return {};
  const uint32_t used_l = bytes_used(lb);
  const uint32_t used_r = bytes_used(rb);
  if (used_l <= used_r + (bs - kLeafFreshTableEnd) / 4) return {};
  // m tail entries of the leaf before: the most that keep the old leaf at
  // or below half of the two, and one entry at least on each side.
  const uint32_t half = (used_l + used_r) / 2;
  uint32_t m = 0;
  uint32_t moved = 0;
  while (m + 2 < nl) {
    const uint32_t s = nl - 1 - m;
    const uint32_t size = leaf_slot(lb, s - 1) - leaf_slot(lb, s) + kLeafSlotBytes;
    if (used_r + moved + size > half) break;
    moved += size;
    ++m;
  }
  if (m == 0) return {};
  Bytes separator;
  QB_TRY(leaf_key_copy(f, pair.left, nl - 1 - m, &separator));
  bool done = false;
  QB_TRY(pair_move(c, pair, separator, m, true, &done));
  if (done && c.path->leaf == leaf) c.path->leaf_position -= m;
  return {};
}

// Evens out two neighbouring leaves that the path does not stand in, child
// p - 1 and child p of the path's parent: entries move from the fuller one
// to the other until the two hold about the same bytes.  *moved tells
// whether any did.  Used to make room next to a full leaf, so that it can
// share with its neighbour rather than split.
Err even_pair(Change& c, uint32_t p, bool* moved) {
  *moved = false;
  TreeFile* f = c.f;
  const uint32_t bs = f->block_size();
  const PathLevel& up = c.path->level[1];
  const uint8_t* pb;
  QB_TRY(tree_read_interior(f, up.block, &pb));
  if (p < 1 || p >= interior_count(pb) || !tree_block_number_ok(f->geometry(), interior_child(pb, p - 1))) return {};
  const uint32_t left = tree_block_offset(bs, interior_child(pb, p - 1));
  LeafPair pair;
  bool usable = false;
  QB_TRY(leaf_pair(f, up.block, p, left, &pair, &usable));
  if (!usable || pair.left == c.path->leaf || pair.right == c.path->leaf) return {};
  const uint8_t* lb;
  QB_TRY(tree_read_leaf(f, pair.left, &lb));
  const uint8_t* rb;
  QB_TRY(tree_read_leaf(f, pair.right, &rb));
  const uint32_t used_l = bytes_used(lb), used_r = bytes_used(rb);
  const bool to_right = used_l > used_r;
  const uint8_t* from = to_right ? lb : rb;
  const uint32_t n = leaf_slot_count(from);
  const uint32_t half = (used_l + used_r) / 2;
  uint32_t have = to_right ? used_r : used_l;
  uint32_t m = 0;
  while (m + 2 < n) {
    const uint32_t s = to_right ? n - 1 - m : m + 1;
    const uint32_t size = leaf_slot(from, s - 1) - leaf_slot(from, s) + kLeafSlotBytes;
    if (have + size > half) break;
    have += size;
    ++m;
  }
  if (m == 0) return {};
  Bytes separator;
  if (to_right)
    QB_TRY(leaf_key_copy(f, pair.left, n - 1 - m, &separator));
  else
    QB_TRY(leaf_key_copy(f, pair.right, m, &separator));
  return pair_move(c, pair, separator, m, to_right, moved);
}

// The items of a full leaf with a new entry among them, by bytes: item i of
// 1..count is the new entry when i == k, else the leaf's own entry i or
// i - 1 (its slot and data).
struct LeafItems {
  const uint8_t* leaf;
  uint32_t k;
  uint32_t new_bytes;
  uint32_t count() const { return leaf_slot_count(leaf); }  // the leaf's entries and the new one
  uint32_t own_slot(uint32_t i) const { return i < k ? i : i - 1; }
  uint32_t bytes(uint32_t i) const {
    if (i == k) return new_bytes;
    const uint32_t s = own_slot(i);
    return leaf_slot(leaf, s - 1) - leaf_slot(leaf, s) + kLeafSlotBytes;
  }
};

// Instead of a split: when a neighbour of the path's leaf under the same
// parent (the leaf after it, or the leaf before it) has room, the two
// leaves share their entries and the new one about evenly; the separator
// between them in the parent becomes the last key left in the left leaf,
// and the path and target move to whichever leaf the new entry goes to.
// Leaves then fill to about three quarters under random inserts, instead of
// two thirds, with no change to the file format.  Sharing only ever puts
// at most a leaf's room on either side, so the target leaf has room for the
// new entry afterwards.  Anything unexpected (no such neighbour, a long
// entry, a separator that does not fit, a layout that is not sound) leaves
// everything as it was for the split, whose checks then stand.
Err share_with_neighbour(Change& c, Target* t, const KeyRef& key, const Image& img, bool with_next, bool* shared) {
  *shared = false;
  TreeFile* f = c.f;
  if (c.path->depth < 1) return {};
  PathLevel& up = c.path->level[1];
  LeafPair pair;
  bool usable = false;
  if (with_next) {
    QB_TRY(leaf_pair(f, up.block, up.pos, c.path->leaf, &pair, &usable));
  } else {
    if (up.pos < 2) return {};
    const uint8_t* pb;
    QB_TRY(tree_read_interior(f, up.block, &pb));
    if (up.pos - 1 >= interior_count(pb) || !tree_block_number_ok(f->geometry(), interior_child(pb, up.pos - 2)))
      return {};
    const uint32_t before = tree_block_offset(f->block_size(), interior_child(pb, up.pos - 2));
    QB_TRY(leaf_pair(f, up.block, up.pos - 1, before, &pair, &usable));
    if (usable && pair.right != c.path->leaf) usable = false;
  }
  if (!usable) return {};
  const uint8_t* rb;
  QB_TRY(tree_read_leaf(f, pair.right, &rb));
  const uint8_t* lb;
  QB_TRY(tree_read_leaf(f, pair.left, &lb));
  const uint8_t* full = with_next ? lb : rb;
  const uint32_t own_entries = leaf_slot_count(full) - 1;
  if (own_entries < 2) return {};
  const LeafItems items{full, t->slot, img.entry_size() + kLeafSlotBytes};
  const uint32_t capacity = f->block_size() - kLeafFreshTableEnd;
  const uint32_t total = bytes_used(lb) + items.new_bytes + bytes_used(rb);
  // Two leaves nearly full are better split.
  if (total > 2 * capacity - capacity / 64) return {};
  // The items 1..q go to (or stay in) the left leaf, the rest to the right
  // one: the q whose bytes come closest to half, leaving an own entry of
  // the full leaf in it.
  const uint32_t n = items.count();
  uint32_t best = 0;
  uint64_t best_gap = UINT64_MAX;
  uint32_t left_bytes = with_next ? 0 : bytes_used(lb);
  for (uint32_t q = 1; q < n; ++q) {
    left_bytes += items.bytes(q);
    const uint32_t own_left = items.k <= q ? q - 1 : q;
    const bool keeps_own = with_next ? own_left > 0 : own_left < own_entries;
    if (!keeps_own || left_bytes > capacity || total - left_bytes > capacity) continue;
    const uint64_t gap = left_bytes * 2 > total ? left_bytes * 2 - total : total - left_bytes * 2;
    if (gap < best_gap) {
      best_gap = gap;
      best = q;
    }
  }
  if (best == 0) return {};
  const bool new_left = items.k <= best;
  const uint32_t own_left = new_left ? best - 1 : best;  // of the full leaf's entries
  // The separator: the last key on the left.
  Bytes separator;
  if (items.k == best) {
    const uint8_t* bytes = key_ref_bytes(key);
    separator.assign(bytes, bytes + key.length);
  } else {
    QB_TRY(leaf_key_copy(f, with_next ? pair.left : pair.right, items.own_slot(best), &separator));
  }
  const uint32_t left_before = leaf_slot_count(lb) - 1;
  if (with_next) {
    QB_TRY(pair_move(c, pair, separator, own_entries - own_left, true, shared));
    if (*shared && !new_left) {
      c.path->leaf = pair.right;
      c.path->leaf_position += own_left;
      up.pos = pair.p + 1;
      t->slot = items.k - best;
    }
  } else {
    QB_TRY(pair_move(c, pair, separator, own_left, false, shared));
    if (*shared && new_left) {
      c.path->leaf = pair.left;
      c.path->leaf_position -= left_before;
      up.pos = pair.p;
      t->slot = left_before + items.k;
    } else if (*shared) {
      c.path->leaf_position += own_left;
      t->slot = items.k - best;
    }
  }
  return {};
}

// Splits the path's leaf for the target, passes the separator up and moves
// the path and target to whichever leaf now holds the insertion point.
// The new leaf's offset goes to `right_out` when asked for.
Err split_for(Change& c, Target* t, const KeyRef& key, bool by_bytes, uint32_t* right_out = nullptr) {
  TreeFile* f = c.f;
  const uint8_t* b;
  QB_TRY(tree_read_leaf(f, c.path->leaf, &b));
  const uint32_t n = leaf_slot_count(b);
  const uint32_t k = t->slot;
  uint32_t split;
  bool go_new;
  uint32_t new_slot;
  bool separator_is_new_key = false;
  if (by_bytes && n >= 3) {
    // The first slot at which the entries before it hold half the bytes,
    // leaving at least one entry on each side.
    const uint32_t used = bytes_used(b);
    uint32_t lo = 1, hi = n;
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      if (2 * bytes_before(b, mid) >= used)
        hi = mid;
      else
        lo = mid + 1;
    }
    split = std::clamp(hi, 2u, n - 1);
    go_new = k >= split;
    new_slot = go_new ? k - split + 1 : k;
  } else if (t->replace) {
    // A replaced first entry stays where it is; any other heads the new leaf.
    split = k == 1 ? 2 : k;
    go_new = k != 1;
    new_slot = 1;
  } else if (k == n) {
    split = n;
    go_new = true;
    new_slot = 1;
  } else if (2 * bytes_before(b, k) < bytes_used(b)) {
    // The new entry ends the old leaf, so it is the separator.
    split = k;
    go_new = false;
    new_slot = k;
    separator_is_new_key = true;
  } else {
    split = k;
    go_new = true;
    new_slot = 1;
  }
  Bytes separator;
  if (separator_is_new_key) {
    const uint8_t* bytes = key_ref_bytes(key);
    separator.assign(bytes, bytes + key.length);
  } else {
    const uint8_t* sep;
    uint32_t length;
    QB_TRY(tree_leaf_key(f, b, split - 1, &sep, &length));
    separator.assign(sep, sep + length);
  }
  const uint32_t left = split - 1;
  uint32_t right = 0;
  QB_TRY(split_leaf(c, c.path->leaf, split, &right));
  if (right_out) *right_out = right;
  QB_TRY(insert_child(c, 1, separator.data(), static_cast<uint32_t>(separator.size()),
                      tree_block_number(f->block_size(), right), left, go_new));
  if (go_new) {
    c.path->leaf = right;
    c.path->leaf_position += left;
  }
  t->slot = new_slot;
  return {};
}

// ---- Long entries ----

Err store_long(Change& c, const Image& img, const std::vector<uint32_t>& old_chain) {
  return tree_store_long(c.f, c.path->leaf, img, old_chain);
}

// Replaces a long entry: as a short entry alone in the leaf when it fits,
// freeing the chain, else as a long entry over the old chain.
Err replace_long(Change& c, const Image& img, const LeafEntry& old) {
  TreeFile* f = c.f;
  const uint32_t bs = f->block_size();
  std::vector<uint32_t> chain;
  QB_TRY(tree_overflow_chain(f, old.overflow, old.pieces, &chain));
  if (img.entry_size() + kLeafSlotBytes > bs - kLeafFreshTableEnd) return store_long(c, img, chain);
  uint8_t* b;
  QB_TRY(tree_write_leaf(f, c.path->leaf, &b));
  const uint32_t at = bs - img.entry_size();
  put_le16(b + kTreeTableEnd, kTreeTable + 2 * kLeafSlotBytes);
  put_le16(b + kTreeDataStart, static_cast<uint16_t>(at));
  leaf_set_slot(b, 0, bs);
  leaf_set_slot(b, 1, at);
  write_entry(b, at, img);
  for (uint32_t o : chain) QB_TRY(f->free_block(TreeCache::kLeaf, o));
  return {};
}

// ---- Storing one entry ----

Err first_leaf(Change& c, uint8_t** data_out) {
  TreeFile* f = c.f;
  uint32_t offset;
  uint8_t* b;
  QB_TRY(f->new_block(TreeCache::kLeaf, &offset, &b));
  *data_out = b;
  leaf_init(b, f->block_size());
  TableSlot* s;
  QB_TRY(f->slot_for_update(c.table, &s));
  const uint16_t number = static_cast<uint16_t>(tree_block_number(f->block_size(), offset));
  s->root = s->first_leaf = s->last_leaf = number;
  s->depth = 0;
  c.path->depth = 0;
  c.path->level.assign(2, PathLevel{});
  c.path->leaf = offset;
  c.path->leaf_position = 0;
  return {};
}

// Inserts or replaces the image in the leaf the path found (index_leaf_insert).
Err leaf_store(Change& c, const KeyRef& key, const Image& img, uint32_t* flags, bool replace, Stored* stored) {
  TreeFile* f = c.f;
  const uint32_t bs = f->block_size();
  *stored = Stored::kNothing;
  Target t;
  bool found = false;
  // The leaf, checked whole, while no other leaf has been asked for since.
  uint8_t* w = nullptr;
  if (c.path->leaf != 0) {
    QB_TRY(tree_write_leaf(f, c.path->leaf, &w));
    QB_TRY(index_search_leaf(f, w, key, c.sequential, &t.slot, &found));
  } else {
    t.slot = 1;
  }
  if (found && !replace) {
    if (*flags & kStoreDuplicate) return {};
    *flags |= kStoreDuplicate;
    return duplicate_key(key);
  }
  if (!found && replace) {
    if (!(*flags & kStoreMissing)) {
      *flags |= kStoreMissing | kStoreDuplicate;
      return missing_key(key);
    }
    replace = false;  // a missing key is inserted; bit 2 tells the caller
  } else if (found) {
    *flags &= ~kStoreMissing;
  }
  *flags &= ~kStoreDuplicate;
  t.replace = replace;
  if (c.path->leaf == 0) QB_TRY(first_leaf(c, &w));

  const bool long_entry = img.entry_size() + kLeafSlotBytes > bs - kLeafFreshTableEnd;
  // A random insert into a full leaf first tries, once, to share with a
  // neighbour; whatever that leaves, the splits below make room as for any
  // full leaf, counted apart from the share.
  bool may_share = !c.sequential && !t.replace && !long_entry;
  uint32_t split_left = 0, split_right = 0;  // the two parts of a split by bytes
  for (int splits = 0;;) {
    if (!w) QB_TRY(tree_write_leaf(f, c.path->leaf, &w));
    const uint32_t entries = leaf_slot_count(w) - 1;
    const uint32_t others = t.replace ? entries - 1 : entries;
    LeafEntry old;
    if (t.replace && !leaf_entry(w, bs, t.slot, &old)) return tree_corrupt();
    if (t.replace && old.is_long()) {
      QB_TRY(replace_long(c, img, old));
      break;
    }
    if (long_entry) {
      if (others == 0) {
        QB_TRY(store_long(c, img, {}));
        break;
      }
      if (splits > kMaxSplits) return tree_corrupt();
      QB_TRY(split_for(c, &t, key, false));
      ++splits;
      w = nullptr;
      continue;
    }
    const int64_t needed = t.replace ? static_cast<int64_t>(img.entry_size()) - old.size
                                     : static_cast<int64_t>(img.entry_size()) + kLeafSlotBytes;
    const int64_t free = tree_free_space(w);
    bool split = false;
    if (others > 0) {
      if (splits == 0 && c.sequential)
        split = free - static_cast<int64_t>(f->leaf_reserve()) < needed;
      else
        split = free < needed;
    }
    if (split && may_share) {
      may_share = false;
      bool shared = false;
      QB_TRY(share_with_neighbour(c, &t, key, img, true, &shared));
      if (!shared) QB_TRY(share_with_neighbour(c, &t, key, img, false, &shared));
      // Both neighbours full: leaves further along under the same parent
      // may have room to pass on, evened out from the far end inwards.
      for (uint32_t reach = 1; reach <= kShareReach && !shared && c.path->depth >= 1; ++reach) {
        const uint32_t pos = c.path->level[1].pos;  // the path's leaf is child pos - 1
        bool evened = false, any = false;
        for (uint32_t j = reach; j >= 1; --j) {
          QB_TRY(even_pair(c, pos + j, &evened));
          any = any || evened;
        }
        if (any) QB_TRY(share_with_neighbour(c, &t, key, img, true, &shared));
        any = false;
        for (uint32_t j = reach; j >= 1 && !shared; --j) {
          if (pos < j + 2) continue;
          QB_TRY(even_pair(c, pos - 1 - j, &evened));
          any = any || evened;
        }
        if (any && !shared) QB_TRY(share_with_neighbour(c, &t, key, img, false, &shared));
      }
      if (shared) {
        w = nullptr;
        continue;
      }
    }
    if (split) {
      // At most kMaxSplits splits, the first by bytes under random inserts,
      // then at the insertion point, which always makes room.
      if (splits >= kMaxSplits) return tree_corrupt();
      const bool by_bytes = splits == 0 && !c.sequential;
      if (by_bytes && !t.replace) split_left = c.path->leaf;
      QB_TRY(split_for(c, &t, key, by_bytes, by_bytes && !t.replace ? &split_right : nullptr));
      ++splits;
      w = nullptr;
      continue;
    }
    if (t.replace)
      leaf_replace(w, t.slot, img);
    else
      leaf_put(w, t.slot, img);
    break;
  }
  *stored = t.replace ? Stored::kReplaced : Stored::kInserted;
  if (!(*flags & kStoreKeepCursors))
    store_note_change(f, c.table, c.path->leaf, static_cast<int32_t>(c.path->leaf_position + t.slot - 1),
                      t.replace ? 0 : 1);
  if (split_right != 0) QB_TRY(balance_with_next(c, split_right));
  if (split_left != 0) QB_TRY(balance_with_prev(c, split_left));
  return {};
}


// Where the last insert into a table's last leaf left its path.  While no block of the
// file has changed since and the table's tree lies where it did, the path
// still leads to the last leaf; a key above every key of that leaf (so of
// the table) is added there without a descent.
struct AppendHint {
  bool valid = false;
  TreeStamp stamp;
  TreePath path;
};

AppendHint& append_hint() {
  static AppendHint hint;
  return hint;
}

void note_append(TreeFile* f, uint32_t table, const TreePath& path) {
  const TableSlot* slot;
  AppendHint& h = append_hint();
  h.valid = false;
  if (f->slot(table, &slot)) return;
  // Only a path to the last leaf serves the next key.
  if (path.leaf == 0 || slot->last_leaf != tree_block_number(f->block_size(), path.leaf)) return;
  h.stamp = tree_stamp(f, table, *slot);
  h.path = path;
  h.valid = true;
}

// Puts the hint's path into `path` when the key goes at the end of the
// table's last leaf.
Err take_append_hint(TreeFile* f, uint32_t table, const KeyRef& key, TreePath* path, bool* taken) {
  *taken = false;
  const AppendHint& h = append_hint();
  if (!h.valid) return {};
  const TableSlot* slot;
  QB_TRY(f->slot(table, &slot));
  if (!(h.stamp == tree_stamp(f, table, *slot))) return {};
  const uint8_t* b;
  QB_TRY(tree_read_leaf(f, h.path.leaf, &b));
  const uint32_t n = leaf_slot_count(b);
  if (n < 2) return {};
  const uint8_t* last;
  uint32_t length;
  QB_TRY(tree_leaf_key(f, b, n - 1, &last, &length));
  if (key.compare(key_ref_bytes(key), key.length, last, length, key.context) <= 0) return {};
  if (path == &tree_last_path()) tree_forget_last_descent();
  *path = h.path;
  *taken = true;
  return {};
}

// Descends and stores; the path is left on the entry for the counts.
Err store_entry(TreeFile* f, uint32_t table, const KeyRef& key, const ByteBuffer* entry, uint32_t* flags,
                bool replace, TreePath* path, Stored* stored) {
  Image img;
  QB_TRY(tree_image_of(f, key, entry, &img));
  // A key above every key of the table goes at the end of its last leaf
  // whether or not the caller said the keys come in order (a merge or an
  // import of rows sorted by their key cannot know it): no descent, and the
  // leaf splits where the key goes, leaving the full leaf full.
  bool appended = false;
  if (!replace) QB_TRY(take_append_hint(f, table, key, path, &appended));
  if (!appended) QB_TRY(tree_descend(f, table, key, path));
  Change c{f, table, path, (*flags & kStoreSequential) != 0 || appended};
  return leaf_store(c, key, img, flags, replace, stored);
}

// Overwrites the entry at the spot with the image when it holds the key as
// a short entry of the image's size: the leaf keeps its layout, so no
// other entry, leaf or count changes.  *done false (nothing changed) for
// any other spot.
Err replace_at_spot(TreeFile* f, uint32_t table, const TreeSpot& spot, const KeyRef& key, const ByteBuffer* entry,
                    uint32_t flags, bool* done) {
  *done = false;
  Image img;
  QB_TRY(tree_image_of(f, key, entry, &img));
  const uint32_t bs = f->block_size();
  if (spot.leaf == 0 || !tree_offset_ok(f->geometry(), spot.leaf)) return {};
  const uint8_t* r;
  QB_TRY(tree_read_leaf(f, spot.leaf, &r));
  LeafEntry old;
  if (spot.slot < 1 || spot.slot >= leaf_slot_count(r) || !leaf_entry(r, bs, spot.slot, &old) || old.is_long() ||
      old.size != img.entry_size() || old.key_length != key.length ||
      key.compare(key_ref_bytes(key), key.length, r + old.data_at(), old.key_length, key.context) != 0)
    return {};
  // The whole leaf is checked before it is changed.
  uint8_t* w;
  QB_TRY(tree_write_leaf(f, spot.leaf, &w));
  write_entry(w, old.at, img);
  *done = true;
  if (!(flags & kStoreKeepCursors)) store_note_change(f, table, spot.leaf, spot.record, 0);
  return {};
}

Err call_hook(TreeFile* f, uint32_t table, void* rset, int operation, int phase, uint32_t flags) {
  if (!f->update_hook) return {};
  return f->update_hook(f->update_handle, table, rset, operation, phase, flags);
}

Err call_hooks(TreeFile* f, uint32_t table, void* rset, std::initializer_list<std::pair<int, int>> calls,
               uint32_t flags) {
  for (const auto& [operation, phase] : calls) QB_TRY(call_hook(f, table, rset, operation, phase, flags));
  return {};
}

// Removes the entry with this key from the leaf the path found: the counts
// first, so that a damaged count stops the delete before anything changes.
Err delete_found(TreeFile* f, uint32_t table, const KeyRef& key, uint32_t* flags, TreePath& path) {
  uint32_t slot = 0;
  bool found = false;
  LeafEntry e;
  std::vector<uint32_t> chain;
  uint8_t* w = nullptr;
  if (path.leaf != 0) {
    QB_TRY(tree_write_leaf(f, path.leaf, &w));
    QB_TRY(index_search_leaf(f, w, key, false, &slot, &found));
    if (found && !leaf_entry(w, f->block_size(), slot, &e)) return tree_corrupt();
  }
  if (!found) {
    if (*flags & kStoreMissing) return {};
    *flags |= kStoreMissing;
    return missing_key(key);
  }
  if (e.is_long()) {
    QB_TRY(tree_overflow_chain(f, e.overflow, e.pieces, &chain));
    QB_TRY(tree_write_leaf(f, path.leaf, &w));
  }
  QB_TRY(tree_add_counts(f, path, -1));
  // Only interior blocks were asked for since: the leaf is still at hand.
  leaf_remove(w, slot);
  *flags &= ~kStoreMissing;
  if (!(*flags & kStoreKeepCursors))
    store_note_change(f, table, path.leaf, static_cast<int32_t>(path.leaf_position + slot - 1), -1);
  for (uint32_t o : chain) QB_TRY(f->free_block(TreeCache::kLeaf, o));
  return {};
}

// Reads and expands the entry with this key, when there is one.
Err read_before_delete(TreeFile* f, const KeyRef& key, const TreePath& path) {
  if (path.leaf == 0) return {};
  const uint8_t* b;
  QB_TRY(tree_read_leaf(f, path.leaf, &b));
  uint32_t slot;
  bool found;
  QB_TRY(index_search_leaf(f, b, key, false, &slot, &found));
  if (!found) return {};
  ByteBuffer* record = buffer_pool_take();
  Err e = index_read_entry(f, path.leaf, slot, record);
  if (!e) e = record_expand(record);
  buffer_pool_give(record);
  return e;
}

}  // namespace

Err tree_delete_key(TreeFile* f, uint32_t table, const KeyRef& key, uint32_t* flags) {
  QB_TRY(key_check_length(key));
  if (f->read_only()) return err_make(1, "ReadOnly");
  TreePath& path = tree_last_path();
  QB_TRY(tree_descend(f, table, key, &path));
  return delete_found(f, table, key, flags, path);
}

Err index_update(TreeFile* f, uint32_t table, const KeyRef* old_key, const KeyRef* new_key, ByteBuffer* entry,
                 void* rset_context, uint32_t* flags, const TreeSpot* spot) {
  if (f->read_only()) return err_make(1, "ReadOnly");
  uint32_t& fl = *flags;
  f->changes_before_record_write = f->changes_but_kept_results();
  // A spot found before the hook stands while no block has changed since.
  const uint64_t changes = f->block_changes;
  if (old_key) QB_TRY(call_hook(f, table, rset_context, kHookBefore, 0, fl));
  if (f->block_changes != changes) spot = nullptr;
  TreePath& path = tree_last_path();
  bool changed = false;
  Err e;
  if (old_key && new_key &&
      new_key->compare(key_ref_bytes(*new_key), new_key->length, key_ref_bytes(*old_key), old_key->length,
                       new_key->context) == 0) {
    fl |= kStoreReplace;
    if (entry) {
      Stored stored = Stored::kNothing;
      bool in_place = false;
      if (spot) e = replace_at_spot(f, table, *spot, *new_key, entry, fl, &in_place);
      if (in_place) {
        fl &= ~(kStoreMissing | kStoreDuplicate);
        stored = Stored::kReplaced;
      } else if (!e) {
        e = store_entry(f, table, *new_key, entry, &fl, true, &path, &stored);
      }
      if (!e && stored == Stored::kInserted) e = tree_add_counts(f, path, 1);
      changed = !e && stored != Stored::kNothing;
    }
  } else {
    fl &= ~kStoreReplace;
    bool inserted = false;
    if (new_key && entry) {
      Stored stored;
      e = store_entry(f, table, *new_key, entry, &fl, false, &path, &stored);
      if (e) {
        fl |= kStoreDuplicate;
      } else if (stored == Stored::kInserted) {
        inserted = true;
        changed = true;
        e = tree_add_counts(f, path, 1);
        if (!e && !old_key) note_append(f, table, path);
      }
    }
    if (!e && old_key) {
      uint32_t delete_flags = fl;
      e = tree_delete_key(f, table, *old_key, &delete_flags);
      if (e) {
        // The record must not stay under both keys: the new entry goes again.
        fl |= kStoreMissing;
        if (inserted) {
          fl |= kStoreDuplicate;
          uint32_t undo_flags = fl & kStoreKeepCursors;
          if (Err u = tree_delete_key(f, table, *new_key, &undo_flags)) e = u;
        }
      } else {
        fl = (fl & ~kStoreMissing) | (delete_flags & kStoreMissing);
        changed = true;
      }
    }
  }
  if (e) return e;
  if (changed && new_key) {
    if (old_key)
      QB_TRY(call_hooks(f, table, rset_context, {{kHookReplace, 1}, {kHookRekey, 0}, {kHookReplace, 2}}, fl));
    else
      QB_TRY(call_hooks(f, table, rset_context, {{kHookAdd, 1}, {kHookAdd, 0}, {kHookAdd, 2}}, fl));
  }
  if (fl & kStoreFlush) QB_TRY(f->flush());
  return {};
}

Err index_store_record(TreeFile* f, uint32_t table, const KeyRef* old_key, const KeyRef* new_key,
                       ByteBuffer* entry, void* rset_context, uint32_t* flags, const TreeSpot* spot) {
  if (!entry) return index_update(f, table, old_key, new_key, entry, rset_context, flags, spot);
  entry->flags = 0;
  const TableSlot* slot;
  QB_TRY(f->slot(table, &slot));
  if (!buffer_has_record(entry) || !(slot->flags & kSlotFlagCompressed))
    return index_update(f, table, old_key, new_key, entry, rset_context, flags, spot);
  ByteBuffer* plain = buffer_pool_take();
  Err e = record_compress(entry, plain);
  if (!e) e = index_update(f, table, old_key, new_key, entry, rset_context, flags, spot);
  record_uncompress_swap(entry, plain);
  buffer_pool_give(plain);
  return e;
}

Err index_delete(TreeFile* f, uint32_t table, const KeyRef& key, void* rset_context, uint32_t flags) {
  QB_TRY(key_check_length(key));
  if (f->read_only()) return err_make(1, "ReadOnly");
  TreePath& path = tree_last_path();
  QB_TRY(tree_descend(f, table, key, &path));
  // A user table's record is read first, so that one that cannot be read
  // is not deleted unseen.
  if (table >= kFirstUserTable && !(flags & kStoreMissing)) QB_TRY(read_before_delete(f, key, path));
  f->changes_before_record_write = f->changes_but_kept_results();
  if (f->update_hook) {
    QB_TRY(call_hook(f, table, rset_context, kHookDelete, 0, flags));
    // The hook may have changed the tree: descend again.
    QB_TRY(tree_descend(f, table, key, &path));
  }
  QB_TRY(delete_found(f, table, key, &flags, path));
  if (!(flags & kStoreMissing))
    QB_TRY(call_hooks(f, table, rset_context, {{kHookDelete, 1}, {kHookDelete, 2}}, flags));
  if (flags & kStoreFlush) QB_TRY(f->flush());
  return {};
}

Err tree_image_of(TreeFile* f, const KeyRef& key, const ByteBuffer* entry, TreeImage* img) {
  QB_TRY(key_check_length(key));
  if (key.length > tree_max_key_bytes(f->block_size())) return err_make(1, "ErRecLng");
  if (!buffer_has_record(entry) || entry->key_length != key.length || entry->length < entry->key_length ||
      entry->length % 4 != 0 || entry->key_length % 4 != 0)
    return err_make(1, "ErBadRec");
  img->data = buffer_bytes(entry);
  img->length = entry->length;
  img->key_length = entry->key_length;
  img->flags = entry->flags & kEntryCompressed;
  return {};
}

Err tree_store_long(TreeFile* f, uint32_t leaf, const TreeImage& img, const std::vector<uint32_t>& old_chain) {
  const uint32_t bs = f->block_size();
  const uint32_t leaf_piece = bs - (kOverflowTableEnd + kEntryLongHeader);
  const uint32_t piece = bs - kOverflowTableEnd;
  const uint64_t pieces = (static_cast<uint64_t>(img.length) + piece + 7) / piece;
  if (pieces > 0xFFFF) return err_make(1, "ErFilFul");
  const uint32_t overflow = static_cast<uint32_t>(pieces) - 1;
  std::vector<uint32_t> blocks(old_chain.begin(), old_chain.begin() + std::min<size_t>(overflow, old_chain.size()));
  while (blocks.size() < overflow) {
    uint32_t offset;
    uint8_t* d;
    if (Err e = f->new_block(TreeCache::kLeaf, &offset, &d)) {
      for (size_t i = std::min<size_t>(overflow, old_chain.size()); i < blocks.size(); ++i)
        f->free_block(TreeCache::kLeaf, blocks[i]).ignore();
      return e;
    }
    blocks.push_back(offset);
  }
  uint32_t done = leaf_piece;
  for (uint32_t j = 0; j < overflow; ++j) {
    const uint32_t length = std::min(piece, img.length - done);
    uint8_t* d;
    QB_TRY(f->write_block(TreeCache::kLeaf, blocks[j], &d));
    overflow_init(d, bs, length);
    std::memcpy(d + bs - length, img.data + done, length);
    put_le32(d + kTreeLinkNext, j + 1 < overflow ? blocks[j + 1] : 0);
    done += length;
  }
  uint8_t* b;
  QB_TRY(tree_write_leaf(f, leaf, &b));
  const uint32_t at = kOverflowTableEnd;
  put_le16(b + kTreeTableEnd, kOverflowTableEnd);
  put_le16(b + kTreeDataStart, at);
  leaf_set_slot(b, 0, bs);
  leaf_set_slot(b, 1, at);
  put_le32(b + at, entry_header_word(img.flags, kEntryLongHeader, img.key_length));
  put_le16(b + at + 4, static_cast<uint16_t>(overflow ? tree_block_number(bs, blocks[0]) : kNoBlock));
  put_le16(b + at + 6, static_cast<uint16_t>(pieces));
  std::memcpy(b + at + kEntryLongHeader, img.data, leaf_piece);
  for (size_t i = overflow; i < old_chain.size(); ++i) QB_TRY(f->free_block(TreeCache::kLeaf, old_chain[i]));
  return {};
}

