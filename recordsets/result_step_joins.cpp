// Rows of a chain of joins stepped as a reader asks for them
// (recordsets/result_step_joins.h): each record of the first table in
// turn, and its partners in each joined table, sought by that table's key
// or found in a sort of it made once.
#include <climits>
#include <unordered_map>

#include "recordsets/key_bounds.h"
#include "recordsets/result_builder.h"
#include "recordsets/result_step_derived.h"
#include "recordsets/result_step_joins.h"

namespace result_build {
namespace {

constexpr uint32_t kNotStepped = kDistinctFlags | kPartGrouping | kPartAggregateList;

// Down a chain of parts with one input each (filters, aliases, selects) to
// the catalogue table it reads: its conditions, in order from the top.
// Null when the chain is not that.
const QueryPart* chain_to_table(const QueryPart* p, std::vector<CodeBlock*>* conditions) {
  for (int steps = 0; p && !part_reads_item(p); ++steps, p = p->left) {
    if (steps > 10000 || p->right || (p->flags & kNotStepped)) return nullptr;
    if (p->condition) conditions->push_back(p->condition);
  }
  return leaf_steps(p) ? p : nullptr;
}

// One table of the chain: the first (level 0), or the second operand of
// the level's join.
struct Level {
  const QueryPart* join = nullptr;  // none for the first table
  const QueryPart* leaf = nullptr;
  int32_t index = -1;               // its table of the rows
  std::vector<CodeBlock*> own;      // conditions of its own table, decided over its record
  std::vector<CodeBlock*> above;    // conditions over the rows up to it
  bool keep_left = false;           // a left or full join: a row without partner stays
  bool keep_right = false;          // a right or full join: its records no row paired come after
  // A relation's query checks its constraint at a join that one side
  // drives: every record of that (related) side whose link values are all
  // set has a partner.  Its left rows are checked as each is exhausted;
  // its own records (read once) once every row is stepped.
  bool related_left = false, related_right = false;
  // A join whose second operand is itself a join, or a query read as a
  // table with groups or DISTINCT of its own: that operand's rows, stepped
  // by a source of their own (`source`, whose table st is our table
  // `from_source`'s), read once through to find them by the value they
  // share; its tables of the rows, the first as `index`; the level's
  // records are the source's row numbers, the current one's values loaded
  // into its tables' record 0.
  const QueryPart* nested = nullptr;
  std::vector<int32_t> tables;
  std::unique_ptr<RowSource> source;
  std::vector<std::pair<size_t, int32_t>> from_source;
  // The field of a table before it whose value its partners share (-1:
  // none, every record is a partner).
  int32_t from_table = -1, from_field = -1;
  int32_t sort_table = -1;   // the table of its own whose field they share
  // The join's condition is that one equality alone: every partner found
  // by the shared value passes it.
  bool only_equality = false;
  FieldDesc* key = nullptr;  // sought by key: its first key field
  // Sought by key: the key range the join's condition and its own bound
  // from the record of the levels before it (equalities on its leading key
  // fields, then a range).  The first table, and a table read once: the
  // range its own conditions bound by literals and parameters.
  KeyBounds bounds;
  bool range_done = false;  // the first table: past its key range
  FieldType type = 0;
  int collation = 0;
  size_t sort_field = 0;  // read once: its field the partners share
  // Read once: its passing records in table order, their values kept as
  // its table's records 1 on (record k + 1 for the k-th), and those with a
  // value ordered by it (stable: table order among equals).  Its records
  // in the rows are told by k.
  struct Entry {
    size_t value;  // in `values`
    int32_t record;  // k
  };
  std::vector<int32_t> all;  // their positions
  std::vector<std::unique_ptr<TypedValue>> values;  // owned
  std::vector<Entry> sorted;
  std::vector<char> paired_all;  // per record of `all`: some row's partner
  std::vector<int8_t> memo;      // sought by key: per position, 1 passes, 2 fails
  // Sought by key: the passing partners of a value, found once per
  // Integer value (other values each time, into `scratch`).
  std::unordered_map<int32_t, std::vector<int32_t>> partners;
  std::vector<int32_t> scratch;
  const std::vector<int32_t>* list = nullptr;  // the partners being stepped
  RecordBuffer* key_buffer = nullptr;
  RecordCursor* c = nullptr;
  int32_t at = -1, last = -1, loaded = -1;
  // Stepping within the current row of the levels before it.
  int32_t current = -1;  // its record in the row: its position, or k when read once (-1: none)
  bool started = false, paired = false, exhausted = false;
  size_t next = 0, end = 0;  // read once: the partners still to try
  size_t unpaired = 0;       // a right or full join: the next record to look at after every row
};

// The parts that read the tables below p (a query read as a table being
// one), from the left.
void leaves_below(const QueryPart* p, std::vector<const QueryPart*>* out, int depth = 0) {
  if (!p || depth > 10000) return;
  if (part_reads_item(p) || derived_part(p)) {
    out->push_back(p);
    return;
  }
  leaves_below(p->left, out, depth + 1);
  leaves_below(p->right, out, depth + 1);
}

class SteppedJoin final : public RowSource, public WorkedFields {
 public:
  ~SteppedJoin() override {
    for (Level& l : levels_) {
      if (l.key_buffer) recbuf_free(&l.key_buffer, Err()).ignore();
      if (l.c) cursor_close(l.c, Err()).ignore();
      for (auto& v : l.values) value_release(l.type, v.get(), Err()).ignore();
    }
  }

  // With `grouping`, the rows are the input of that grouping part (below
  // the root): no view columns, no conditions of the root.  With
  // `operand`, the rows are those of that join below the root (the second
  // operand of a join above it), the same way.
  // With `leave`, the root's DISTINCT and ordering are left to the caller.
  // `parameters`: the values of the query's parameters (copied), if it has any.
  Err prepare(QueryPart* root, const TableDesc* written, RecordBuffer* parameters, bool* ok,
              const QueryPart* grouping = nullptr, LeftToSort* leave = nullptr, QueryPart* operand = nullptr) {
    *ok = false;
    if (!root || !root->fields || !root->left || root->right) return Err();
    if (root->parameters && root->parameters->fields && !parameters) return Err();
    const bool input = grouping || operand;
    if (!input && (root->flags & (leave ? kNotStepped & ~kDistinctFlags : kNotStepped))) return Err();
    const bool integrity = root->item && root->item->number >= 0x40000 && root->item->number <= 0x4FFFF;
    // Down the left operands: filters and joins, to the first table.
    std::vector<const QueryPart*> joins;
    std::vector<std::vector<CodeBlock*>> aboves;
    std::vector<CodeBlock*> pending;
    if (root->condition && !input) pending.push_back(root->condition);
    QueryPart* const top = operand ? operand : grouping ? grouping->left : root->left;
    const QueryPart* p = top;
    for (int steps = 0;; ++steps, p = p->left) {
      // A query read as a table may drive the chain too.
      if (!joins.empty() && derived_part(p)) break;
      if (!p || steps > 10000 || (p->flags & kNotStepped)) return Err();
      if (part_reads_item(p)) break;
      if (p->right) {
        joins.push_back(p);
        aboves.push_back(std::move(pending));
        pending.clear();
        continue;
      }
      if (p->condition) pending.push_back(p->condition);
    }
    if (joins.empty()) return Err();
    levels_.resize(joins.size() + 1);
    levels_[0].leaf = p;
    if (derived_part(p)) {
      // Its rows from a source of their own, the conditions over them there.
      QB_TRY(derived_table_source(root, p, std::move(pending), written, parameters, &levels_[0].source));
      if (!levels_[0].source) return Err();
      levels_[0].nested = p;
    } else if (!leaf_steps(p)) {
      return Err();
    } else {
      levels_[0].own = std::move(pending);
    }
    for (size_t k = 0; k < joins.size(); ++k) {
      Level& l = levels_[joins.size() - k];
      l.join = joins[k];
      l.above = std::move(aboves[k]);
      const int32_t type = l.join->join_type;
      if (type != kJoinInner && type != kJoinLeftDrives && type != kJoinRightDrives && type != kJoinLeft &&
          type != kJoinRight && type != kJoinOuter)
        return Err();
      l.keep_left = type == kJoinLeft || type == kJoinOuter;
      l.keep_right = type == kJoinRight || type == kJoinOuter;
      l.related_left = integrity && type == kJoinLeftDrives;
      l.related_right = integrity && type == kJoinRightDrives;
      l.leaf = chain_to_table(l.join->right, &l.own);
      if (l.leaf) continue;
      l.own.clear();
      // A nested operand's rows are not told apart as records to check.
      if (l.related_right) return Err();
      std::vector<CodeBlock*> over;
      if (const QueryPart* derived = chain_to_derived(l.join->right, &over)) {
        QB_TRY(derived_table_source(root, derived, std::move(over), written, parameters, &l.source));
      } else {
        auto inner = std::make_unique<SteppedJoin>();
        bool fine = false;
        QB_TRY(inner->prepare(root, written, parameters, &fine, nullptr, nullptr, l.join->right));
        if (fine) l.source = std::move(inner);
      }
      if (!l.source) return Err();
      l.nested = l.join->right;
    }
    builder_.out = &shape_;
    builder_.root = root;
    builder_.derived_leaves = true;
    shape_.view = input ? nullptr : root->fields;
    QB_TRY(builder_.keep_parameters(parameters));
    QB_TRY(builder_.collect(top));
    std::vector<char> claimed(shape_.tables.size(), 0);
    for (Level& l : levels_) {
      std::vector<const QueryPart*> leaves;
      if (l.nested)
        leaves_below(l.nested, &leaves);
      else
        leaves.push_back(l.leaf);
      for (const QueryPart* leaf : leaves) {
        const int32_t index = builder_.index_of(leaf);
        if (index < 0 || claimed[static_cast<size_t>(index)]) return Err();
        const TableDesc* read = shape_.tables[static_cast<size_t>(index)]->table;
        if (read ? read == written : !derived_part(leaf)) return Err();
        claimed[static_cast<size_t>(index)] = 1;
        l.tables.push_back(index);
      }
      if (l.tables.empty()) return Err();
      l.index = l.tables[0];
      level_of_.resize(shape_.tables.size(), 0);
      for (int32_t t : l.tables) level_of_[static_cast<size_t>(t)] = level_number(l);
    }
    if (std::find(claimed.begin(), claimed.end(), 0) != claimed.end()) return Err();
    // A nested level's source tables are its tables of the rows.
    for (Level& l : levels_) {
      if (!l.nested) continue;
      for (size_t st = 0; st < l.source->table_count(); ++st) {
        const int32_t mine = builder_.index_of(l.source->table(st).part);
        if (!owns(l, mine)) return Err();
        l.from_source.emplace_back(st, mine);
      }
      if (l.from_source.size() != l.tables.size()) return Err();
    }
    present_.assign(shape_.tables.size(), 0);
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
    if (leave) {
      leave->distinct = (root->flags & kDistinctFlags) != 0;
      if (root->ordering && !builder_.ordering_keys(root->ordering, &leave->keys, &leave->worked)) return Err();
    } else if (!input && root->ordering && !key_order_serves(builder_, root->ordering, levels_[0].index)) {
      return Err();
    }
    for (size_t j = 1; j < levels_.size(); ++j) find_key(j);
    own_bounds(levels_[0]);
    for (Level& l : levels_) {
      // Each table's record 0 is the one read last; records read once follow.
      for (int32_t t : l.tables) {
        ReadTable& read = *shape_.tables[static_cast<size_t>(t)];
        read.records.push_back(std::make_unique<TypedValue[]>(read.fields.size()));
        for (size_t i = 0; i < read.fields.size(); ++i) value_init_text(&read.records[0][i]);
        if (read.table && (&l == &levels_[0] || !l.key))
          builder_.to_read += std::max(tabledesc_record_count(read.table), 0);
      }
      if (!l.nested) QB_TRY(cursor_open_on_table(table_of(l).table, nullptr, kLockNone, kCursorKindTable, &l.c));
    }
    tables_of_.resize(shape_.tables.size());
    for (size_t t = 0; t < shape_.tables.size(); ++t) {
      const Level& l = levels_[level_of_table(t)];
      int32_t st = -1;
      for (const auto& [from, mine] : l.from_source)
        if (static_cast<size_t>(mine) == t) st = static_cast<int32_t>(from);
      tables_of_[t] = {level_number(l), l.nested != nullptr, read_once(l) && !l.nested, &shape_.tables[t]->records, st};
    }
    *ok = true;
    return Err();
  }

  int32_t row_count() const override { return found_; }
  const QueryPart* first_leaf() const { return levels_[0].leaf; }
  Err reach(int32_t row) override {
    while (!done_ && static_cast<int64_t>(row_count()) <= static_cast<int64_t>(row)) QB_TRY(step());
    return Err();
  }
  Err read_row(int32_t row) override {
    QB_TRY(load_levels(row));
    return worked_.load(*this, row);
  }
  // The records of the row's levels, where conditions and worked-out
  // fields read them.
  Err load_levels(int32_t row) {
    const int32_t* positions = &rows_[static_cast<size_t>(row) * levels_.size()];
    for (Level& l : levels_) {
      const int32_t position = positions[level_number(l)];
      if (position < 0 || position == l.loaded) continue;
      if (l.nested)
        QB_TRY(load_nested(l, position));
      else if (l.key || &l == &levels_[0])
        QB_TRY(load_at(l, position));
    }
    return Err();
  }
  size_t table_count() const override { return shape_.tables.size(); }
  const ReadTableDesc& table(size_t t) const override { return *shape_.tables[t]; }
  TableDesc* view() const override { return shape_.view; }
  std::pair<int32_t, int32_t> column(size_t column) const override { return shape_.columns[column]; }
  // A record is told by its position in its table (read once: by k).
  int32_t record_of(int32_t row, size_t t) const override {
    if (worked_.is(t)) return row;
    const TableOfLevel& of = tables_of_[t];
    const int32_t at = rows_[static_cast<size_t>(row) * levels_.size() + of.level];
    if (!of.nested || at < 0) return at;
    // The operand's row number, where that row has a record of the table.
    return levels_[of.level].source->record_of(at, static_cast<size_t>(of.source_table)) < 0 ? -1 : at;
  }
  const TypedValue* record_value(size_t t, int32_t record, size_t i) const override {
    if (record < 0) return nullptr;
    if (worked_.is(t)) {
      // Worked out when the row was readied; a row not readied is.
      if (!worked_.value(record, i) && const_cast<SteppedJoin*>(this)->read_row(record)) return nullptr;
      return worked_.value(record, i);
    }
    const TableOfLevel& of = tables_of_[t];
    if (of.read_once) return &(*of.records)[static_cast<size_t>(record) + 1][i];
    auto& self = *const_cast<SteppedJoin*>(this);
    Level& l = self.levels_[of.level];
    if (record != l.loaded && (l.nested ? self.load_nested(l, record) : self.load_at(l, record))) return nullptr;
    if (l.nested && !present_[t]) return nullptr;
    return &shape_.tables[t]->records[0][i];
  }
  Err worked_value(int32_t row, FieldDesc* f, FieldType type, TypedValue* out) override {
    QB_TRY(load_levels(row));
    Row at(shape_.tables.size(), -1);
    for (const Level& l : levels_) {
      const int32_t k = rows_[static_cast<size_t>(row) * levels_.size() + level_number(l)];
      if (k < 0) continue;
      if (l.nested)
        for (int32_t t : l.tables) at[static_cast<size_t>(t)] = present_[static_cast<size_t>(t)] ? 0 : -1;
      else
        at[static_cast<size_t>(l.index)] = read_once(l) ? k + 1 : 0;
    }
    return builder_.field_value(f, at, type, out, true);
  }

 private:
  ReadTable& table_of(const Level& l) { return *shape_.tables[static_cast<size_t>(l.index)]; }
  bool read_once(const Level& l) const { return !l.key && &l != &levels_[0]; }
  // A field's value in table `table` (of the level) of the level's current
  // record (current >= 0); null when a nested level's row has no record there.
  const TypedValue* value_of(const Level& l, int32_t table, int32_t field) {
    size_t record = read_once(l) ? static_cast<size_t>(l.current) + 1 : 0;
    if (l.nested) {
      if (!present_[static_cast<size_t>(table)]) return nullptr;
      record = 0;
    }
    return &shape_.tables[static_cast<size_t>(table)]->records[record][static_cast<size_t>(field)];
  }
  size_t level_number(const Level& l) const { return static_cast<size_t>(&l - levels_.data()); }
  size_t level_of_table(size_t t) const { return t < level_of_.size() ? level_of_[t] : 0; }
  int32_t level_of_index(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < level_of_.size() ? static_cast<int32_t>(level_of_[static_cast<size_t>(index)])
                                                                       : -1;
  }
  static bool owns(const Level& l, int32_t table) {
    return std::find(l.tables.begin(), l.tables.end(), table) != l.tables.end();
  }

  // The first equality of the join's condition between a field of a table
  // before the level and a field of its own: its first key field
  // (ascending, the same type and collation) to seek it by key, else any
  // field of the same type and collation to sort it by.
  void find_key(size_t j) {
    Level& l = levels_[j];
    bool have = false;
    for (const CodeBlock* b = l.join->condition; b; b = b->next) {
      plan::SimpleCompare sc;
      if (!plan::read_simple_compare(b, &sc) || !sc.left || !sc.right || sc.op != kOpEqual) continue;
      int32_t at = 0, af = 0, bt = 0, bf = 0;
      if (!builder_.locate(sc.left, &at, &af) || !builder_.locate(sc.right, &bt, &bf)) continue;
      if (owns(l, at)) {
        std::swap(at, bt);
        std::swap(af, bf);
      }
      const int32_t before = level_of_index(at);
      if (!owns(l, bt) || before < 0 || static_cast<size_t>(before) >= j) continue;
      FieldDesc* mine = shape_.tables[static_cast<size_t>(at)]->fields[static_cast<size_t>(af)];
      FieldDesc* theirs = shape_.tables[static_cast<size_t>(bt)]->fields[static_cast<size_t>(bf)];
      const FieldType type = field_value_type(theirs);
      if (field_value_type(mine) != type || field_territory(mine) != field_territory(theirs) ||
          static_cast<int>((sc.left->flags >> 16) & 0xFF) != field_territory(theirs))
        continue;
      const bool keyed = !l.keep_right && !l.related_right && !l.nested && theirs == field_first(table_of(l).table) &&
                         (theirs->flags & kFieldKey) && !(theirs->flags & kFieldDescending);
      if (have && !keyed) continue;
      have = true;
      l.only_equality = b == l.join->condition && !b->next;
      l.from_table = at;
      l.from_field = af;
      l.type = type;
      l.collation = field_territory(theirs);
      l.key = keyed ? theirs : nullptr;
      l.sort_table = bt;
      l.sort_field = static_cast<size_t>(bf);
      if (keyed) break;
    }
    plan_bounds(j);
  }

  // Whether the level is sought by key for each record of the levels
  // before it: the key range its join's condition and its own conditions
  // bound reads a field of theirs.  Otherwise the range of its own
  // conditions alone bounds its one reading.
  void plan_bounds(size_t j) {
    Level& l = levels_[j];
    const bool was_keyed = l.key != nullptr;
    l.key = nullptr;
    if (l.nested) return;
    TableDesc* table = table_of(l).table;
    if (!l.keep_right && !l.related_right && cat_is_table_number(l.leaf->number)) {
      std::vector<CodeBlock*> chains;
      if (l.join->condition) chains.push_back(l.join->condition);
      chains.insert(chains.end(), l.own.begin(), l.own.end());
      l.bounds.plan(builder_, table, l.index, chains, [this, j](int32_t t) {
        const int32_t level = level_of_index(t);
        return level >= 0 && static_cast<size_t>(level) < j;
      });
      if (l.bounds.bounded() && l.bounds.reads_row()) {
        l.key = field_first(table);
        // Every partner found passes the one equality only when the range
        // is that equality.
        l.only_equality = l.only_equality && was_keyed;
        return;
      }
    }
    own_bounds(l);
  }
  void own_bounds(Level& l) {
    l.bounds = KeyBounds();
    if (cat_is_table_number(l.leaf->number)) l.bounds.plan(builder_, table_of(l).table, l.index, l.own);
  }

  Err poll() {
    const int64_t to_read = builder_.to_read, before = builder_.records_read++;
    return request_escape_poll(to_read > before ? static_cast<int>(before * 100 / to_read) : 99);
  }

  // Reads a level that is not sought by key once: its passing records,
  // and those with a value in the order of that value.
  Err read_whole(Level& l) {
    if (l.nested) return work_out(l);
    RecordBuffer* b = cursor_record_buffer(l.c);
    const bool field = l.from_table >= 0;
    bool empty = false;
    if (l.bounds.bounded()) {
      QB_TRY(l.bounds.resolve(builder_, {}, &empty));
      if (!empty) QB_TRY(l.bounds.seek(l.c, table_of(l).table));
    }
    for (int32_t request = l.bounds.bounded() ? kMoveCurrent : kMoveFirst; !empty; request = kMoveNext) {
      int32_t position = 0;
      QB_TRY(move(l, request, &position));
      if (position < 0) break;
      if (l.bounds.bounded()) {
        bool past = false;
        QB_TRY(l.bounds.past_end(b, &past));
        if (past) break;
      }
      QB_TRY(poll());
      bool pass = false;
      QB_TRY(passes(l, position, &pass));
      if (!pass) continue;
      const auto k = static_cast<int32_t>(l.all.size());
      l.all.push_back(position);
      ReadTable& read = table_of(l);
      auto& values = read.records.emplace_back(std::make_unique<TypedValue[]>(read.fields.size()));
      for (size_t i = 0; i < read.fields.size(); ++i) value_init_text(&values[i]);
      for (size_t i = 0; i < read.fields.size(); ++i) {
        TypedValue shown;
        QB_TRY(field_get_value_ex(read.fields[i], b, 0, &shown));
        QB_TRY(value_copy(read.types[i], &values[i], &shown));
      }
      if (!field) continue;
      const TypedValue& shown = values[l.sort_field];
      if (value_is_null(l.type, shown)) continue;
      TypedValue& kept = *l.values.emplace_back(std::make_unique<TypedValue>());
      value_init_text(&kept);
      QB_TRY(value_copy(l.type, &kept, &shown));
      l.sorted.push_back({l.values.size() - 1, k});
    }
    sort_partners(l);
    return Err();
  }

  // A nested level's rows, stepped through once, and those with a value
  // in the order of that value (only that value is kept of each).
  Err work_out(Level& l) {
    for (int32_t k = 0;; ++k) {
      QB_TRY(l.source->reach(k));
      if (k >= l.source->row_count()) break;
      l.all.push_back(k);
      if (l.from_table < 0) continue;
      QB_TRY(load_nested(l, k));
      if (!present_[static_cast<size_t>(l.sort_table)]) continue;
      const TypedValue* shown = &shape_.tables[static_cast<size_t>(l.sort_table)]->records[0][l.sort_field];
      if (value_is_null(l.type, *shown)) continue;
      TypedValue& kept = *l.values.emplace_back(std::make_unique<TypedValue>());
      value_init_text(&kept);
      QB_TRY(value_copy(l.type, &kept, shown));
      l.sorted.push_back({l.values.size() - 1, k});
    }
    sort_partners(l);
    return Err();
  }

  // Copies row k of a nested level's source into its tables' record 0.
  Err load_nested(Level& l, int32_t k) {
    if (l.loaded == k) return Err();
    l.loaded = -1;
    QB_TRY(l.source->read_row(k));
    for (const auto& [st, mine] : l.from_source) {
      ReadTable& read = *shape_.tables[static_cast<size_t>(mine)];
      const int32_t record = l.source->record_of(k, st);
      present_[static_cast<size_t>(mine)] = record >= 0;
      for (size_t i = 0; i < read.fields.size(); ++i) {
        TypedValue& mine_value = read.records[0][i];
        QB_TRY(value_release(read.types[i], &mine_value, Err()));
        value_init_text(&mine_value);
        const TypedValue* v = record >= 0 ? l.source->record_value(st, record, i) : nullptr;
        if (v)
          QB_TRY(value_copy(read.types[i], &mine_value, v));
        else
          value_set_null(read.types[i], &mine_value);
      }
    }
    l.loaded = k;
    return Err();
  }

  void sort_partners(Level& l) {
    std::stable_sort(l.sorted.begin(), l.sorted.end(), [&](const Level::Entry& x, const Level::Entry& y) {
      return value_compare(l.type, l.collation, *l.values[x.value], *l.values[y.value]) < 0;
    });
    l.paired_all.assign(l.all.size(), 0);
    l.last = -1;
  }

  // Copies the values of the record the level's cursor stands on into its
  // table's one record of the builder's rows (where conditions read them).
  Err load(Level& l, int32_t position) {
    l.loaded = -1;
    ReadTable& read = table_of(l);
    RecordBuffer* b = cursor_record_buffer(l.c);
    for (size_t i = 0; i < read.fields.size(); ++i) {
      TypedValue shown;
      QB_TRY(field_get_value_ex(read.fields[i], b, 0, &shown));
      QB_TRY(value_release(read.types[i], &read.records[0][i], Err()));
      value_init_text(&read.records[0][i]);
      QB_TRY(value_copy(read.types[i], &read.records[0][i], &shown));
    }
    l.loaded = position;
    return Err();
  }
  Err load_at(Level& l, int32_t position) {
    if (l.at == position && position >= 0) return load(l, position);
    int32_t at = position;
    QB_TRY(cursor_locate(l.c, &at, nullptr, nullptr));
    l.at = at;
    if (at != position) return record_damaged_error();
    return load(l, position);
  }
  // Puts the level's cursor back where stepping left it, when a reader moved it.
  Err resume(Level& l) {
    if (l.at == l.last || l.last < 0) return Err();
    int32_t at = l.last;
    QB_TRY(cursor_locate(l.c, &at, nullptr, nullptr));
    l.at = at;
    return Err();
  }
  Err move(Level& l, int32_t request, int32_t* position) {
    *position = request;
    QB_TRY(cursor_locate(l.c, position, nullptr, nullptr));
    l.at = l.last = *position;
    return Err();
  }

  // Whether the record the level's cursor stands on (at `position`)
  // passes its own conditions.  With parameters they read it as the
  // level's loaded record.
  Err passes(Level& l, int32_t position, bool* yes) {
    *yes = true;
    if (l.own.empty()) return Err();
    if (builder_.has_parameters() && l.loaded != position) QB_TRY(load(l, position));
    return builder_.own_conditions_hold(l.own, cursor_record_buffer(l.c), l.index, yes);
  }

  // Every record of the level's key range (its bounds resolved) that
  // passes its own conditions, in key order.
  Err find_partners(Level& l, std::vector<int32_t>* out) {
    out->clear();
    QB_TRY(l.bounds.seek(l.c, table_of(l).table));
    for (int32_t request = kMoveCurrent;; request = kMoveNext) {
      int32_t at = 0;
      QB_TRY(move(l, request, &at));
      if (at < 0) return Err();
      bool past = false;
      QB_TRY(l.bounds.past_end(cursor_record_buffer(l.c), &past));
      if (past) return Err();
      if (!l.own.empty()) {
        if (static_cast<size_t>(at) >= l.memo.size()) l.memo.resize(static_cast<size_t>(at) + 1, 0);
        int8_t& known = l.memo[static_cast<size_t>(at)];
        if (!known) {
          bool pass = false;
          QB_TRY(passes(l, at, &pass));
          known = pass ? 1 : 2;
        }
        if (known != 1) continue;
      }
      out->push_back(at);
    }
  }

  // The row of the levels up to j as they stand (-1 for a level without a
  // record there; the levels after j none), valid until the next call.
  const Row& row_to(size_t j) {
    Row& row = row_;
    row.assign(shape_.tables.size(), -1);  // by table: a nested level holds several
    for (size_t k = 0; k <= j; ++k) {
      const Level& l = levels_[k];
      if (l.current < 0) continue;
      if (l.nested)
        for (int32_t t : l.tables) row[static_cast<size_t>(t)] = present_[static_cast<size_t>(t)] ? 0 : -1;
      else
        row[static_cast<size_t>(l.index)] = read_once(l) ? l.current + 1 : 0;
    }
    return row;
  }

  Err holds(const std::vector<CodeBlock*>& chains, const Row& row, bool* yes) {
    *yes = true;
    for (const CodeBlock* chain : chains) {
      QB_TRY(builder_.chain_holds(chain, row, yes));
      if (!*yes) break;
    }
    return Err();
  }

  // The first table's next record that passes its conditions (or a
  // driving query's next row: its source decided its own conditions).
  Err advance_first(bool* found) {
    Level& l = levels_[0];
    *found = false;
    l.current = -1;
    if (l.nested) {
      for (;;) {
        const int32_t k = l.last + 1;
        QB_TRY(l.source->reach(k));
        if (k >= l.source->row_count()) return Err();
        l.last = k;
        QB_TRY(load_nested(l, k));
        l.current = k;
        bool yes = true;
        QB_TRY(holds(l.above, row_to(0), &yes));
        if (!yes) continue;
        *found = true;
        return Err();
      }
    }
    QB_TRY(resume(l));
    for (;;) {
      if (l.range_done) return Err();
      int32_t request = l.started ? kMoveNext : kMoveFirst;
      if (!l.started && l.bounds.bounded()) {
        bool empty = false;
        QB_TRY(l.bounds.resolve(builder_, {}, &empty));
        l.started = true;
        l.range_done = empty;
        if (empty) return Err();
        QB_TRY(l.bounds.seek(l.c, table_of(l).table));
        request = kMoveCurrent;
      }
      int32_t position = 0;
      QB_TRY(move(l, request, &position));
      l.started = true;
      if (position < 0) return Err();
      if (l.bounds.bounded()) {
        bool past = false;
        QB_TRY(l.bounds.past_end(cursor_record_buffer(l.c), &past));
        l.range_done = past;
        if (past) return Err();
      }
      QB_TRY(poll());
      bool pass = false;
      QB_TRY(passes(l, position, &pass));
      if (!pass) continue;
      if (l.loaded != position) QB_TRY(load(l, position));
      l.current = position;
      bool yes = true;
      QB_TRY(holds(l.above, row_to(0), &yes));
      if (!yes) continue;
      *found = true;
      return Err();
    }
  }

  // The next candidate partner of level j for the row before it: its
  // position, or -1 when there is none.
  Err next_candidate(Level& l, int32_t* position) {
    *position = -1;
    if (!l.key) {
      if (!l.started) {
        l.started = true;
        l.next = 0;
        l.end = l.all.size();
        if (l.from_table >= 0) {
          const Level& from = levels_[static_cast<size_t>(level_of_index(l.from_table))];
          l.end = 0;
          if (from.current >= 0) {
            const TypedValue* value = value_of(from, l.from_table, l.from_field);
            if (value && !value_is_null(l.type, *value)) {
              const TypedValue& v = *value;
              auto below = [&](const Level::Entry& e, const TypedValue* x) {
                return value_compare(l.type, l.collation, *l.values[e.value], *x) < 0;
              };
              auto above = [&](const TypedValue* x, const Level::Entry& e) {
                return value_compare(l.type, l.collation, *x, *l.values[e.value]) < 0;
              };
              const auto first = std::lower_bound(l.sorted.begin(), l.sorted.end(), &v, below);
              const auto last = std::upper_bound(first, l.sorted.end(), &v, above);
              l.next = static_cast<size_t>(first - l.sorted.begin());
              l.end = static_cast<size_t>(last - l.sorted.begin());
            }
          }
        }
      }
      if (l.next >= l.end) return Err();
      const size_t k = l.next++;
      *position = l.from_table >= 0 ? l.sorted[k].record : static_cast<int32_t>(k);
      return Err();
    }
    // Sought by key: its partners in the key range the record of the
    // levels before it gives, found on the first ask.
    if (!l.started) {
      l.started = true;
      l.list = nullptr;
      bool empty = false;
      QB_TRY(l.bounds.resolve(
          builder_,
          [this](int32_t table, int32_t field) -> const TypedValue* {
            const int32_t level = level_of_index(table);
            if (level < 0) return nullptr;
            const Level& from = levels_[static_cast<size_t>(level)];
            return from.current < 0 ? nullptr : value_of(from, table, field);
          },
          &empty));
      if (empty) return Err();  // a null link value: no partner
      if (l.bounds.integer_link()) {
        auto [known, added] = l.partners.try_emplace(l.bounds.first_word());
        if (added) QB_TRY(find_partners(l, &known->second));
        l.list = &known->second;
      } else {
        QB_TRY(find_partners(l, &l.scratch));
        l.list = &l.scratch;
      }
      l.next = 0;
      l.end = l.list->size();
    }
    if (!l.list || l.next >= l.end) return Err();
    *position = (*l.list)[l.next++];
    return Err();
  }

  // Level j's next record for the row of the levels before it (its
  // partner, or none once for a left join's row without one).
  Err advance(size_t j, bool* found) {
    Level& l = levels_[j];
    *found = false;
    l.current = -1;
    if (l.exhausted) return Err();
    for (;;) {
      int32_t position = -1;
      QB_TRY(next_candidate(l, &position));
      if (position < 0) break;
      if (l.nested)
        QB_TRY(load_nested(l, position));
      else if (!read_once(l) && position != l.loaded)
        QB_TRY(load_at(l, position));
      l.current = position;
      // The row is made only for conditions to read (a pairing with every
      // row of a nested level has none).
      const bool checked = !l.only_equality && l.join->condition;
      const Row* row = checked || !l.above.empty() ? &row_to(j) : nullptr;
      bool yes = true;
      if (checked) QB_TRY(builder_.chain_holds(l.join->condition, *row, &yes));
      if (!yes) continue;
      l.paired = true;
      if (l.keep_right || l.related_right) l.paired_all[static_cast<size_t>(position)] = 1;
      if (row) QB_TRY(holds(l.above, *row, &yes));
      if (!yes) continue;
      *found = true;
      return Err();
    }
    l.current = -1;
    l.exhausted = true;
    if (l.related_left && !l.paired && builder_.links_set(l.join, row_to(j)))
      return builder_.integrity_error(l.join, true);
    if (!l.keep_left || l.paired) return Err();
    bool yes = true;
    QB_TRY(holds(l.above, row_to(j), &yes));
    *found = yes;
    return Err();
  }

  void reset(Level& l) {
    l.current = -1;
    l.started = l.paired = l.exhausted = false;
  }

  // After every row of the tables before it: a right or full join's records
  // of level r that were no row's partner, the levels before it without one.
  Err advance_unpaired(size_t r, bool* found) {
    Level& l = levels_[r];
    *found = false;
    l.current = -1;
    while (l.unpaired < l.all.size()) {
      const size_t k = l.unpaired++;
      if (l.paired_all[k]) continue;
      l.current = static_cast<int32_t>(k);
      if (l.nested) QB_TRY(load_nested(l, l.current));
      bool yes = true;
      QB_TRY(holds(l.above, row_to(r), &yes));
      if (!yes) continue;
      *found = true;
      return Err();
    }
    l.current = -1;
    return Err();
  }

  // Every row stepped: the records of a related right side that no row
  // paired must have a null link value.
  Err check_related_records() {
    for (Level& l : levels_) {
      if (!l.related_right) continue;
      Row row(shape_.tables.size(), -1);
      for (size_t k = 0; k < l.all.size(); ++k) {
        if (l.paired_all[k]) continue;
        row[static_cast<size_t>(l.index)] = static_cast<int32_t>(k) + 1;
        if (builder_.links_set(l.join, row)) return builder_.integrity_error(l.join, false);
      }
    }
    return Err();
  }

  void emit() {
    for (const Level& l : levels_) rows_.push_back(l.current);
    ++found_;
  }

  // The next row, or the end.  The rows come in phases: every row stepped
  // from the first table's records, then for each right or full join in
  // turn (the deepest first) the rows stepped from its records no row
  // paired, the levels before it without a record: the order of the rows
  // worked out in memory, where such records follow the rows of their join.
  Err step() {
    if (!read_) {
      read_ = true;
      for (size_t j = 1; j < levels_.size(); ++j)
        if (!levels_[j].key) QB_TRY(read_whole(levels_[j]));
    }
    if (done_) return Err();
    const size_t n = levels_.size();
    // The values the rows' conditions read are those of each level's
    // current record (a reader may have loaded others meanwhile).
    for (Level& l : levels_) {
      if (l.current < 0 || l.current == l.loaded) continue;
      if (l.nested)
        QB_TRY(load_nested(l, l.current));
      else if (!read_once(l))
        QB_TRY(load_at(l, l.current));
    }
    size_t j = started_ ? n - 1 : phase_;
    started_ = true;
    for (;;) {
      bool found = false;
      if (j > phase_)
        QB_TRY(advance(j, &found));
      else
        QB_TRY(phase_ == 0 ? advance_first(&found) : advance_unpaired(phase_, &found));
      if (found) {
        if (j + 1 == n) {
          emit();
          return Err();
        }
        reset(levels_[++j]);
        continue;
      }
      if (j > phase_) {
        --j;  // the level before reads on from where it stood
        continue;
      }
      size_t next = phase_ + 1;
      while (next < n && !levels_[next].keep_right) ++next;
      if (next >= n) {
        done_ = true;
        return check_related_records();
      }
      phase_ = j = next;
      for (size_t k = 0; k < next; ++k) levels_[k].current = -1;
    }
  }

  ResultRows shape_;  // the tables (each one record: the one read last) and the view's columns
  Row row_;           // the row of the levels being stepped (row_to)
  Builder builder_;
  std::vector<Level> levels_;
  WorkedColumns worked_;  // the root's fields worked out over the row
  std::vector<size_t> level_of_;  // per table of the rows, its level
  bool read_ = false, started_ = false, done_ = false;
  size_t phase_ = 0;  // the level the rows are stepped from: 0, or a right or full join's
  std::vector<int32_t> rows_;  // per row, the position of each level's record (-1: none)
  int32_t found_ = 0;          // the rows found so far
  // Per table of the rows, what a reader's questions about it need.
  struct TableOfLevel {
    size_t level = 0;
    bool nested = false, read_once = false;
    const std::vector<std::unique_ptr<TypedValue[]>>* records = nullptr;
    int32_t source_table = -1;  // a nested level's: the source's table it is
  };
  std::vector<TableOfLevel> tables_of_;
  std::vector<char> present_;  // per table of a nested level: its loaded row has a record of it
};

}  // namespace
}  // namespace result_build

Err stepped_join_input(QueryPart* root, const QueryPart* grouping, const TableDesc* written, RecordBuffer* parameters,
                       std::unique_ptr<RowSource>* out, const QueryPart** first_leaf) {
  out->reset();
  auto rows = std::make_unique<result_build::SteppedJoin>();
  bool ok = false;
  QB_TRY(rows->prepare(root, written, parameters, &ok, grouping));
  if (!ok) return Err();
  *first_leaf = rows->first_leaf();
  *out = std::move(rows);
  return Err();
}

Err stepped_join_source(QueryPart* root, const TableDesc* written, RecordBuffer* parameters,
                        std::unique_ptr<RowSource>* out, result_build::LeftToSort* leave) {
  out->reset();
  auto rows = std::make_unique<result_build::SteppedJoin>();
  bool ok = false;
  QB_TRY(rows->prepare(root, written, parameters, &ok, nullptr, leave));
  if (ok) *out = std::move(rows);
  return Err();
}
