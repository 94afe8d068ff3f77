// The stepping sources in the order they are tried (recordsets/stepped_rows.h),
// the root's worked-out fields over stepped rows, and the orderings that
// the key order of a table gives.
#include <climits>

#include "recordsets/key_bounds.h"
#include "recordsets/live_rows.h"
#include "recordsets/result_builder.h"
#include "recordsets/result_step_derived.h"
#include "recordsets/result_step_groups.h"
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
