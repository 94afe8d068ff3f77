// The rows of a run kept in memory, and the shape of stepped rows.
//
// A row is one record number per table the view reads; each table keeps
// the values of its records (every field's, copied) as arrays that never
// move, so a text may be borrowed.  A table read twice (a self-join) is
// two tables of the rows; a grouping part and the root's worked-out
// fields are tables of their own (with no TableDesc).  Stepping sources
// (recordsets/results/stepped_rows.h) use the same tables with one record each,
// the one they stand on, and no rows; a run filled within its memory
// budget keeps its rows here (recordsets/results/query_runs.h).
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "fields/field_desc.h"
#include "fields/typed_value.h"
#include "host/base/error.h"
#include "recordsets/results/row_source.h"

struct QueryPart;
struct RecordBuffer;
class TreeFile;
struct DatabaseFile;

// The records of one table read by the view, or the rows worked out by a
// grouping part or the root's computed fields (`table` null), with what
// the table reads (recordsets/results/row_source.h).  Values never move once read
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
  // when the rows were worked out (recordsets/results/result_stamps.h).
  struct Stamp {
    TreeFile* file;  // a local file's record store; null for a served file
    uint64_t serial;
    uint64_t block_changes;  // of a served file: the changes of its records known here
    const DatabaseFile* served = nullptr;  // a file another station serves
  };
  std::vector<Stamp> stamps;
};
