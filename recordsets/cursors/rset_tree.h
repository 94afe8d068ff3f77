// The tree of record-set nodes over a planned view.
//
// A record set over a query is a tree that mirrors the query's planned
// join tree: one node per part, a leaf per table read (its store cursor's
// table), an inner node per join (two children), per filter, alias or
// select (one child) and per grouping (one child).  A part whose rows must
// be worked out whole before the first can be read (a temporary ordering,
// a root whose item keeps its result, a sorted, grouped or DISTINCT root,
// or a grouped or DISTINCT query read as a table) is materialised: its
// node reads the rows of a run (recordsets/results/query_runs.h) instead of
// stepping its children, once the run is complete.
//
// The tree answers what a cursor over the query needs to know before it
// reads a row: how many records the query may give (the estimate a
// progress display divides by), the count so far, which child drives a
// join, how a position code maps when a child is read in reverse, and the
// tree's shape (a chain, a group below, the leaf of a single path).  The
// rows themselves are found by the steps (recordsets/results/stepped_rows.h),
// which follow the same parts.
#pragma once

#include <cstdint>
#include <memory>

#include "host/base/error.h"

struct QueryPart;
struct TableDesc;

struct RsetNode {
  const QueryPart* part = nullptr;
  // The table a leaf reads through its store cursor; null for an inner node.
  TableDesc* store = nullptr;
  RsetNode* parent = nullptr;
  std::unique_ptr<RsetNode> first, second;
  // The part's rows come from a run; `run_count` is the run's row count
  // when a complete, current run is kept (-1 while there is none).
  bool materialised = false;
  int64_t run_count = -1;
  // The join kind letter ("O" inner, "P" left, "Q" right, "R" full; an
  // inner join whose right operand drives steps as "O" with the second
  // child outer); 0 for a node with one input.
  char kind = 0;
  bool second_outer = false;
  int32_t step_state = -1;  // -1 start, -3 next, -5 the current again, -7 past the end
  uint32_t step_flags = 0;  // bit 0: reverse order
};

// The tree over the planned view of `root` (its left part down; the root's
// own fields are the view).  Stored queries read as tables were expanded
// by the planner, so every leaf reads a catalogue table, or a stored query
// in its own order (its table below the ordering).
Err rset_tree_build(const QueryPart* root, std::unique_ptr<RsetNode>* out);

// The child read first, and the child looked up for each of its records
// (a node with one input gives its child for both).  For "R" the first
// child drives.
RsetNode* rset_outer_child(const RsetNode* n);
RsetNode* rset_inner_child(const RsetNode* n);

// The record count of a tree: a leaf's table's, a materialised node's
// complete run's, else the larger of its children's.
int64_t rset_count(const RsetNode* n);
// The number of records the tree is expected to give, for progress: down
// first children (the second where the part is read from its right
// operand), a tenth for every filter with a condition on the way, of the
// first table or complete run met.
int64_t rset_estimate(const RsetNode* n);

// A position code (-1 first, -2 last, -3 next, -4 previous, -5 the current
// again; 0 and above a record number) as a child read in reverse takes it.
int32_t rset_map_position(int32_t code, bool reverse, int32_t count);
// Hands the reverse bit down: a part read in reverse flips its first
// input; a join's second input takes the node's own.
void rset_propagate_order(RsetNode* n);

RsetNode* rset_root(RsetNode* n);
// No node of the subtree has two children.
bool rset_is_chain(const RsetNode* n);
// No grouping part in the subtree.
bool rset_has_no_group(const RsetNode* n);
// The bottom of a chain, or null when the subtree is not one.
RsetNode* rset_chain_leaf(RsetNode* n);
bool rset_contains(const RsetNode* tree, const RsetNode* n);
// The first node from `n` up with a second child, or null.
RsetNode* rset_nearest_join(RsetNode* n);
// Down first children while there is one child and no run: the
// materialised node or the leaf reached; null at a join.
RsetNode* rset_single_path_leaf(RsetNode* n);
// The node that reads `table`, or null.
RsetNode* rset_find_table_node(RsetNode* tree, const TableDesc* table);
