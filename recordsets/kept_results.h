// Query results kept in a table of the query's own database.
//
// A stored query marked to keep its result (item flag bit 1 or 2, and no
// key list that would make its slot an index: catalogue's
// cat_item_keeps_result) has its rows written into a table slot of its
// database, its index slot, rather than a temporary result database.  The
// slot is given the first time the query is run (the next free table
// number), and the item is written into the catalogue row with it at once,
// so that the slot stays the query's across a close and a reopen (a load
// keeps it, and no other table takes it).
//
// Cursors of the compiled query share the run while it is current (no
// table it read written since, less the writing of kept results: the
// stamps of recordsets/query_runs.h).  A run made anew (the query compiled
// afresh, a table it read written, the query changed, the database
// reopened) empties the table and fills it again.
//
// Only a query without parameters whose plan can be stepped, of a local
// database that may be written, outside an update bracket, keeps its
// result so; any other is run as any query is.
#pragma once

#include "host/error.h"

struct QueryPart;
struct QueryRun;
struct StoredRowsTarget;

// The kept result table of the query `root` is compiled for, when it keeps
// one (false in *kept otherwise): the slot is given now when it has none.
Err kept_result_target(QueryPart* root, StoredRowsTarget* target, bool* kept);
// Notes a run filled into the kept table (complete or not).
void kept_result_note_run(QueryPart* root, const QueryRun& run);
