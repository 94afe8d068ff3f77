// The rows of a planned view, worked out into memory.
//
// A planned tree (sql/view_build.h) is read from its leaves up: each table
// a leaf reads gives its records (every field's value, copied), a filter
// keeps the rows its conditions pass, an inner join pairs every left row
// with every right row its conditions pass, and the root's ordering sorts
// the rows last.  A row is one record number per table read; the view's
// fields show fields of those tables.
//
// Conditions: a chain whose part reads one table alone is run by the
// language over that table's record as it is read; above a join each
// condition must be a simple comparison (a field with a field or a value),
// which is compared here.  A comparison with a null is never true.
//
// This slice reads single tables (directly or through an ordering of the
// catalogue), filters and inner joins.  Outer joins, grouping, DISTINCT and
// views whose fields are worked out rather than shown are "ErNotImp".
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "fields/field_desc.h"
#include "fields/typed_value.h"
#include "host/error.h"

struct QueryPart;

// The records of one table read by the view.  Values never move once
// read (a text may be borrowed): each record is an array of its own.
struct ReadTable {
  ReadTable() = default;
  ReadTable(const ReadTable&) = delete;
  ReadTable& operator=(const ReadTable&) = delete;
  ~ReadTable();

  TableDesc* table = nullptr;
  std::vector<FieldDesc*> fields;  // the table's fields, in chain order
  std::vector<FieldType> types;    // their value types
  std::vector<std::unique_ptr<TypedValue[]>> records;  // one owned value per field
};

struct ResultRows {
  std::vector<std::unique_ptr<ReadTable>> tables;
  std::vector<std::vector<int32_t>> rows;  // per row, a record index per table (-1: none)
  // Per field of the view: the table and field index it shows.
  std::vector<std::pair<int32_t, int32_t>> columns;
  TableDesc* view = nullptr;
};

// Works out every row of the built view of `root` (query_build_view has
// run).
Err result_rows_build(QueryPart* root, ResultRows* out);

// The value a column of the view has in a row (null when its table has no
// record there).
// *type_out is the column's value type.
const TypedValue* result_value(const ResultRows& rows, size_t row, size_t column, FieldType* type_out);
