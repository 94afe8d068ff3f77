// Action queries: the statements that change a database rather than
// give rows.
//
// By the statement's kind (the catalogue item's kind):
//   0  a select: nothing to do
//   2  INSERT ... SELECT: every row of the SELECT becomes a new record of
//      the target table, each column taking the value its code works out
//      from the row (the SELECT's item converted to the column's type)
//   3  CREATE TABLE: a new table of the columns given ("ErBadTableName"
//      when an item has the name)
//   4  UPDATE: every record the condition passes gets each SET value,
//      worked out over the record as it was, and is stored changed; no
//      record is deleted
//   5  DELETE: every record the condition passes is deleted
//   Through a stored query, an UPDATE or DELETE changes the records of the
//   tables under it that the query's rows the statement passes hold, a row
//   the query does not show never (recordsets/actions/query_action_rows.h)
//   Over joined tables (or one table under an alias), an UPDATE changes the
//   table whose fields it sets and a DELETE the first table of its From
//   list: each record that some row of the join passes, once, with the SET
//   values of the first such row (recordsets/actions/joined_action_rows.h)
//   6  DROP TABLE: "ErSQL6" for an unknown table, "ErDelTable" when an open
//      query (an ordering the catalogue keeps open among them) or an open
//      cursor still reads it or a relation joins it, "ErFldsUsed" when a
//      layout shows it;
//      otherwise its records, fields, item and slot go
//   any other kind: "ErAct" with the kind
//
// A record that an UPDATE or INSERT would leave with every key field null
// (no record, to the store) is refused with "BadNull" naming the first key
// field, rather than dropped.
// Records are chosen first and changed after, so a change never decides
// which records are chosen.  Every statement runs in one update bracket
// (storage/files/update_bracket.h): all of its records change, or, when it stops
// part-way (a key already held, a related record, a value its field
// refuses, Escape, a full disc or an I/O error), none, and a process or
// machine that stops in the middle leaves the file as it was before the
// statement or as it is after it.  A CREATE or DROP writes its catalogue
// rows in the same way.  An INSERT stores its records in bulk: none is read
// back, and the bracket's end writes them all at once.  Progress goes to
// the request link's poll as position * 100 / count (0 when the count is
// 0), then 100 and 101; "Escape" from the poll stops the work and takes
// back what was done.  The database is flushed at the end, with the first
// error passed through.
//
// On a served database an INSERT, UPDATE or DELETE held as SQL text
// without parameters is sent to its server and run there, in one update
// bracket of the server's (DatabaseLink::served_statement): one refusal
// there changes none of its records, and the other stations are told of
// the change.  A server that runs no statements (an earlier build) leaves
// it to this station, record by record as above.
#pragma once

#include <string>

#include <cstdint>
#include <vector>

#include "host/base/error.h"

struct CatalogueItem;
struct FieldDesc;
struct QueryPart;
struct TableDesc;

// A statement is refused only for what it does: the right its kind needs
// (Add records for an INSERT, Update, Delete) on its table, the right to
// change each field it writes (the SET targets, the INSERT columns named;
// a column not named takes its default, which the person writes nothing
// into) and the right to see each field it reads (its conditions and the
// values it works out, which would otherwise carry a hidden field into
// one that is shown, or tell it by the records they choose).  Run here,
// the log-in of the database decides (storage/passwords/record_rights.h); run by a
// server, the rights of the station that sent it (net/server/query_views.h).
struct ActionFields {
  TableDesc* table = nullptr;        // the table it changes (null: CREATE, DROP, a SELECT)
  std::vector<TableDesc*> also;      // the others it changes (a DELETE through a query of joined tables)
  std::vector<FieldDesc*> written;   // the fields it writes (the table's own)
  std::vector<FieldDesc*> read;      // the fields its code reads, and the columns its SELECT shows
};
// Of an INSERT, UPDATE or DELETE; of a SELECT only what it reads; of
// CREATE and DROP nothing.  Through a stored query, the tables under it
// that the statement changes (recordsets/actions/query_action_rows.h), and what
// the query's own conditions read besides the statement's.
Err action_query_fields(const CatalogueItem* item, QueryPart* root, ActionFields* out);
// The check of the database's own log-in, for a statement run here: the
// right its kind needs on its table ("BadMrg2", "SvrUpdate", "SvrDelete";
// for CREATE and DROP TABLE the right to change the design, "SvrDesign"),
// each field it writes ("ErFrmRd") and each it reads, a SELECT's columns
// included ("SvrFieldR").
Err action_query_allowed(const CatalogueItem* item, QueryPart* root);
// The right an action kind needs of a log-in: kPwAdd, kPwUpdate or
// kPwDelete (0 for a kind that changes no records).
uint32_t action_query_right(int32_t kind);

// What an INSERT, UPDATE or DELETE (`kind`) that added, changed or deleted
// `count` records did, in the system's words ("Records changed: 2"); empty
// for other kinds and for a count not known (below 0).
std::string action_query_done_text(int32_t kind, int32_t count);

// Opens (compiles) the item, runs it as action_query_run and releases it.
Err action_query_run_item(CatalogueItem* item);

// Runs the compiled statement of `item` (open: its compiled root is `root`).
// *count (when given): the records it added, changed or deleted (0 for
// CREATE, DROP and a refusal).
Err action_query_run(CatalogueItem* item, QueryPart* root, int32_t* count = nullptr);
