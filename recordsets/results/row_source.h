// The rows a cursor over a query's result reads, behind one interface.
//
// A cursor over a query (recordsets/cursors/query_cursor.h) and the edits through
// it (recordsets/cursors/view_edit.h) reach the rows of its run only through a
// RowSource: how many rows there are, what each table of the rows reads,
// which record of each table a row holds, and the values those records had
// when the rows were worked out.  Each cursor has a source of its own over
// the run it shares with other cursors; where the rows are kept (worked
// out into memory, or stored in a file and read node by node) is the
// source's business.
//
// A row is one record per table of the rows (or none, the missing side of
// an outer join).  Records are told by numbers the source gives: within a
// table, equal numbers are the same record.  A value given by the source
// (a text may be borrowed by the caller) stays valid while the caller
// asks about the same row; a source that keeps every row in memory keeps
// them valid as long as the source lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "fields/field_desc.h"
#include "fields/typed_value.h"
#include "host/base/error.h"
#include "host/base/internal_fault.h"

struct QueryPart;
struct RecordCursor;
struct ResultRows;

// What one table of the rows reads: a table of the view, or the rows
// worked out by a grouping part or the root's computed fields (`table`
// null).  The same for every row.
struct ReadTableDesc {
  TableDesc* table = nullptr;
  const QueryPart* part = nullptr;  // the part that reads the table (none for worked-out rows)
  std::vector<FieldDesc*> fields;   // the table's fields, in chain order
  // The fields the view's fields reach them by, field for field: the same,
  // except for a table the view reads twice, where a read under another
  // name is reached by that name's fields (null where it has none).
  std::vector<const FieldDesc*> shown;
  std::vector<FieldType> types;  // their value types
};

class RowSource {
 public:
  RowSource() = default;
  RowSource(const RowSource&) = delete;
  RowSource& operator=(const RowSource&) = delete;
  virtual ~RowSource() = default;

  // The number of rows (of a source that finds its rows as they are asked
  // for, the rows found so far).
  virtual int32_t row_count() const = 0;
  // Finds the rows up to `row` where there are so many: a source that finds
  // its rows as a reader asks for them (recordsets/results/stepped_rows.h) reads
  // on; the others hold every row already.
  virtual Err reach(int32_t row) {
    (void)row;
    return Err();
  }
  // Readies `row` (0 <= row < row_count()) for the questions below: the
  // cursor calls it when it moves onto the row, so that a row that cannot
  // be read is an error of the move (a damaged file) rather than nulls.
  virtual Err read_row(int32_t row) = 0;
  // The tables of the rows.
  virtual size_t table_count() const = 0;
  virtual const ReadTableDesc& table(size_t t) const = 0;
  // The view the rows are of, and per field of the view (in chain order)
  // the table and field index it shows.
  virtual TableDesc* view() const = 0;
  virtual std::pair<int32_t, int32_t> column(size_t column) const = 0;
  // The record of table `t` in `row` (0 <= row < row_count()); -1 when the
  // row has none.
  virtual int32_t record_of(int32_t row, size_t t) const = 0;
  // The value field `i` of that record held when the rows were worked out.
  virtual const TypedValue* record_value(size_t t, int32_t record, size_t i) const = 0;

  // A live source (recordsets/live/live_rows.h) keeps no rows: it steps them
  // from the tables as the reader moves, and answers the questions above
  // only about the row it stands on (the one read_row readied last); it
  // knows its count once it has been read to its end.
  // A hint, before the rows are first reached: every field of every table
  // will be read of each row (a run keeping whole records), so that a
  // source may keep them as it reads its rows rather than read them again.
  virtual void expect_every_field() const {}
  virtual bool live() const { return false; }
  virtual bool count_whole() const { return true; }
  // Records were written through the reader (or the tables it reads
  // changed): the row it stands on is read again, *gone_out when it is no
  // longer there (the reader then stands between its neighbours), and the
  // count is no longer whole.
  virtual Err note_written(bool* gone_out) {
    *gone_out = false;
    return Err();
  }
  // A live source forgets where it stands: the next row asked for is
  // stepped to from the first (after writes, which leave row numbers as
  // they were, a reader going to the first, the last or a row by its
  // number finds the rows as they now are).
  virtual void lose_place() {}
  // A row told again by its marks (one per table: the record it has
  // there, -1 for none) rather than its number, for a reader that keeps
  // rows in an order of its own: the current row's marks, and readying a
  // row by its marks (stepping then starts anew).  Only a live source
  // gives them.
  virtual bool marks_rows() const { return false; }
  virtual Err row_marks(int32_t row, int32_t* marks_out) {
    (void)row;
    (void)marks_out;
    return internal_fault("Marks of rows kept");
  }
  virtual Err read_marks(const int32_t* marks) {
    (void)marks;
    return internal_fault("Marks of rows kept");
  }
  // A record of the row read last is about to be written through the
  // reader: the row's records are read now, so that what they held before
  // the write can be told from what it wrote.  (A source that gave the row
  // from values it kept readies itself on the row.)
  virtual Err settle_row() { return Err(); }
  // The writes through the reader since settle_row are the only changes
  // to the files since, and the reader holds what they wrote (RunEdits):
  // a source that keeps values as they were read may go on giving those
  // of the records not written.
  virtual void own_writes_taken() {}
  // The records of `tables` in row `row` were deleted through the reader
  // (no other row has them).  A source that tells records by their place
  // in their table (a sort of live rows) counts the records after each one
  // place less from now on; the others need nothing.
  virtual void records_deleted(int32_t row, const std::vector<size_t>& tables) {
    (void)row;
    (void)tables;
  }
  // The cursor standing on table t's record in the row the source stands
  // on, when the source reads that table through one (a live source);
  // null otherwise.
  virtual RecordCursor* record_cursor(size_t t) const {
    (void)t;
    return nullptr;
  }

  // For a reader that reads the rows once, first to last: readies row
  // `row`, the row after the one readied last (0 at the start), as reach
  // and read_row would; *got is false when there is no such row.  A live
  // source steps straight on from the row it stands on.
  virtual Err next_row(int32_t row, bool* got);
  // The values of table t's record in the row readied last, one per field
  // of the table (*values null when the row has no record there), valid
  // until the next row is readied: true when the source keeps them so;
  // false when they are to be read by record_of and record_value.
  virtual bool row_values(size_t t, const TypedValue** values) const {
    (void)t;
    *values = nullptr;
    return false;
  }

  // The value a column of the view has in a row (null when its table has
  // no record there); *type_out is the column's value type.  (Virtual so
  // that a source read value by value answers it in one call.)
  virtual const TypedValue* value(int32_t row, size_t column, FieldType* type_out) const;
  bool on_row(int32_t row) const { return row >= 0 && row < row_count(); }
};

// A source over a run's rows kept in memory (recordsets/results/result_rows.h),
// shared with the run that holds them.
std::unique_ptr<RowSource> row_source_in_memory(std::shared_ptr<const ResultRows> rows);
