// Rows of one table stepped as a reader asks for them (recordsets/stepped_rows.h),
// with the builder's reading of conditions, fields and key ranges.
#include <climits>

#include "recordsets/key_bounds.h"
#include "recordsets/result_builder.h"
#include "recordsets/result_step_derived.h"
#include "recordsets/result_step_groups.h"
#include "recordsets/result_step_joins.h"
#include "recordsets/result_step_sort.h"
#include "recordsets/stepped_rows.h"

namespace result_build {

bool key_order_serves(const Builder& b, const TableDesc* ordering, int32_t table, bool* reversed) {
  if (reversed) *reversed = false;
  const ReadTable& read = *b.out->tables[static_cast<size_t>(table)];
  if (!read.table) return false;
  FieldDesc* key = field_first(read.table);
  int down = 0, fields = 0;
  for (const TableDesc* node = ordering; node; node = node->next)
    for (FieldDesc* f = node->fields; f; f = f->next, key = key->next, ++fields) {
      int32_t t = 0, i = 0;
      if (!key || !(key->flags & kFieldKey) || (key->flags & kFieldDescending)) return false;
      if (!b.locate(f, &t, &i) || t != table || read.fields[static_cast<size_t>(i)] != key) return false;
      if (field_value_type(key) != kTypeInteger) return false;
      if (f->flags & kFieldDescending) ++down;
    }
  if (down == 0) return true;
  // Every key field descending, over a unique key: no two records tie, so
  // the key order read backwards is the sort's.
  if (!reversed || down != fields || (key && (key->flags & kFieldKey)) || !read.table->key_unique) return false;
  *reversed = true;
  return true;
}

bool WorkedColumns::prepare(Builder& b) {
  auto computed = std::make_unique<ReadTable>();
  for (TableDesc* node = b.root->fields; node; node = node->next)
    for (FieldDesc* f = node->fields; f; f = f->next) {
      int32_t t = 0, i = 0;
      if (b.locate(f, &t, &i)) continue;
      if (!worked_field(f)) return false;
      computed->fields.push_back(f);
      computed->shown.push_back(f);
      computed->types.push_back(field_value_type(f));
    }
  if (computed->fields.empty()) return true;
  index_ = static_cast<int32_t>(b.out->tables.size());
  table_ = computed.get();
  values_ = std::make_unique<TypedValue[]>(computed->fields.size());
  for (size_t i = 0; i < computed->fields.size(); ++i) value_init_text(&values_[i]);
  b.out->tables.push_back(std::move(computed));
  return true;
}

void WorkedColumns::release() {
  for (size_t i = 0; table_ && values_ && i < table_->types.size(); ++i) {
    value_release(table_->types[i], &values_[i], Err()).ignore();
    value_init_text(&values_[i]);
  }
  row_ = -1;
}

Err WorkedColumns::load(WorkedFields& source, int32_t row) {
  if (!table_ || row == row_) return Err();
  release();
  for (size_t i = 0; i < table_->fields.size(); ++i) {
    const Err e = source.worked_value(row, table_->fields[i], table_->types[i], &values_[i]);
    if (e) {
      for (size_t k = i; k < table_->fields.size(); ++k) value_init_text(&values_[k]);
      release();
      return e;
    }
  }
  row_ = row;
  return Err();
}

namespace {

class SteppedRows final : public RowSource, public WorkedFields {
 public:
  ~SteppedRows() override {
    if (c_) cursor_close(c_, Err()).ignore();
  }

  // Readies the builder's view of the plan; *ok false when the plan is not
  // one this steps.  With `leave`, the root's DISTINCT and ordering are
  // left to the caller.  `parameters`: the values of the query's
  // parameters (copied), if it has any.
  Err prepare(QueryPart* root, const TableDesc* written, RecordBuffer* parameters, LeftToSort* leave, bool* ok) {
    *ok = false;
    if (!root || !root->fields || !root->left || root->right) return Err();
    if (root->parameters && root->parameters->fields && !parameters) return Err();
    if (root->flags & (kPartGrouping | kPartAggregateList)) return Err();
    const bool distinct = (root->flags & kDistinctFlags) != 0;
    if (root->condition) conditions_.push_back(root->condition);
    const QueryPart* p = root->left;
    for (int steps = 0; p && !part_reads_item(p); ++steps, p = p->left) {
      if (steps > 10000 || p->right || (p->flags & (kDistinctFlags | kPartGrouping | kPartAggregateList)))
        return Err();
      if (p->condition) conditions_.push_back(p->condition);
    }
    // A table of the catalogue, or a stored ordering of one read in the
    // table's key order (a query read as a table is worked out whole).
    if (!leaf_steps(p)) return Err();
    builder_.out = &shape_;
    builder_.root = root;
    shape_.view = root->fields;
    QB_TRY(builder_.collect(root->left));
    if (shape_.tables.size() != 1 || !shape_.tables[0]->table || shape_.tables[0]->table == written) return Err();
    QB_TRY(builder_.keep_parameters(parameters));
    builder_.bare.assign(1, 1);
    builder_.note_reads(root->left);
    builder_.note_key_aliases();
    // Every field of the view shows a field of the table, or is worked out
    // over the row.
    if (!worked_.prepare(builder_)) return Err();
    for (TableDesc* node = root->fields; node; node = node->next)
      for (FieldDesc* f = node->fields; f; f = f->next) {
        int32_t t = 0, i = 0;
        if (!builder_.locate(f, &t, &i) || (t != 0 && t != worked_.index())) return Err();
        shape_.columns.emplace_back(t, i);
      }
    if (leave) {
      leave->distinct = distinct;
      if (root->ordering && !builder_.ordering_keys(root->ordering, &leave->keys, &leave->worked)) return Err();
    } else {
      if (root->ordering && !key_order_serves(builder_, root->ordering, 0, &reversed_)) return Err();
      // DISTINCT keeps every row when the view shows a whole unique key.
      if (distinct && !shows_unique_key()) return Err();
    }
    ReadTable& read = *shape_.tables[0];
    builder_.to_read = std::max(tabledesc_record_count(read.table), 0);
    values_ = std::make_unique<TypedValue[]>(read.fields.size());
    if (builder_.has_parameters() || (leave && !leave->worked.empty()) || worked_.index() >= 0) {
      // The record looked at, where the conditions read it beside the
      // parameters' values, and worked-out fields read it.
      read.records.push_back(std::make_unique<TypedValue[]>(read.fields.size()));
      for (size_t i = 0; i < read.fields.size(); ++i) value_init_text(&read.records[0][i]);
    }
    QB_TRY(cursor_open_on_table(read.table, nullptr, kLockNone, kCursorKindTable, &c_));
    // Read backwards, the key range is not used (the conditions decide).
    if (!reversed_ && cat_is_table_number(p->number)) bounds_.plan(builder_, read.table, 0, conditions_);
    *ok = true;
    return Err();
  }

  int32_t row_count() const override { return static_cast<int32_t>(positions_.size()); }
  Err reach(int32_t row) override {
    while (!done_ && static_cast<int64_t>(positions_.size()) <= static_cast<int64_t>(row)) QB_TRY(step());
    return Err();
  }
  Err read_row(int32_t row) override {
    if (row != current_) QB_TRY(go_to(row));
    return worked_.load(*this, row);
  }
  size_t table_count() const override { return shape_.tables.size(); }
  const ReadTableDesc& table(size_t t) const override { return *shape_.tables[t]; }
  TableDesc* view() const override { return shape_.view; }
  std::pair<int32_t, int32_t> column(size_t column) const override { return shape_.columns[column]; }
  // Each row is a record of the table, told by the row's number.
  int32_t record_of(int32_t row, size_t) const override { return row; }
  const TypedValue* record_value(size_t t, int32_t record, size_t i) const override {
    if (record < 0 || record >= row_count()) return nullptr;
    if (worked_.is(t)) {
      // Worked out when the row was readied; a row not readied is.
      if (auto* self = const_cast<SteppedRows*>(this); record != current_ && self->go_to(record)) return nullptr;
      if (const_cast<WorkedColumns&>(worked_).load(*const_cast<SteppedRows*>(this), record)) return nullptr;
      return worked_.value(record, i);
    }
    if (record != current_ && const_cast<SteppedRows*>(this)->go_to(record)) return nullptr;
    return &values_[i];
  }
  Err worked_value(int32_t row, FieldDesc* f, FieldType type, TypedValue* out) override {
    if (row != current_) QB_TRY(go_to(row));
    ReadTable& read = *shape_.tables[0];
    if (read.records.empty()) return not_built("A field worked out over stepped rows");
    for (size_t i = 0; i < read.fields.size(); ++i) word_copy(read.types[i], &read.records[0][i], &values_[i]);
    Row at(shape_.tables.size(), -1);
    at[0] = 0;
    return builder_.field_value(f, at, type, out, true);
  }

 private:
  // Whether the view's columns show every key field of the table, whose
  // key is unique: then no two rows are equal.
  bool shows_unique_key() const {
    const ReadTable& read = *shape_.tables[0];
    if (!read.table->key_unique || !field_first(read.table) || !(field_first(read.table)->flags & kFieldKey))
      return false;
    for (FieldDesc* key = field_first(read.table); key && (key->flags & kFieldKey); key = key->next) {
      bool shown = false;
      for (const auto& [t, i] : shape_.columns) shown = shown || (t == 0 && read.fields[static_cast<size_t>(i)] == key);
      if (!shown) return false;
    }
    return true;
  }

  // The values of the record the cursor is on, borrowed from its buffer:
  // they stay while the cursor does.
  Err take_values(int32_t row) {
    current_ = -1;
    const ReadTable& read = *shape_.tables[0];
    RecordBuffer* b = cursor_record_buffer(c_);
    for (size_t i = 0; i < read.fields.size(); ++i) QB_TRY(field_get_value_ex(read.fields[i], b, 0, &values_[i]));
    current_ = row;
    return Err();
  }

  // Back to a row found before: its record, by its position in the table.
  Err go_to(int32_t row) {
    current_ = -1;
    int32_t position = positions_[static_cast<size_t>(row)];
    QB_TRY(cursor_locate(c_, &position, nullptr, nullptr));
    at_ = position;
    if (position != positions_[static_cast<size_t>(row)]) return record_damaged_error();
    return take_values(row);
  }

  // Finds the next row, or the end: the records after the last one looked
  // at that pass the conditions, within the key range.
  Err step() {
    current_ = -1;
    RecordBuffer* b = cursor_record_buffer(c_);
    int32_t request = reversed_ ? kMovePrevious : kMoveNext;
    if (!started_) {
      started_ = true;
      if (bounds_.bounded()) {
        bool empty = false;
        QB_TRY(bounds_.resolve(builder_, {}, &empty));
        if (empty) return finish();
        QB_TRY(bounds_.seek(c_, shape_.tables[0]->table));
      }
      request = bounds_.bounded() ? kMoveCurrent : reversed_ ? kMoveLast : kMoveFirst;
    } else if (at_ != last_) {
      // A reader went back: on from the last record looked at.
      int32_t position = last_;
      QB_TRY(cursor_locate(c_, &position, nullptr, nullptr));
      at_ = position;
    }
    for (;; request = reversed_ ? kMovePrevious : kMoveNext) {
      int32_t position = request;
      QB_TRY(cursor_locate(c_, &position, nullptr, nullptr));
      at_ = last_ = position;
      if (position < 0) return finish();
      if (bounds_.bounded()) {
        // Past the key range nothing more can pass.
        bool past = false;
        QB_TRY(bounds_.past_end(b, &past));
        if (past) return finish();
      }
      // The share of the table read before this record: what a reader
      // that works on each row as it comes has done.
      const int64_t to_read = builder_.to_read, before = builder_.records_read++;
      QB_TRY(request_escape_poll(to_read > before ? static_cast<int>(before * 100 / to_read) : 99));
      if (builder_.has_parameters()) {
        ReadTable& read = *shape_.tables[0];
        for (size_t i = 0; i < read.fields.size(); ++i)
          QB_TRY(field_get_value_ex(read.fields[i], b, 0, &read.records[0][i]));
      }
      bool pass = true;
      QB_TRY(builder_.own_conditions_hold(conditions_, b, 0, &pass));
      if (!pass) continue;
      positions_.push_back(position);
      return take_values(static_cast<int32_t>(positions_.size() - 1));
    }
  }

  Err finish() {
    done_ = true;
    return Err();
  }

  ResultRows shape_;  // the one table read and the view's columns; no rows
  Builder builder_;
  std::vector<CodeBlock*> conditions_;
  RecordCursor* c_ = nullptr;
  KeyBounds bounds_;  // the key range the conditions bound
  bool reversed_ = false;  // an ordering by the whole unique key, descending
  std::vector<int32_t> positions_;  // per row found, its record's position in the table
  bool started_ = false, done_ = false;
  int32_t last_ = -1;     // the position of the last record looked at
  int32_t at_ = -1;       // where the cursor stands
  int32_t current_ = -1;  // the row whose values are taken (-1: none)
  std::unique_ptr<TypedValue[]> values_;
  WorkedColumns worked_;  // the root's fields worked out over the row
};

}  // namespace

namespace {

// The first of the stepping sources that steps the plan, or null.
Err first_stepped(QueryPart* root, const TableDesc* written, RecordBuffer* parameters, LeftToSort* leave,
                  std::unique_ptr<RowSource>* out) {
  out->reset();
  auto rows = std::make_unique<SteppedRows>();
  bool ok = false;
  QB_TRY(rows->prepare(root, written, parameters, leave, &ok));
  if (ok) {
    *out = std::move(rows);
    return Err();
  }
  if (leave) *leave = LeftToSort();
  QB_TRY(stepped_group_source(root, written, parameters, out, leave));
  if (*out) return Err();
  if (leave) *leave = LeftToSort();
  QB_TRY(stepped_join_source(root, written, parameters, out, leave));
  if (*out) return Err();
  if (leave) *leave = LeftToSort();
  return stepped_derived_source(root, written, parameters, out, leave);
}

}  // namespace
}  // namespace result_build

Err stepped_rows_source(QueryPart* root, const TableDesc* written, RecordBuffer* parameters,
                        std::unique_ptr<RowSource>* out) {
  using namespace result_build;
  QB_TRY(first_stepped(root, written, parameters, nullptr, out));
  if (*out || !root || (!root->ordering && !(root->flags & kDistinctFlags))) return Err();
  // Rows whose ordering or DISTINCT the stepping does not give: stepped
  // unsorted, then read once and sorted.
  LeftToSort leave;
  std::unique_ptr<RowSource> unsorted;
  QB_TRY(first_stepped(root, written, parameters, &leave, &unsorted));
  if (!unsorted) return Err();
  return sorted_rows_source(std::move(unsorted), std::move(leave), out);
}
