// Building a table's tree in one pass from records that arrive in
// ascending key order into an empty table (a copy of a whole table: a
// save-as, a keep-ids merge into a new table, a compaction).
//
// Leaves are filled left to right as the ascending inserts of tree.h fill
// them (each up to the file's leaf reserve, a long entry alone in its leaf
// with its overflow chain), and each level of interior blocks is filled
// left to right above them as the leaves close, every block packed as far
// as its keys allow; the separator between two children is the last key
// of the left one.  The blocks being filled are kept in memory and written
// once each, and no block is read back: the cost of a record is a copy
// into its leaf, with no descent, search or split.
//
// The tree made satisfies every rule of tree_format.h and tree_check, and
// later inserts, replaces and deletes work on it as on any other.  Store
// cursors of the table follow each record added, as for an insert; the
// file's update hook is called once for the whole build, as for one add
// (5,1) (5,0) (5,2), after the tree is complete.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "storage/records/byte_buffer.h"
#include "storage/trees/key_ref.h"
#include "storage/trees/tree_file.h"

struct TreeBuild;

// True when the table holds no record and may be built: the file is
// writable and the slot's tree is empty.
Err tree_build_possible(TreeFile* f, uint32_t table, bool* possible_out);

// Starts a build of the table's tree ("ErBadRec" when the table is not
// empty, "ReadOnly" for a read-only file).
Err tree_build_begin(TreeFile* f, uint32_t table, TreeBuild** build_out);
// Adds the buffer's image (its key first, `key` pointing into it),
// compressed first when the table's slot says so; the buffer comes back as
// it was given.  A key not above the key added before is "ErDupKey" when
// equal, else "ErBadRec"; nothing is added then.
Err tree_build_add(TreeBuild* build, const KeyRef& key, ByteBuffer* entry);
// Records added so far.
uint32_t tree_build_count(const TreeBuild* build);
// Completes the tree with every record added (also when `pending` is an
// error, so that the table holds exactly those records, as a run of
// inserts stopped there would) and sets the table's slot; then calls the
// update hook when records were added and no error is pending.  Frees the
// build and sets *build to null.  Returns `pending` unless a new error
// arises.
Err tree_build_end(TreeBuild** build, Err pending);
