// Rows of a join of two tables stepped as a reader asks for them
// (recordsets/stepped_rows.h): each record of the first table in turn, and
// its partners in the second sought by that table's key.
#include <array>
#include <climits>

#include "recordsets/result_builder.h"
#include "recordsets/result_step_joins.h"

namespace result_build {
namespace {

// Down a chain of parts with one input each (filters, aliases, selects) to
// the catalogue table it reads: its conditions, in order from the top.
// Null when the chain is not that.
const QueryPart* chain_to_table(const QueryPart* p, std::vector<CodeBlock*>* conditions) {
  for (int steps = 0; p && !part_reads_item(p); ++steps, p = p->left) {
    if (steps > 10000 || p->right || (p->flags & (kDistinctFlags | kPartGrouping | kPartAggregateList))) return nullptr;
    if (p->condition) conditions->push_back(p->condition);
  }
  return p && cat_is_table_number(p->number) ? p : nullptr;
}

class SteppedJoin final : public RowSource {
 public:
  ~SteppedJoin() override {
    for (RecordCursor*& c : c_)
      if (c) cursor_close(c, Err()).ignore();
  }

  Err prepare(QueryPart* root, const TableDesc* written, bool* ok) {
    *ok = false;
    if (!root || !root->fields || !root->left || root->right) return Err();
    if (root->parameters && root->parameters->fields) return Err();
    if (root->ordering || (root->flags & (kDistinctFlags | kPartGrouping | kPartAggregateList))) return Err();
    if (root->item && root->item->number >= 0x40000 && root->item->number <= 0x4FFFF) return Err();
    if (root->condition) above_.push_back(root->condition);
    // Filters over the join, then the join.
    const QueryPart* p = root->left;
    for (int steps = 0; p && !p->right; ++steps, p = p->left) {
      if (steps > 10000 || part_reads_item(p) || (p->flags & (kDistinctFlags | kPartGrouping | kPartAggregateList)))
        return Err();
      if (p->condition) above_.push_back(p->condition);
    }
    if (!p || (p->flags & (kDistinctFlags | kPartGrouping | kPartAggregateList))) return Err();
    join_ = p;
    const int32_t type = p->join_type;
    if (type != kJoinInner && type != kJoinLeftDrives && type != kJoinRightDrives && type != kJoinLeft) return Err();
    keep_left_ = type == kJoinLeft;
    const QueryPart* leaves[2] = {chain_to_table(p->left, &conditions_[0]), chain_to_table(p->right, &conditions_[1])};
    // A second table with conditions of its own is filtered once by the
    // rows worked out in memory, where stepping would decide them again
    // for every record of the first: that join is not stepped.
    if (!leaves[0] || !leaves[1] || !conditions_[1].empty()) return Err();
    builder_.out = &shape_;
    builder_.root = root;
    shape_.view = root->fields;
    QB_TRY(builder_.collect(root->left));
    if (shape_.tables.size() != 2) return Err();
    for (int s = 0; s < 2; ++s) {
      index_[s] = builder_.index_of(leaves[s]);
      if (index_[s] < 0 || !shape_.tables[static_cast<size_t>(index_[s])]->table) return Err();
      if (shape_.tables[static_cast<size_t>(index_[s])]->table == written) return Err();
    }
    if (index_[0] == index_[1]) return Err();
    builder_.bare.assign(2, 1);
    builder_.note_reads(root->left);
    builder_.note_key_aliases();
    for (TableDesc* node = root->fields; node; node = node->next)
      for (FieldDesc* f = node->fields; f; f = f->next) {
        int32_t t = 0, i = 0;
        if (!builder_.locate(f, &t, &i)) return Err();
        shape_.columns.emplace_back(t, i);
      }
    if (!find_key()) return Err();
    for (int s = 0; s < 2; ++s) {
      ReadTable& read = table_of(s);
      read.records.push_back(std::make_unique<TypedValue[]>(read.fields.size()));
      for (size_t i = 0; i < read.fields.size(); ++i) value_init_text(&read.records[0][i]);
      QB_TRY(cursor_open_on_table(read.table, nullptr, kLockNone, kCursorKindTable, &c_[s]));
    }
    builder_.to_read = std::max(tabledesc_record_count(table_of(0).table), 0);
    *ok = true;
    return Err();
  }

  int32_t row_count() const override { return static_cast<int32_t>(rows_.size()); }
  Err reach(int32_t row) override {
    while (!done_ && static_cast<int64_t>(rows_.size()) <= static_cast<int64_t>(row)) QB_TRY(step());
    return Err();
  }
  Err read_row(int32_t row) override {
    for (int s = 0; s < 2; ++s) {
      const int32_t position = rows_[static_cast<size_t>(row)][static_cast<size_t>(index_[s])];
      if (position >= 0 && position != loaded_[s]) QB_TRY(load_at(s, position));
    }
    return Err();
  }
  size_t table_count() const override { return 2; }
  const ReadTableDesc& table(size_t t) const override { return *shape_.tables[t]; }
  TableDesc* view() const override { return shape_.view; }
  std::pair<int32_t, int32_t> column(size_t column) const override { return shape_.columns[column]; }
  // A record is told by its position in its table.
  int32_t record_of(int32_t row, size_t t) const override { return rows_[static_cast<size_t>(row)][t]; }
  const TypedValue* record_value(size_t t, int32_t record, size_t i) const override {
    if (record < 0) return nullptr;
    const int s = static_cast<int32_t>(t) == index_[0] ? 0 : 1;
    if (record != loaded_[s] && const_cast<SteppedJoin*>(this)->load_at(s, record)) return nullptr;
    return &shape_.tables[t]->records[0][i];
  }

 private:
  ReadTable& table_of(int s) { return *shape_.tables[static_cast<size_t>(index_[s])]; }

  // The first equality of the join's condition between a field of the
  // first table and the second table's first key field (ascending, the
  // same type and collation): the second table's partners of a record lie
  // together in key order from there.
  bool find_key() {
    for (const CodeBlock* b = join_->condition; b; b = b->next) {
      plan::SimpleCompare sc;
      if (!plan::read_simple_compare(b, &sc) || !sc.left || !sc.right || sc.op != kOpEqual) continue;
      int32_t at = 0, af = 0, bt = 0, bf = 0;
      if (!builder_.locate(sc.left, &at, &af) || !builder_.locate(sc.right, &bt, &bf)) continue;
      if (at == index_[1]) {
        std::swap(at, bt);
        std::swap(af, bf);
      }
      if (at != index_[0] || bt != index_[1]) continue;
      FieldDesc* mine = table_of(0).fields[static_cast<size_t>(af)];
      FieldDesc* theirs = table_of(1).fields[static_cast<size_t>(bf)];
      if (theirs != field_first(table_of(1).table) || !(theirs->flags & kFieldKey) ||
          (theirs->flags & kFieldDescending))
        continue;
      const FieldType type = field_value_type(theirs);
      if (field_value_type(mine) != type || field_territory(mine) != field_territory(theirs)) continue;
      left_field_ = af;
      right_key_ = theirs;
      return true;
    }
    return false;
  }

  // Copies the values of the record cursor s stands on into its table's
  // one record of the builder's rows (where conditions read them).
  Err load(int s, int32_t position) {
    loaded_[s] = -1;
    ReadTable& read = table_of(s);
    RecordBuffer* b = cursor_record_buffer(c_[s]);
    for (size_t i = 0; i < read.fields.size(); ++i) {
      TypedValue shown;
      QB_TRY(field_get_value_ex(read.fields[i], b, 0, &shown));
      QB_TRY(value_release(read.types[i], &read.records[0][i], Err()));
      value_init_text(&read.records[0][i]);
      QB_TRY(value_copy(read.types[i], &read.records[0][i], &shown));
    }
    loaded_[s] = position;
    return Err();
  }
  Err load_at(int s, int32_t position) {
    int32_t at = position;
    QB_TRY(cursor_locate(c_[s], &at, nullptr, nullptr));
    at_[s] = at;
    if (at != position) return record_damaged_error();
    return load(s, position);
  }
  // Puts cursor s back where stepping left it, when a reader moved it.
  Err resume(int s) {
    if (at_[s] == last_[s] || last_[s] < 0) return Err();
    int32_t at = last_[s];
    QB_TRY(cursor_locate(c_[s], &at, nullptr, nullptr));
    at_[s] = at;
    return Err();
  }
  Err move(int s, int32_t request, int32_t* position) {
    *position = request;
    QB_TRY(cursor_locate(c_[s], position, nullptr, nullptr));
    at_[s] = last_[s] = *position;
    return Err();
  }

  // Whether the cursor's record passes the conditions of its side.
  Err passes(int s, bool* yes) {
    int pass = 1;
    for (CodeBlock* chain : conditions_[static_cast<size_t>(s)]) {
      QB_TRY(expr_evaluate_as_type(chain, cursor_record_buffer(c_[s]), 0, &pass));
      if (!pass) break;
    }
    *yes = pass != 0;
    return Err();
  }

  // Puts the second cursor before its first record whose key leads with
  // the value (the key's other fields from their start).
  Err seek_partners(const TypedValue& value) {
    TableDesc* table = table_of(1).table;
    RecordBuffer* key = nullptr;
    QB_TRY(recbuf_create(table, &key));
    recbuf_set_nulls(key);
    Err e;
    for (FieldDesc* f = field_first(table); !e && f && (f->flags & kFieldKey); f = f->next) {
      if (f == right_key_) {
        TypedValue v;
        word_copy(field_value_type(f), &v, &value);
        e = recbuf_store_copy(f, key, &v);
        continue;
      }
      const FieldType type = field_value_type(f);
      TypedValue v;
      value_init_text(&v);
      value_set_start_bound(type, &v);
      e = recbuf_store_copy(f, key, &v);
      if (field_type_is_text_form(type)) value_free_text(&v, Err()).ignore();
    }
    bool found = false;
    if (!e) e = cursor_seek_record(c_[1], key, 0, &found);
    return recbuf_free(&key, e);
  }

  // The next row, or the end.
  Err step() {
    for (;;) {
      if (!on_left_) {
        QB_TRY(resume(0));
        int32_t position = 0;
        QB_TRY(move(0, left_started_ ? kMoveNext : kMoveFirst, &position));
        left_started_ = true;
        if (position < 0) {
          done_ = true;
          return Err();
        }
        const int64_t to_read = builder_.to_read, before = builder_.records_read++;
        QB_TRY(request_escape_poll(to_read > before ? static_cast<int>(before * 100 / to_read) : 99));
        bool pass = false;
        QB_TRY(passes(0, &pass));
        if (!pass) continue;
        QB_TRY(load(0, position));
        on_left_ = true;
        paired_ = false;
        right_started_ = false;
      }
      Row row(2, -1);
      row[static_cast<size_t>(index_[0])] = 0;
      if (loaded_[0] != last_[0]) QB_TRY(load_at(0, last_[0]));
      const TypedValue& value = table_of(0).records[0][static_cast<size_t>(left_field_)];
      const FieldType type = field_value_type(right_key_);
      bool found = false;
      while (!value_is_null(type, value)) {
        int32_t request = kMoveNext;
        if (!right_started_) {
          right_started_ = true;
          QB_TRY(seek_partners(value));
          request = kMoveCurrent;
        } else {
          QB_TRY(resume(1));
        }
        int32_t position = 0;
        QB_TRY(move(1, request, &position));
        if (position < 0) break;
        TypedValue have;
        QB_TRY(field_get_value(right_key_, cursor_record_buffer(c_[1]), &have));
        if (value_compare(type, field_territory(right_key_), have, value) != 0) break;
        bool pass = false;
        QB_TRY(passes(1, &pass));
        if (!pass) continue;
        QB_TRY(load(1, position));
        row[static_cast<size_t>(index_[1])] = 0;
        bool holds = true;
        QB_TRY(builder_.chain_holds(join_->condition, row, &holds));
        if (!holds) continue;
        paired_ = true;
        QB_TRY(holds_above(row, &holds));
        if (!holds) continue;
        found = true;
        break;
      }
      if (found) {
        std::array<int32_t, 2> at{};
        at[static_cast<size_t>(index_[0])] = loaded_[0];
        at[static_cast<size_t>(index_[1])] = loaded_[1];
        rows_.push_back(at);
        return Err();
      }
      // No more partners: a left join keeps a record that had none.
      on_left_ = false;
      if (keep_left_ && !paired_) {
        row[static_cast<size_t>(index_[1])] = -1;
        bool holds = true;
        QB_TRY(holds_above(row, &holds));
        if (!holds) continue;
        std::array<int32_t, 2> at{};
        at[static_cast<size_t>(index_[0])] = loaded_[0];
        at[static_cast<size_t>(index_[1])] = -1;
        rows_.push_back(at);
        return Err();
      }
    }
  }

  Err holds_above(const Row& row, bool* holds) {
    *holds = true;
    for (const CodeBlock* chain : above_) {
      QB_TRY(builder_.chain_holds(chain, row, holds));
      if (!*holds) break;
    }
    return Err();
  }

  ResultRows shape_;  // the two tables (each one record: the one read last) and the view's columns
  Builder builder_;
  const QueryPart* join_ = nullptr;
  bool keep_left_ = false;
  std::vector<CodeBlock*> above_;          // conditions over the joined rows
  std::vector<CodeBlock*> conditions_[2];  // of each side's own table
  int32_t index_[2] = {-1, -1};            // side -> table of the rows
  int32_t left_field_ = 0;
  FieldDesc* right_key_ = nullptr;
  RecordCursor* c_[2] = {nullptr, nullptr};
  int32_t at_[2] = {-1, -1};      // where each cursor stands
  int32_t last_[2] = {-1, -1};    // where stepping left it
  int32_t loaded_[2] = {-1, -1};  // the position whose values the rows hold
  bool left_started_ = false, on_left_ = false, right_started_ = false, paired_ = false, done_ = false;
  std::vector<std::array<int32_t, 2>> rows_;  // per row, the position of each table's record (-1: none)
};

}  // namespace
}  // namespace result_build

Err stepped_join_source(QueryPart* root, const TableDesc* written, std::unique_ptr<RowSource>* out) {
  out->reset();
  auto rows = std::make_unique<result_build::SteppedJoin>();
  bool ok = false;
  QB_TRY(rows->prepare(root, written, &ok));
  if (ok) *out = std::move(rows);
  return Err();
}
