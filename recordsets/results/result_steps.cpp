// The stepping sources in the order they are tried (recordsets/results/stepped_rows.h),
// the root's worked-out fields over stepped rows, and the orderings that
// the key order of a table gives.
#include <climits>

#include "recordsets/live/key_bounds.h"
#include "recordsets/live/live_rows.h"
#include "recordsets/results/result_builder.h"
#include "recordsets/results/result_step_derived.h"
#include "recordsets/results/result_step_groups.h"
#include "recordsets/results/result_step_sort.h"
#include "recordsets/results/stepped_rows.h"
#include "language/compiler/quick_formula.h"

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
  builder_ = &b;
  table_ = computed.get();
  values_ = std::make_unique<TypedValue[]>(computed->fields.size());
  for (size_t i = 0; i < computed->fields.size(); ++i) {
    value_init_text(&values_[i]);
    if (field_type_is_text_form(computed->types[i])) texts_.push_back(i);
  }
  b.out->tables.push_back(std::move(computed));
  return true;
}

void WorkedColumns::release() {
  // Only a text form's value can own anything.
  if (table_ && values_)
    for (const size_t i : texts_) {
      value_release(table_->types[i], &values_[i], Err()).ignore();
      value_init_text(&values_[i]);
    }
  row_ = -1;
}

// Each column's plan, made when the rows' tables are all there: a column
// worked out by its own code (as Builder::field_value works out a field of
// the root's own), with no links to release, over fields that the
// language's cursor finds at one place in every row.
void WorkedColumns::plan_direct() {
  direct_tables_ = builder_->out->tables.size();
  null_real_ = real_null();
  direct_.assign(table_->fields.size(), Direct());
  any_direct_ = false;
  for (size_t i = 0; i < table_->fields.size(); ++i) {
    FieldDesc* f = table_->fields[i];
    Direct& d = direct_[i];
    if (f->source || !f->code || f->code->link_count != 0 || !quick_formula_fields(f->code, &d.fields)) continue;
    d.usable = true;
    for (FieldDesc* read : d.fields) {
      int32_t t = 0, k = 0;
      if (!builder_->eval_place(read, &t, &k) || t == index_) {
        d.usable = false;
        break;
      }
      d.places.emplace_back(t, k);
      d.real.push_back(field_value_type(read) == kTypeReal ? 1 : 0);
    }
    if (!d.usable) {
      d = Direct();
    } else {
      d.steps = f->code->quick_steps;
      d.words.assign(code_words(f->code), code_words(f->code) + code_word_count(f->code));
    }
    any_direct_ = any_direct_ || d.usable;
  }
}

// Column i's value over the row by its plan; false when the general way
// must work it out.  What the language's run leaves is left alike: no
// workspace, and the value of the column's type as Builder::field_value
// converts it.
bool WorkedColumns::direct_value(size_t i, const Row& row) {
  const Direct& d = direct_[i];
  if (!d.usable) return false;
  CodeBlock* code = table_->fields[i]->code;
  if (!code->workspace.empty()) return false;
  // The code as the plan was made from it (changed code is worked out
  // the general way, which plans it again).
  const uint32_t count = code_word_count(code);
  if (count != d.words.size()) return false;
  const uint32_t* words = code_words(code);
  for (uint32_t k = 0; k < count; ++k)
    if (words[k] != d.words[k]) return false;
  // Each field as the language's cursor finds it (Builder::value_at).
  size_t k = 0;
  const auto read = [&](const QuickStep& step, QuickNumber* n) {
    // The field the code refers to is still the one placed.
    if (code_ref_field(code, step.operand) != d.fields[k]) return false;
    const auto [t, f] = d.places[k];
    const bool real = d.real[k++] != 0;
    const int32_t record = row[static_cast<size_t>(t)];
    const TypedValue* v = record >= 0 ? &builder_->out->tables[static_cast<size_t>(t)]->records[static_cast<size_t>(record)][f]
                                      : builder_->value_at(row, t, f);
    if (!v) return false;
    n->real = real;
    if (real) {
      if (v->real == null_real_) return false;
      n->value = v->real;
    } else {
      if (v->word == kIntNull) return false;
      n->word = v->word;
    }
    return true;
  };
  FieldType got = 0;
  TypedValue v;
  value_init_text(&v);
  if (!quick_plan_run(d.steps, null_real_, read, &got, &v)) return false;
  code->workspace_size = 0;
  const FieldType type = table_->types[i];
  if (got == type) {
    std::memcpy(static_cast<void*>(&values_[i]), static_cast<const void*>(&v), sizeof(TypedValue));
    return true;
  }
  return !Builder::convert(got, type, &v, &values_[i]);
}

Err WorkedColumns::load(WorkedFields& source, int32_t row) {
  if (!table_ || row == row_) return Err();
  release();
  if (builder_ && direct_tables_ != builder_->out->tables.size()) plan_direct();
  const Row* direct_row = any_direct_ ? source.worked_row(row) : nullptr;
  for (size_t i = 0; i < table_->fields.size(); ++i) {
    if (direct_row && direct_value(i, *direct_row)) continue;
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

// The first of the stepping sources that steps the plan, or null: the
// rows live from the tables, the groups, or a query read as a table.
Err first_stepped(QueryPart* root, const TableDesc* written, RecordBuffer* parameters, LeftToSort* leave,
                  std::unique_ptr<RowSource>* out) {
  out->reset();
  QB_TRY(live_rows_source(root, written, parameters, out, leave));
  if (*out) return Err();
  if (leave) *leave = LeftToSort();
  QB_TRY(stepped_group_source(root, written, parameters, out, leave));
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
