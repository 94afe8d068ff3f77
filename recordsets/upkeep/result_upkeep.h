// Stored results kept up to date row by row.
//
// A complete run of a query follows each record written through a record
// cursor (an add, a change or a delete) when the query is one of those
// below.  Its rows are in memory, or in a file (a temporary result
// database, or the stored query's own kept table) whose entries hold every
// field of each record.  Rows in memory that cursors are reading are
// copied first: those cursors read on the rows they opened on, and the
// run, current, is what a cursor refreshed after the write reads.  Rows in
// a file that no cursor reads follow in place when their order tells
// every row from every other (plain and linked queries, whatever their
// number of rows: each row that goes or comes is found by a binary search
// of the order and is one entry of the file); the others are read into
// memory the first time the run follows a write (up to 100,000 rows),
// brought up to date there, and the rows from the first that changed on
// are written back.  A kept table stays marked as changing, so that the
// next compile fills it anew.  The queries followed:
//
//   plain: one table read through filters (no join, grouping, parameters
//     or worked-out columns other than the root's).  The old record's row
//     goes, and the new record, when it passes the conditions, comes in at
//     its place in the ordering (then the table's key order, as a fresh run
//     places it).
//   linked: tables joined by inner joins whose conditions are equalities of
//     a field of one table with a field of another (every table reached so
//     from the others), each table's other conditions its own.  The rows
//     the old record reached go; the rows the new record reaches are found
//     by stepping the related records link by link, like an odometer
//     (result_upkeep_affected), and come in at their places: the ordering,
//     then each table's key order in the order the tree reads them.  A
//     table read twice (or more) is reached through each read: the rows the
//     old record reached are worked out before the write, while the table
//     still holds it.
//   outer: two tables joined by a left, right or full outer join whose
//     condition is such equalities, with nothing above it deciding over its
//     rows.  As linked; besides, a record of a kept side that loses its
//     last partner shows alone again, and its lone row goes when a partner
//     comes.
//   several outer joins: joins one after another, each bringing in one
//     table linked to one table before it, the outer ones left joins (the
//     first table's records in every row), conditions above the joins
//     reading the first table alone.  The rows of each first-table record
//     the old record was in, or the new one reaches through its links, are
//     worked out anew.  A full join among several keeps no one table's
//     records in every row: such a run is dropped.
//   DISTINCT (plain or linked): the upkeep keeps every row the query gives
//     before equal rows are dropped (read the first time the run follows a
//     write); for the values a write touched, the row shown is the first of
//     the rows that give them, in their order before sorting, and goes only
//     when none is left.
//   grouped: one table, or tables linked as above, read through filters
//     and grouped, the group keys and summaries reading fields as they are
//     (a Count of rows, or a Count, Sum, Minimum or Maximum of one field; an
//     Average is worked out over a Sum and a Count), with or without
//     conditions over the groups.  The input rows the old record gave leave
//     their groups and the rows the new one gives join theirs: the
//     summaries are updated, a group made or dropped, its row coming in or
//     going as the conditions over the groups hold or fail (the groups they
//     leave out are kept with their summaries, worked out the first time
//     the run follows a write).  A Minimum or Maximum whose extreme leaves
//     cannot be told anew from the summary alone, unless a value at least
//     as extreme comes in with the same write: the run is then dropped, as
//     it should be.  Each group's number of input rows is counted once, the
//     first time the run follows a write.
//
// A write of a table the query does not read leaves such a run as it is.
// Any other run, and a run that cannot follow a write (a condition that
// cannot be decided, a summary past its range), is dropped and the next
// cursor fills a new one; dropping a run passes a bulk-change notice on
// to every query that reads its query, which drop theirs too.
//
// A run is brought up to date only when nothing else changed its file
// since it was filled (or last brought up to date): the run was current as
// the write began.  Writes that raise no notices (bulk loads, the store's
// own undoing) leave it to its stamps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/base/error.h"

struct CatalogueItem;
struct DatabaseCatalogue;
struct QueryPart;
struct QueryRun;

// The record store's change notice as runs take it (storage/handles/database_handle.h).
// Kind 6 is a bulk change no run can follow row by row: of a table (`table`
// a table number), or of a query's rows (an item number: its result was
// dropped); it drops every run of a query reading that table or query.
inline constexpr int kUpkeepBulkChange = 6;
Err result_upkeep_notice(DatabaseCatalogue* catalogue, uint32_t table, void* writing_cursor, int kind, int filter);

// Drops a stored result: the run is no longer current (the next cursor
// fills a new one), and the drop is passed on as a kind 6 notice of the
// query's rows (to the queries without links, then to those with), so
// that every query reading the run's query, and every query reading one
// of those, drops its runs too.
void query_run_invalidate(DatabaseCatalogue* catalogue, QueryPart* root, QueryRun* run);

// How many runs the upkeep has brought up to date, and how many it has
// dropped, on this thread (for tests).
struct ResultUpkeepCounts {
  uint64_t patched = 0;
  uint64_t dropped = 0;
};
ResultUpkeepCounts result_upkeep_counts();
// How many writes the run has followed row by row (for tests).
uint64_t result_upkeep_run_patches(const QueryRun& run);
