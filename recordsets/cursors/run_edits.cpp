/*
 * Lays the writes and deletions made through a cursor over another row source, so that they show
 * without the rows being worked out again. Callers' row numbers count only the rows still present,
 * and run_row turns them into the source's own before a call is passed on. Written records are
 * kept per table under a byte string of their key fields, so one entry serves every row that shows
 * the record. Each table also remembers its last lookup, which must be dropped when record numbers
 * are reused or an entry is written.
 */
#include "recordsets/cursors/run_edits.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "fields/value_compare.h"
#include "host/base/internal_fault.h"
#include "storage/records/field_values.h"
#include "storage/cursors/record_cursor.h"

RunEdits::RunEdits(std::unique_ptr<RowSource> run_rows) : inner_(std::move(run_rows)) {
  const size_t tables = inner_->table_count();
  telling_.resize(tables);
  written_.resize(tables);
  last_record_.assign(tables, -1);
  last_written_.assign(tables, nullptr);
  // Only key and surrogate fields tell records apart. A table with neither among its read fields
  // keeps an empty list, and set_record refuses writes to it.
  for (size_t t = 0; t < tables; ++t) {
    const ReadTableDesc& read = inner_->table(t);
    for (size_t i = 0; i < read.fields.size(); ++i)
      if (read.fields[i]->flags & (kFieldKey | kFieldSurrogate)) telling_[t].push_back(i);
  }
}

RunEdits::~RunEdits() {
  // The kept values are copies made by value_copy, so they are released here by their types.
  for (auto& table : written_)
    for (auto& [k, w] : table)
      for (size_t i = 0; i < w.types.size(); ++i) value_release(w.types[i], &w.values[i], Err()).ignore();
}

bool RunEdits::tells_records(size_t t) const { return t < telling_.size() && !telling_[t].empty(); }

std::string RunEdits::identity(size_t t, int32_t record) const {
  std::string id;
  const ReadTableDesc& read = inner_->table(t);
  // A null adds a 0 byte, any other value a 1 byte and its contents, so null and zero differ.
  // Values come from inner_ and not from written_: a key changed from 7 to 9 through the cursor is
  // still found under 7.
  for (const size_t i : telling_[t]) {
    const FieldType type = read.types[i];
    const TypedValue* v = inner_->record_value(t, record, i);
    if (!v || value_is_null(type, *v)) {
      id.push_back('\0');
      continue;
    }
    id.push_back('\1');
    if (field_type_is_text_form(type)) {
      // The length goes first because a text may itself hold a 0 or 1 byte, which could pass for
      // the start of the next field.
      const int32_t length = v->text.length > 0 ? v->text.length : 0;
      id.append(reinterpret_cast<const char*>(&length), sizeof length);
      if (length > 0 && v->text.bytes()) id.append(v->text.bytes(), static_cast<size_t>(length));
    } else if (type == kTypeReal) {
      id.append(reinterpret_cast<const char*>(&v->real), sizeof v->real);
    } else if (type == kTypeDate) {
      id.append(reinterpret_cast<const char*>(&v->date), sizeof v->date);
    } else if (type == kTypeInterval) {
      id.append(reinterpret_cast<const char*>(&v->interval), sizeof v->interval);
    } else {
      id.append(reinterpret_cast<const char*>(&v->word), sizeof v->word);
    }
  }
  return id;
}

const RunEdits::Written* RunEdits::written(size_t t, int32_t record) const {
  if (written_[t].empty()) return nullptr;
  // Saves building the identity again for each field of a row; a lookup that found nothing is
  // remembered as well.
  if (last_record_[t] != record) {
    const auto found = written_[t].find(identity(t, record));
    last_written_[t] = found == written_[t].end() ? nullptr : &found->second;
    last_record_[t] = record;
  }
  return last_written_[t];
}

int32_t RunEdits::run_row(int32_t row) const {
  if (removed_.empty() || row < 0) return row;
  // removed_[i] - i is the number of counted rows before removed_[i]: the
  // removed rows before counted row `row` are those where it is <= row.
  size_t lo = 0, hi = removed_.size();
  // removed_ is ascending without repeats, so removed_[i] - i never falls and can be searched by
  // halves. With rows 2 and 5 removed, row 3 finds one removed row before it and becomes 4; row 4
  // finds two and becomes 6.
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (removed_[mid] - static_cast<int32_t>(mid) <= row)
      lo = mid + 1;
    else
      hi = mid;
  }
  // Added in 64 bits and capped, so that a row number near the int32_t limit does not wrap to a
  // negative one.
  const int64_t at = static_cast<int64_t>(row) + static_cast<int64_t>(lo);
  return at >= INT32_MAX ? INT32_MAX - 1 : static_cast<int32_t>(at);
}

int32_t RunEdits::row_count() const {
  return inner_->row_count() - static_cast<int32_t>(removed_.size());
}

Err RunEdits::reach(int32_t row) { return inner_->reach(run_row(row)); }

Err RunEdits::read_row(int32_t row) {
  // A run that numbers its records by their rows reuses the numbers.
  std::fill(last_record_.begin(), last_record_.end(), -1);
  return inner_->read_row(run_row(row));
}

int32_t RunEdits::record_of(int32_t row, size_t t) const { return inner_->record_of(run_row(row), t); }

const TypedValue* RunEdits::record_value(size_t t, int32_t record, size_t i) const {
  if (const Written* w = written(t, record)) return &w->values[i];
  return inner_->record_value(t, record, i);
}

const TypedValue* RunEdits::value(int32_t row, size_t column, FieldType* type_out) const {
  // Nothing written to the column's table: the run's own source answers
  // (one that keeps the row's values answers without reading its records).
  const size_t t = static_cast<size_t>(inner_->column(column).first);
  // A negative table number becomes a huge size_t and fails the bound, so such a column is
  // answered by RowSource::value.
  if (t < written_.size() && written_[t].empty()) return inner_->value(run_row(row), column, type_out);
  return RowSource::value(row, column, type_out);
}

// `row` is a counted row, so for the same row this must come before remove_row, after which the
// number means the row that followed.
void RunEdits::records_deleted(int32_t row, const std::vector<size_t>& tables) {
  inner_->records_deleted(run_row(row), tables);
  // Records after them may now go by the numbers they had.
  std::fill(last_record_.begin(), last_record_.end(), -1);
}

void RunEdits::remove_row(int32_t row) {
  // Later rows move up at once: with nothing removed before, two calls for row 3 take out the
  // source's rows 3 and 4.
  const int32_t at = run_row(row);
  const auto place = std::lower_bound(removed_.begin(), removed_.end(), at);
  if (place == removed_.end() || *place != at) removed_.insert(place, at);
}

// Copies the fields from the base cursor's record buffer. changed_out receives the positions of
// the fields that differ from what the rows showed until now, an earlier write included. The
// source must still be able to give the record's key values, as the entry is found by them.
Err RunEdits::set_record(size_t t, int32_t record, RecordCursor* base, std::vector<size_t>* changed_out) {
  if (changed_out) changed_out->clear();
  if (!tells_records(t)) return internal_fault("Writes kept for records that cannot be told apart");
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
    // A source that no longer stands on the record (live rows read
    // elsewhere meanwhile) cannot say: the field counts as changed.
    const TypedValue* was = record_value(t, record, copied);
    const bool a = was && value_is_null(type, *was), b = value_is_null(type, fresh.values[copied]);
    const bool same = was && a == b &&
                      (a || value_compare(type, field_territory(read.fields[copied]), *was, fresh.values[copied]) == 0);
    if (!same) changed_out->push_back(copied);
  }
  if (e) {
    // Only the fields before the failing one hold finished copies. written_ is still untouched, so
    // an earlier write of the record stays in force.
    for (size_t i = 0; i < copied; ++i) value_release(fresh.types[i], &fresh.values[i], Err()).ignore();
    return e;
  }
  // Told by the values the run holds (what it held before, for a record
  // written again).
  const std::string id = identity(t, record);
  auto [at, added] = written_[t].try_emplace(id);
  // The record was written before: its old copies are released before the entry takes over the new
  // ones.
  if (!added)
    for (size_t i = 0; i < at->second.types.size(); ++i)
      value_release(at->second.types[i], &at->second.values[i], Err()).ignore();
  at->second = std::move(fresh);
  // The remembered lookup may be a null from before this first write, which would hide the new
  // entry.
  last_record_[t] = -1;
  return Err();
}
