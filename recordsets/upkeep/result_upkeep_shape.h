// What the upkeep of stored results (recordsets/upkeep/result_upkeep.h) knows of a
// run's query: the tables it reads, the conditions each decides alone, the
// equalities that link them, the groups and their summaries, and the order
// the rows lie in.  Nothing outside the result upkeep files includes this
// header.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fields/field_desc.h"
#include "fields/typed_value.h"
#include "host/base/error.h"
#include "recordsets/results/result_builder.h"
#include "recordsets/results/result_rows.h"

struct CodeBlock;
struct QueryPart;
struct QueryRun;
struct RecordBuffer;
struct StoredRows;

namespace result_upkeep {

// Owned copies of one record's values, field for field as a table of the
// rows reads them.
struct OwnedRecord {
  OwnedRecord() = default;
  OwnedRecord(const OwnedRecord&) = delete;
  OwnedRecord& operator=(const OwnedRecord&) = delete;
  OwnedRecord(OwnedRecord&&) = default;
  OwnedRecord& operator=(OwnedRecord&&) = default;
  ~OwnedRecord() { clear(); }

  // The record's values (`which` 1: the stored ones).
  Err read(const ReadTableDesc& read, RecordBuffer* b, int which);
  // Hands the values over (to a table of the rows, whose records own theirs).
  std::unique_ptr<TypedValue[]> take() {
    types.clear();
    return std::move(v);
  }
  void clear();

  std::vector<FieldType> types;
  std::unique_ptr<TypedValue[]> v;
};

enum class ShapeKind { kPlain, kLinked, kGrouped };

// A table the query reads: its table of the rows, the chains of
// conditions decided over its record alone, and its key fields.
struct Leaf {
  size_t table = 0;
  const QueryPart* part = nullptr;
  std::vector<CodeBlock*> conditions;
  std::vector<size_t> key;
};

// An equality of field af of leaf a with field bf of leaf b (the
// condition of join part `join`, or none).
struct Link {
  size_t a = 0, af = 0, b = 0, bf = 0;
  const QueryPart* join = nullptr;
};

// A group key: the grouping's field and the leaf and field it shows.
struct GroupKey {
  size_t field = 0, leaf = 0, source = 0;
};

// A summary of the grouping: its field, kind and type, and the leaf and
// field it reads (source -1: a Count of rows).
struct Summary {
  size_t field = 0;
  int kind = 0;
  FieldType type = 0;
  size_t leaf = 0;
  int32_t source = -1;
};

struct Shape {
  QueryPart* root = nullptr;
  ShapeKind kind = ShapeKind::kPlain;
  std::vector<Leaf> leaves;  // in the order the tree reads them
  std::vector<Link> links;
  size_t groups = 0;  // grouped: the groups' table of the rows
  int32_t computed = -1;  // the table of the root's worked-out fields, or none
  std::vector<GroupKey> keys;
  std::vector<Summary> sums;
  // Where a row lies: the ordering, then the order the rows come in before
  // it (each table's key order, or the groups' key order).  The keys from
  // `source_from` on are the tables' own: the order of the rows before
  // they are sorted (and, for DISTINCT, which of equal rows is shown).
  std::vector<result_build::SortKey> order;
  size_t source_from = 0;
  // DISTINCT: equal rows (in every column) are shown once.
  bool distinct = false;
  // Grouped: the conditions over the groups (a group is a row only when
  // they hold).
  std::vector<CodeBlock*> group_filter;
  // The two leaves joined by an outer join (its join type), or 0: a
  // record of a kept side without partners is a row of its own.
  int32_t outer = 0;
  // Several joins, some outer: each join brings in one table (a leaf)
  // linked to one table before it (`parent`, -1 for the first), and the
  // rows are those of each record of the first table, its related records
  // found table by table (or none, for a table an outer join brings in).
  bool outer_chain = false;
  std::vector<int32_t> parent;
  std::vector<char> outer_leaf;
};

// What the upkeep keeps of a run between writes (QueryRun::upkeep).
struct RunState {
  uint64_t patches = 0;  // writes followed row by row
  // Grouped: the number of input rows of each group, by group record
  // (counted the first time the run follows a write).
  bool counted = false;
  std::vector<int64_t> group_rows;
  // Groups the conditions over the groups leave out, kept with their
  // summaries so that a write to one is followed like any other's (they
  // are worked out, with the rows anew, the first time the run follows a
  // write).
  std::vector<int32_t> hidden;
  // DISTINCT: every row the query gives before repeated rows are dropped
  // (read the first time the run follows a write).
  bool shadowed = false;
  std::vector<std::vector<int32_t>> shadow;
  // Rows kept in a file (a temporary result database or the query's kept
  // table): their copy in memory, which the upkeep brings up to date before
  // the rows that changed are written back (read the first time the run
  // follows a write).
  std::shared_ptr<ResultRows> mirror;
  // Rows kept in a file that follow writes in place (follows_in_place):
  // what their tables read, and no rows.
  std::shared_ptr<ResultRows> tables;
};

// The shape of the run's query, or false when the upkeep cannot follow it.
bool shape_of(QueryPart* root, const ResultRows& rows, Shape* out);

// Works out the root's worked-out fields over a row (a new record of their
// table, as a fill works them out).
Err compute_row(const Shape& shape, ResultRows* rows, std::vector<int32_t>* row);

// Whether the conditions over the groups hold for group record `group`.
Err group_filter_holds(const Shape& shape, ResultRows* rows, int32_t group, bool* holds);

// Whether the leaf's conditions hold over the record (`which` 1: the
// stored values); an error when one cannot be decided.
Err conditions_pass(const Leaf& leaf, RecordBuffer* b, int which, bool* pass);

// A write as the upkeep follows it: the leaf reading the written table,
// the old record (null for an add) and whether it passed the leaf's
// conditions, and the writer's buffer with the new values (null for a
// delete).
//
// A table read twice (or more) has a leaf for each read: `also` names the
// others, and the rows the old record reached through them all were
// worked out before the write (`old_rows`), while the table still held it
// for the reads that pair it with itself.
struct OldRow {
  std::vector<std::pair<size_t, OwnedRecord>> records;  // by table of the rows
};
struct Change {
  size_t leaf = 0;
  std::vector<size_t> also;
  const OwnedRecord* old = nullptr;
  bool old_passes = false;
  const std::vector<OldRow>* old_rows = nullptr;
  RecordBuffer* writer = nullptr;
};

// The rows the record in `b` (`which` 1: its stored values) reaches
// through each of the leaves, whose table it is: each combination of
// related records passing their conditions, a row reached through two
// leaves given once.  *first_record is its copy in the first leaf's table,
// or -1 when it does not pass that leaf's conditions.
Err rows_reached_by_record(const Shape& shape, ResultRows* rows, const std::vector<size_t>& leaves, RecordBuffer* b,
                           int which, std::vector<std::vector<int32_t>>* out, int32_t* first_record = nullptr);
// The rows the change's old record reached, and the rows its new record
// reaches (as rows_reached_by_record).
Err old_rows_of(const Shape& shape, ResultRows* rows, const Change& change, std::vector<std::vector<int32_t>>* out);
Err new_rows_of(const Shape& shape, ResultRows* rows, const Change& change, std::vector<std::vector<int32_t>>* out,
                int32_t* first_record = nullptr);
// Owned copies of the leaves' records of rows (to outlive the records).
Err own_rows(const Shape& shape, const ResultRows& rows, const std::vector<std::vector<int32_t>>& from,
             std::vector<OldRow>* out);

// Plain and linked upkeep.  False in *kept when the rows cannot follow
// (the run is then dropped); an error, the same.
Err follow_rows(const Shape& shape, ResultRows* rows, RunState* state, const Change& change, bool* kept);
// Several outer joins: the rows of each record of the first table that
// the write touched are worked out anew.
Err follow_outer_chain(const Shape& shape, ResultRows* rows, const Change& change, bool* kept);
// Grouped upkeep.
Err follow_grouped(const Shape& shape, ResultRows* rows, RunState* state, const Change& change, bool* kept);

// Whether rows of the shape kept in a file follow writes in place (their
// order tells every row from every other), without a copy in memory.
bool follows_in_place(const Shape& shape);
// Follows a write in the rows kept in a file, entry by entry; `rows` holds
// what the rows read (their tables) and no rows.
Err follow_stored(const Shape& shape, ResultRows* rows, const std::shared_ptr<const StoredRows>& stored,
                  const Change& change, bool* kept);

// The rows (before any grouping, DISTINCT or worked-out fields) that
// record `record` of the leaf's table of the rows reaches through the
// inner links: each combination of related records that pass their
// leaves' conditions.  Related records are copied into their tables.
Err rows_reached(const Shape& shape, ResultRows* rows, size_t leaf, int32_t record,
                 std::vector<std::vector<int32_t>>* out);
// Every such row of the tables as they are now (the first leaf's records
// that pass its conditions, each with the rows it reaches).
Err every_source_row(const Shape& shape, ResultRows* rows, std::vector<std::vector<int32_t>>* out);
// A leaf's value in a row (null when the row has no record of the leaf).
const TypedValue* leaf_value(const Shape& shape, const ResultRows& rows, const std::vector<int32_t>& row,
                             size_t leaf, size_t field);
// Whether two records of a table of the rows have the same key.
bool same_key(const ReadTable& read, const std::vector<size_t>& key, const TypedValue* a, const TypedValue* b);
// Puts a copy of the record's values into the table of the rows (its index
// in *index).
Err keep_copy(ReadTable* read, const OwnedRecord& record, int32_t* index);
// Lets go of the records of a table of the rows from `count` on (read for
// a moment, held by no row).
void forget_records(ReadTable* read, size_t count);

// Puts a row among the rows where the shape's order places it: after
// every row it does not sort before.
void insert_row(const Shape& shape, ResultRows* rows, std::vector<int32_t> row);

}  // namespace result_upkeep
