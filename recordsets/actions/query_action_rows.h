// The records an INSERT, UPDATE or DELETE through a stored query changes,
// chosen before any is changed.
//
// A statement such as
//   UPDATE Elders SET Years = Years + 1 WHERE Name <> 'Grace'
// where Elders is a query kept in the database acts on the tables under
// the query, through its rows: a row the query does not show (its own
// filter, its joins) is never changed, and each row the statement's
// condition passes names the records it holds.  An UPDATE changes the
// one table whose fields it sets (each record once, with the values of
// the first row that holds it, as over joined tables); a DELETE the
// records of the tables that deleting the row in the query's window
// deletes (recordsets/cursors/view_edit.h: the sides that take an edit).  A row
// with no record of such a table (the missing side of an outer join)
// changes nothing there.
//
// An INSERT into a stored query adds its records to the one table under
// it whose fields its columns name.
//
// Refusals, before anything changes: "ErNoParms" for a query that takes
// parameters; "ErNonUpdatable" for rows that cannot be changed (a grouped,
// DISTINCT or read-only query) or a DELETE that reaches no table;
// "ErFieldNonUpdatable" for a SET of a column the query works out, or of a
// table that takes no edit; "ErJoinSets" for SETs of two tables;
// "ErJoinNoKey" for a table without key fields to find its records by.
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"
#include "recordsets/actions/joined_action_rows.h"

struct FieldDesc;
struct QueryPart;
struct RecordBuffer;
struct TableDesc;

// Whether the statement's table is a stored query read directly (one read
// under an alias is refused, "ErNonUpdatable").
bool query_action_through_query(const QueryPart* root);
// The part that reads that query; null when there is none.
QueryPart* query_action_leaf(const QueryPart* root);

// The tables an INSERT (kind 2), UPDATE (kind 4) or DELETE (kind 5) through
// a stored query changes, without reading a row: an INSERT's or UPDATE's
// one (the table of the fields its columns or SETs name: an INSERT adds
// its records there, whether or not the query would show them), a
// DELETE's in the query's order.  What its rights are asked for; the
// refusals above that the compiled query tells.
Err query_action_tables(QueryPart* root, int32_t kind, std::vector<TableDesc*>* tables_out);

// The chosen records of each table of query_action_tables, in the same
// order: per table its records by their keys (the table's key fields, in
// order) in key order, each once; an UPDATE's with the values of `sets`
// worked out over the first row that holds the record (by
// action_work_out, as the target fields' types).
Err query_action_rows(QueryPart* root, int32_t kind, const std::vector<FieldDesc*>& sets,
                      const std::vector<FieldDesc*>& targets, std::vector<TableDesc*>* tables_out,
                      std::vector<std::vector<JoinedActionRow>>* rows_out);

// The value a field's code works out over a record, of the field's value
// type (owned): a value of another type is converted to it where it can
// be, else a null.
Err action_work_out(FieldDesc* f, RecordBuffer* b, TypedValue* out);
