// How tree changes reach the store cursors of a table (storage/cursors/store_cursor.h).
#pragma once

#include <cstdint>

#include "storage/trees/tree_file.h"

// A record at `record` was inserted (+1), replaced (0) or deleted (-1) in
// `leaf`: every store cursor and watcher of the table follows (a cursor
// standing in that leaf keeps it, its slot moved as its record number).
void store_note_change(TreeFile* f, uint32_t table, uint32_t leaf, int32_t record, int delta);
// A leaf's entries moved (a split): cursors standing in it locate again by
// record number.
void store_forget_leaf(TreeFile* f, uint32_t table, uint32_t leaf);
