// One table of a live row tree read through a cursor over it, in either
// direction (recordsets/live_nodes.h), and the leaves and filters beside it.
#include "recordsets/live_nodes.h"

#include "storage/store_cursor.h"

namespace result_build {
namespace live {

// Gives the progress as a percentage of the records expected, taken before this one is counted:
// with to_read 200 and 50 already read, it passes 25. Once the count reaches to_read, or when
// to_read is 0, it passes 99, which also avoids dividing by zero. An error from the poll goes back
// to the caller and ends the read.
Err Context::poll() {
  const int64_t before = read++;
  return request_escape_poll(to_read > before ? static_cast<int>(before * 100 / to_read) : 99);
}

// Null means the table has no value to offer now: its index is outside the row, its row entry is
// negative, or no record storage exists. The field index is not checked, so the caller must pass a
// valid one. Values come from record 0, which the leaves overwrite as they move, so the pointer
// shows whatever row is current.
const TypedValue* Context::value(int32_t table, int32_t field) const {
  if (table < 0 || static_cast<size_t>(table) >= row.size() || row[static_cast<size_t>(table)] < 0) return nullptr;
  const ReadTable& read = *shape->tables[static_cast<size_t>(table)];
  if (read.records.empty()) return nullptr;
  return &read.records[0][static_cast<size_t>(field)];
}

// An empty list holds. Testing stops at the first chain that fails, so later chains are not
// evaluated for that row.
Err Context::holds(const std::vector<CodeBlock*>& chains, bool* yes) {
  *yes = true;
  for (const CodeBlock* chain : chains) {
    QB_TRY(builder->chain_holds(chain, row, yes));
    if (!*yes) break;
  }
  return Err();
}

namespace {

// Sides are named in the caller's direction, not in key order: a reversed scan that has run off
// its forward end is kAfter, though its cursor moved towards lower keys.
enum class Where { kBefore, kOn, kAfter };

// A leaf over a stored table. restart() seeks the range and leaves a first move pending in first_;
// step() makes that move, then walks on until a record passes its own conditions or the range
// ends. The record's values go into the table's record 0, and the row entry is set present or
// absent to match.
class Scan final : public Leaf {
 public:
  Scan(Context& ctx, int32_t table, std::vector<CodeBlock*> own, KeyBounds bounds, bool reversed, bool driving)
      : Leaf(ctx, table), own_(std::move(own)), bounds_(std::move(bounds)), reversed_(reversed), driving_(driving) {}
  ~Scan() override {
    if (c_) cursor_close(c_, Err()).ignore();
  }

  Err open() {
    ReadTable& read = *ctx_.shape->tables[static_cast<size_t>(table_)];
    // A reversed scan does not take the one-record shortcut, so it finds the end of its range by
    // reading.
    one_ = !reversed_ && bounds_.one_record(read.table);
    return cursor_open_on_table(read.table, nullptr, kLockNone, kCursorKindTable, &c_);
  }

  // Bounds are resolved from the values other tables hold at this moment, so the tables they refer
  // to must be placed before this is called. No record is delivered here; step() does that.
  Err restart(bool backward) override {
    where_ = backward ? Where::kAfter : Where::kBefore;
    empty_ = false;
    restarted_ = true;
    lost_ = false;
    set_absent();
    // Flipped after where_ is set, because where_ follows the caller's direction while the seek
    // below follows the key order.
    if (reversed_) backward = !backward;
    if (!bounds_.bounded()) {
      first_ = backward ? kMoveLast : kMoveFirst;
      return Err();
    }
    QB_TRY(bounds_.resolve(*ctx_.builder, [this](int32_t t, int32_t f) { return ctx_.value(t, f); }, &empty_));
    if (empty_) return Err();  // a null bound: nothing passes
    ReadTable& read = *ctx_.shape->tables[static_cast<size_t>(table_)];
    if (backward) {
      QB_TRY(bounds_.seek_end(c_, read.table));
      // The two seeks need different first moves: after seek_end the first record is reached by
      // moving back, while after seek it is read at the cursor's own place.
      first_ = kMovePrevious;
    } else {
      QB_TRY(bounds_.seek(c_, read.table));
      first_ = kMoveCurrent;
    }
    return Err();
  }

  Err step(bool backward, bool* got) override {
    *got = false;
    // Already off this end: stepping further the same way reads nothing, so repeated calls after
    // the end are harmless.
    if ((where_ == Where::kAfter && !backward) || (where_ == Where::kBefore && backward)) return Err();
    // Turning back from an end seeks the range again from that side. restarted_ keeps a restart
    // the caller has just made from being done twice.
    if (where_ != Where::kOn && !restarted_) QB_TRY(restart(backward));
    restarted_ = false;
    set_absent();
    lost_ = false;
    if (empty_) {
      where_ = backward ? Where::kBefore : Where::kAfter;
      return Err();
    }
    // The direction in key order. A reversed scan stepped forward moves down, so it must stop at
    // the start of the range rather than at its end.
    const bool down = reversed_ ? !backward : backward;
    // A range of one record (a unique key sought whole) holds no other:
    // no record past it is read to find its end.
    if (one_ && !first_) {
      where_ = backward ? Where::kBefore : Where::kAfter;
      return Err();
    }
    int32_t request = first_ ? first_ : down ? kMovePrevious : kMoveNext;
    first_ = 0;
    RecordBuffer* b = cursor_record_buffer(c_);
    // The pending first move serves one pass; a rejected record is followed by an ordinary next or
    // previous.
    for (;; request = down ? kMovePrevious : kMoveNext) {
      int32_t position = request;
      QB_TRY(cursor_locate(c_, &position, nullptr, nullptr));
      if (position < 0) break;
      if (bounds_.bounded()) {
        bool outside = false;
        if (down)
          QB_TRY(bounds_.before_start(b, &outside));
        else
          QB_TRY(bounds_.past_end(b, &outside));
        if (outside) break;
      }
      // Polled before the conditions are tested, so rejected records count as progress and a long
      // run of them can still be interrupted.
      if (driving_) QB_TRY(ctx_.poll());
      bool pass = true;
      if (ctx_.builder->has_parameters()) {
        // The conditions read the parameters' values beside the record.
        QB_TRY(take_values());
        set_present(position);
      }
      if (!own_.empty()) QB_TRY(ctx_.builder->own_conditions_hold(own_, b, table_, &pass));
      if (!pass) continue;
      // Without parameters the values are taken after the test, which spares rejected records the
      // work.
      if (!ctx_.builder->has_parameters()) QB_TRY(take_values());
      set_present(position);
      where_ = Where::kOn;
      at_ = position;
      *got = true;
      return Err();
    }
    // Also clears the present mark that a rejected record may have left above.
    set_absent();
    where_ = backward ? Where::kBefore : Where::kAfter;
    return Err();
  }

  // With no restart pending, the next forward step seeks afresh, while a backward step finds
  // nothing.
  void set_null() override {
    where_ = Where::kBefore;
    first_ = 0;
    restarted_ = false;
    set_absent();
  }

  bool gone() const override {
    const StoreCursor* s = c_ ? cursor_store_cursor(c_) : nullptr;
    return where_ == Where::kOn && s && (s->slot & kCursorBetween) != 0;
  }

  // Returns to a position noted earlier, without testing bounds or conditions again. Standing on 7
  // and asked for 8, it tries a move to the next record; if that lands on 9, it locates 8
  // directly, and reports damage if 8 is still not reached.
  Err load(int32_t mark) override {
    first_ = 0;
    restarted_ = false;
    if (mark < 0) {
      where_ = Where::kBefore;
      set_absent();
      return Err();
    }
    // The record after the one stood on is read on from the cursor's place.
    int32_t position = where_ == Where::kOn && mark == at_ + 1 ? kMoveNext : mark;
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

  // where_ stays kOn even when the record is gone, so a later step moves on from the cursor's
  // place instead of restarting. lost_ keeps the finding for resettle(), until a step or restart
  // clears it.
  Err reread(bool* gone_out) override {
    *gone_out = lost_ = false;
    if (where_ != Where::kOn) return Err();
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

  RecordCursor* cursor() const override { return where_ == Where::kOn ? c_ : nullptr; }
  Err resettle(bool* gone_out) override {
    *gone_out = lost_;
    return Err();
  }

 private:
  // The values of the record the cursor stands on, borrowed from its
  // buffer: they stay while the cursor does.
  Err take_values() {
    ReadTable& read = *ctx_.shape->tables[static_cast<size_t>(table_)];
    RecordBuffer* b = cursor_record_buffer(c_);
    TypedValue* values = read.records[0].get();
    for (size_t i = 0; i < read.fields.size(); ++i) {
      // The old value is released and reset before the new one is read into the same place.
      QB_TRY(value_release(read.types[i], &values[i], Err()));
      value_init_text(&values[i]);
      QB_TRY(field_get_value_ex(read.fields[i], b, 0, &values[i]));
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
};

// A leaf over the rows of a derived part, addressed by row number. The source may find rows on
// demand, so reach() must come before row_count() is trusted.
class Derived final : public Leaf {
 public:
  Derived(Context& ctx, int32_t table, std::unique_ptr<RowSource> source) : Leaf(ctx, table), rows_(std::move(source)) {}

  Err restart(bool backward) override {
    set_absent();
    if (!backward) {
      at_ = -1;
      return Err();
    }
    // The row count is known once the source has been read to its end, and a backward walk starts
    // from that count.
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
      // With 3 rows and at_ 2, k is 3, so at_ becomes 3; a backward step then loads row 2.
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
      // A negative record number means the source has no record for this row, and its fields
      // become null.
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

// Passes on the child's rows for which the conditions hold, skipping others in the direction
// asked. The conditions read the shared row, so the child must have placed its tables first.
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
  void tables(std::vector<int32_t>* out) const override { child_->tables(out); }
  bool gone() const override { return child_->gone(); }
  Err resettle(bool* gone_out) override { return child_->resettle(gone_out); }

 private:
  std::unique_ptr<Node> child_;
  std::vector<CodeBlock*> conditions_;
};

}  // namespace

// On failure the result is null and *error holds the reason; the half-opened scan is destroyed
// here.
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

// With no conditions the child itself is returned, saving a layer on each step.
std::unique_ptr<Node> make_filter(Context& ctx, std::unique_ptr<Node> child, std::vector<CodeBlock*> conditions) {
  if (conditions.empty()) return child;
  return std::make_unique<Filter>(ctx, std::move(child), std::move(conditions));
}

}  // namespace live
}  // namespace result_build
