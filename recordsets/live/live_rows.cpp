// Rows of a planned view stepped live (recordsets/live/live_rows.h): the tree
// of nodes built from the plan, and the row numbers, count and marks a
// reader sees.
#include "recordsets/live/live_rows.h"

#include <algorithm>
#include <climits>

#include "recordsets/live/live_nodes.h"
#include "recordsets/results/result_step_derived.h"

namespace result_build {
namespace {

constexpr uint32_t kNotLive = kDistinctFlags | kPartGrouping | kPartAggregateList;

// Down a chain of parts with one input each (filters, aliases, selects) to
// the catalogue table it reads, its conditions added in order from the
// top.  Null when the chain is not that.
const QueryPart* chain_to_live_table(const QueryPart* p, std::vector<CodeBlock*>* conditions) {
  for (int steps = 0; p && !part_reads_item(p); ++steps, p = p->left) {
    if (steps > 10000 || p->right || (p->flags & kNotLive)) return nullptr;
    if (p->condition) conditions->push_back(p->condition);
  }
  return leaf_steps(p) ? p : nullptr;
}

// The operand of a join whose rows are stepped first: the one the plan has
// drive an inner join (its partners on the other side sought by key, as
// planned), else the left.  A relation check keeps the left first: which
// side is related is told by its place.
const QueryPart* outer_operand(const QueryPart* join, bool integrity) {
  const bool right = join->join_type == kJoinRightDrives && !integrity && join->right;
  return right ? join->right : join->left;
}
const QueryPart* inner_operand(const QueryPart* join, bool integrity) {
  return outer_operand(join, integrity) == join->left ? join->right : join->left;
}

// The part that reads the first table a tree steps: down the operands
// stepped first.
const QueryPart* first_leaf_of(const QueryPart* p, bool integrity) {
  for (int steps = 0; p && steps < 10000; ++steps, p = p->right ? outer_operand(p, integrity) : p->left)
    if (part_reads_item(p) || derived_part(p)) return p;
  return nullptr;
}

bool single_chain(const QueryPart* p) {
  for (int steps = 0; p && steps < 10000; ++steps, p = p->left) {
    if (part_reads_item(p) || derived_part(p)) return true;
    if (p->right) return false;
  }
  return false;
}

class LiveRows final : public RowSource, public WorkedFields {
 public:
  LiveRows() {
    ctx_.builder = &builder_;
    ctx_.shape = &shape_;
  }
  ~LiveRows() override {
    // The nodes read the tables' records: they go first.
    top_.reset();
  }

  // With `grouping`, the rows are the input of that grouping part (below
  // the root): no view columns, no conditions of the root.  With `leave`,
  // the root's DISTINCT and ordering are left to the caller.
  Err prepare(QueryPart* root, const TableDesc* written, RecordBuffer* parameters, const QueryPart* grouping,
              LeftToSort* leave, bool* ok) {
    *ok = false;
    if (!root || !root->fields || !root->left || root->right) return Err();
    if (root->parameters && root->parameters->fields && !parameters) return Err();
    root_ = root;
    written_ = written;
    const bool input = grouping != nullptr;
    integrity_ = root->item && root->item->number >= 0x40000 && root->item->number <= 0x4FFFF;
    if (input && integrity_) return Err();
    if (!input && (root->flags & (kPartGrouping | kPartAggregateList))) return Err();
    const bool distinct = (root->flags & kDistinctFlags) != 0;
    const QueryPart* top = input ? grouping->left : root->left;
    if (!top) return Err();
    builder_.out = &shape_;
    builder_.root = root;
    builder_.derived_leaves = true;
    shape_.view = input ? nullptr : root->fields;
    QB_TRY(builder_.keep_parameters(parameters));
    parameters_ = builder_.parameters;
    QB_TRY(builder_.collect(top));
    first_leaf_ = first_leaf_of(top, integrity_);
    if (!first_leaf_) return Err();
    builder_.bare.assign(shape_.tables.size(), 1);
    builder_.note_reads(top);
    builder_.note_key_aliases();
    // The root's fields that show no field of the tables are worked out
    // over each row.
    if (!input && !worked_.prepare(builder_)) return Err();
    for (TableDesc* node = shape_.view; node; node = node->next)
      for (FieldDesc* f = node->fields; f; f = f->next) {
        int32_t t = 0, i = 0;
        if (!builder_.locate(f, &t, &i)) return Err();
        shape_.columns.emplace_back(t, i);
      }
    // What the root leaves to a sort, or asks of the order the rows come in.
    bool reversed = false;
    if (leave) {
      leave->distinct = distinct;
      if (root->ordering && !builder_.ordering_keys(root->ordering, &leave->keys, &leave->worked)) return Err();
    } else if (!input) {
      const int32_t first = builder_.index_of(first_leaf_);
      if (distinct && !(single_chain(top) && shows_unique_key(first))) return Err();
      if (root->ordering) {
        if (first < 0 || !shape_.tables[static_cast<size_t>(first)]->table) return Err();
        bool* backwards = single_chain(top) ? &reversed : nullptr;
        if (!key_order_serves(builder_, root->ordering, first, backwards)) return Err();
      }
    }
    ctx_.row.assign(shape_.tables.size(), -1);
    ctx_.marks.assign(shape_.tables.size(), -1);
    leaves_.assign(shape_.tables.size(), nullptr);
    for (size_t t = 0; t < shape_.tables.size(); ++t) {
      if (worked_.is(t)) continue;
      ReadTable& read = *shape_.tables[t];
      read.records.push_back(std::make_unique<TypedValue[]>(read.fields.size()));
      for (size_t i = 0; i < read.fields.size(); ++i) value_init_text(&read.records[0][i]);
    }
    std::vector<CodeBlock*> pending;
    if (!input && root->condition) pending.push_back(root->condition);
    bool fine = false;
    QB_TRY(node(top, std::move(pending), true, reversed, &top_, &fine));
    if (!fine) return Err();
    // Every table of the rows is read by a leaf of the tree.
    for (size_t t = 0; t < shape_.tables.size(); ++t)
      if (!worked_.is(t) && !leaves_[t]) return Err();
    ctx_.to_read = to_read_;
    *ok = true;
    return Err();
  }

  const QueryPart* first_leaf() const { return first_leaf_; }

  // ---- RowSource ----
  bool live() const override { return true; }
  bool count_whole() const override { return end_known_; }
  int32_t row_count() const override { return end_known_ ? count_ : known_; }
  Err reach(int32_t row) override {
    if (end_known_ || row < known_) return Err();
    return go_to(row, nullptr);
  }
  Err read_row(int32_t row) override {
    bool there = false;
    QB_TRY(go_to(row, &there));
    if (!there) return record_damaged_error();
    return worked_.load(*this, row);
  }
  // The row after the one it stands on is one step of the tree.
  Err next_row(int32_t row, bool* got) override {
    const bool after_current = on_row_ ? index_ + 1 == row : index_ == -1 && row == 0;
    if (marked_ || !started_ || between_ || !after_current || (end_known_ && row >= count_))
      return RowSource::next_row(row, got);
    QB_TRY(step(false, got));
    if (*got && worked_.index() >= 0) QB_TRY(worked_.load(*this, row));
    return Err();
  }
  bool row_values(size_t t, const TypedValue** values) const override {
    *values = nullptr;
    if (marked_ || !on_row_ || worked_.is(t)) return false;
    if (ctx_.row[t] >= 0) *values = shape_.tables[t]->records[0].get();
    return true;
  }
  size_t table_count() const override { return shape_.tables.size(); }
  const ReadTableDesc& table(size_t t) const override { return *shape_.tables[t]; }
  TableDesc* view() const override { return shape_.view; }
  std::pair<int32_t, int32_t> column(size_t column) const override { return shape_.columns[column]; }
  int32_t record_of(int32_t row, size_t t) const override {
    if (row != current_id()) {
      bool there = false;
      if (const_cast<LiveRows*>(this)->go_to(row, &there) || !there) return -1;
    }
    if (worked_.is(t)) return row;
    return ctx_.marks[t];
  }
  const TypedValue* value(int32_t row, size_t column, FieldType* type_out) const override {
    const auto [t, field] = shape_.columns[column];
    const ReadTable& read = *shape_.tables[static_cast<size_t>(t)];
    *type_out = read.types[static_cast<size_t>(field)];
    // The row stood on: a table's record is there or not.
    if (row == current_id() && !worked_.is(static_cast<size_t>(t)))
      return ctx_.row[static_cast<size_t>(t)] < 0 ? nullptr : &read.records[0][static_cast<size_t>(field)];
    // A worked-out column of the row read last: worked out as it was read.
    if (const TypedValue* v = worked_.is(static_cast<size_t>(t)) ? worked_.value(row, static_cast<size_t>(field)) : nullptr)
      return v;
    return value_elsewhere(row, static_cast<size_t>(t), static_cast<size_t>(field));
  }
  // Another row's value, or a worked-out one.
  [[gnu::noinline]] const TypedValue* value_elsewhere(int32_t row, size_t t, size_t field) const {
    const int32_t record = record_of(row, t);
    if (record < 0) return nullptr;
    return record_value(t, record, field);
  }
  const TypedValue* record_value(size_t t, int32_t record, size_t i) const override {
    if (record < 0) return nullptr;
    if (worked_.is(t)) {
      auto& self = *const_cast<LiveRows*>(this);
      if (!worked_.value(record, i) && self.worked_.load(self, record)) return nullptr;
      return worked_.value(record, i);
    }
    if (ctx_.row[t] < 0 || ctx_.marks[t] != record) return nullptr;
    return &shape_.tables[t]->records[0][i];
  }
  Err worked_value(int32_t row, FieldDesc* f, FieldType type, TypedValue* out) override {
    if (row != current_id()) {
      bool there = false;
      QB_TRY(go_to(row, &there));
      if (!there) return record_damaged_error();
    }
    return builder_.field_value(f, ctx_.row, type, out, true);
  }
  // Only the row stood on (worked_value steps to any other, and says so
  // when it cannot).
  const Row* worked_row(int32_t row) override { return row == current_id() ? &ctx_.row : nullptr; }

  Err note_written(bool* gone_out) override {
    *gone_out = false;
    if (top_) top_->written();
    worked_.forget();
    end_known_ = false;
    if (marked_ || !on_row_) {
      known_ = std::max(index_, 0);
      return Err();
    }
    for (live::Leaf* leaf : leaves_) {
      if (!leaf || ctx_.row[static_cast<size_t>(leaf->table())] < 0) continue;
      bool gone = false;
      QB_TRY(leaf->reread(&gone));
    }
    // A row is gone when a record of its driving side is; a partner gone
    // is found again for its outer record.
    QB_TRY(top_->resettle(gone_out));
    if (*gone_out) {
      // Between the row before and the row after it.
      on_row_ = false;
      between_ = true;
      --index_;
    }
    known_ = index_ + 1;
    return Err();
  }

  void lose_place() override {
    started_ = false;
    on_row_ = between_ = false;
    index_ = -1;
  }

  bool marks_rows() const override { return true; }
  Err row_marks(int32_t row, int32_t* marks_out) override {
    if (row != current_id()) {
      bool there = false;
      QB_TRY(go_to(row, &there));
      if (!there) return record_damaged_error();
    }
    for (size_t t = 0; t < shape_.tables.size(); ++t) marks_out[t] = worked_.is(t) ? row : ctx_.marks[t];
    return Err();
  }
  Err read_marks(const int32_t* marks) override {
    marked_ = true;
    on_row_ = false;
    marked_id_ = -1;
    worked_.forget();
    for (size_t t = 0; t < shape_.tables.size(); ++t) {
      if (worked_.is(t)) {
        marked_id_ = marks[t];
        continue;
      }
      QB_TRY(leaves_[t]->load(marks[t]));
    }
    if (marked_id_ >= 0) QB_TRY(worked_.load(*this, marked_id_));
    return Err();
  }
  RecordCursor* record_cursor(size_t t) const override {
    if (marked_ || !on_row_ || t >= leaves_.size() || !leaves_[t] || ctx_.row[t] < 0) return nullptr;
    return leaves_[t]->cursor();
  }

 private:
  int32_t current_id() const { return marked_ ? marked_id_ : on_row_ ? index_ : INT32_MIN; }

  bool shows_unique_key(int32_t table) const {
    if (table < 0) return false;
    const ReadTable& read = *shape_.tables[static_cast<size_t>(table)];
    if (!read.table || !read.table->key_unique || !field_first(read.table) ||
        !(field_first(read.table)->flags & kFieldKey))
      return false;
    for (FieldDesc* key = field_first(read.table); key && (key->flags & kFieldKey); key = key->next) {
      bool shown = false;
      for (const auto& [t, i] : shape_.columns)
        shown = shown || (t == table && read.fields[static_cast<size_t>(i)] == key);
      if (!shown) return false;
    }
    return true;
  }

  // One step of the tree in the direction: the row numbers follow.
  Err step(bool backward, bool* got) {
    QB_TRY(top_->step(backward, got));
    worked_.forget();
    if (backward) {
      if (!between_) --index_;
      if (!*got) index_ = -1;
    } else {
      ++index_;
      if (!*got) {
        end_known_ = true;
        count_ = index_;
      } else {
        known_ = std::max(known_, index_ + 1);
      }
    }
    between_ = false;
    on_row_ = *got;
    return Err();
  }

  // Goes to row `row` (*there when it is a row), from where the reader
  // stands, from the first row, or from the last when the count is known,
  // whichever is nearer.  A row past the last leaves the reader after it.
  Err go_to(int32_t row, bool* there) {
    if (there) *there = false;
    if (!marked_ && on_row_ && index_ == row) {
      if (there) *there = true;
      return Err();
    }
    if (row < 0) return Err();
    if (!marked_ && between_ && index_ == row) {
      // The row before the gap.
      bool got = false;
      QB_TRY(step(true, &got));
      if (there) *there = got && index_ == row;
      return Err();
    }
    if (marked_ || !started_) {
      marked_ = false;
      started_ = true;
      QB_TRY(restart(false));
    }
    const int64_t here = index_;
    const int64_t from_here = row >= here ? row - here : here - row;
    if (row + 1 < from_here) {
      QB_TRY(restart(false));
    } else if (end_known_ && count_ - row < from_here) {
      QB_TRY(restart(true));
    }
    bool got = true;
    while (got && index_ < row) {
      if (end_known_ && index_ >= count_) break;
      QB_TRY(step(false, &got));
    }
    while (got && index_ > row) QB_TRY(step(true, &got));
    if (there) *there = on_row_ && index_ == row;
    return Err();
  }

  Err restart(bool backward) {
    QB_TRY(top_->restart(backward));
    worked_.forget();
    on_row_ = between_ = false;
    index_ = backward ? count_ : -1;
    return Err();
  }

  // Builds the node for part p, with the conditions `pending` of the parts
  // above it that read its rows alone.
  Err node(const QueryPart* p, std::vector<CodeBlock*> pending, bool driving, bool reversed,
           std::unique_ptr<live::Node>* out, bool* ok) {
    *ok = false;
    for (int steps = 0; p && !part_reads_item(p) && !derived_part(p) && !p->right; ++steps, p = p->left) {
      if (steps > 10000 || (p->flags & kNotLive)) return Err();
      if (p->condition) pending.push_back(p->condition);
    }
    if (!p) return Err();
    if (part_reads_item(p)) {
      if (!leaf_steps(p)) return Err();
      const int32_t t = builder_.index_of(p);
      if (t < 0 || leaves_[static_cast<size_t>(t)]) return Err();
      TableDesc* table = shape_.tables[static_cast<size_t>(t)]->table;
      if (!table || table == written_) return Err();
      KeyBounds bounds;
      // Read backwards, the key range is not used (the conditions decide).
      if (!reversed && cat_is_table_number(p->number)) bounds.plan(builder_, table, t, pending);
      if (driving) to_read_ += std::max(tabledesc_record_count(table), 0);
      Err e;
      auto scan = live::make_scan(ctx_, t, std::move(pending), std::move(bounds), reversed, driving, &e);
      QB_TRY(e);
      leaves_[static_cast<size_t>(t)] = scan.get();
      *out = std::move(scan);
      *ok = true;
      return Err();
    }
    if (derived_part(p)) {
      const int32_t t = builder_.index_of(p);
      if (t < 0 || leaves_[static_cast<size_t>(t)]) return Err();
      std::unique_ptr<RowSource> rows;
      QB_TRY(derived_table_source(const_cast<QueryPart*>(root_), p, std::move(pending), written_, parameters_, &rows));
      if (!rows) return Err();
      auto derived = live::make_derived(ctx_, t, std::move(rows));
      leaves_[static_cast<size_t>(t)] = derived.get();
      *out = std::move(derived);
      *ok = true;
      return Err();
    }
    // A join: its outer side, then its inner side.
    const int32_t type = p->join_type;
    if (type != kJoinInner && type != kJoinLeftDrives && type != kJoinRightDrives && type != kJoinLeft &&
        type != kJoinRight && type != kJoinOuter)
      return Err();
    std::unique_ptr<live::Node> outer;
    bool fine = false;
    QB_TRY(node(outer_operand(p, integrity_), {}, driving, false, &outer, &fine));
    if (!fine) return Err();
    live::JoinPlan plan;
    plan.join = p;
    plan.keep_left = type == kJoinLeft || type == kJoinOuter;
    plan.keep_right = type == kJoinRight || type == kJoinOuter;
    plan.related_left = integrity_ && type == kJoinLeftDrives;
    plan.related_right = integrity_ && type == kJoinRightDrives;
    std::vector<int32_t> outer_tables;
    outer->tables(&outer_tables);
    std::unique_ptr<live::Node> inner;
    std::unique_ptr<live::Leaf> lister;
    std::vector<CodeBlock*> own;
    const QueryPart* inner_part = inner_operand(p, integrity_);
    if (const QueryPart* leaf = chain_to_live_table(inner_part, &own)) {
      const int32_t t = builder_.index_of(leaf);
      if (t < 0 || leaves_[static_cast<size_t>(t)]) return Err();
      TableDesc* table = shape_.tables[static_cast<size_t>(t)]->table;
      if (!table || table == written_) return Err();
      find_key(p, outer_tables, {t}, &plan);
      KeyBounds bounds;
      const bool was_keyed = plan.keyed;
      plan.keyed = false;
      if (!plan.keep_right && !plan.related_right && cat_is_table_number(leaf->number)) {
        std::vector<CodeBlock*> chains;
        if (p->condition) chains.push_back(p->condition);
        chains.insert(chains.end(), own.begin(), own.end());
        bounds.plan(builder_, table, t, chains, [&outer_tables](int32_t table_index) {
          return std::find(outer_tables.begin(), outer_tables.end(), table_index) != outer_tables.end();
        });
        if (bounds.bounded() && bounds.reads_row()) {
          plan.keyed = true;
          // Every partner found passes the one equality only when the
          // range is that equality.
          plan.only_equality = plan.only_equality && was_keyed;
        } else {
          bounds = KeyBounds();
        }
      }
      Err e;
      if (!plan.keyed) {
        to_read_ += std::max(tabledesc_record_count(table), 0);
        KeyBounds listed;
        if (cat_is_table_number(leaf->number)) {
          bounds.plan(builder_, table, t, own);
          listed.plan(builder_, table, t, own);
        }
        // The partner index reads the table with a cursor of its own, as
        // far as the outer rows need.
        lister = live::make_scan(ctx_, t, own, std::move(listed), false, false, &e);
        QB_TRY(e);
      }
      auto scan = live::make_scan(ctx_, t, std::move(own), std::move(bounds), false, false, &e);
      QB_TRY(e);
      leaves_[static_cast<size_t>(t)] = scan.get();
      inner = std::move(scan);
    } else {
      // A join of its own, or a query read as a table: its rows read once.
      QB_TRY(node(inner_part, {}, false, false, &inner, &fine));
      if (!fine) return Err();
      std::vector<int32_t> inner_tables;
      inner->tables(&inner_tables);
      find_key(p, outer_tables, inner_tables, &plan);
      plan.keyed = false;
    }
    *out = live::make_filter(
        ctx_, live::make_join(ctx_, std::move(outer), std::move(inner), leaves_, plan, std::move(lister)),
        std::move(pending));
    *ok = true;
    return Err();
  }

  // The first equality of the join's condition between a field of the
  // outer side and a field of the inner side, of one type and collation:
  // the inner side's partners share its value.  It is sought by key
  // (plan->keyed, for the caller to confirm) when that field is the inner
  // table's first key field, ascending.
  void find_key(const QueryPart* p, const std::vector<int32_t>& outer_tables, const std::vector<int32_t>& inner_tables,
                live::JoinPlan* plan) {
    const auto in = [](const std::vector<int32_t>& v, int32_t t) { return std::find(v.begin(), v.end(), t) != v.end(); };
    bool have = false;
    for (const CodeBlock* b = p->condition; b; b = b->next) {
      plan::SimpleCompare sc;
      if (!plan::read_simple_compare(b, &sc) || !sc.left || !sc.right || sc.op != kOpEqual) continue;
      int32_t at = 0, af = 0, bt = 0, bf = 0;
      if (!builder_.locate(sc.left, &at, &af) || !builder_.locate(sc.right, &bt, &bf)) continue;
      if (in(inner_tables, at)) {
        std::swap(at, bt);
        std::swap(af, bf);
      }
      if (!in(inner_tables, bt) || !in(outer_tables, at)) continue;
      FieldDesc* mine = shape_.tables[static_cast<size_t>(at)]->fields[static_cast<size_t>(af)];
      FieldDesc* theirs = shape_.tables[static_cast<size_t>(bt)]->fields[static_cast<size_t>(bf)];
      const FieldType type = field_value_type(theirs);
      if (field_value_type(mine) != type || field_territory(mine) != field_territory(theirs) ||
          static_cast<int>((sc.left->flags >> 16) & 0xFF) != field_territory(theirs))
        continue;
      const TableDesc* table = shape_.tables[static_cast<size_t>(bt)]->table;
      const bool keyed = !plan->keep_right && !plan->related_right && inner_tables.size() == 1 && table &&
                         theirs == field_first(const_cast<TableDesc*>(table)) && (theirs->flags & kFieldKey) &&
                         !(theirs->flags & kFieldDescending);
      if (have && !keyed) continue;
      have = true;
      plan->only_equality = b == p->condition && !b->next;
      plan->from_table = at;
      plan->from_field = af;
      plan->sort_table = bt;
      plan->sort_field = bf;
      plan->type = type;
      plan->collation = field_territory(theirs);
      plan->keyed = keyed;
      if (keyed) break;
    }
  }

  ResultRows shape_;  // the tables (record 0: the current record's values) and the view's columns
  Builder builder_;
  live::Context ctx_;
  std::unique_ptr<live::Node> top_;
  std::vector<live::Leaf*> leaves_;  // per table of the rows, the leaf that reads it
  WorkedColumns worked_;             // the root's fields worked out over the row
  const QueryPart* root_ = nullptr;
  const QueryPart* first_leaf_ = nullptr;
  const TableDesc* written_ = nullptr;
  RecordBuffer* parameters_ = nullptr;
  bool integrity_ = false;
  int64_t to_read_ = 0;
  // Where the reader stands: on row index_ (on_row_), between index_ and
  // the row after it (between_: its row went), before the first (-1) or
  // after the last (the count).  marked_: a row read by its marks instead.
  int32_t index_ = -1;
  bool on_row_ = false, between_ = false, started_ = false, marked_ = false;
  int32_t marked_id_ = -1;
  int32_t known_ = 0;  // rows found so far
  bool end_known_ = false;
  int32_t count_ = 0;  // the whole count, once known
};

}  // namespace
}  // namespace result_build

Err live_rows_source(QueryPart* root, const TableDesc* written, RecordBuffer* parameters,
                     std::unique_ptr<RowSource>* out, result_build::LeftToSort* leave) {
  out->reset();
  auto rows = std::make_unique<result_build::LiveRows>();
  bool ok = false;
  QB_TRY(rows->prepare(root, written, parameters, nullptr, leave, &ok));
  if (ok) *out = std::move(rows);
  return Err();
}

Err live_rows_input(QueryPart* root, const QueryPart* grouping, const TableDesc* written, RecordBuffer* parameters,
                    std::unique_ptr<RowSource>* out, const QueryPart** first_leaf) {
  out->reset();
  auto rows = std::make_unique<result_build::LiveRows>();
  bool ok = false;
  QB_TRY(rows->prepare(root, written, parameters, grouping, nullptr, &ok));
  if (!ok) return Err();
  *first_leaf = rows->first_leaf();
  *out = std::move(rows);
  return Err();
}
