// Referential integrity between related tables, kept at every record write.
//
// A relation is a catalogue item numbered as a join constraint (0x40000 to
// 0x4FFFF) whose query joins the primary table and the related table; the
// first join of its compiled tree carries the relation flags (bits 20-23 of
// the part's flags: bit 22 deleting a primary record deletes its related
// records, bit 23 changing a primary key changes their link values).  The
// join's first link names the two sides: the second field is the primary
// one unless the link has flag 64, when the first is; every link between
// the same two tables is part of the relation's key.
//
// The record store raises change notices around each write of a user
// table through a record cursor (storage/handles/database_handle.h); this layer
// answers them for every relation of the catalogue:
//
//   before a change or a delete of a primary record whose link values are
//     all set (and, for a change, differ from the new ones): when related
//     records refer to it, "ErIntegrity2" naming the related table unless
//     the relation cascades that kind of change; a cascading delete is
//     checked through every level below it first, however deep, so a
//     refusal anywhere deletes nothing
//   before a change of a related record whose new link values are all set
//     and differ from the stored ones: "ErIntegrity3" naming the primary
//     table when no primary record has them
//   after a primary record was deleted: every record the cascading
//     relations reach from it is deleted, each once, the deepest first
//     (their own notices then have nothing left to do)
//   after a primary key changed: the related records take the new values
//   after a related record was added with link values all set and no
//     primary record has them: the record is taken out again and the write
//     fails with "ErIntegrity3"
//
// A null link value asks for no partner.  Writes with the store's flag 256
// (its own undoing of a half-done write) and writes of catalogue tables
// raise no notices; bulk stores of the record layer (imports) raise them
// record by record like any other write.
//
// A table may be related to itself (the relation's query reads it twice,
// under another name on one side).  The record being written then counts
// with the values it is being given: it may refer to itself, a record whose
// only reference is its own may be deleted, and one whose key moves no
// longer holds the old key.
//
// Related records are found as a key range when the related fields lead
// the related table's key (in any order), and by a walk over the table
// otherwise (a delete's check reads such a table once, however many
// records it reaches there); a primary record is found by its key.  A cascading key change
// gathers the keys of the records it reaches first and then writes them
// one by one.
//
// A relation whose query cannot be compiled cannot be kept: every write to
// a table its SQL text names (a record added is taken out again), and every
// cascade that would reach one, fails with the compiler's error; the other
// tables are written as if it were not there.  Such a relation counts as
// joining the tables it names.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "host/base/error.h"

struct DatabaseCatalogue;
struct RecordBuffer;
struct RecordCursor;
struct TableDesc;

// The change notice installed into the database handles by
// recordsets_install_hooks (recordsets/cursors/query_cursor.h).
Err rel_change_notice(DatabaseCatalogue* catalogue, uint32_t table, void* writing_cursor, int kind, int filter);
// Refuses ("ErIntegrity2" naming the related table) while records of a
// relation refer to the record the buffer holds (its stored values): for a
// statement that moves records to other keys by taking them out and
// putting them back, which no cascade could follow.
Err rel_refuse_if_referred(DatabaseCatalogue* catalogue, TableDesc* table, RecordBuffer* record);
// Deletes the records at these positions of a table cursor, and what the
// relations take with them, as one statement: refused whole when a
// relation that does not cascade would lose a record it joins (one the
// statement deletes too refuses nothing).  `progress` hears (done, count)
// before each delete.
Err rel_delete_records(DatabaseCatalogue* catalogue, RecordCursor* cursor, const std::vector<int32_t>& positions,
                       const std::function<Err(size_t, size_t)>& progress);
// A statement that changes the keys of many records of one table (an
// UPDATE) holds one of these around its writes.  While it lasts, a related
// table whose link fields do not lead its key is read whole once for the
// whole statement, its referring records kept by their link values, where
// each key change would otherwise read it again: a statement changing n
// keys reads it once instead of n times.  The records kept follow the
// cascades of the statement.  Only for relations whose related records
// nothing else in the statement can move: another table than the one
// written, link fields outside the related table's key, the primary side
// its table's whole key (each link value then the key of one record at a
// time) and no other relation into the same related table; the others are
// read record by record as before.  The statement's writes must all go
// through the table's key changes (records it takes out and puts back are
// not followed).
class RelKeyChangeStatement {
 public:
  RelKeyChangeStatement(DatabaseCatalogue* catalogue, TableDesc* table);
  RelKeyChangeStatement(const RelKeyChangeStatement&) = delete;
  RelKeyChangeStatement& operator=(const RelKeyChangeStatement&) = delete;
  ~RelKeyChangeStatement();

 private:
  void* previous_;
};
// How many times the upkeep has read a related table whole on this thread
// (for tests).
uint64_t rel_tables_read_whole();

// Whether the catalogue has relations (whose refusals can stop a statement
// part-way, so statements then change all their records or none).
bool rel_any(const DatabaseCatalogue* catalogue);
// Whether a relation joins the table (which then cannot be dropped).
Err rel_table_related(DatabaseCatalogue* catalogue, const TableDesc* table, bool* related_out);
