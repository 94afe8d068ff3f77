// Derived tables stepped as a reader asks (recordsets/results/result_step_derived.h):
// the derived part's rows from its own steps, read above it one by one.
#include "recordsets/results/result_step_derived.h"

#include "recordsets/results/result_builder.h"
#include "recordsets/results/stepped_rows.h"

namespace result_build {

bool derived_part(const QueryPart* p) {
  return p && !part_reads_item(p) && !(p->flags & kPartGrouping) &&
         (p->flags & (kDistinctFlags | kPartAggregateList)) && p->left && !p->right && p->fields;
}

const QueryPart* chain_to_derived(const QueryPart* p, std::vector<CodeBlock*>* conditions) {
  for (int steps = 0; p && !derived_part(p); ++steps, p = p->left) {
    if (steps > 10000 || part_reads_item(p) || p->right ||
        (p->flags & (kDistinctFlags | kPartGrouping | kPartAggregateList)))
      return nullptr;
    if (p->condition) conditions->push_back(p->condition);
  }
  return p;
}

namespace {

// The derived part as a query of its own: its result list, its rows, its
// conditions (a HAVING over its groups among them) and its DISTINCT.  An
// ordering of its own means nothing to the query that reads it.  The
// parts are the derived part's, borrowed: nothing here owns them.
std::unique_ptr<QueryPart> derived_own_root(const QueryPart* root, const QueryPart* part) {
  auto own = std::make_unique<QueryPart>();
  own->fields = part->fields;
  own->left = part->left;
  own->condition = part->condition;
  own->flags = part->flags & (kDistinctFlags | kPartAggregateList | kPartConditionsPlaced);
  own->parameters = root->parameters;
  return own;
}

class DerivedRows final : public RowSource, public WorkedFields {
 public:
  ~DerivedRows() override {
    // The steps read the borrowing root: they go first.
    rows_.reset();
  }

  // `top`: the part whose rows these are (the root's left operand, or the
  // derived part itself); `view`: the rows are the root's view (else one
  // table and no columns).
  Err prepare(QueryPart* root, const QueryPart* top, const QueryPart* part, std::vector<CodeBlock*> conditions,
              bool view, const TableDesc* written, RecordBuffer* parameters, LeftToSort* leave, bool* ok) {
    *ok = false;
    if (root->parameters && root->parameters->fields && !parameters) return Err();
    own_root_ = derived_own_root(root, part);
    QB_TRY(stepped_rows_source(own_root_.get(), written, parameters, &rows_));
    if (!rows_) return Err();
    conditions_ = std::move(conditions);
    builder_.out = &shape_;
    builder_.root = root;
    builder_.derived_leaves = true;
    shape_.view = view ? root->fields : nullptr;
    QB_TRY(builder_.keep_parameters(parameters));
    QB_TRY(builder_.collect(top));
    if (shape_.tables.size() != 1 || shape_.tables[0]->part != part) return Err();
    ReadTable& read = *shape_.tables[0];
    size_t columns = 0;
    for (const TableDesc* node = rows_->view(); node; node = node->next)
      for (const FieldDesc* f = node->fields; f; f = f->next) ++columns;
    if (columns != read.fields.size()) return Err();
    builder_.bare.assign(1, 1);
    builder_.note_reads(top);
    builder_.note_key_aliases();
    if (view) {
      if (!worked_.prepare(builder_)) return Err();
      for (TableDesc* node = root->fields; node; node = node->next)
        for (FieldDesc* f = node->fields; f; f = f->next) {
          int32_t t = 0, i = 0;
          if (!builder_.locate(f, &t, &i) || (t != 0 && t != worked_.index())) return Err();
          shape_.columns.emplace_back(t, i);
        }
      const bool distinct = (root->flags & kDistinctFlags) != 0;
      // The derived rows come in no order a table's key gives.
      if (!leave && (distinct || root->ordering)) return Err();
      if (leave) {
        leave->distinct = distinct;
        if (root->ordering && !builder_.ordering_keys(root->ordering, &leave->keys, &leave->worked)) return Err();
      }
    }
    read.records.push_back(std::make_unique<TypedValue[]>(read.fields.size()));
    for (size_t i = 0; i < read.fields.size(); ++i) value_init_text(&read.records[0][i]);
    *ok = true;
    return Err();
  }

  int32_t row_count() const override { return static_cast<int32_t>(found_.size()); }
  Err reach(int32_t row) override {
    while (!done_ && static_cast<int64_t>(found_.size()) <= static_cast<int64_t>(row)) QB_TRY(step());
    return Err();
  }
  Err read_row(int32_t row) override {
    QB_TRY(load(found_[static_cast<size_t>(row)]));
    return worked_.load(*this, row);
  }
  size_t table_count() const override { return shape_.tables.size(); }
  const ReadTableDesc& table(size_t t) const override { return *shape_.tables[t]; }
  TableDesc* view() const override { return shape_.view; }
  std::pair<int32_t, int32_t> column(size_t column) const override { return shape_.columns[column]; }
  // The derived table's record in a row is the derived row's number.
  int32_t record_of(int32_t row, size_t t) const override {
    return worked_.is(t) ? row : found_[static_cast<size_t>(row)];
  }
  const TypedValue* record_value(size_t t, int32_t record, size_t i) const override {
    if (record < 0) return nullptr;
    auto& self = *const_cast<DerivedRows*>(this);
    if (worked_.is(t)) {
      if (record >= row_count()) return nullptr;
      if (!worked_.value(record, i) && self.read_row(record)) return nullptr;
      return worked_.value(record, i);
    }
    if (self.load(record)) return nullptr;
    return &shape_.tables[0]->records[0][i];
  }
  Err worked_value(int32_t row, FieldDesc* f, FieldType type, TypedValue* out) override {
    QB_TRY(load(found_[static_cast<size_t>(row)]));
    Row at(shape_.tables.size(), -1);
    at[0] = 0;
    return builder_.field_value(f, at, type, out, true);
  }

 private:
  // Copies derived row k's values into the table's one record, where the
  // conditions above it and a reader read them.
  Err load(int32_t k) {
    if (k == loaded_) return Err();
    loaded_ = -1;
    QB_TRY(rows_->reach(k));
    if (k >= rows_->row_count()) return record_damaged_error();
    QB_TRY(rows_->read_row(k));
    ReadTable& read = *shape_.tables[0];
    for (size_t i = 0; i < read.fields.size(); ++i) {
      TypedValue& mine = read.records[0][i];
      QB_TRY(value_release(read.types[i], &mine, Err()));
      value_init_text(&mine);
      FieldType type = 0;
      const TypedValue* v = rows_->value(k, i, &type);
      if (!v)
        value_set_null(read.types[i], &mine);
      else if (type == read.types[i])
        QB_TRY(value_copy(type, &mine, v));
      else
        QB_TRY(Builder::convert(type, read.types[i], v, &mine));
    }
    loaded_ = k;
    return Err();
  }

  // The next derived row that passes the conditions above it, or the end.
  Err step() {
    for (;;) {
      const int32_t k = next_;
      QB_TRY(rows_->reach(k));
      if (k >= rows_->row_count()) {
        done_ = true;
        return Err();
      }
      ++next_;
      QB_TRY(load(k));
      Row row(shape_.tables.size(), -1);
      row[0] = 0;
      bool holds = true;
      for (const CodeBlock* chain : conditions_) {
        QB_TRY(builder_.chain_holds(chain, row, &holds));
        if (!holds) break;
      }
      if (!holds) continue;
      found_.push_back(k);
      return Err();
    }
  }

  std::unique_ptr<QueryPart> own_root_;  // borrowed parts: read by rows_
  std::unique_ptr<RowSource> rows_;      // the derived part's own rows
  ResultRows shape_;                     // the derived table (one record: the row loaded) and the columns
  Builder builder_;
  std::vector<CodeBlock*> conditions_;
  WorkedColumns worked_;
  std::vector<int32_t> found_;  // per row, its derived row
  int32_t next_ = 0, loaded_ = -1;
  bool done_ = false;
};

}  // namespace
}  // namespace result_build

Err derived_table_source(QueryPart* root, const QueryPart* part, std::vector<CodeBlock*> conditions,
                         const TableDesc* written, RecordBuffer* parameters, std::unique_ptr<RowSource>* out) {
  out->reset();
  if (!root || !result_build::derived_part(part)) return Err();
  auto rows = std::make_unique<result_build::DerivedRows>();
  bool ok = false;
  QB_TRY(rows->prepare(root, part, part, std::move(conditions), false, written, parameters, nullptr, &ok));
  if (ok) *out = std::move(rows);
  return Err();
}

Err stepped_derived_source(QueryPart* root, const TableDesc* written, RecordBuffer* parameters,
                           std::unique_ptr<RowSource>* out, result_build::LeftToSort* leave) {
  using namespace result_build;
  out->reset();
  if (!root || !root->fields || !root->left || root->right) return Err();
  if (root->flags & (kPartGrouping | kPartAggregateList)) return Err();
  std::vector<CodeBlock*> conditions;
  if (root->condition) conditions.push_back(root->condition);
  const QueryPart* part = chain_to_derived(root->left, &conditions);
  if (!part) return Err();
  auto rows = std::make_unique<DerivedRows>();
  bool ok = false;
  QB_TRY(rows->prepare(root, root->left, part, std::move(conditions), true, written, parameters, leave, &ok));
  if (ok) *out = std::move(rows);
  return Err();
}
