// One table of a live row tree read through a cursor over it, in either
// direction (recordsets/live/live_nodes.h), and the leaves and filters beside it.
#include "recordsets/live/live_nodes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "storage/files/block_cache.h"
#include "storage/records/plain_field_value.h"
#include "storage/records/record_image_test.h"
#include "storage/cursors/store_cursor.h"

namespace result_build {
namespace live {

Err Context::poll() {
  const int64_t before = read++;
  return request_escape_poll(to_read > before ? static_cast<int>(before * 100 / to_read) : 99);
}

const TypedValue* Context::value(int32_t table, int32_t field) const {
  if (table < 0 || static_cast<size_t>(table) >= row.size() || row[static_cast<size_t>(table)] < 0) return nullptr;
  const ReadTable& read = *shape->tables[static_cast<size_t>(table)];
  if (read.records.empty()) return nullptr;
  return &read.records[0][static_cast<size_t>(field)];
}

Err Context::holds(const std::vector<CodeBlock*>& chains, bool* yes) {
  *yes = true;
  for (const CodeBlock* chain : chains) {
    QB_TRY(builder->chain_holds(chain, row, yes));
    if (!*yes) break;
  }
  return Err();
}

namespace {

enum class Where { kBefore, kOn, kAfter };

class Scan final : public Leaf {
 public:
  Scan(Context& ctx, int32_t table, std::vector<CodeBlock*> own, KeyBounds bounds, bool reversed, bool driving)
      : Leaf(ctx, table), own_(std::move(own)), bounds_(std::move(bounds)), reversed_(reversed), driving_(driving) {}
  ~Scan() override {
    release_remembered();
    if (c_) cursor_close(c_, Err()).ignore();
  }

  Err open() {
    ReadTable& read = *ctx_.shape->tables[static_cast<size_t>(table_)];
    one_ = !reversed_ && bounds_.one_record(read.table);
    remembers_ = one_ && bounds_.integer_link();
    linked_ = remembers_ && bounds_.row_link(&link_table_, &link_field_);
    make_image_test(read);
    plan_own(read);
    return cursor_open_on_table(read.table, nullptr, kLockNone, kCursorKindTable, &c_);
  }

  Err restart(bool backward) override {
    where_ = backward ? Where::kAfter : Where::kBefore;
    empty_ = false;
    restarted_ = true;
    lost_ = false;
    placed_ = true;
    recall_ = -1;
    remember_ = false;
    set_absent();
    if (reversed_) backward = !backward;
    if (!bounds_.bounded()) {
      first_ = backward ? kMoveLast : kMoveFirst;
      return Err();
    }
    if (remembers_ && !backward) {
      // The table's records are as they were when remembered while no
      // record of any table has been written since.
      if (store_change_counter() != remembered_at_) forget();
      // A key told by the row's field alone is looked for by that field's
      // value, the range not worked out: an outer row whose key was met
      // before is partnered for a probe of the table of keys.
      if (linked_) {
        const TypedValue* v = ctx_.value(link_table_, link_field_);
        if (!v || value_is_null(kTypeInteger, *v)) {
          empty_ = true;  // a null link: nothing passes
          return Err();
        }
        if (recalled(v->word)) return Err();
      }
    }
    QB_TRY(bounds_.resolve(*ctx_.builder, [this](int32_t t, int32_t f) { return ctx_.value(t, f); }, &empty_));
    if (empty_) return Err();  // a null bound: nothing passes
    ReadTable& read = *ctx_.shape->tables[static_cast<size_t>(table_)];
    if (remembers_ && !backward) {
      if (!linked_ && recalled(bounds_.first_word())) return Err();
      remember_ = remembered_values_ < remembered_values_budget();
    }
    if (backward) {
      QB_TRY(bounds_.seek_end(c_, read.table));
      first_ = kMovePrevious;
    } else {
      QB_TRY(bounds_.seek(c_, read.table));
      first_ = kMoveCurrent;
    }
    return Err();
  }

  Err step(bool backward, bool* got) override {
    *got = false;
    if ((where_ == Where::kAfter && !backward) || (where_ == Where::kBefore && backward)) return Err();
    if (where_ != Where::kOn && !restarted_) QB_TRY(restart(backward));
    restarted_ = false;
    set_absent();
    lost_ = false;
    if (empty_) {
      where_ = backward ? Where::kBefore : Where::kAfter;
      return Err();
    }
    const bool down = reversed_ ? !backward : backward;
    // A range of one record (a unique key sought whole) holds no other:
    // no record past it is read to find its end.
    if (one_ && !first_) {
      where_ = backward ? Where::kBefore : Where::kAfter;
      return Err();
    }
    if (recall_ >= 0) {
      // The record of this key as read before, or that there is none.
      const Remembered* known = &entries_[static_cast<size_t>(recall_)];
      recall_ = -1;
      first_ = 0;
      if (known->mark < 0) {
        where_ = Where::kAfter;
        return Err();
      }
      QB_TRY(hold(known->mark, known->values));
      *got = true;
      return Err();
    }
    if (!placed_) QB_TRY(place());
    const bool remember = remember_;
    remember_ = false;
    int32_t request = first_ ? first_ : down ? kMovePrevious : kMoveNext;
    first_ = 0;
    RecordBuffer* b = cursor_record_buffer(c_);
    for (;; request = down ? kMovePrevious : kMoveNext) {
      int32_t position = request;
      if (image_test_) {
        const int32_t before = c_->position;
        QB_TRY(cursor_locate_passing(c_, &position, *image_test_));
        // The records passed over were looked at too.
        if (driving_ && before >= 0 && (request == kMoveNext || request == kMovePrevious)) {
          int64_t passed = position >= 0   ? std::abs(int64_t{position} - before) - 1
                           : request == kMoveNext ? int64_t{c_->count} - before - 1
                                                  : int64_t{before};
          for (; passed > 0; --passed) QB_TRY(ctx_.poll());
        }
      } else {
        QB_TRY(cursor_locate(c_, &position, nullptr, nullptr));
      }
      if (position < 0) break;
      if (bounds_.bounded()) {
        bool outside = false;
        if (down)
          QB_TRY(bounds_.before_start(b, &outside));
        else
          QB_TRY(bounds_.past_end(b, &outside));
        if (outside) break;
      }
      if (driving_) QB_TRY(ctx_.poll());
      bool pass = true;
      if (ctx_.builder->has_parameters()) {
        // The conditions read the parameters' values beside the record.
        QB_TRY(take_values());
        set_present(position);
      }
      if (!own_.empty()) QB_TRY(own_hold(b, &pass));
      if (!pass) continue;
      if (!ctx_.builder->has_parameters()) QB_TRY(take_values());
      set_present(position);
      where_ = Where::kOn;
      at_ = position;
      *got = true;
      if (remember) QB_TRY(remember_record(position));
      return Err();
    }
    set_absent();
    where_ = backward ? Where::kBefore : Where::kAfter;
    if (remember) QB_TRY(remember_record(-1));
    return Err();
  }

  void set_null() override {
    where_ = Where::kBefore;
    first_ = 0;
    restarted_ = false;
    placed_ = true;
    recall_ = -1;
    remember_ = false;
    set_absent();
  }

  bool gone() const override {
    if (!placed_) {
      // Nothing written since the values were read: the record is there.
      if (store_change_counter() == held_at_) return false;
      if (place()) return false;
    }
    const StoreCursor* s = c_ ? cursor_store_cursor(c_) : nullptr;
    return where_ == Where::kOn && s && (s->slot & kCursorBetween) != 0;
  }

  Err load(int32_t mark) override {
    first_ = 0;
    restarted_ = false;
    recall_ = -1;
    remember_ = false;
    if (mark < 0) {
      where_ = Where::kBefore;
      placed_ = true;
      set_absent();
      return Err();
    }
    // The record after the one stood on is read on from the cursor's place.
    int32_t position = placed_ && where_ == Where::kOn && mark == at_ + 1 ? kMoveNext : mark;
    placed_ = true;
    QB_TRY(cursor_locate(c_, &position, nullptr, nullptr));
    if (position != mark) {
      position = mark;
      QB_TRY(cursor_locate(c_, &position, nullptr, nullptr));
    }
    if (position != mark) return record_damaged_error();
    QB_TRY(take_values());
    set_present(position);
    where_ = Where::kOn;
    at_ = position;
    return Err();
  }

  Err hold(int32_t mark, const TypedValue* values) override {
    first_ = 0;
    restarted_ = false;
    if (mark < 0 || !values) return load(mark);
    ReadTable& read = *ctx_.shape->tables[static_cast<size_t>(table_)];
    TypedValue* mine = read.records[0].get();
    const FieldType* types = read.types.data();
    for (size_t i = 0, n = read.types.size(); i < n; ++i) {
      // Borrowed: only a text the record owned is let go.
      const FieldType type = types[i];
      if (field_type_is_text_form(type)) {
        if (mine[i].text.owns()) value_free_text(&mine[i], Err()).ignore();
        value_borrow(&mine[i], &values[i]);
      } else {
        std::memcpy(static_cast<void*>(&mine[i]), static_cast<const void*>(&values[i]), sizeof(TypedValue));
      }
    }
    set_present(mark);
    where_ = Where::kOn;
    at_ = mark;
    placed_ = false;
    held_at_ = store_change_counter();
    return Err();
  }

  Err reread(bool* gone_out) override {
    *gone_out = lost_ = false;
    if (where_ != Where::kOn) return Err();
    if (!placed_) QB_TRY(place());
    if (gone()) {
      *gone_out = lost_ = true;
      set_absent();
      return Err();
    }
    int32_t position = kMoveCurrent;
    QB_TRY(cursor_locate(c_, &position, nullptr, nullptr));
    if (position < 0) {
      *gone_out = lost_ = true;
      set_absent();
      return Err();
    }
    QB_TRY(take_values());
    set_present(position);
    at_ = position;
    return Err();
  }

  RecordCursor* cursor() const override {
    if (where_ != Where::kOn || (!placed_ && place())) return nullptr;
    return c_;
  }
  Err resettle(bool* gone_out) override {
    *gone_out = lost_;
    return Err();
  }

 private:
  // A record held from its values (hold) is read when something needs the
  // cursor on it: to step on from it, to read it again, to write it.
  Err place() const {
    placed_ = true;
    int32_t position = at_;
    QB_TRY(cursor_locate(c_, &position, nullptr, nullptr));
    return position == at_ ? Err() : record_damaged_error();
  }

  // The inner side of a join sought by a unique Integer key remembers what
  // each key found (the record's mark and values, or none), so that an
  // outer row with a key met before is partnered without a search.  The
  // keys are found in a table of open addressing (one probe, mostly, per
  // outer row: a search of a node per key missed the cache at each outer
  // row), and the values lie in blocks of many records, which never move.
  struct Remembered {
    int32_t mark = -1;
    const TypedValue* values = nullptr;  // the table's fields' values (none when mark < 0)
  };
  struct Slot {
    int32_t key = 0;
    int32_t entry = -1;  // -1: free
  };
  // The values remembered hold what the block cache would otherwise hold
  // the inner table's blocks for: they are kept to a quarter of the
  // caches' memory budget (16 MiB of values by default), so that the
  // user's cache setting bounds both.
  static size_t remembered_values_budget() {
    const uint64_t budget = blockfile_cache_budget() ? blockfile_cache_budget() : kDefaultCacheBudget;
    return std::max<size_t>(static_cast<size_t>(budget / 4 / sizeof(TypedValue)), 4096);
  }
  static constexpr size_t kBlockRecords = 1024;

  // What the key found before, when remembered: the next step gives it.
  bool recalled(int32_t key) {
    const int32_t known = find_remembered(key);
    if (known < 0) return false;
    recall_ = known;
    first_ = kMoveCurrent;
    return true;
  }
  size_t slot_of(int32_t key) const {
    const uint32_t h = static_cast<uint32_t>(key) * 0x9E3779B1u;
    return static_cast<size_t>(h ^ (h >> 16)) & (slots_.size() - 1);
  }
  int32_t find_remembered(int32_t key) const {
    if (slots_.empty()) return -1;
    for (size_t at = slot_of(key);; at = (at + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[at];
      if (slot.entry < 0) return -1;
      if (slot.key == key) return slot.entry;
    }
  }
  void add_slot(int32_t key, int32_t entry) {
    size_t at = slot_of(key);
    while (slots_[at].entry >= 0) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = Slot{key, entry};
  }
  Err remember_record(int32_t mark) {
    const int32_t key = bounds_.first_word();
    if (find_remembered(key) >= 0) return Err();
    if ((entries_.size() + 1) * 4 > slots_.size() * 3) {
      // Grown: every key placed again.
      std::vector<Slot> old;
      old.swap(slots_);
      slots_.assign(std::max<size_t>(old.size() * 2, 256), Slot{});
      for (const Slot& slot : old)
        if (slot.entry >= 0) add_slot(slot.key, slot.entry);
    }
    Remembered r;
    r.mark = mark;
    if (mark >= 0) {
      const ReadTable& read = *ctx_.shape->tables[static_cast<size_t>(table_)];
      const size_t count = read.fields.size();
      if (blocks_.empty() || block_used_ + count > kBlockRecords * count) {
        blocks_.emplace_back(new TypedValue[kBlockRecords * std::max<size_t>(count, 1)]);
        block_used_ = 0;
      }
      TypedValue* values = blocks_.back().get() + block_used_;
      for (size_t i = 0; i < count; ++i) {
        value_init_text(&values[i]);
        if (Err e = value_copy(read.types[i], &values[i], &read.records[0][i])) {
          for (size_t j = 0; j < i; ++j) value_release(read.types[j], &values[j], Err()).ignore();
          return e;
        }
      }
      block_used_ += count;
      r.values = values;
      remembered_types_ = &read.types;
      remembered_values_ += count;
    }
    entries_.push_back(r);
    add_slot(key, static_cast<int32_t>(entries_.size() - 1));
    return Err();
  }
  // Frees what the values remembered own.
  void release_remembered() {
    if (!remembered_types_) return;
    const std::vector<FieldType>& types = *remembered_types_;
    for (const Remembered& r : entries_)
      if (r.values)
        for (size_t i = 0; i < types.size(); ++i)
          value_release(types[i], const_cast<TypedValue*>(&r.values[i]), Err()).ignore();
  }
  // Only while the table's record stands absent: nothing borrows from them.
  void forget() {
    release_remembered();
    entries_.clear();
    slots_.clear();
    // The first block is kept for the values remembered next: a loop that
    // writes a record at each row forgets at each one, and a block made
    // anew (a thousand records' values) for each would cost more than the
    // record it then holds.
    if (blocks_.size() > 1) blocks_.resize(1);
    block_used_ = 0;
    remembered_values_ = 0;
    remembered_at_ = store_change_counter();
  }

  // The comparisons of the table's own conditions with constants that the
  // stored records can be judged by before they are read: the records
  // that fail them are passed over unread.  The conditions are still
  // decided in full over every record read.
  void make_image_test(const ReadTable& read) {
    // A key range ends where a record's key says: the records passed
    // over unread would not tell it.
    if (ctx_.builder->has_parameters() || bounds_.bounded()) return;
    std::vector<RecordImageCompare> compares;
    for (const CodeBlock* chain : own_) {
      const Builder::RecordChain& rc = ctx_.builder->record_chain(chain, table_);
      if (!rc.native) continue;
      for (const Builder::RecordCompare& one : rc.compares) {
        if (one.right || !one.literal ||
            !RecordImageTest::can_compare(read.table, one.left, one.literal->value_type, one.literal->value))
          continue;
        RecordImageCompare c;
        c.field = one.left;
        c.constant = &one.literal->value;
        switch (one.op) {
          case kOpLess: c.op = ImageCompareOp::kLess; break;
          case kOpLessEqual: c.op = ImageCompareOp::kLessEqual; break;
          case kOpEqual: c.op = ImageCompareOp::kEqual; break;
          case kOpGreaterEqual: c.op = ImageCompareOp::kGreaterEqual; break;
          case kOpGreater: c.op = ImageCompareOp::kGreater; break;
          default: continue;
        }
        compares.push_back(c);
      }
    }
    if (!compares.empty()) image_test_ = std::make_unique<RecordImageTest>(read.table, std::move(compares));
  }

  // The table's own conditions as comparisons over the record, less those
  // the key range decides for every record it reads: when every chain is
  // decided so (Builder::record_chain) and the query has no parameters.
  void plan_own(const ReadTable& read) {
    (void)read;
    own_compares_.clear();
    trimmed_ = false;
    if (own_.empty() || ctx_.builder->has_parameters() || !bounds_.bounded() || reversed_) return;
    std::vector<const CodeBlock*> decided;
    bounds_.decided_blocks(&decided);
    if (decided.empty()) return;
    for (const CodeBlock* chain : own_) {
      const Builder::RecordChain& rc = ctx_.builder->record_chain(chain, table_);
      if (!rc.native) {
        own_compares_.clear();
        return;
      }
      for (const Builder::RecordCompare& one : rc.compares)
        if (std::find(decided.begin(), decided.end(), one.block) == decided.end()) own_compares_.push_back(&one);
    }
    trimmed_ = true;
  }
  Err own_hold(RecordBuffer* b, bool* pass) {
    if (!trimmed_) return ctx_.builder->own_conditions_hold(own_, b, table_, pass);
    *pass = true;
    for (const Builder::RecordCompare* one : own_compares_) {
      QB_TRY(Builder::record_compare_holds(*one, b, pass));
      if (!*pass) break;
    }
    return Err();
  }

  // The values of the record the cursor stands on, borrowed from its
  // buffer: they stay while the cursor does.
  Err take_values() {
    ReadTable& read = *ctx_.shape->tables[static_cast<size_t>(table_)];
    RecordBuffer* b = cursor_record_buffer(c_);
    TypedValue* values = read.records[0].get();
    // Each field straight from its bytes where the record's check placed
    // it (a field that cannot be read so goes the general way, which tells
    // a damaged record).
    FieldDesc* const* fields = read.fields.data();
    const FieldType* types = read.types.data();
    for (size_t i = 0, n = read.fields.size(); i < n; ++i) {
      // Only a text the record owned has anything to let go.
      if (field_type_is_text_form(types[i]) && values[i].text.owns()) QB_TRY(value_release(types[i], &values[i], Err()));
      value_init_text(&values[i]);
      // A stored field straight from its slot; anything else the general way.
      if (field_get_plain_value(fields[i], b, 0, &values[i])) continue;
      QB_TRY(field_get_value_ex(fields[i], b, 0, &values[i]));
    }
    return Err();
  }

  std::vector<CodeBlock*> own_;
  KeyBounds bounds_;
  const bool reversed_, driving_;
  RecordCursor* c_ = nullptr;
  Where where_ = Where::kBefore;
  int32_t first_ = 0;  // the first move after a restart (0: none pending)
  bool restarted_ = false;
  bool empty_ = false;
  bool lost_ = false;  // the record stood on was found gone when read again
  bool one_ = false;   // the range holds one record at most
  int32_t at_ = -1;
  std::unique_ptr<RecordImageTest> image_test_;
  bool trimmed_ = false;  // own_hold decides own_compares_ alone
  std::vector<const Builder::RecordCompare*> own_compares_;
  mutable bool placed_ = true;  // the cursor stands on the record at_ (false after hold)
  bool remembers_ = false;      // a unique Integer key sought from the row
  bool remember_ = false;       // the step after this restart remembers what it finds
  bool linked_ = false;         // remembers_, and the key is the row's field link_table_, link_field_
  int32_t link_table_ = -1, link_field_ = -1;
  int32_t recall_ = -1;  // the entry of what the key sought now found before (-1: none)
  std::vector<Remembered> entries_;
  std::vector<Slot> slots_;  // the entries by their keys
  std::vector<std::unique_ptr<TypedValue[]>> blocks_;  // the entries' values
  size_t block_used_ = 0;                              // values used of the last block
  const std::vector<FieldType>* remembered_types_ = nullptr;  // the table's, which outlives the node
  size_t remembered_values_ = 0;
  uint32_t remembered_at_ = 0;
  uint32_t held_at_ = 0;  // the change counter when the values held were read
};

class Derived final : public Leaf {
 public:
  Derived(Context& ctx, int32_t table, std::unique_ptr<RowSource> source) : Leaf(ctx, table), rows_(std::move(source)) {}

  Err restart(bool backward) override {
    set_absent();
    if (!backward) {
      at_ = -1;
      return Err();
    }
    QB_TRY(rows_->reach(INT32_MAX - 1));
    at_ = rows_->row_count();
    return Err();
  }

  Err step(bool backward, bool* got) override {
    *got = false;
    set_absent();
    if (backward) {
      if (at_ <= 0) {
        at_ = -1;
        return Err();
      }
      if (at_ > rows_->row_count()) QB_TRY(restart(true));
      return load_row(at_ - 1, got);
    }
    const int32_t k = at_ + 1;
    QB_TRY(rows_->reach(k));
    if (k >= rows_->row_count()) {
      at_ = rows_->row_count();
      return Err();
    }
    return load_row(k, got);
  }

  void set_null() override {
    at_ = -1;
    set_absent();
  }
  bool gone() const override { return false; }

  Err load(int32_t mark) override {
    if (mark < 0) {
      set_null();
      return Err();
    }
    bool got = false;
    QB_TRY(rows_->reach(mark));
    if (mark >= rows_->row_count()) return record_damaged_error();
    return load_row(mark, &got);
  }

  Err reread(bool* gone_out) override {
    *gone_out = false;
    return Err();
  }

 private:
  // Copies derived row k's values into the table's record 0 (the
  // source's one table is this table: the derived part's result list).
  Err load_row(int32_t k, bool* got) {
    QB_TRY(rows_->read_row(k));
    ReadTable& read = *ctx_.shape->tables[static_cast<size_t>(table_)];
    const int32_t record = rows_->record_of(k, 0);
    for (size_t i = 0; i < read.fields.size(); ++i) {
      TypedValue& mine = read.records[0][i];
      QB_TRY(value_release(read.types[i], &mine, Err()));
      value_init_text(&mine);
      const TypedValue* v = record < 0 ? nullptr : rows_->record_value(0, record, i);
      if (v)
        QB_TRY(value_copy(read.types[i], &mine, v));
      else
        value_set_null(read.types[i], &mine);
    }
    at_ = k;
    set_present(k);
    *got = true;
    return Err();
  }

  std::unique_ptr<RowSource> rows_;
  int32_t at_ = -1;  // the derived row stood on; -1 before the first, the count after the last
};

class Filter final : public Node {
 public:
  Filter(Context& ctx, std::unique_ptr<Node> child, std::vector<CodeBlock*> conditions)
      : Node(ctx), child_(std::move(child)), conditions_(std::move(conditions)) {}
  Err restart(bool backward) override { return child_->restart(backward); }
  Err step(bool backward, bool* got) override {
    for (;;) {
      QB_TRY(child_->step(backward, got));
      if (!*got) return Err();
      bool yes = true;
      QB_TRY(ctx_.holds(conditions_, &yes));
      if (yes) return Err();
    }
  }
  void set_null() override { child_->set_null(); }
  void written() override { child_->written(); }
  void tables(std::vector<int32_t>* out) const override { child_->tables(out); }
  bool gone() const override { return child_->gone(); }
  Err resettle(bool* gone_out) override { return child_->resettle(gone_out); }

 private:
  std::unique_ptr<Node> child_;
  std::vector<CodeBlock*> conditions_;
};

}  // namespace

std::unique_ptr<Leaf> make_scan(Context& ctx, int32_t table, std::vector<CodeBlock*> own, KeyBounds bounds,
                                bool reversed, bool driving, Err* error) {
  auto scan = std::make_unique<Scan>(ctx, table, std::move(own), std::move(bounds), reversed, driving);
  *error = scan->open();
  if (*error) return nullptr;
  return scan;
}

std::unique_ptr<Leaf> make_derived(Context& ctx, int32_t table, std::unique_ptr<RowSource> source) {
  return std::make_unique<Derived>(ctx, table, std::move(source));
}

std::unique_ptr<Node> make_filter(Context& ctx, std::unique_ptr<Node> child, std::vector<CodeBlock*> conditions) {
  if (conditions.empty()) return child;
  return std::make_unique<Filter>(ctx, std::move(child), std::move(conditions));
}

}  // namespace live
}  // namespace result_build
