/*
 * Builds a tree of nodes that mirrors a planned query, and answers questions of size, shape and
 * reading order from it without stepping any rows. rset_tree_build goes down the parts and settles
 * each node's table, join kind and kept run count; the other functions walk the finished nodes
 * through first, second and parent. A node owns its children but only points back at its parent,
 * so a node pointer handed out lasts no longer than the tree.
 */
#include "recordsets/cursors/rset_tree.h"

#include <algorithm>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/tables/table_list.h"
#include "host/base/internal_fault.h"
#include "recordsets/results/query_runs.h"
#include "recordsets/results/stored_rows.h"
#include "sql/compiler/query_part.h"

namespace {

// Bounds the recursion in build and several of the downward loops, so that a plan linking back to
// itself ends in an error or a plain answer.
constexpr int kDeepest = 10000;

// The table a leaf's store cursor reads: the table itself, or the table
// below a stored query read in its own order.
TableDesc* leaf_table(const QueryPart* p) {
  const QueryPart* leaf = p;
  if (!cat_is_table_number(leaf->number)) {
    const QueryPart* root = p->item && p->item->compiled ? p->item->compiled->root : nullptr;
    leaf = root ? root->left : nullptr;
    // Goes down the left parts to the first one that reads an item; a stored query whose bottom is
    // not a catalogue table gives null.
    for (int steps = 0; leaf && !part_reads_item(leaf) && steps < kDeepest; ++steps) leaf = leaf->left;
    if (!leaf || !cat_is_table_number(leaf->number)) return nullptr;
  }
  return cat_find_table(part_catalogue(leaf), leaf->number);
}

// Whether the part's rows are worked out whole before the first is read.
bool is_materialised(const QueryPart* p, bool root) {
  // A temporary ordering counts at any level, but the sort flag is looked at only for the root.
  if (p->flags2 & kPart2TemporaryOrdering) return true;
  // A grouped or DISTINCT query read as a table below the root.
  if (!root) return (p->flags & (kPartDistinct | kPartDistinctRow | kPartAggregateList)) != 0;
  if (p->item && cat_item_flags_1_or_2(p->item)) return true;
  return (p->flags & (kPartSorted | kPartGroupedResult)) != 0;
}

// Gives -1 when no complete run is kept. A count of 0 is a real answer (a run without rows), so
// callers test for >= 0.
int64_t complete_run_count(const QueryPart* p) {
  const auto* run = dynamic_cast<const QueryRun*>(query_run_complete(p));
  if (!run) return -1;
  if (run->rows) return static_cast<int64_t>(run->rows->rows.size());
  if (run->stored) return stored_rows_count(*run->stored);
  return -1;
}

Err build(const QueryPart* p, bool root, RsetNode* parent, int depth, std::unique_ptr<RsetNode>* out) {
  if (depth > kDeepest) return internal_fault("A query tree too deep to step");
  auto n = std::make_unique<RsetNode>();
  n->part = p;
  n->parent = parent;
  n->materialised = is_materialised(p, root);
  // A materialised inner node still gets its children below, so that counts can fall back on them
  // while run_count is -1.
  if (n->materialised) n->run_count = complete_run_count(p);
  if (part_reads_item(p)) {
    // May be null: the leaf then counts as 0 records, unless a complete run gives its count.
    n->store = leaf_table(p);
    *out = std::move(n);
    return Err();
  }
  if (p->right) {
    switch (p->join_type) {
      case kJoinRightDrives:
        n->kind = 'O';
        n->second_outer = true;
        break;
      case kJoinLeft:
      case kJoinRight:
      case kJoinOuter:
        n->kind = join_kind_letter(p);
        break;
      default:
        n->kind = 'O';
        break;
    }
    // The node is on the heap, so the parent address handed to the children stays good when
    // ownership moves to `out`. On an error the half-built node is freed and `out` is left as it
    // was.
    QB_TRY(build(p->right, false, n.get(), depth + 1, &n->second));
  }
  if (p->left) QB_TRY(build(p->left, false, n.get(), depth + 1, &n->first));
  if (p->flags & kPartReverse) n->step_flags |= 1;
  *out = std::move(n);
  return Err();
}

// A node that narrows its one input by a condition of its own.
bool filters(const RsetNode* n) {
  // Groupings and parts with parameters do not count as filters even when they carry a condition,
  // so they leave the estimate as it is.
  const QueryPart* p = n->part;
  return !n->store && !n->materialised && !n->second && !(p->flags & kPartGrouping) &&
         !(p->parameters && p->parameters->fields) && p->condition;
}

}  // namespace

Err rset_tree_build(const QueryPart* root, std::unique_ptr<RsetNode>* out) {
  out->reset();
  if (!root) return internal_fault("A record set over a view of no query");
  return build(root, true, nullptr, 0, out);
}

RsetNode* rset_outer_child(const RsetNode* n) {
  if (!n->second) return n->first.get();
  return (n->kind == 'Q' || n->second_outer) ? n->second.get() : n->first.get();
}

RsetNode* rset_inner_child(const RsetNode* n) {
  if (!n->second) return n->first.get();
  return (n->kind == 'Q' || n->second_outer) ? n->first.get() : n->second.get();
}

int64_t rset_count(const RsetNode* n) {
  if (!n) return 0;
  if (n->store) return std::max(tabledesc_record_count(n->store), 0);
  if (n->materialised && n->run_count >= 0) return n->run_count;
  return std::max(rset_count(n->first.get()), rset_count(n->second.get()));
}

int64_t rset_estimate(const RsetNode* n) {
  int64_t factor = 1;
  for (int steps = 0; n && steps < kDeepest; ++steps) {
    if (n->store) return std::max(tabledesc_record_count(n->store), 0) / factor;
    if (n->materialised && n->run_count >= 0) return n->run_count / factor;
    // Division is in whole numbers: 5000 records under two filters give 50, and 5 records under
    // one give 0. The cap keeps the product in range, as a factor below 2^56 times ten is still
    // well under the int64_t limit.
    if (filters(n) && factor < (int64_t{1} << 56)) factor *= 10;
    // A join read from its right operand counts by that operand.
    const uint32_t flags = n->part->flags;
    const bool right = n->second && (n->second_outer || ((flags & kPartLeftUnique) && (flags & kPartRightMarked)));
    n = right ? n->second.get() : n->first.get();
  }
  return 0;
}

int32_t rset_map_position(int32_t code, bool reverse, int32_t count) {
  if (!reverse) return code;
  // In reverse, first and last change places, as do next and previous. The current row stays -5,
  // except that a negative count turns it into -2, just as the first row does.
  switch (code) {
    case -5:
      return count >= 0 ? -5 : -2;
    case -4:
      return -3;
    case -3:
      return -4;
    case -2:
      return -1;
    case -1:
      return -2;
    default:
      return code >= 0 ? count - code : code;
  }
}

void rset_propagate_order(RsetNode* n) {
  // Works from the top down, since a node's bit must be settled before its children's are derived
  // from it. The loop follows first inputs and only second inputs recurse, so a long chain uses no
  // stack.
  for (int steps = 0; n && n->first && steps < kDeepest; ++steps) {
    const bool reverse = n->step_flags & 1;
    const bool flip = n->part->flags & kPartReverse;
    // Replaces bit 0 of the child, even one set by build, and keeps its other bits.
    const auto set = [](RsetNode* child, bool on) { child->step_flags = (child->step_flags & ~1u) | (on ? 1u : 0u); };
    set(n->first.get(), reverse != flip);
    if (n->second) {
      set(n->second.get(), reverse);
      rset_propagate_order(n->second.get());
    }
    n = n->first.get();
  }
}

RsetNode* rset_root(RsetNode* n) {
  while (n && n->parent) n = n->parent;
  return n;
}

bool rset_is_chain(const RsetNode* n) {
  for (; n; n = n->first.get())
    if (n->second) return false;
  return true;
}

bool rset_has_no_group(const RsetNode* n) {
  if (!n) return true;
  if (n->part->flags & kPartGrouping) return false;
  return rset_has_no_group(n->first.get()) && rset_has_no_group(n->second.get());
}

RsetNode* rset_chain_leaf(RsetNode* n) {
  // A null node passes the chain test and comes back as null.
  if (!rset_is_chain(n)) return nullptr;
  while (n && n->first) n = n->first.get();
  return n;
}

bool rset_contains(const RsetNode* tree, const RsetNode* n) {
  if (!tree) return false;
  if (tree == n) return true;
  return rset_contains(tree->first.get(), n) || rset_contains(tree->second.get(), n);
}

// The search starts at `n` itself, so a join is its own nearest join.
RsetNode* rset_nearest_join(RsetNode* n) {
  while (n && !n->second) n = n->parent;
  return n;
}

RsetNode* rset_single_path_leaf(RsetNode* n) {
  for (; n; n = n->first.get()) {
    // Tested before the run, so a materialised join gives null too.
    if (n->second) return nullptr;
    if (n->materialised || !n->first) return n;
  }
  return nullptr;
}

// Searches depth first with the first child ahead, so a table read twice gives its leftmost leaf.
// `table` must not be null: inner nodes keep a null store and would match it.
RsetNode* rset_find_table_node(RsetNode* tree, const TableDesc* table) {
  if (!tree) return nullptr;
  if (tree->store == table) return tree;
  if (RsetNode* found = rset_find_table_node(tree->first.get(), table)) return found;
  return rset_find_table_node(tree->second.get(), table);
}
