/*
 * Lays removed rows and rewritten records over a row source. Callers number the rows without the
 * removed ones, and run_row turns such a number into the inner source's before a row is asked for.
 * Record numbers pass through unchanged, so a rewritten record shows its new values in every row
 * that holds its number.
 */
#include "recordsets/run_edits.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "fields/value_compare.h"
#include "storage/field_values.h"
#include "storage/record_cursor.h"

RunEdits::RunEdits(std::unique_ptr<RowSource> run_rows) : inner_(std::move(run_rows)) {}

RunEdits::~RunEdits() {
  for (auto& [k, w] : written_)
    for (size_t i = 0; i < w.types.size(); ++i) value_release(w.types[i], &w.values[i], Err()).ignore();
}

int32_t RunEdits::run_row(int32_t row) const {
  if (removed_.empty() || row < 0) return row;
  // removed_[i] - i is the number of counted rows before removed_[i]: the
  // removed rows before counted row `row` are those where it is <= row.
  size_t lo = 0, hi = removed_.size();
  // The differences never fall, as removed_ is sorted without duplicates. With 2, 3 and 7 removed
  // they are 2, 2 and 5: row 2 is inner row 4, and row 5 is inner row 8.
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (removed_[mid] - static_cast<int32_t>(mid) <= row)
      lo = mid + 1;
    else
      hi = mid;
  }
  const int64_t at = static_cast<int64_t>(row) + static_cast<int64_t>(lo);
  // Added in 64 bits and capped, so a row number near the limit cannot overflow.
  return at >= INT32_MAX ? INT32_MAX - 1 : static_cast<int32_t>(at);
}

int32_t RunEdits::row_count() const {
  return inner_->row_count() - static_cast<int32_t>(removed_.size());
}

Err RunEdits::reach(int32_t row) { return inner_->reach(run_row(row)); }

Err RunEdits::read_row(int32_t row) { return inner_->read_row(run_row(row)); }

int32_t RunEdits::record_of(int32_t row, size_t t) const { return inner_->record_of(run_row(row), t); }

const TypedValue* RunEdits::record_value(size_t t, int32_t record, size_t i) const {
  if (!written_.empty()) {
    const auto found = written_.find(key(t, record));
    if (found != written_.end()) return &found->second.values[i];
  }
  return inner_->record_value(t, record, i);
}

// Later rows are numbered one lower at once, so several rows removed by their old numbers must go
// from the last to the first.
void RunEdits::remove_row(int32_t row) {
  const int32_t at = run_row(row);
  const auto place = std::lower_bound(removed_.begin(), removed_.end(), at);
  if (place == removed_.end() || *place != at) removed_.insert(place, at);
}

// Copies every field of the base record aside and puts the copies in place only when all
// succeeded; a failure leaves the values shown before.
Err RunEdits::set_record(size_t t, int32_t record, RecordCursor* base, std::vector<size_t>* changed_out) {
  if (changed_out) changed_out->clear();
  const ReadTableDesc& read = inner_->table(t);
  Written fresh;
  fresh.types = read.types;
  fresh.values = std::make_unique<TypedValue[]>(read.fields.size());
  size_t copied = 0;
  Err e;
  for (; !e && copied < read.fields.size(); ++copied) {
    TypedValue now;
    e = field_get_value(read.fields[copied], cursor_record_buffer(base), &now);
    const FieldType type = read.types[copied];
    if (!e) e = value_copy(type, &fresh.values[copied], &now);
    if (e) break;
    if (!changed_out) continue;
    // Compared with what was shown until now, an earlier rewrite included, so this must come
    // before written_ is replaced.
    const TypedValue& was = *record_value(t, record, copied);
    const bool a = value_is_null(type, was), b = value_is_null(type, fresh.values[copied]);
    const bool same =
        a == b && (a || value_compare(type, field_territory(read.fields[copied]), was, fresh.values[copied]) == 0);
    if (!same) changed_out->push_back(copied);
  }
  if (e) {
    // The field that failed is not counted in copied, so only the whole copies before it are
    // released.
    for (size_t i = 0; i < copied; ++i) value_release(fresh.types[i], &fresh.values[i], Err()).ignore();
    return e;
  }
  auto [at, added] = written_.try_emplace(key(t, record));
  // Values of an earlier rewrite are released first, since the move below drops the array holding
  // them.
  if (!added)
    for (size_t i = 0; i < at->second.types.size(); ++i)
      value_release(at->second.types[i], &at->second.values[i], Err()).ignore();
  at->second = std::move(fresh);
  return Err();
}
