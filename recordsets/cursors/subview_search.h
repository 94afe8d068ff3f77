// Where a table shows in the tree of a query's parts, for a subview cursor
// (storage/cursors/cursor_subview_hook.h): the part a cursor onto that table
// stands for in the record set.
//
// The tree is searched from the root, first operands first.  A part that
// reads a table (or a stored query) answers for itself: a part placed by
// a path whose conditions are placed already (kPartConditionsPlaced) is
// passed over and its operands are searched, as is, in a strict search, a
// part that is itself a view with a main table (kPartSubview).  A part
// reading another table says the table is not here; one reading the
// table asked for is, in a strict search, the main table met where a
// subview was looked for ("ErQ3"); otherwise the answer is the topmost
// part below the root, on the way down to it, that reads an item (the
// table itself, or the stored query that reads it), unless that part is
// the main table of a view with one ("ErQ4", naming the table: its
// records are the rows themselves, and no subview shows them).  Below a
// join, a strict search stays strict only on the side that holds the
// main table (the side the join's kPartOnMasterPath points to: the second
// operand when set, else the first): the table found there is the main
// table's own.
#pragma once

#include <cstdint>

#include "host/base/error.h"

struct QueryPart;

// The answer of a search for table `table_number` (a catalogue number)
// from `root`: in *answer_out the part that stands for it (null: the table
// is not in the tree) and in *leaf_out the part reading the table itself.
Err subview_search(const QueryPart* root, int32_t table_number, bool strict, const QueryPart** answer_out,
                   const QueryPart** leaf_out);
