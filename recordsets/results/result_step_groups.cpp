// Groups stepped as a reader asks for them (recordsets/results/stepped_rows.h):
// one table, or a chain of joins, is read once in its (first) table's key
// order, and each input row is folded into its group as it is read, by
// the fold of recordsets/results/result_fold.cpp,
// so the summaries are the same.  Where the group keys are that table's
// leading key fields each group's rows come together: a group is complete
// when a row of the next one comes.  Otherwise the groups are gathered,
// each found by its keys, and complete when the input ends;
// either way they come in the order of their keys.  Without
// group keys the whole input is the one group.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "recordsets/results/result_builder.h"
#include "recordsets/results/result_step_derived.h"
#include "recordsets/results/result_step_groups.h"
#include "storage/records/plain_field_value.h"

#include "recordsets/live/live_rows.h"

namespace result_build {
namespace {

constexpr uint32_t kNotStepped = kDistinctFlags | kPartGrouping | kPartAggregateList;

// Numbers to indexes in a table of open addressing (the groups found by
// their Integer keys: one probe per input row, nothing allocated per row).
// `Word` is as wide as the numbers: one Integer key's groups take eight
// bytes a slot, two keys' sixteen.
template <typename Word>
class WordIndex {
 public:
  // The index of `word` (*index_out); a word not there gets `index` and
  // true is returned.
  bool find_or_add(Word word, uint32_t index, uint32_t* index_out) {
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    size_t at = slot_of(word);
    while (slots_[at].index_after) {
      if (slots_[at].word == word) {
        *index_out = slots_[at].index_after - 1;
        return false;
      }
      at = (at + 1) & (slots_.size() - 1);
    }
    slots_[at] = Slot{word, index + 1};
    ++count_;
    *index_out = index;
    return true;
  }
  // Takes `word` out again (the last one added).
  void forget(Word word) {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.size(), Slot{});
    count_ = 0;
    uint32_t at = 0;
    for (const Slot& s : old)
      if (s.index_after && s.word != word) find_or_add(s.word, s.index_after - 1, &at);
  }
  // Forgets every word, its table's memory given back.
  void clear() {
    std::vector<Slot>().swap(slots_);
    count_ = 0;
  }

 private:
  // Eight or sixteen bytes: a whole number of them to a cache line, for a
  // table of many groups probed once per row.
  struct Slot {
    Word word = 0;
    uint32_t index_after = 0;  // the index + 1 (0: an empty slot)
  };
  static_assert(sizeof(Slot) == 8 || sizeof(Slot) == 16, "slots share cache lines evenly");
  size_t slot_of(Word w) const {
    uint64_t word = w;
    word ^= word >> 33;
    word *= 0xFF51AFD7ED558CCDull;
    word ^= word >> 33;
    return static_cast<size_t>(word) & (slots_.size() - 1);
  }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(std::max<size_t>(old.size() * 2, 64), Slot{});
    count_ = 0;
    uint32_t at = 0;
    for (const Slot& s : old)
      if (s.index_after) find_or_add(s.word, s.index_after - 1, &at);
  }
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

class SteppedGroups final : public RowSource, public WorkedFields {
 public:
  ~SteppedGroups() override {
    by_keys_.clear();
    by_words_.clear();
    by_number_.clear();
    by_word_.clear();
    fold_.reset();
    if (row_keys_) release_keys(row_keys_.get());
    if (c_) cursor_close(c_, Err()).ignore();
  }

  // With `leave`, the root's DISTINCT and an ordering that is not the order
  // the groups come in are left to the caller.  `parameters`: the values
  // of the query's parameters (copied), if it has any.
  Err prepare(QueryPart* root, const TableDesc* written, RecordBuffer* parameters, LeftToSort* leave, bool* ok) {
    *ok = false;
    if (!root || !root->fields || !root->left || root->right) return Err();
    if (root->parameters && root->parameters->fields && !parameters) return Err();
    if ((root->flags & kDistinctFlags) && !leave) return Err();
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
    // A query read as a table with groups or DISTINCT of its own: its rows
    // stepped, read like a table's records.
    std::vector<CodeBlock*> over_derived;
    if (const QueryPart* derived = chain_to_derived(group_->left, &over_derived)) {
      QB_TRY(derived_table_source(root, derived, std::move(over_derived), written, parameters, &joined_));
      if (!joined_) return Err();
      leaf = derived;
    }
    // Such a query, read alone or inside the joins, is one table of the rows.
    builder_.derived_leaves = true;
    for (int steps = 0; !joined_ && leaf && !part_reads_item(leaf); ++steps, leaf = leaf->left) {
      if (steps > 10000 || (leaf->flags & kNotStepped)) return Err();
      if (leaf->right) {
        // A chain of joins: its rows stepped, grouped by its first table's key.
        own_.clear();
        QB_TRY(live_rows_input(root, group_, written, parameters, &joined_, &leaf));
        if (!joined_) return Err();
        break;
      }
      if (leaf->condition) own_.push_back(leaf->condition);
    }
    if (!derived_part(leaf) && !leaf_steps(leaf)) return Err();
    builder_.out = &shape_;
    builder_.root = root;
    shape_.view = root->fields;
    QB_TRY(builder_.keep_parameters(parameters));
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
    if (input.table ? input.table == written : !derived_part(leaf)) return Err();
    builder_.bare.assign(shape_.tables.size(), 1);
    builder_.note_reads(root->left);
    builder_.note_key_aliases();
    // The root's fields that show no field of the tables are worked out.
    auto computed = std::make_unique<ReadTable>();
    for (TableDesc* node = root->fields; node; node = node->next)
      for (FieldDesc* f = node->fields; f; f = f->next) {
        int32_t t = 0, i = 0;
        if (builder_.locate(f, &t, &i)) continue;
        if (!worked_field(f)) return Err();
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
    const ReadTable& groups = *shape_.tables[static_cast<size_t>(groups_index_)];
    for (size_t i = 0; i < groups.fields.size(); ++i) {
      const int kind = field_kind(groups.fields[i]);
      if (kind == kKindGroup)
        keys_.push_back(i);
      else if (kind >= kKindSum && kind <= kKindMax && kind != kKindAverage)
        sums_.push_back(i);
      else
        return Err();
    }
    builder_.summary_plan(groups, sums_, &plan_);
    in_key_order_ = keys_follow_key_order();
    if (leave) leave->distinct = (root->flags & kDistinctFlags) != 0;
    if (root->ordering && !(in_key_order_ && ordering_follows_keys(root->ordering))) {
      if (!leave || !builder_.ordering_keys(root->ordering, &leave->keys, &leave->worked)) return Err();
    }
    builder_.to_read = input.table ? std::max(tabledesc_record_count(input.table), 0) : 0;
    // Each input table holds the one input row being folded, its values
    // borrowed from where they are read.
    for (int32_t t : inputs_) {
      ReadTable& read = *shape_.tables[static_cast<size_t>(t)];
      read.records.push_back(std::make_unique<TypedValue[]>(read.fields.size()));
      for (size_t i = 0; i < read.fields.size(); ++i) value_init_text(&read.records[0][i]);
    }
    groups_keys_.resize(keys_.size());
    for (size_t j = 0; j < keys_.size(); ++j) groups_keys_[j] = groups.types[keys_[j]];
    // Where each key's value is found in the input rows, looked up once.
    key_places_.assign(keys_.size(), {-1, -1});
    for (size_t j = 0; j < keys_.size(); ++j) {
      const FieldDesc* source = groups.fields[keys_[j]]->source;
      auto& [t, i] = key_places_[j];
      if (!source || !builder_.locate_fixed(source, &t, &i)) t = i = -1;
    }
    integer_keys_ = !keys_.empty();
    for (FieldType type : groups_keys_) integer_keys_ = integer_keys_ && type == kTypeInteger;
    note_fields_read();
    note_joined_fields();
    // The input row's keys lie where a group's record holds them.
    row_keys_ = std::make_unique<TypedValue[]>(groups.fields.size());
    for (size_t i = 0; i < groups.fields.size(); ++i) value_init_text(&row_keys_[i]);
    fold_ = std::make_unique<GroupFold>(builder_, this->groups(), keys_, plan_);
    // One table, unfiltered, into one group of nothing but Count(*): the
    // count the store keeps decides it, where it keeps one.
    count_from_store_ = !joined_ && own_.empty() && keys_.empty() && !builder_.has_parameters() &&
                        GroupFold::counts_rows_only(groups, plan_);
    if (!joined_) QB_TRY(cursor_open_on_table(input.table, nullptr, kLockNone, kCursorKindTable, &c_));
    *ok = true;
    return Err();
  }

  int32_t row_count() const override { return static_cast<int32_t>(rows_.size() / shape_.tables.size()); }
  Err reach(int32_t row) override {
    while (!done_ && static_cast<int64_t>(row_count()) <= static_cast<int64_t>(row)) QB_TRY(step());
    return Err();
  }
  // Groups given as each ends: the count is the groups found so far until
  // the input has ended.
  bool count_whole() const override { return done_; }
  Err read_row(int32_t) override { return Err(); }
  size_t table_count() const override { return shape_.tables.size(); }
  const ReadTableDesc& table(size_t t) const override { return *shape_.tables[t]; }
  TableDesc* view() const override { return shape_.view; }
  std::pair<int32_t, int32_t> column(size_t column) const override { return shape_.columns[column]; }
  int32_t record_of(int32_t row, size_t t) const override {
    return rows_[static_cast<size_t>(row) * shape_.tables.size() + t];
  }
  // The groups and worked-out fields are kept for every row found; no row
  // shows a record of the tables read.
  const TypedValue* record_value(size_t t, int32_t record, size_t i) const override {
    if (record < 0 || (static_cast<int32_t>(t) != groups_index_ && static_cast<int32_t>(t) != computed_index_))
      return nullptr;
    return &shape_.tables[t]->records[static_cast<size_t>(record)][i];
  }
  Err worked_value(int32_t row, FieldDesc* f, FieldType type, TypedValue* out) override {
    const auto first = rows_.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(row) * shape_.tables.size());
    worked_row_.assign(first, first + static_cast<ptrdiff_t>(shape_.tables.size()));
    return builder_.field_value(f, worked_row_, type, out, true);
  }

 private:
  // The group keys are the (first) table's leading key fields, in order,
  // ascending Integers: the input brings each group's rows together.
  bool keys_follow_key_order() const {
    const ReadTable& input = *shape_.tables[static_cast<size_t>(input_index_)];
    const ReadTable& groups = *shape_.tables[static_cast<size_t>(groups_index_)];
    // A derived table's rows come in no key order of a table.
    if (!input.table) return keys_.empty();
    FieldDesc* key = field_first(input.table);
    for (size_t i : keys_) {
      FieldDesc* f = groups.fields[i];
      int32_t t = 0, k = 0;
      if (!key || !(key->flags & kFieldKey) || (key->flags & kFieldDescending) || (f->flags & kFieldDescending))
        return false;
      if (!f->source || !builder_.locate(f->source, &t, &k) || t != input_index_) return false;
      if (input.fields[static_cast<size_t>(k)] != key || field_value_type(key) != kTypeInteger) return false;
      if (groups.types[i] != kTypeInteger) return false;
      key = key->next;
    }
    return true;
  }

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

  ReadTable& groups() { return *shape_.tables[static_cast<size_t>(groups_index_)]; }

  void release_keys(TypedValue* values) {
    for (size_t j = 0; j < keys_.size(); ++j) value_release(groups_keys_[j], &values[keys_[j]], Err()).ignore();
  }

  // Compares two groups' keys (each at keys_[j], as a group's record holds
  // them) as groups are sorted.
  int compare_keys(const TypedValue* a, const TypedValue* b) const {
    const ReadTable& g = *shape_.tables[static_cast<size_t>(groups_index_)];
    if (integer_keys_) {
      // Integers (their null included) compare as their words.
      for (size_t j = 0; j < keys_.size(); ++j) {
        const TypedValue &x = a[keys_[j]], &y = b[keys_[j]];
        const int c = x.word < y.word ? -1 : x.word > y.word ? 1 : 0;
        if (c) return (g.fields[keys_[j]]->flags & kFieldDescending) ? -c : c;
      }
      return 0;
    }
    for (size_t j = 0; j < keys_.size(); ++j) {
      FieldDesc* f = g.fields[keys_[j]];
      const int c = value_compare(groups_keys_[j], field_territory(f), a[keys_[j]], b[keys_[j]]);
      if (c) return (f->flags & kFieldDescending) ? -c : c;
    }
    return 0;
  }

  // Takes input row n of the joined rows as the input row being folded:
  // the fields the fold reads (joined_fields_), straight from the values
  // the source keeps for the row where it keeps them.
  void take_joined(int32_t n, Row* row) {
    for (size_t k = 0; k < from_joined_.size(); ++k) {
      const auto& [t, mine] = from_joined_[k];
      const TypedValue* values = nullptr;
      const bool kept = joined_->row_values(t, &values);
      int32_t record = 0;
      if (!kept) {
        record = joined_->record_of(n, t);
        if (record < 0) continue;
      } else if (!values) {
        continue;
      }
      ReadTable& read = *shape_.tables[static_cast<size_t>(mine)];
      for (size_t i : joined_fields_[k]) {
        const TypedValue* v = kept ? &values[i] : joined_->record_value(t, record, i);
        if (v)
          word_copy(read.types[i], &read.records[0][i], v);
        else
          value_set_null(read.types[i], &read.records[0][i]);
      }
      (*row)[static_cast<size_t>(mine)] = 0;
    }
  }

  // Takes the record the cursor stands on as the input row being folded.
  Err take_record(Row* row) {
    ReadTable& read = *shape_.tables[static_cast<size_t>(input_index_)];
    RecordBuffer* b = cursor_record_buffer(c_);
    // A stored field straight from its slot; anything else the general way.
    for (size_t i = 0; i < read.fields.size(); ++i)
      if ((input_reads_.empty() || input_reads_[i]) && !field_get_plain_value(read.fields[i], b, 0, &read.records[0][i]))
        QB_TRY(field_get_value_ex(read.fields[i], b, 0, &read.records[0][i]));
    (*row)[static_cast<size_t>(input_index_)] = 0;
    return Err();
  }

  // Which fields of the input table the fold reads, when every group key
  // and summary reads a field at a place found once: only those are taken
  // from each record.  Any worked out by its code may read any field, and
  // with parameters the conditions read the record as the input row: then
  // every field is taken (input_reads_ empty).
  // Over joined rows the same holds of each table's fields (joined_reads_).
  void note_fields_read() {
    input_reads_.clear();
    joined_reads_.clear();
    if (builder_.has_parameters()) return;
    std::vector<std::vector<char>> tables(shape_.tables.size());
    for (size_t t = 0; t < tables.size(); ++t) tables[t].assign(shape_.tables[t]->fields.size(), 0);
    const auto note = [&](int32_t t, int32_t i) {
      if (t < 0) return false;
      if (static_cast<size_t>(t) < tables.size() && i >= 0 && static_cast<size_t>(i) < tables[static_cast<size_t>(t)].size())
        tables[static_cast<size_t>(t)][static_cast<size_t>(i)] = 1;
      return true;
    };
    for (const auto& [t, i] : key_places_)
      if (!note(t, i)) return;
    const ReadTable& g = groups();
    for (const SummaryPlan& s : plan_) {
      if (s.kind == kKindCount && !g.fields[s.field]->code) continue;
      if (!note(s.direct_table, s.direct_slot)) return;
    }
    if (joined_)
      joined_reads_ = std::move(tables);
    else
      input_reads_ = std::move(tables[static_cast<size_t>(input_index_)]);
  }

  // Per table of the joined rows, the fields taken from each row.
  void note_joined_fields() {
    joined_fields_.assign(from_joined_.size(), {});
    for (size_t k = 0; k < from_joined_.size(); ++k) {
      const size_t mine = static_cast<size_t>(from_joined_[k].second);
      const std::vector<char>* only = joined_reads_.empty() ? nullptr : &joined_reads_[mine];
      for (size_t i = 0; i < shape_.tables[mine]->fields.size(); ++i)
        if (!only || (*only)[i]) joined_fields_[k].push_back(i);
    }
  }

  // Keeps a complete group as a row when the conditions over the groups hold.
  Err close(size_t group) {
    QB_TRY(fold_->finish(group));
    Row row(shape_.tables.size(), -1);
    row[static_cast<size_t>(groups_index_)] = static_cast<int32_t>(groups().records.size() - 1);
    bool holds = true;
    for (const CodeBlock* chain : above_) {
      QB_TRY(builder_.chain_holds(chain, row, &holds));
      if (!holds) return Err();
    }
    if (computed_index_ < 0) {
      rows_.insert(rows_.end(), row.begin(), row.end());
      return Err();
    }
    std::vector<Row> one(1, std::move(row));
    QB_TRY(builder_.compute(computed_index_, &one));
    rows_.insert(rows_.end(), one[0].begin(), one[0].end());
    return Err();
  }

  // Folds the input row into its group; a row whose keys are all null
  // forms no group.
  Err fold_row(const Row& row) {
    ReadTable& g = groups();
    TypedValue* keys = row_keys_.get();
    release_keys(keys);
    bool all_null = !keys_.empty();
    for (size_t j = 0; j < keys_.size(); ++j) {
      TypedValue& key = keys[keys_[j]];
      value_init_text(&key);
      const auto [t, i] = key_places_[j];
      if (t >= 0)
        QB_TRY(builder_.fixed_value(t, i, row, groups_keys_[j], &key));
      else
        QB_TRY(builder_.field_value(g.fields[keys_[j]], row, groups_keys_[j], &key, true));
      if (!value_is_null(groups_keys_[j], key)) all_null = false;
    }
    if (all_null) return Err();
    if (in_key_order_) {
      // A row of another group completes the one before it (the one
      // group open, numbered 0).
      if (current_ && !keys_.empty() && compare_keys(fold_->record(0), keys) != 0) {
        current_ = false;
        Err e = close(0);
        fold_->clear();
        QB_TRY(e);
      }
      if (!current_) {
        QB_TRY(fold_->start(keys));
        current_ = true;
      }
      return fold_->add(0, row);
    }
    const size_t next = fold_->open_count();
    if (integer_keys_ && keys_.size() == 1) {
      // One Integer key is found by its word.
      const uint32_t word = static_cast<uint32_t>(keys[keys_[0]].word);
      uint32_t at = 0;
      if (by_word_.find_or_add(word, static_cast<uint32_t>(next), &at))
        if (Err e = fold_->start(keys)) {
          by_word_.forget(word);
          return e;
        }
      return fold_->add(at, row);
    }
    if (integer_keys_ && keys_.size() == 2) {
      // Two Integer keys are found by their words in one number.
      const uint64_t word = (static_cast<uint64_t>(static_cast<uint32_t>(keys[keys_[0]].word)) << 32) |
                            static_cast<uint32_t>(keys[keys_[1]].word);
      uint32_t at = 0;
      if (by_number_.find_or_add(word, static_cast<uint32_t>(next), &at))
        if (Err e = fold_->start(keys)) {
          by_number_.forget(word);
          return e;
        }
      return fold_->add(at, row);
    }
    if (integer_keys_) {
      // Integer keys are found by their words, and put in order at the end.
      std::string words(keys_.size() * sizeof(int32_t), '\0');
      for (size_t j = 0; j < keys_.size(); ++j)
        std::memcpy(&words[j * sizeof(int32_t)], &keys[keys_[j]].word, sizeof(int32_t));
      auto [at, added] = by_words_.try_emplace(std::move(words), next);
      if (added) {
        if (Err e = fold_->start(keys)) {
          by_words_.erase(at);
          return e;
        }
      }
      return fold_->add(at->second, row);
    }
    auto found = by_keys_.find(keys);
    if (found == by_keys_.end()) {
      QB_TRY(fold_->start(keys));
      found = by_keys_.emplace(fold_->record(next), next).first;
    }
    return fold_->add(found->second, row);
  }

  // Reads on until a group is complete (or the input ends).
  Err step() {
    const size_t before = rows_.size();
    while (rows_.size() == before && !done_) {
      Row& row = input_row_;
      row.assign(shape_.tables.size(), -1);
      if (joined_) {
        bool got = false;
        QB_TRY(joined_->next_row(next_input_, &got));
        if (!got) return end_input();
        take_joined(next_input_++, &row);
      } else {
        if (count_from_store_) {
          count_from_store_ = false;
          bool known = false;
          int32_t records = 0;
          QB_TRY(cursor_stored_record_count(c_, &known, &records));
          if (known) return count_stored(records);
        }
        int32_t position = started_ ? kMoveNext : kMoveFirst;
        started_ = true;
        QB_TRY(cursor_locate(c_, &position, nullptr, nullptr));
        if (position < 0) return end_input();
        const int64_t to_read = builder_.to_read, read_before = builder_.records_read++;
        QB_TRY(request_escape_poll(to_read > read_before ? static_cast<int>(read_before * 100 / to_read) : 99));
        // With parameters the conditions read the record as the input row.
        if (builder_.has_parameters()) QB_TRY(take_record(&row));
        bool pass = true;
        QB_TRY(builder_.own_conditions_hold(own_, cursor_record_buffer(c_), input_index_, &pass));
        if (!pass) continue;
        QB_TRY(take_record(&row));
      }
      QB_TRY(fold_row(row));
    }
    return Err();
  }

  // The one group of Count(*)s over every record of the table, counted
  // without reading one.
  Err count_stored(int32_t records) {
    started_ = true;
    if (records > 0) {
      QB_TRY(fold_->start(row_keys_.get()));
      current_ = true;
      fold_->add_counted(0, records);
    }
    return end_input();
  }

  Err end_input() {
    done_ = true;
    // Summaries without group keys are one group over every input row,
    // none included: Count 0, Sum 0, the others null.
    if (keys_.empty() && !current_ && fold_->open_count() == 0) {
      QB_TRY(fold_->start(row_keys_.get()));
      current_ = true;
    }
    if (current_) {
      current_ = false;
      return close(0);
    }
    // Gathered groups, in the order of their keys.
    const size_t count = fold_->open_count();
    groups().records.reserve(groups().records.size() + count);
    if (integer_keys_ && keys_.size() <= 2) {
      // One or two Integer keys sort as one number: each key's word in
      // the order compare_keys gives (its sign bit turned, all of it
      // turned when descending), the first above the second.
      const ReadTable& g = groups();
      uint32_t flip[2] = {0x80000000u, 0x80000000u};
      for (size_t j = 0; j < keys_.size(); ++j)
        if (g.fields[keys_[j]]->flags & kFieldDescending) flip[j] = 0x7FFFFFFFu;
      by_word_.clear();
      rows_.reserve(count * shape_.tables.size());
      if (keys_.size() == 1) {
        // One key's number above the group's index: one word to sort.
        std::vector<uint64_t> order(count);
        for (size_t k = 0; k < count; ++k)
          order[k] = (static_cast<uint64_t>(static_cast<uint32_t>(fold_->record(k)[keys_[0]].word) ^ flip[0]) << 32) | k;
        std::sort(order.begin(), order.end());
        for (uint64_t word : order) QB_TRY(close(static_cast<uint32_t>(word)));
        return Err();
      }
      std::vector<std::pair<uint64_t, uint32_t>> order(count);
      for (size_t k = 0; k < count; ++k) {
        const TypedValue* keys = fold_->record(k);
        uint64_t number = 0;
        for (size_t j = 0; j < keys_.size(); ++j)
          number = (number << 32) | (static_cast<uint32_t>(keys[keys_[j]].word) ^ flip[j]);
        order[k] = {number, static_cast<uint32_t>(k)};
      }
      by_number_.clear();
      std::sort(order.begin(), order.end());
      for (const auto& [number, index] : order) QB_TRY(close(index));
      return Err();
    }
    if (integer_keys_) {
      std::vector<uint32_t> order(count);
      for (size_t k = 0; k < count; ++k) order[k] = static_cast<uint32_t>(k);
      std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return compare_keys(fold_->record(a), fold_->record(b)) < 0;
      });
      for (uint32_t index : order) QB_TRY(close(index));
      return Err();
    }
    for (const auto& [keys, index] : by_keys_) QB_TRY(close(index));
    return Err();
  }

  struct KeysBefore {
    const SteppedGroups* self;
    bool operator()(const TypedValue* a, const TypedValue* b) const { return self->compare_keys(a, b) < 0; }
  };

  ResultRows shape_;  // the groups, the tables read (one record: the input row) and the worked-out fields
  Builder builder_;
  const QueryPart* group_ = nullptr;
  std::vector<CodeBlock*> own_;    // of the table, over its records
  std::vector<CodeBlock*> above_;  // over the groups
  int32_t groups_index_ = -1, input_index_ = -1, computed_index_ = -1;
  std::vector<size_t> keys_, sums_;  // fields of the grouping part
  std::vector<FieldType> groups_keys_;  // the keys' types
  std::vector<std::pair<int32_t, int32_t>> key_places_;  // where each key is read (-1: by its field)
  std::vector<SummaryPlan> plan_;
  bool in_key_order_ = false;
  RecordCursor* c_ = nullptr;
  std::unique_ptr<RowSource> joined_;  // or the rows of a chain of joins
  std::vector<std::pair<size_t, int32_t>> from_joined_;  // its tables -> ours
  int32_t next_input_ = 0;
  std::vector<int32_t> inputs_;  // the tables of the input rows
  std::unique_ptr<TypedValue[]> row_keys_;  // the input row's keys
  // Every open group, numbered as it is found (in key order, or without
  // group keys, the one group being read: group 0, while current_).
  std::unique_ptr<GroupFold> fold_;
  bool current_ = false;
  // Gathered: every group found, by its keys (each key at its place in
  // the group's record, kept once, by the fold).
  std::map<const TypedValue*, size_t, KeysBefore> by_keys_{KeysBefore{this}};
  // Integer keys: the groups by their keys' words.
  bool integer_keys_ = false;
  std::unordered_map<std::string, size_t> by_words_;
  // Two Integer keys: the groups by their words in one number.
  WordIndex<uint64_t> by_number_;
  // One Integer key: the groups by its word.
  WordIndex<uint32_t> by_word_;
  Row input_row_;  // the input row being folded
  std::vector<char> input_reads_;  // per field of the input table: read by the fold (empty: every field)
  std::vector<std::vector<char>> joined_reads_;  // the same per table of joined rows (empty: every field)
  std::vector<std::vector<size_t>> joined_fields_;  // per from_joined_ entry, the fields taken from each row
  std::vector<int32_t> rows_;  // per row, a record index per table (-1: none), one row after another
  Row worked_row_;  // the row a worked-out value is asked of
  bool started_ = false, done_ = false;
  bool count_from_store_ = false;  // the input's count is asked of the store first
};

}  // namespace
}  // namespace result_build

Err stepped_group_source(QueryPart* root, const TableDesc* written, RecordBuffer* parameters,
                         std::unique_ptr<RowSource>* out, result_build::LeftToSort* leave) {
  out->reset();
  auto rows = std::make_unique<result_build::SteppedGroups>();
  bool ok = false;
  QB_TRY(rows->prepare(root, written, parameters, leave, &ok));
  if (ok) *out = std::move(rows);
  return Err();
}
