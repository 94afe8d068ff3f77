// Stepped rows read once, then made distinct and sorted
// (recordsets/result_step_sort.h).
#include "recordsets/result_step_sort.h"

#include <deque>

namespace result_build {
namespace {

class SortedRows final : public RowSource {
 public:
  SortedRows(std::unique_ptr<RowSource> unsorted, LeftToSort left)
      : rows_(std::move(unsorted)), worked_(std::move(left.worked)), worker_(dynamic_cast<WorkedFields*>(rows_.get())) {
    // The values compared: the view's columns for DISTINCT, then the
    // ordering's fields.
    if (left.distinct) {
      size_t columns = 0;
      for (const TableDesc* node = rows_->view(); node; node = node->next)
        for (const FieldDesc* f = node->fields; f; f = f->next) ++columns;
      for (size_t c = 0; c < columns; ++c) {
        SortKey k;
        std::tie(k.table, k.field) = rows_->column(c);
        const ReadTableDesc& read = rows_->table(static_cast<size_t>(k.table));
        k.type = read.types[static_cast<size_t>(k.field)];
        k.collation = field_territory(read.fields[static_cast<size_t>(k.field)]);
        compared_.push_back(k);
      }
    }
    distinct_columns_ = compared_.size();
    compared_.insert(compared_.end(), left.keys.begin(), left.keys.end());
  }
  ~SortedRows() override { drop_values(); }

  int32_t row_count() const override { return sorted_ ? static_cast<int32_t>(order_.size()) : 0; }
  Err reach(int32_t) override { return sorted_ ? Err() : sort(); }
  Err read_row(int32_t row) override {
    const size_t from = static_cast<size_t>(order_[static_cast<size_t>(row)]);
    // A source that keeps no rows reads one again by its marks.
    if (marked()) return rows_->read_marks(&marks_[from * width_]);
    return rows_->read_row(static_cast<int32_t>(from));
  }
  size_t table_count() const override { return rows_->table_count(); }
  const ReadTableDesc& table(size_t t) const override { return rows_->table(t); }
  TableDesc* view() const override { return rows_->view(); }
  std::pair<int32_t, int32_t> column(size_t column) const override { return rows_->column(column); }
  int32_t record_of(int32_t row, size_t t) const override {
    const size_t from = static_cast<size_t>(order_[static_cast<size_t>(row)]);
    if (marked()) return marks_[from * width_ + t];
    return rows_->record_of(static_cast<int32_t>(from), t);
  }
  const TypedValue* record_value(size_t t, int32_t record, size_t i) const override {
    return rows_->record_value(t, record, i);
  }

 private:
  FieldType held_type(const SortKey& k) const {
    if (k.table == kWorkedKey) return k.type;
    return rows_->table(static_cast<size_t>(k.table)).types[static_cast<size_t>(k.field)];
  }

  void drop_values() {
    const size_t width = compared_.size();
    for (size_t n = 0; n < values_.size(); ++n) value_release(held_type(compared_[n % width]), &values_[n], Err()).ignore();
    values_.clear();
    present_.clear();
  }

  bool marked() const { return width_ > 0; }

  // Keeps the compared values of every row of the source, in its order
  // (and, of a source that keeps no rows, each row's marks).
  Err gather() {
    drop_values();
    marks_.clear();
    width_ = rows_->marks_rows() ? rows_->table_count() : 0;
    for (int32_t r = 0;; ++r) {
      QB_TRY(rows_->reach(r));
      if (r >= rows_->row_count()) return Err();
      QB_TRY(rows_->read_row(r));
      if (marked()) {
        marks_.resize(marks_.size() + width_);
        QB_TRY(rows_->row_marks(r, &marks_[marks_.size() - width_]));
      }
      for (const SortKey& k : compared_) {
        if (k.table == kWorkedKey) {
          // Worked out over the row, owned by the kept value.
          TypedValue& kept = values_.emplace_back();
          value_init_text(&kept);
          present_.push_back(0);
          if (!worker_) return err_make(1, "ErNotImp", "Ordering by a field worked out by the query");
          QB_TRY(worker_->worked_value(r, worked_[static_cast<size_t>(k.field)], k.type, &kept));
          present_.back() = !value_is_null(k.type, kept);
          continue;
        }
        const int32_t record = rows_->record_of(r, static_cast<size_t>(k.table));
        const TypedValue* v =
            record < 0 ? nullptr : rows_->record_value(static_cast<size_t>(k.table), record, static_cast<size_t>(k.field));
        TypedValue& kept = values_.emplace_back();
        value_init_text(&kept);
        // A null is compared as no record is: whether a value is null is
        // asked once here, not at every comparison of the sort.
        const bool held = v && !value_is_null(held_type(k), *v);
        present_.push_back(held);
        if (held) QB_TRY(value_copy(held_type(k), &kept, v));
      }
    }
  }

  // Compares rows a and b over compared values [from, to), as
  // order_compare does (nulls first, or last when descending).
  int compare(int32_t a, int32_t b, size_t from, size_t to) const {
    const size_t width = compared_.size();
    for (size_t k = from; k < to; ++k) {
      const size_t at = static_cast<size_t>(a) * width + k, bt = static_cast<size_t>(b) * width + k;
      const SortKey& key = compared_[k];
      const bool na = !present_[at], nb = !present_[bt];
      if (na || nb) {
        if (na == nb) continue;
        return (key.descending ? na : nb) ? -1 : 1;
      }
      const int c = value_compare(key.type, key.collation, values_[at], values_[bt]);
      if (c) return key.descending ? (c > 0 ? -1 : 1) : (c > 0 ? 1 : -1);
    }
    return 0;
  }

  Err sort() {
    Err e = gather();
    if (e) {
      drop_values();
      return e;
    }
    const auto n = static_cast<int32_t>(compared_.empty() ? 0 : values_.size() / compared_.size());
    std::vector<int32_t> order(static_cast<size_t>(compared_.empty() ? rows_->row_count() : n));
    for (size_t r = 0; r < order.size(); ++r) order[r] = static_cast<int32_t>(r);
    if (distinct_columns_ > 0) {
      // The first of each run of rows equal in every column, in their order.
      std::vector<int32_t> by_columns = order;
      const auto columns = [&](int32_t a, int32_t b) { return compare(a, b, 0, distinct_columns_) < 0; };
      std::stable_sort(by_columns.begin(), by_columns.end(), columns);
      std::vector<char> repeated(order.size(), 0);
      for (size_t k = 1; k < by_columns.size(); ++k)
        if (compare(by_columns[k - 1], by_columns[k], 0, distinct_columns_) == 0)
          repeated[static_cast<size_t>(by_columns[k])] = 1;
      std::vector<int32_t> kept;
      for (int32_t r : order)
        if (!repeated[static_cast<size_t>(r)]) kept.push_back(r);
      order = std::move(kept);
    }
    if (compared_.size() > distinct_columns_)
      std::stable_sort(order.begin(), order.end(),
                       [&](int32_t a, int32_t b) { return compare(a, b, distinct_columns_, compared_.size()) < 0; });
    order_ = std::move(order);
    drop_values();
    sorted_ = true;
    return Err();
  }

  std::unique_ptr<RowSource> rows_;
  std::vector<FieldDesc*> worked_;  // ordering fields worked out over each row
  WorkedFields* worker_ = nullptr;  // rows_ working them out
  std::vector<SortKey> compared_;
  size_t distinct_columns_ = 0;
  // While sorting: per row of the source, each compared value (owned) and
  // whether its table had a record there.
  std::deque<TypedValue> values_;
  std::vector<char> present_;
  std::vector<int32_t> order_;  // per row given, the source's row
  // A source that keeps no rows: per row of it, the marks it is read by.
  size_t width_ = 0;
  std::vector<int32_t> marks_;
  bool sorted_ = false;
};

}  // namespace
}  // namespace result_build

Err sorted_rows_source(std::unique_ptr<RowSource> unsorted, result_build::LeftToSort left,
                       std::unique_ptr<RowSource>* out) {
  *out = std::make_unique<result_build::SortedRows>(std::move(unsorted), std::move(left));
  return Err();
}
