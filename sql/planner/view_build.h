// Building the view of a compiled query: planning how it is read.
//
// query_build_view prepares a compiled tree for the record sets: each
// condition goes as low in the tree as it may (filter parts above the
// tables it reads, never below an outer join's preserved side, a DISTINCT
// or a grouping), stored queries read as tables are expanded into the tree
// when conditions must reach inside them, every join is told which operand
// drives and how the other is reached (through the table's own order, an
// ordering of the catalogue, or a temporary ordering made for the query),
// the key pairs that bound each ordering are made, and the join links
// between the joined fields are recorded on the root.  It checks outer
// joins ("ErOuterJoin", "ErOuterJoin2", "ErOut"), join constraints ("ErQ7",
// "ErRelTp"), grouping ("ErQ6"), DISTINCT orderings ("ErOrderBy") and the
// joins of subview queries ("ErQ4").  A view once built is kept (flag bit
// 9): building it again does nothing.
#pragma once

#include "host/base/error.h"

struct QueryPart;
struct JoinLink;
struct FieldDesc;

Err query_build_view(QueryPart* root);

// The dependency pass over a root's join links: which fields follow from
// `given` through the key links (links without the flags 8, 16 and 32).
// Marks 0 and 1 of every link are reset; a link whose first field is
// `given` (or has `given` as its base) gets mark 0, and, until nothing
// changes, every key link whose first field is determined marks its second
// side (mark 1): a key link ends at a unique key, so the record there, and
// every field of its table, is determined.  True when `target` is
// determined.
bool linklist_determines(JoinLink* links, const FieldDesc* given, const FieldDesc* target);
