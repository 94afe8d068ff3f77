/*
 * Verifies a table's whole tree against its slot, and separately walks the leaves for callers that
 * want each entry. The check descends from the root while a Walk gathers the blocks met, the
 * leaves in key order and the interior blocks of each level. The sibling links are compared with
 * those lists only after the descent has succeeded and its record total matches the slot. The
 * first fault ends the check. The entry visitor starts at the slot's first leaf and follows the
 * leaf links, without going through interior blocks.
 */
#include "storage/trees/tree_check.h"

#include <cstring>
#include <vector>

#include "storage/records/record_compress.h"
#include "storage/trees/tree_internal.h"

namespace {

using Bytes = std::vector<uint8_t>;

// State shared by the whole descent. `seen` is indexed by block number; `levels` is indexed by
// height above the leaves, so levels[0] stays empty because leaves go into `leaves`.
struct Walk {
  TreeFile* f;
  uint32_t table;
  KeyCompareFn compare;
  const void* context;
  TreeCheckResult* result;
  std::vector<bool> seen;
  std::vector<uint32_t> leaves;                 // in key order
  std::vector<std::vector<uint32_t>> levels;    // interior blocks of each level, left to right
  ByteBuffer* entry;
};

constexpr uint32_t kEntryUnusedBits = 0x70;

// Offset 0 stands for no particular block: blocks begin after the file header, so none can lie
// there.
Err fault(Walk& w, uint32_t offset, const std::string& what) {
  w.result->fault_block = offset ? tree_block_number(w.f->block_size(), offset) : 0xFFFF;
  w.result->fault = what;
  return tree_corrupt();
}

int cmp(Walk& w, const uint8_t* a, uint32_t al, const uint8_t* b, uint32_t bl) {
  return w.compare(a, al, b, bl, w.context);
}

// Keys in a subtree lie above `low` (when given) and at most `high`.
struct Bounds {
  // Null leaves that side open. The pointers refer to separators held in the calling check_node
  // frames, which outlive the recursion below them.
  const Bytes* low = nullptr;
  const Bytes* high = nullptr;
};

Err in_bounds(Walk& w, uint32_t offset, const uint8_t* key, uint32_t length, const Bounds& bounds) {
  if (!w.compare) return {};
  // The left bound is exclusive and the right one inclusive: between separators 10 and 20, keys 11
  // to 20 pass and 10 fails.
  if (bounds.low && cmp(w, key, length, bounds.low->data(), static_cast<uint32_t>(bounds.low->size())) <= 0)
    return fault(w, offset, "key not above the separator on its left");
  if (bounds.high && cmp(w, key, length, bounds.high->data(), static_cast<uint32_t>(bounds.high->size())) > 0)
    return fault(w, offset, "key above the separator on its right");
  return {};
}

// The range test must come before the lookup in `seen`. Marking also ends the descent when a child
// number leads back to a block already visited.
Err mark_seen(Walk& w, uint32_t number, uint32_t offset) {
  if (!tree_block_number_ok(w.f->geometry(), number)) return fault(w, offset, "block number outside the file");
  if (w.seen[number]) return fault(w, tree_block_offset(w.f->block_size(), number), "block used twice");
  w.seen[number] = true;
  return {};
}

Err check_leaf(Walk& w, uint32_t offset, const Bounds& bounds, uint32_t* records_out) {
  const uint32_t bs = w.f->block_size();
  const uint8_t* b;
  QB_TRY(w.f->read_block(TreeCache::kLeaf, offset, &b));
  if (!leaf_check(b, w.f->geometry())) return fault(w, offset, "leaf layout");
  const uint32_t n = leaf_slot_count(b);
  Bytes previous;
  std::vector<Bytes> keys;
  for (uint32_t i = 1; i < n; ++i) {
    LeafEntry e;
    // The result needs no test here, as leaf_check has already accepted every entry.
    leaf_entry(b, bs, i, &e);
    // Bits 4 to 6 of an entry's header word are zero: reading passes over
    // them, a sound file has none.
    if (e.flags & kEntryUnusedBits) return fault(w, offset, "entry header flags the format does not define");
    keys.emplace_back(b + e.data_at(), b + e.data_at() + e.key_length);
  }
  ++w.result->leaves;
  // Children are visited left to right, so appending gives key order.
  w.leaves.push_back(offset);
  for (size_t i = 0; i < keys.size(); ++i) {
    QB_TRY(in_bounds(w, offset, keys[i].data(), static_cast<uint32_t>(keys[i].size()), bounds));
    // Equal neighbours fail too, so a leaf cannot hold the same key twice.
    if (i > 0 && w.compare &&
        cmp(w, keys[i - 1].data(), static_cast<uint32_t>(keys[i - 1].size()), keys[i].data(),
            static_cast<uint32_t>(keys[i].size())) >= 0)
      return fault(w, offset, "keys out of order in a leaf");
  }
  // Long entries' chains, then every entry read and expanded.
  QB_TRY(w.f->read_block(TreeCache::kLeaf, offset, &b));
  LeafEntry e;
  // leaf_check allows a long entry only as the single entry of its leaf, which means two slots.
  if (n == 2 && leaf_entry(b, bs, 1, &e) && e.is_long()) {
    std::vector<uint32_t> chain;
    // Error number 1 is a broken chain and gets a named fault; other errors are returned
    // unchanged.
    if (Err err = tree_overflow_chain(w.f, e.overflow, e.pieces, &chain))
      return err.number() == 1 ? fault(w, offset, "overflow chain") : err;
    // Overflow blocks share `seen` with the tree's blocks, so two entries sharing a chain, or a
    // chain running into a visited leaf, count as a block used twice.
    for (uint32_t o : chain) QB_TRY(mark_seen(w, tree_block_number(bs, o), o));
    w.result->overflow += static_cast<uint32_t>(chain.size());
  }
  for (uint32_t i = 1; i < n; ++i) {
    if (Err err = index_read_entry(w.f, offset, i, w.entry)) return fault(w, offset, std::string("entry: ") + err.text());
    if (Err err = record_expand(w.entry)) return fault(w, offset, std::string("entry: ") + err.text());
  }
  *records_out = n - 1;
  return {};
}

// The level, not the block's bytes, decides how a block is read. It falls by one per step, so
// every path must reach a leaf at the same depth.
Err check_node(Walk& w, uint32_t number, uint32_t level, const Bounds& bounds, uint32_t* records_out) {
  const uint32_t bs = w.f->block_size();
  const uint32_t offset = tree_block_offset(bs, number);
  QB_TRY(mark_seen(w, number, offset));
  if (level == 0) return check_leaf(w, offset, bounds, records_out);
  const uint8_t* b;
  QB_TRY(w.f->read_block(TreeCache::kInterior, offset, &b));
  if (!interior_check(b, w.f->geometry())) return fault(w, offset, "interior block layout");
  ++w.result->interior;
  w.levels[level].push_back(offset);
  const uint32_t n = interior_count(b);
  // Children, counts and separators are copied out because the recursion reads other interior
  // blocks, after which `b` may no longer be valid.
  std::vector<uint32_t> children(n), running(n);
  std::vector<Bytes> seps(n);
  for (uint32_t i = 0; i < n; ++i) {
    children[i] = interior_child(b, i);
    running[i] = interior_running(b, i);
    if (i > 0) {
      const uint8_t* key;
      uint32_t length;
      interior_key(b, bs, i, &key, &length);
      seps[i].assign(key, key + length);
    }
  }
  // Entry 0 has no separator, so keys start at 1.
  for (uint32_t i = 1; i < n; ++i) {
    QB_TRY(in_bounds(w, offset, seps[i].data(), static_cast<uint32_t>(seps[i].size()), bounds));
    if (i > 1 && w.compare &&
        cmp(w, seps[i - 1].data(), static_cast<uint32_t>(seps[i - 1].size()), seps[i].data(),
            static_cast<uint32_t>(seps[i].size())) >= 0)
      return fault(w, offset, "separators out of order");
  }
  uint32_t total = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // Children with 5, 7 and 4 records need running counts 0, 5 and 12. The last 4 show only in
    // the total of 16, which the parent or the slot must match.
    if (running[i] != total) return fault(w, offset, "running count does not match the records before it");
    // With separators 10 and 20 the three children get the ranges up to 10, above 10 to 20, and
    // above 20; the outer ends come from this block's own bounds.
    Bounds child{i > 0 ? &seps[i] : bounds.low, i + 1 < n ? &seps[i + 1] : bounds.high};
    uint32_t records = 0;
    QB_TRY(check_node(w, children[i], level - 1, child, &records));
    total += records;
  }
  *records_out = total;
  return {};
}

// Needs a completed descent: that guarantees at least one leaf, which front() and back() rely on.
Err check_chains(Walk& w, const TableSlot& slot) {
  const uint32_t bs = w.f->block_size();
  for (size_t i = 0; i < w.leaves.size(); ++i) {
    const uint8_t* b;
    QB_TRY(w.f->read_block(TreeCache::kLeaf, w.leaves[i], &b));
    const uint32_t prev = i > 0 ? w.leaves[i - 1] : 0;
    const uint32_t next = i + 1 < w.leaves.size() ? w.leaves[i + 1] : 0;
    if (tree_prev(b) != prev) return fault(w, w.leaves[i], "previous-leaf link");
    if (tree_next(b) != next) return fault(w, w.leaves[i], "next-leaf link");
  }
  // The slot keeps block numbers while links and `leaves` hold file offsets, hence the conversion.
  if (slot.first_leaf != tree_block_number(bs, w.leaves.front()))
    return fault(w, w.leaves.front(), "first leaf of the slot");
  if (slot.last_leaf != tree_block_number(bs, w.leaves.back())) return fault(w, w.leaves.back(), "last leaf of the slot");
  for (const std::vector<uint32_t>& level : w.levels) {
    for (size_t i = 0; i < level.size(); ++i) {
      const uint8_t* b;
      QB_TRY(w.f->read_block(TreeCache::kInterior, level[i], &b));
      if (tree_next(b) != (i + 1 < level.size() ? level[i + 1] : 0)) return fault(w, level[i], "interior link");
    }
  }
  return {};
}

}  // namespace

Err tree_check(TreeFile* f, uint32_t table, KeyCompareFn compare, const void* context, TreeCheckResult* result) {
  *result = TreeCheckResult{};
  const TableSlot* sp;
  QB_TRY(f->slot(table, &sp));
  const TableSlot slot = *sp;
  Walk w{f, table, compare, context, result, std::vector<bool>(f->block_count(), false), {}, {}, nullptr};
  if (slot.root == kNoBlock) {
    if (slot.first_leaf != kNoBlock || slot.last_leaf != kNoBlock || slot.depth != 0 || slot.record_count != 0)
      return fault(w, 0, "empty tree with leaves or records in its slot");
    return {};
  }
  // A tree of depth d has at least d + 1 blocks. The limit also bounds the recursion and the size
  // of `levels`.
  if (slot.depth > kMaxTreeDepth || slot.depth >= f->block_count()) return fault(w, 0, "depth");
  w.levels.resize(slot.depth + 1);
  // From here errors are kept in `e` instead of returned at once, so that the buffer is given back
  // on every path.
  w.entry = buffer_pool_take();
  uint32_t records = 0;
  Err e = check_node(w, slot.root, slot.depth, Bounds{}, &records);
  if (!e && records != slot.record_count) e = fault(w, tree_block_offset(f->block_size(), slot.root), "record count of the slot");
  if (!e) e = check_chains(w, slot);
  buffer_pool_give(w.entry);
  result->records = records;
  // Handed over after a fault as well, when it covers just the blocks reached so far.
  result->blocks = std::move(w.seen);
  return e;
}

Err tree_for_each_entry(TreeFile* f, uint32_t table, const TreeEntryVisitor& visit) {
  const TableSlot* sp;
  QB_TRY(f->slot(table, &sp));
  if (sp->root == kNoBlock) return {};
  const TreeGeometry g = f->geometry();
  if (!tree_block_number_ok(g, sp->first_leaf)) return tree_corrupt();
  uint32_t leaf = tree_block_offset(g.block_size, sp->first_leaf);
  // The first leaf must have no previous one.
  uint32_t expected_prev = 0;
  uint32_t record = 0;
  ByteBuffer* entry = buffer_pool_take();
  Err e;
  // Each leaf is met once: the walk is bounded by the file's blocks.
  for (uint32_t steps = 0; leaf != 0 && !e; ++steps) {
    if (steps >= g.block_count) {
      e = tree_corrupt();
      break;
    }
    const uint8_t* b;
    if ((e = tree_read_leaf(f, leaf, &b))) break;
    if (tree_prev(b) != expected_prev || !tree_link_ok(g, tree_next(b))) {
      e = tree_corrupt();
      break;
    }
    // Both values are taken before entries are read, since those reads may reuse the buffer behind
    // `b`.
    const uint32_t next = tree_next(b);
    const uint32_t n = leaf_slot_count(b);
    for (uint32_t i = 1; i < n && !e; ++i) {
      e = index_read_entry(f, leaf, i, entry);
      if (!e) e = record_expand(entry);
      // The same buffer serves every entry, so a visitor must copy what it keeps. An error from it
      // ends the walk and is returned.
      if (!e) e = visit(record++, *entry);
    }
    expected_prev = leaf;
    leaf = next;
  }
  buffer_pool_give(entry);
  return e;
}
