// What writes through one cursor did to the rows of the run it reads.
//
// A cursor over a run (a sorted or kept result, a record window's query)
// shares the run's rows with other cursors, and those rows stay as they
// were worked out.  When the cursor writes a base record, working the
// whole query out again would cost a run per write (an Update/MoveNext
// loop over N rows would take N runs); instead the cursor's own source
// over the run holds what it wrote: the records as they are now stored
// (every field of the record, read back from the base cursor that wrote
// it), and the rows whose records it deleted, which it no longer counts.
// A record is told by the values of its key and identifier fields as the
// run holds them, so that a record met in several rows (a customer of many
// orders) shows what was written in each, however the run numbers its
// records.  Every other question goes to the run's own source.  A row keeps its
// place in the run (a sort is not worked out again, a row no longer
// passing a condition stays until the rows are read anew), so the cursor
// stays where it was and moving on reaches every row once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/base/error.h"
#include "recordsets/results/row_source.h"

struct RecordCursor;

class RunEdits final : public RowSource {
 public:
  explicit RunEdits(std::unique_ptr<RowSource> run_rows);
  ~RunEdits() override;

  // Whether the records of table t can be told apart (it has key or
  // identifier fields); set_record takes only those of such tables.
  bool tells_records(size_t t) const;
  // Record `record` of table t now holds what the record `base` stands on
  // holds (it was written through `base`).  *changed_out (optional): the
  // indices of the table's fields whose values differ from those it held.
  Err set_record(size_t t, int32_t record, RecordCursor* base, std::vector<size_t>* changed_out);
  // The row (a number of this source) is no longer counted: its records
  // were deleted.  The rows after it move up by one.
  void remove_row(int32_t row);
  // Before remove_row: the run's own source learns which of the row's
  // records went (RowSource::records_deleted).
  void records_deleted(int32_t row, const std::vector<size_t>& tables) override;

  int32_t row_count() const override;
  Err reach(int32_t row) override;
  Err read_row(int32_t row) override;
  size_t table_count() const override { return inner_->table_count(); }
  const ReadTableDesc& table(size_t t) const override { return inner_->table(t); }
  TableDesc* view() const override { return inner_->view(); }
  std::pair<int32_t, int32_t> column(size_t column) const override { return inner_->column(column); }
  int32_t record_of(int32_t row, size_t t) const override;
  const TypedValue* record_value(size_t t, int32_t record, size_t i) const override;
  const TypedValue* value(int32_t row, size_t column, FieldType* type_out) const override;
  Err settle_row() override { return inner_->settle_row(); }
  void own_writes_taken() override { inner_->own_writes_taken(); }
  bool count_whole() const override { return inner_->count_whole(); }
  RecordCursor* record_cursor(size_t t) const override { return inner_->record_cursor(t); }

 private:
  // The run's row that is row `row` of this source.
  int32_t run_row(int32_t row) const;
  // The identity of record `record` of table t: the bytes of its telling
  // fields' values as the run holds them.
  std::string identity(size_t t, int32_t record) const;
  struct Written {
    std::vector<FieldType> types;
    std::unique_ptr<TypedValue[]> values;  // owned copies
  };
  const Written* written(size_t t, int32_t record) const;

  std::unique_ptr<RowSource> inner_;
  std::vector<int32_t> removed_;  // the run's rows no longer counted, ascending
  // Per table: its telling fields, and the records written, by identity.
  std::vector<std::vector<size_t>> telling_;
  std::vector<std::unordered_map<std::string, Written>> written_;
  // The last record asked about, per table, and what was written to it
  // (null: nothing): a row's values are asked for field by field.
  mutable std::vector<int32_t> last_record_;
  mutable std::vector<const Written*> last_written_;
};
