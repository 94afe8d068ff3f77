// Whole-tree checks: everything a table's tree must satisfy, for the
// inspection tool, the tests and the fuzz target.
//
// tree_check walks every block once from the root and checks each block's
// layout, key order (when a compare function is given: every key under
// child i-1 at most separator i, separator i below every key under child i,
// keys ascending in leaves), running counts against the records below them,
// the record count of the slot, the leaf chain in both directions and the
// first and last leaf, the chains of interior blocks of each level, long
// entries' overflow chains, and that every entry reads and expands.  It
// stops at the first fault, naming it and its block.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "storage/records/byte_buffer.h"
#include "storage/trees/key_ref.h"
#include "storage/trees/tree_file.h"

struct TreeCheckResult {
  uint32_t records = 0;
  uint32_t leaves = 0;
  uint32_t interior = 0;
  uint32_t overflow = 0;
  uint32_t fault_block = 0xFFFF;  // block number of the first fault
  std::string fault;               // empty when the tree is sound
  std::vector<bool> blocks;        // by block number: the blocks of the tree
};

// "BadFile" (with `result->fault` saying what) for the first fault; errors
// of reading pass through.
Err tree_check(TreeFile* f, uint32_t table, KeyCompareFn compare, const void* context, TreeCheckResult* result);

// Calls `visit` with each record number and the expanded entry, in key
// order, walking the leaf chain (checked as a move does).
using TreeEntryVisitor = std::function<Err(uint32_t record, const ByteBuffer& entry)>;
Err tree_for_each_entry(TreeFile* f, uint32_t table, const TreeEntryVisitor& visit);
