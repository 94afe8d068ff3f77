// Groups stepped as a reader asks for them (recordsets/stepped_rows.h):
// one table, or a chain of joins, is read in its (first) table's key
// order, and where the group keys are that table's leading key fields each
// group's rows come together, in the order the groups worked out in
// memory are sorted into; without group keys the whole input is the one
// group.  Each group is
// folded as its last record is read, by the fold the rows worked out in
// memory use (recordsets/result_groups.cpp), so its summaries are the same.
#include <climits>

#include "recordsets/result_builder.h"
#include "recordsets/result_step_groups.h"
#include "recordsets/result_step_joins.h"

namespace result_build {
namespace {

constexpr uint32_t kNotStepped = kDistinctFlags | kPartGrouping | kPartAggregateList;

class SteppedGroups final : public RowSource {
 public:
  ~SteppedGroups() override {
    if (!input_rows_.empty()) release_input(input_rows_.size());
    if (c_) cursor_close(c_, Err()).ignore();
  }

  Err prepare(QueryPart* root, const TableDesc* written, bool* ok) {
    *ok = false;
    if (!root || !root->fields || !root->left || root->right) return Err();
    if (root->parameters && root->parameters->fields) return Err();
    if (root->flags & kDistinctFlags) return Err();
    if (root->item && root->item->number >= 0x40000 && root->item->number <= 0x4FFFF) return Err();
    if (root->condition) above_.push_back(root->condition);
    // Filters over the grouping, the grouping, then filters down to one table.
    const QueryPart* p = root->left;
    for (int steps = 0; p && !(p->flags & kPartGrouping); ++steps, p = p->left) {
      if (steps > 10000 || p->right || part_reads_item(p) || (p->flags & kNotStepped)) return Err();
      if (p->condition) above_.push_back(p->condition);
    }
    if (!p || p->right) return Err();
    group_ = p;
    if (group_->condition) return Err();
    const QueryPart* leaf = group_->left;
    for (int steps = 0; leaf && !part_reads_item(leaf); ++steps, leaf = leaf->left) {
      if (steps > 10000 || (leaf->flags & kNotStepped)) return Err();
      if (leaf->right) {
        // A chain of joins: its rows stepped, grouped by its first table's key.
        own_.clear();
        QB_TRY(stepped_join_input(root, group_, written, &joined_, &leaf));
        if (!joined_) return Err();
        break;
      }
      if (leaf->condition) own_.push_back(leaf->condition);
    }
    if (!leaf || !cat_is_table_number(leaf->number)) return Err();
    builder_.out = &shape_;
    builder_.root = root;
    shape_.view = root->fields;
    QB_TRY(builder_.collect(root->left));
    groups_index_ = builder_.index_of(group_);
    input_index_ = builder_.index_of(leaf);
    if (groups_index_ < 0 || input_index_ < 0) return Err();
    if (shape_.tables.size() != (joined_ ? joined_->table_count() + 1 : 2)) return Err();
    for (size_t t = 0; t < shape_.tables.size(); ++t)
      if (static_cast<int32_t>(t) != groups_index_) inputs_.push_back(static_cast<int32_t>(t));
    if (joined_)
      for (size_t t = 0; t < joined_->table_count(); ++t) {
        const int32_t mine = builder_.index_of(joined_->table(t).part);
        if (mine < 0 || mine == groups_index_) return Err();
        from_joined_.emplace_back(t, mine);
      }
    ReadTable& input = *shape_.tables[static_cast<size_t>(input_index_)];
    if (!input.table || input.table == written) return Err();
    builder_.bare.assign(shape_.tables.size(), 1);
    builder_.note_reads(root->left);
    builder_.note_key_aliases();
    // The root's fields that show no field of the tables are worked out.
    auto computed = std::make_unique<ReadTable>();
    for (TableDesc* node = root->fields; node; node = node->next)
      for (FieldDesc* f = node->fields; f; f = f->next) {
        int32_t t = 0, i = 0;
        if (builder_.locate(f, &t, &i)) continue;
        if (!f->code) return Err();
        computed->fields.push_back(f);
        computed->shown.push_back(f);
        computed->types.push_back(field_value_type(f));
      }
    if (!computed->fields.empty()) {
      computed_index_ = static_cast<int32_t>(shape_.tables.size());
      shape_.tables.push_back(std::move(computed));
    }
    for (TableDesc* node = root->fields; node; node = node->next)
      for (FieldDesc* f = node->fields; f; f = f->next) {
        int32_t t = 0, i = 0;
        builder_.locate(f, &t, &i);
        const auto alias = builder_.key_alias.find({t, i});
        if (alias != builder_.key_alias.end()) std::tie(t, i) = alias->second;
        shape_.columns.emplace_back(t, i);
      }
    // Group keys: the table's leading key fields, in order, ascending.
    const ReadTable& groups = *shape_.tables[static_cast<size_t>(groups_index_)];
    FieldDesc* key = field_first(input.table);
    for (size_t i = 0; i < groups.fields.size(); ++i) {
      FieldDesc* f = groups.fields[i];
      const int kind = field_kind(f);
      if (kind == kKindGroup) {
        int32_t t = 0, k = 0;
        if (!key || !(key->flags & kFieldKey) || (key->flags & kFieldDescending) || (f->flags & kFieldDescending))
          return Err();
        if (!f->source || !builder_.locate(f->source, &t, &k) || t != input_index_) return Err();
        if (input.fields[static_cast<size_t>(k)] != key || field_value_type(key) != kTypeInteger) return Err();
        if (groups.types[i] != kTypeInteger) return Err();
        keys_.push_back(i);
        key = key->next;
      } else if (kind >= kKindSum && kind <= kKindMax && kind != kKindAverage) {
        sums_.push_back(i);
      } else {
        return Err();
      }
    }
    if (root->ordering && !ordering_follows_keys(root->ordering)) return Err();
    builder_.to_read = std::max(tabledesc_record_count(input.table), 0);
    if (!joined_) QB_TRY(cursor_open_on_table(input.table, nullptr, kLockNone, kCursorKindTable, &c_));
    *ok = true;
    return Err();
  }

  int32_t row_count() const override { return static_cast<int32_t>(rows_.size()); }
  Err reach(int32_t row) override {
    while (!done_ && static_cast<int64_t>(rows_.size()) <= static_cast<int64_t>(row)) QB_TRY(step());
    return Err();
  }
  Err read_row(int32_t) override { return Err(); }
  size_t table_count() const override { return shape_.tables.size(); }
  const ReadTableDesc& table(size_t t) const override { return *shape_.tables[t]; }
  TableDesc* view() const override { return shape_.view; }
  std::pair<int32_t, int32_t> column(size_t column) const override { return shape_.columns[column]; }
  int32_t record_of(int32_t row, size_t t) const override { return rows_[static_cast<size_t>(row)][t]; }
  // The groups and worked-out fields are kept for every row found; no row
  // shows a record of the table read.
  const TypedValue* record_value(size_t t, int32_t record, size_t i) const override {
    if (record < 0 || static_cast<int32_t>(t) == input_index_) return nullptr;
    return &shape_.tables[t]->records[static_cast<size_t>(record)][i];
  }

 private:
  // An ordering by the group keys, first to last (or the first of them),
  // ascending: the order the groups come in.
  bool ordering_follows_keys(const TableDesc* ordering) const {
    size_t k = 0;
    for (const TableDesc* node = ordering; node; node = node->next)
      for (FieldDesc* f = node->fields; f; f = f->next, ++k) {
        int32_t t = 0, i = 0;
        if (k >= keys_.size() || (f->flags & kFieldDescending) || !builder_.locate(f, &t, &i)) return false;
        const auto alias = builder_.key_alias.find({t, i});
        if (alias != builder_.key_alias.end()) std::tie(t, i) = alias->second;
        if (t != groups_index_ || static_cast<size_t>(i) != keys_[k]) return false;
      }
    return true;
  }

  ReadTable& input() { return *shape_.tables[static_cast<size_t>(input_index_)]; }
  ReadTable& groups() { return *shape_.tables[static_cast<size_t>(groups_index_)]; }

  // Drops the first n input rows (their records' values and keys): every
  // input table holds a record per input row (unused where the row has none).
  void release_input(size_t n) {
    ReadTable& g = groups();
    for (size_t r = 0; r < n && r < keyed_.size(); ++r)
      for (size_t j = 0; j < keys_.size(); ++j) value_release(g.types[keys_[j]], &keyed_[r].values[j], Err()).ignore();
    const auto erase = [n](auto& v) { v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size()))); };
    for (int32_t t : inputs_) {
      ReadTable& read = *shape_.tables[static_cast<size_t>(t)];
      for (size_t r = 0; r < n && r < read.records.size(); ++r)
        for (size_t i = 0; i < read.types.size(); ++i) value_release(read.types[i], &read.records[r][i], Err()).ignore();
      erase(read.records);
    }
    erase(keyed_);
    erase(input_rows_);
    for (size_t r = 0; r < input_rows_.size(); ++r) {
      for (int32_t t : inputs_)
        if (input_rows_[r][static_cast<size_t>(t)] >= 0) input_rows_[r][static_cast<size_t>(t)] = static_cast<int32_t>(r);
      keyed_[r].row = r;
    }
  }

  // Appends a record of values to input table t: copies of `from`'s (a
  // field's value at its index), or nothing read (nulls unread) when null.
  template <class From>
  Err push_record(int32_t t, From from, bool* present) {
    ReadTable& read = *shape_.tables[static_cast<size_t>(t)];
    auto values = std::make_unique<TypedValue[]>(read.fields.size());
    for (size_t i = 0; i < read.fields.size(); ++i) value_init_text(&values[i]);
    Err e;
    *present = false;
    for (size_t i = 0; !e && i < read.fields.size(); ++i) {
      const TypedValue* v = nullptr;
      e = from(i, &v);
      if (!e && v) {
        e = value_copy(read.types[i], &values[i], v);
        *present = true;
      }
    }
    read.records.push_back(std::move(values));
    return e;
  }

  // Takes input row n of the joined rows as an input row of the grouping.
  Err take_joined(int32_t n, bool* kept) {
    Row row(shape_.tables.size(), -1);
    const auto index = static_cast<int32_t>(input_rows_.size());
    Err e;
    for (const auto& [t, mine] : from_joined_) {
      const int32_t record = joined_->record_of(n, t);
      bool present = false;
      const size_t source_table = t;
      Err got = push_record(mine, [&](size_t i, const TypedValue** v) {
        *v = record >= 0 ? joined_->record_value(source_table, record, i) : nullptr;
        return Err();
      }, &present);
      if (!e) e = got;
      if (record >= 0) row[static_cast<size_t>(mine)] = index;
    }
    for (int32_t t : inputs_)
      if (shape_.tables[static_cast<size_t>(t)]->records.size() < static_cast<size_t>(index) + 1) {
        bool present = false;
        Err got = push_record(t, [](size_t, const TypedValue** v) { *v = nullptr; return Err(); }, &present);
        if (!e) e = got;
      }
    input_rows_.push_back(std::move(row));
    keyed_.push_back({input_rows_.size() - 1, std::make_unique<TypedValue[]>(keys_.size())});
    for (size_t j = 0; j < keys_.size(); ++j) value_init_text(&keyed_.back().values[j]);
    QB_TRY(e);
    return take_keys(kept);
  }

  // Takes the record the cursor stands on as an input row with its keys;
  // *kept false when its keys are all null (it forms no group).
  Err take_record(bool* kept) {
    *kept = false;
    ReadTable& read = input();
    RecordBuffer* b = cursor_record_buffer(c_);
    bool present = false;
    TypedValue shown;
    Err e = push_record(input_index_, [&](size_t i, const TypedValue** v) {
      QB_TRY(field_get_value_ex(read.fields[i], b, 0, &shown));
      *v = &shown;
      return Err();
    }, &present);
    Row row(shape_.tables.size(), -1);
    row[static_cast<size_t>(input_index_)] = static_cast<int32_t>(read.records.size() - 1);
    input_rows_.push_back(std::move(row));
    keyed_.push_back({input_rows_.size() - 1, std::make_unique<TypedValue[]>(keys_.size())});
    for (size_t j = 0; j < keys_.size(); ++j) value_init_text(&keyed_.back().values[j]);
    QB_TRY(e);
    return take_keys(kept);
  }

  // The keys of the last input row taken; a row whose keys are all null
  // is dropped again.
  Err take_keys(bool* kept) {
    *kept = false;
    ReadTable& g = groups();
    bool all_null = !keys_.empty();
    for (size_t j = 0; j < keys_.size(); ++j) {
      const FieldType type = g.types[keys_[j]];
      QB_TRY(builder_.field_value(g.fields[keys_[j]], input_rows_.back(), type, &keyed_.back().values[j], true));
      if (!value_is_null(type, keyed_.back().values[j])) all_null = false;
    }
    if (all_null) {
      const size_t last = input_rows_.size() - 1;
      for (size_t j = 0; j < keys_.size(); ++j) value_release(g.types[keys_[j]], &keyed_[last].values[j], Err()).ignore();
      for (int32_t t : inputs_) {
        ReadTable& read = *shape_.tables[static_cast<size_t>(t)];
        for (size_t i = 0; i < read.types.size(); ++i) value_release(read.types[i], &read.records[last][i], Err()).ignore();
        read.records.pop_back();
      }
      keyed_.pop_back();
      input_rows_.pop_back();
      return Err();
    }
    *kept = true;
    return Err();
  }

  bool same_group(const GroupKeyed& a, const GroupKeyed& b) {
    ReadTable& g = groups();
    for (size_t j = 0; j < keys_.size(); ++j)
      if (value_compare(g.types[keys_[j]], field_territory(g.fields[keys_[j]]), a.values[j], b.values[j]) != 0)
        return false;
    return true;
  }

  // Folds the first n input rows into a group, and keeps it as a row when
  // the conditions over the groups hold.
  Err fold(size_t n) {
    ReadTable& g = groups();
    QB_TRY(builder_.fold(g, keys_, sums_, input_rows_, keyed_, 0, n));
    release_input(n);
    Row row(shape_.tables.size(), -1);
    row[static_cast<size_t>(groups_index_)] = static_cast<int32_t>(g.records.size() - 1);
    bool holds = true;
    for (const CodeBlock* chain : above_) {
      QB_TRY(builder_.chain_holds(chain, row, &holds));
      if (!holds) return Err();
    }
    std::vector<Row> one(1, std::move(row));
    if (computed_index_ >= 0) QB_TRY(builder_.compute(computed_index_, &one));
    rows_.push_back(std::move(one[0]));
    return Err();
  }

  // Reads on until a group is complete (or the input ends).
  Err step() {
    const size_t before = rows_.size();
    while (rows_.size() == before) {
      bool kept = false;
      if (joined_) {
        QB_TRY(joined_->reach(next_input_));
        if (next_input_ >= joined_->row_count()) return end_input();
        QB_TRY(joined_->read_row(next_input_));
        QB_TRY(take_joined(next_input_++, &kept));
      } else {
        int32_t position = started_ ? kMoveNext : kMoveFirst;
        started_ = true;
        QB_TRY(cursor_locate(c_, &position, nullptr, nullptr));
        if (position < 0) return end_input();
        const int64_t to_read = builder_.to_read, read_before = builder_.records_read++;
        QB_TRY(request_escape_poll(to_read > read_before ? static_cast<int>(read_before * 100 / to_read) : 99));
        int pass = 1;
        for (CodeBlock* chain : own_) {
          QB_TRY(expr_evaluate_as_type(chain, cursor_record_buffer(c_), 0, &pass));
          if (!pass) break;
        }
        if (!pass) continue;
        QB_TRY(take_record(&kept));
      }
      if (!kept || keyed_.size() < 2) continue;
      // A row of another group ends the one before it.
      if (!same_group(keyed_.front(), keyed_.back())) QB_TRY(fold(keyed_.size() - 1));
    }
    return Err();
  }

  Err end_input() {
    done_ = true;
    return input_rows_.empty() ? Err() : fold(input_rows_.size());
  }

  ResultRows shape_;  // the groups, the table read and the worked-out fields; rows_ per group kept
  Builder builder_;
  const QueryPart* group_ = nullptr;
  std::vector<CodeBlock*> own_;    // of the table, over its records
  std::vector<CodeBlock*> above_;  // over the groups
  int32_t groups_index_ = -1, input_index_ = -1, computed_index_ = -1;
  std::vector<size_t> keys_, sums_;  // fields of the grouping part
  RecordCursor* c_ = nullptr;
  std::unique_ptr<RowSource> joined_;  // or the rows of a chain of joins
  std::vector<std::pair<size_t, int32_t>> from_joined_;  // its tables -> ours
  int32_t next_input_ = 0;
  std::vector<int32_t> inputs_;  // the tables of the input rows
  std::vector<Row> input_rows_;     // the records of the group being read
  std::vector<GroupKeyed> keyed_;   // and their keys
  std::vector<Row> rows_;
  bool started_ = false, done_ = false;
};

}  // namespace
}  // namespace result_build

Err stepped_group_source(QueryPart* root, const TableDesc* written, std::unique_ptr<RowSource>* out) {
  out->reset();
  auto rows = std::make_unique<result_build::SteppedGroups>();
  bool ok = false;
  QB_TRY(rows->prepare(root, written, &ok));
  if (ok) *out = std::move(rows);
  return Err();
}
