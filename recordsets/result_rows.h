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
// over the row.  A comparison with a null is never true.  A condition of a
// query with parameters is decided over the row, where the parameters'
// values are read from the parameter record.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "fields/field_desc.h"
#include "fields/typed_value.h"
#include "host/error.h"

struct QueryPart;
struct RecordBuffer;
class TreeFile;

// The records of one table read by the view, or the rows worked out by a
// grouping part or the root's computed fields (`table` null).  Values
// never move once read (a text may be borrowed): each record is an array
// of its own.
struct ReadTable {
  ReadTable() = default;
  ReadTable(const ReadTable&) = delete;
  ReadTable& operator=(const ReadTable&) = delete;
  ~ReadTable();

  TableDesc* table = nullptr;
  const QueryPart* part = nullptr;  // the part that reads the table (none for worked-out rows)
  std::vector<FieldDesc*> fields;  // the table's fields, in chain order
  // The fields the view's fields reach them by, field for field: the same,
  // except for a table the view reads twice, where a read under another
  // name is reached by that name's fields (null where it has none).
  std::vector<const FieldDesc*> shown;
  std::vector<FieldType> types;    // their value types
  std::vector<std::unique_ptr<TypedValue[]>> records;  // one owned value per field
};

struct ResultRows {
  std::vector<std::unique_ptr<ReadTable>> tables;
  std::vector<std::vector<int32_t>> rows;  // per row, a record index per table (-1: none)
  // Per field of the view: the table and field index it shows.
  std::vector<std::pair<int32_t, int32_t>> columns;
  TableDesc* view = nullptr;
  // The files the tables were read from and their block change counts
  // when the rows were worked out.
  struct Stamp {
    TreeFile* file;
    uint64_t serial;
    uint64_t block_changes;
  };
  std::vector<Stamp> stamps;
};

// Works out every row of the built view of `root` (query_build_view has
// run).  `parameters` holds the values of the query's parameters (a
// buffer over the root's parameter list), or is null.  Progress goes to
// the request link's poll as the percentage of the tables' records read,
// then 100 and 101; "Escape" from it stops the work.
Err result_rows_build(QueryPart* root, RecordBuffer* parameters, ResultRows* out);

// The value a column of the view has in a row (null when its table has no
// record there).
// *type_out is the column's value type.
const TypedValue* result_value(const ResultRows& rows, size_t row, size_t column, FieldType* type_out);
