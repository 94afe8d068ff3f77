// The rows of a run worked out into memory, read in place.
#include <memory>
#include <utility>

#include "recordsets/results/result_rows.h"
#include "recordsets/results/row_source.h"

namespace {

// Keeps no position: each answer indexes the shared ResultRows directly, so rows can be asked for
// in any order.
class MemoryRowSource final : public RowSource {
 public:
  explicit MemoryRowSource(std::shared_ptr<const ResultRows> rows) : rows_(std::move(rows)) {}

  int32_t row_count() const override { return static_cast<int32_t>(rows_->rows.size()); }
  Err read_row(int32_t) override { return Err(); }
  size_t table_count() const override { return rows_->tables.size(); }
  const ReadTableDesc& table(size_t t) const override { return *rows_->tables[t]; }
  TableDesc* view() const override { return rows_->view; }
  std::pair<int32_t, int32_t> column(size_t column) const override { return rows_->columns[column]; }
  int32_t record_of(int32_t row, size_t t) const override { return rows_->rows[static_cast<size_t>(row)][t]; }
  // `record` must not be negative: the cast would turn -1, a table with no record in the row, into
  // a huge index, so record_of's answer is tested first, as RowSource::value does.
  const TypedValue* record_value(size_t t, int32_t record, size_t i) const override {
    return &rows_->tables[t]->records[static_cast<size_t>(record)][i];
  }

 private:
  // Shared ownership keeps the rows, and the pointers handed out into them, alive while this
  // source lives.
  std::shared_ptr<const ResultRows> rows_;
};

}  // namespace

std::unique_ptr<RowSource> row_source_in_memory(std::shared_ptr<const ResultRows> rows) {
  return std::make_unique<MemoryRowSource>(std::move(rows));
}
