// The rows of a planned view, worked out into memory.
//
// A planned tree (sql/view_build.h) is read from its leaves up: each table
// a leaf reads gives its records (every field's value, copied), a filter
// keeps the rows its conditions pass, a join pairs the rows of its two
// operands that its conditions pass, a grouping part folds its input into
// one row per group, and the root works out its computed fields, drops
// repeated rows when DISTINCT and sorts by its ordering last.  A row is one
// record number per table read; the view's fields show fields of those
// tables.  A table read twice (a self-join) is two tables of the rows: a
// field names the read whose alias part (or filter above it) its source
// chain passes through, and a field of the table's own list names the
// read without an alias, or, below an alias, that alias's read.
//
// Joins: inner joins (77, 78, 79) keep the pairs that pass; a left join
// (80) also keeps every left row that has no partner, paired with no
// record of the right; a right join (81) the same with the sides swapped;
// a full outer join (82) both.
//
// Grouping: the group keys are the grouping part's fields of kind 6; rows
// whose keys are all null form no group.  Without keys the whole input is
// one group, and an empty input gives no row.  Sum starts at 0, Count
// counts non-null values (or rows, for a Count without expression),
// Minimum and Maximum start null.  A grouping part and a root's computed
// fields are kept as tables of their own in the rows (with no TableDesc).
//
// Conditions: a chain whose part reads one table alone is run by the
// language over that table's record as it is read; above a join or a
// grouping a simple comparison (a field with a field or a value of its
// type) is compared here, and any other condition is run by the language
// over the row.  A comparison of a null field is never true, but one with
// the Null literal (which a null field equals) the language decides.  A
// condition of a query with parameters is decided over the row, where the
// parameters' values are read from the parameter record.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "fields/field_desc.h"
#include "fields/typed_value.h"
#include "host/error.h"
#include "recordsets/row_source.h"

struct QueryPart;
struct RecordBuffer;
class TreeFile;
struct DatabaseFile;

// The records of one table read by the view, or the rows worked out by a
// grouping part or the root's computed fields (`table` null), with what
// the table reads (recordsets/row_source.h).  Values never move once read
// (a text may be borrowed): each record is an array of its own.
struct ReadTable : ReadTableDesc {
  ReadTable() = default;
  ReadTable(const ReadTable&) = delete;
  ReadTable& operator=(const ReadTable&) = delete;
  ~ReadTable();

  std::vector<std::unique_ptr<TypedValue[]>> records;  // one owned value per field
};

struct ResultRows {
  std::vector<std::unique_ptr<ReadTable>> tables;
  std::vector<std::vector<int32_t>> rows;  // per row, a record index per table (-1: none)
  // Per field of the view: the table and field index it shows.
  std::vector<std::pair<int32_t, int32_t>> columns;
  TableDesc* view = nullptr;
  // The files the tables were read from and their block change counts
  // when the rows were worked out (recordsets/result_stamps.h).
  struct Stamp {
    TreeFile* file;  // a local file's record store; null for a served file
    uint64_t serial;
    uint64_t block_changes;  // of a served file: the changes of its records known here
    const DatabaseFile* served = nullptr;  // a file another station serves
  };
  std::vector<Stamp> stamps;
};

// Works out every row of the built view of `root` (query_build_view has
// run).  `parameters` holds the values of the query's parameters (a
// buffer over the root's parameter list), or is null.  Progress goes to
// the request link's poll as the percentage of the tables' records read,
// then 100 and 101; "Escape" from it stops the work.
Err result_rows_build(QueryPart* root, RecordBuffer* parameters, ResultRows* out);
