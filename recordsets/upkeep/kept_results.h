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
// After the last row a filled table holds a note of what the rows were
// filled from: the query as written (its text streams, definition and
// options), the row layout (the types of every table's fields, the columns,
// whether the rows may be edited), and each table the rows were read from
// with its record count.  A run made anew (the query compiled afresh, or
// the database reopened) reads the rows as they are when the slot is clean
// and the note is the one a fill would write now; otherwise it empties the
// table and fills it again.  A query that reads other stored queries reads
// their tables (the planner puts each query's own tree in its place): the
// note names those tables, and holds each such query as it was written
// when the plan was made, so that a changed query fills the rows anew.  A
// note is only written when every table the query reads is a table of the
// same file: no other file tells this one of its writes, and a file keeps
// no count of its changes across a close, so rows read from another
// database are filled anew on the first run of each compile.
//
// Every write of a user table of the database (cursors, bulk loads, copies:
// storage/handles/database_handle.h's write watch) marks each kept table whose note
// names that table as changing, in the same change, so that a slot found
// clean, in this run or a later one, holds rows that no write has passed
// since.  Writes made by another program that knows nothing of kept
// results are not seen, save those that change a table's record count.
//
// Cursors of the compiled query share the run while it is current (the
// stamps of recordsets/results/query_runs.h).  A table whose rows some cursor still
// reads is not emptied under it: a run that cannot reuse them fills a
// temporary result database instead.
//
// A query with parameters keeps the rows of one set of values: the note
// holds the values too, so a run with other values fills the table anew
// (once no run or cursor reads the rows it holds; till then such a run
// fills a temporary result database), and a run with the same values, in
// this run of the program or a later one, reads the rows kept.
//
// Only a query whose plan can be stepped, of a local database that may be
// written, outside an update bracket, keeps its result so; any other is
// run as any query is.
#pragma once

#include <cstdint>
#include <memory>

#include "host/base/error.h"

struct DatabaseHandle;
struct QueryPart;
struct QueryRun;
class RowSource;
struct StoredRowsTarget;

// The kept result table of the query `root` is compiled for, when it keeps
// one (false in *kept otherwise): the slot is given now when it has none.
// `run` (its parameter values), `steps` and *editable are the rows a fill
// would write; `reuse` is set when the table already holds them (rows that
// keep every field of each record serve a run that needs only the shown
// ones: *editable then says how they were written, which is how they are
// read).
Err kept_result_target(QueryPart* root, const QueryRun& run, const RowSource& steps, bool* editable,
                       StoredRowsTarget* target, bool* kept);
// Notes a run filled into the kept table (under way, complete or not).
void kept_result_note_run(QueryPart* root, const QueryRun& run);
// The write watch (storage/files/write_watch.h): a write of `table` marks the
// kept tables read from it.
Err kept_results_note_write(DatabaseHandle* handle, uint32_t table, std::shared_ptr<void>* state);
