// Joins of a live row tree (recordsets/live_nodes.h): each row of the
// outer side paired with the records of the inner side that pass the
// join's condition, in either direction.
//
// The inner side is reached for each outer row one of two ways: a scan of
// its table whose key range reads the outer row (sought by key), or a
// partner index made the first time it is needed: the inner side's rows
// read once (their marks only), those whose value of the equated field is
// set ordered by it (table order among equals), so that an outer row's
// partners are one stretch of it.  A join without such an equality pairs
// every outer row with every inner row.
//
// A left (or full) join gives an outer row without partner once, paired
// with no inner record; a right (or full) join gives, after every row of
// its outer side, each inner row that no outer row partnered, paired with
// no outer record.  Which inner rows were partnered is known once every
// outer row has been stepped: going the other way first, or after moving
// about, the outer side is read through once more to find them.
//
// A relation's check: an outer (related) row whose link values are all
// set and that has no partner is "ErIntegrity1"; so is, for a related
// inner side, an inner row with its link values set that no outer row
// partnered, found when the outer side has been read through.
#include <algorithm>
#include <deque>

#include "recordsets/live_nodes.h"
#include "storage/store_cursor.h"

namespace result_build {
namespace live {
namespace {

// The inner side's rows read once, by their marks, indexed by the value
// they share with the outer row.
class Partners {
 public:
  Partners(Context& ctx, Node* sub, const std::vector<Leaf*>& leaves, const JoinPlan& plan)
      : ctx_(ctx), sub_(sub), plan_(plan) {
    sub->tables(&tables_);
    for (int32_t t : tables_) leaves_.push_back(leaves[static_cast<size_t>(t)]);
  }
  ~Partners() {
    for (TypedValue& v : values_) value_release(plan_.type, &v, Err()).ignore();
    drop_held();
  }

  size_t size() const { return count_; }
  bool built() const { return built_; }

  Err build() {
    if (built_) return Err();
    QB_TRY(sub_->restart(false));
    const size_t width = tables_.size();
    // One table whose records hold more values than the budget: they would
    // be let go part way through (after taking the memory), so the records
    // are read by their marks from the start.
    if (holding_ && tables_.size() == 1) {
      const ReadTable& read = *ctx_.shape->tables[static_cast<size_t>(tables_[0])];
      const int64_t records = read.table ? tabledesc_record_count(read.table) : 0;
      if (records > 0 && static_cast<uint64_t>(records) * read.fields.size() > kHeldValues) holding_ = false;
    }
    for (;;) {
      bool got = false;
      QB_TRY(sub_->step(false, &got));
      if (!got) break;
      QB_TRY(ctx_.poll());
      for (int32_t t : tables_) marks_.push_back(ctx_.marks[static_cast<size_t>(t)]);
      if (holding_) QB_TRY(hold_row());
      const size_t k = count_++;
      if (plan_.sort_table < 0) continue;
      const TypedValue* v = ctx_.value(plan_.sort_table, plan_.sort_field);
      if (!v || value_is_null(plan_.type, *v)) continue;
      if (words()) {
        sorted_.push_back({static_cast<uint32_t>(v->word), static_cast<uint32_t>(k)});
        continue;
      }
      TypedValue& kept = values_.emplace_back();
      value_init_text(&kept);
      QB_TRY(value_copy(plan_.type, &kept, v));
      sorted_.push_back({static_cast<uint32_t>(values_.size() - 1), static_cast<uint32_t>(k)});
    }
    std::stable_sort(sorted_.begin(), sorted_.end(), [this](const Entry& a, const Entry& b) {
      if (words()) return static_cast<int32_t>(a.value) < static_cast<int32_t>(b.value);
      return value_compare(plan_.type, plan_.collation, values_[a.value], values_[b.value]) < 0;
    });
    sub_->set_null();
    (void)width;
    built_ = true;
    built_at_ = store_change_counter();
    return Err();
  }

  // The stretch of candidates that may partner the current outer row.
  void range(size_t* lo, size_t* hi) const {
    *lo = *hi = 0;
    if (plan_.from_table < 0) {
      *hi = count_;
      return;
    }
    const TypedValue* v = ctx_.value(plan_.from_table, plan_.from_field);
    if (!v || value_is_null(plan_.type, *v)) return;  // a null link value: no partner
    const auto below = [this](const Entry& e, const TypedValue* x) {
      if (words()) return static_cast<int32_t>(e.value) < x->word;
      return value_compare(plan_.type, plan_.collation, values_[e.value], *x) < 0;
    };
    const auto above = [this](const TypedValue* x, const Entry& e) {
      if (words()) return x->word < static_cast<int32_t>(e.value);
      return value_compare(plan_.type, plan_.collation, *x, values_[e.value]) < 0;
    };
    const auto first = std::lower_bound(sorted_.begin(), sorted_.end(), v, below);
    const auto last = std::upper_bound(first, sorted_.end(), v, above);
    *lo = static_cast<size_t>(first - sorted_.begin());
    *hi = static_cast<size_t>(last - sorted_.begin());
  }
  // The row (in read order) of candidate n of a stretch.
  size_t entry(size_t n) const { return plan_.from_table < 0 ? n : sorted_[n].row; }

  // Readies row k's records.
  Err load(size_t k) {
    const size_t width = tables_.size();
    // Held values serve while no record has been written since they were
    // read; then the records are read again by their marks.
    if (holding_ && store_change_counter() != built_at_) holding_ = false;
    for (size_t i = 0; i < width; ++i) {
      const size_t at = k * width + i;
      if (holding_)
        QB_TRY(leaves_[i]->hold(marks_[at], held_[at].values.get()));
      else
        QB_TRY(leaves_[i]->load(marks_[at]));
    }
    return Err();
  }
  void set_null() { sub_->set_null(); }
  // Records were written through the rows: read them again from now on.
  // The values stay until the index goes (a table's record may still
  // borrow from them).
  void written() { holding_ = false; }

 private:
  // Row numbers are 32-bit (as every row number of the rows is), and an
  // Integer value is kept in its entry (Integers compare as their words):
  // a partner index of a million rows by an Integer takes 8 MB, not 40.
  struct Entry {
    uint32_t value;  // in values_, or the Integer's word (words())
    uint32_t row;    // in read order
  };
  bool words() const { return plan_.type == kTypeInteger; }
  Context& ctx_;
  Node* sub_;
  const JoinPlan& plan_;
  std::vector<int32_t> tables_;
  std::vector<Leaf*> leaves_;
  std::vector<int32_t> marks_;  // per row, the mark of each of its tables
  size_t count_ = 0;
  std::deque<TypedValue> values_;  // owned; never moved
  std::vector<Entry> sorted_;
  bool built_ = false;

  // The inner rows' values, read once with their marks (per row, per
  // table), so that pairing an outer row with a partner copies nothing and
  // reads no record: within a budget, past which they are let go and the
  // records read by their marks.
  struct Held {
    std::unique_ptr<TypedValue[]> values;  // null: the table has no record in the row
    const std::vector<FieldType>* types = nullptr;
  };
  static constexpr size_t kHeldValues = size_t{1} << 21;  // about 48 MB of values, and their texts
  Err hold_row() {
    for (int32_t t : tables_) {
      Held& h = held_.emplace_back();
      if (ctx_.row[static_cast<size_t>(t)] < 0) continue;
      const ReadTable& read = *ctx_.shape->tables[static_cast<size_t>(t)];
      const size_t n = read.fields.size();
      h.values.reset(new TypedValue[n]);
      h.types = &read.types;
      for (size_t i = 0; i < n; ++i) {
        value_init_text(&h.values[i]);
        if (Err e = value_copy(read.types[i], &h.values[i], &read.records[0][i])) {
          for (size_t j = 0; j < i; ++j) value_release(read.types[j], &h.values[j], Err()).ignore();
          h.values.reset();
          return e;
        }
      }
      held_count_ += n;
    }
    if (held_count_ > kHeldValues) {
      drop_held();
      holding_ = false;
    }
    return Err();
  }
  void drop_held() {
    for (Held& h : held_)
      if (h.values)
        for (size_t i = 0; i < h.types->size(); ++i) value_release((*h.types)[i], &h.values[i], Err()).ignore();
    held_.clear();
    held_count_ = 0;
  }
  std::vector<Held> held_;
  size_t held_count_ = 0;
  bool holding_ = true;
  uint32_t built_at_ = 0;  // the change counter when the rows were read
};

class Join final : public Node {
 public:
  Join(Context& ctx, std::unique_ptr<Node> outer, std::unique_ptr<Node> inner, const std::vector<Leaf*>& leaves,
       JoinPlan plan)
      : Node(ctx), outer_(std::move(outer)), inner_(std::move(inner)), plan_(plan) {
    if (!plan_.keyed) partners_ = std::make_unique<Partners>(ctx, inner_.get(), leaves, plan_);
    condition_ = plan_.only_equality ? nullptr : plan_.join->condition;
  }

  Err restart(bool backward) override {
    state_ = backward ? State::kAfter : State::kBefore;
    set_inner_null();
    clean_ = !backward;
    return outer_->restart(backward);
  }

  Err step(bool backward, bool* got) override {
    *got = false;
    switch (state_) {
      case State::kBefore:
        if (backward) return Err();
        clean_ = true;
        return next_outer(false, got);
      case State::kAfter:
        if (!backward) return Err();
        clean_ = false;
        if (plan_.keep_right) return enter_unpaired(true, got);
        return next_outer(true, got);
      case State::kPair: {
        if (backward) clean_ = false;
        // A record of the outer row gone since (deleted through the view):
        // on from its place to the next outer row.
        if (outer_->gone()) return next_outer(backward, got);
        bool found = false;
        QB_TRY(inner_step(backward, &found));
        if (found) {
          *got = true;
          return Err();
        }
        return next_outer(backward, got);
      }
      case State::kNull:
        if (backward) clean_ = false;
        return next_outer(backward, got);
      case State::kUnpaired:
        return unpaired_step(backward, got);
    }
    return Err();
  }

  void set_null() override {
    outer_->set_null();
    set_inner_null();
    state_ = State::kBefore;
  }
  void written() override {
    if (partners_) partners_->written();
    outer_->written();
    inner_->written();
  }
  void tables(std::vector<int32_t>* out) const override {
    outer_->tables(out);
    inner_->tables(out);
  }
  bool gone() const override { return outer_->gone() || (state_ == State::kPair && inner_->gone()); }

  Err resettle(bool* gone_out) override {
    QB_TRY(outer_->resettle(gone_out));
    if (*gone_out || state_ != State::kPair) return Err();
    bool lost = false, yes = true;
    QB_TRY(inner_->resettle(&lost));
    if (!lost && plan_.join->condition) QB_TRY(ctx_.builder->chain_holds(plan_.join->condition, ctx_.row, &yes));
    if (!lost && yes) return Err();
    // The partner's key or the outer record's link changed: the outer
    // record's partner now.
    QB_TRY(inner_restart(false));
    bool found = false;
    QB_TRY(inner_step(false, &found));
    if (found) return Err();
    if (plan_.keep_left) {
      set_inner_null();
      state_ = State::kNull;
      return Err();
    }
    *gone_out = true;
    return Err();
  }

 private:
  enum class State { kBefore, kPair, kNull, kUnpaired, kAfter };

  void set_inner_null() {
    if (partners_)
      partners_->set_null();
    else
      inner_->set_null();
  }

  Err inner_restart(bool backward) {
    if (!partners_) return inner_->restart(backward);
    QB_TRY(partners_->build());
    if ((plan_.keep_right || plan_.related_right) && paired_.size() != partners_->size())
      paired_.assign(partners_->size(), 0);
    partners_->range(&lo_, &hi_);
    at_ = backward ? static_cast<int64_t>(hi_) : static_cast<int64_t>(lo_) - 1;
    return Err();
  }

  // The inner side's next record in the direction that partners the outer
  // row (the join's condition holds over the pair).
  Err inner_step(bool backward, bool* found) {
    *found = false;
    for (;;) {
      size_t entry = 0;
      if (partners_) {
        at_ += backward ? -1 : 1;
        if (at_ < static_cast<int64_t>(lo_) || at_ >= static_cast<int64_t>(hi_)) {
          at_ = backward ? static_cast<int64_t>(lo_) - 1 : static_cast<int64_t>(hi_);
          partners_->set_null();
          return Err();
        }
        entry = partners_->entry(static_cast<size_t>(at_));
        QB_TRY(partners_->load(entry));
      } else {
        bool got = false;
        QB_TRY(inner_->step(backward, &got));
        if (!got) return Err();
      }
      bool yes = true;
      if (condition_) QB_TRY(ctx_.builder->chain_holds(condition_, ctx_.row, &yes));
      if (!yes) continue;
      if (partners_ && !paired_.empty()) paired_[entry] = 1;
      *found = true;
      return Err();
    }
  }

  // The next outer row in the direction that gives a row: paired with its
  // first partner, or alone for a left join.
  Err next_outer(bool backward, bool* got) {
    *got = false;
    for (;;) {
      bool outer = false;
      QB_TRY(outer_->step(backward, &outer));
      if (!outer) {
        set_inner_null();
        if (backward) {
          state_ = State::kBefore;
          return Err();
        }
        if (clean_) complete_ = true;
        if (plan_.keep_right || plan_.related_right) QB_TRY(complete_pairing());
        if (plan_.keep_right) return enter_unpaired(false, got);
        state_ = State::kAfter;
        return Err();
      }
      QB_TRY(inner_restart(backward));
      bool found = false;
      QB_TRY(inner_step(backward, &found));
      if (found) {
        state_ = State::kPair;
        *got = true;
        return Err();
      }
      if (plan_.related_left && ctx_.builder->links_set(plan_.join, ctx_.row))
        return ctx_.builder->integrity_error(plan_.join, true);
      if (plan_.keep_left) {
        set_inner_null();
        state_ = State::kNull;
        *got = true;
        return Err();
      }
    }
  }

  // Which inner rows some outer row partnered: known after a read of the
  // outer side through from its first row; read through once more when
  // the rows were stepped otherwise.  Leaves the outer side after its end.
  Err complete_pairing() {
    QB_TRY(partners_->build());
    if (paired_.size() != partners_->size()) {
      paired_.assign(partners_->size(), 0);
      complete_ = false;
    }
    if (!complete_) {
      std::fill(paired_.begin(), paired_.end(), 0);
      QB_TRY(outer_->restart(false));
      for (;;) {
        bool outer = false;
        QB_TRY(outer_->step(false, &outer));
        if (!outer) break;
        QB_TRY(inner_restart(false));
        for (bool found = true; found;) QB_TRY(inner_step(false, &found));
      }
      complete_ = true;
    }
    if (plan_.related_right && !checked_) {
      // Every inner (related) row that no outer row partnered needs a
      // null link value.
      outer_->set_null();
      for (size_t k = 0; k < paired_.size(); ++k) {
        if (paired_[k]) continue;
        QB_TRY(partners_->load(k));
        if (ctx_.builder->links_set(plan_.join, ctx_.row)) return ctx_.builder->integrity_error(plan_.join, false);
      }
      set_inner_null();
      checked_ = true;
      QB_TRY(outer_->restart(true));
    }
    return Err();
  }

  Err enter_unpaired(bool backward, bool* got) {
    QB_TRY(complete_pairing());
    outer_->set_null();
    state_ = State::kUnpaired;
    unpaired_ = backward ? static_cast<int64_t>(paired_.size()) : -1;
    return unpaired_step(backward, got);
  }

  // The next inner row that no outer row partnered, the outer side without
  // a record.
  Err unpaired_step(bool backward, bool* got) {
    *got = false;
    for (;;) {
      unpaired_ += backward ? -1 : 1;
      if (unpaired_ >= static_cast<int64_t>(paired_.size())) {
        set_inner_null();
        state_ = State::kAfter;
        return Err();
      }
      if (unpaired_ < 0) {
        // Back into the rows of the outer side, from its last.
        set_inner_null();
        QB_TRY(outer_->restart(true));
        return next_outer(true, got);
      }
      if (paired_[static_cast<size_t>(unpaired_)]) continue;
      QB_TRY(partners_->load(static_cast<size_t>(unpaired_)));
      *got = true;
      return Err();
    }
  }

  std::unique_ptr<Node> outer_, inner_;
  JoinPlan plan_;
  std::unique_ptr<Partners> partners_;
  const CodeBlock* condition_ = nullptr;
  State state_ = State::kBefore;
  size_t lo_ = 0, hi_ = 0;  // the outer row's stretch of partner candidates
  int64_t at_ = -1;         // the candidate stood on
  // A right (or full) join, or a related inner side: per inner row, whether
  // some outer row partnered it.
  std::vector<char> paired_;
  bool clean_ = false;     // stepped forward from the first outer row, without turning back
  bool complete_ = false;  // paired_ is whole
  bool checked_ = false;   // the related inner rows were checked
  int64_t unpaired_ = -1;  // the inner row stood on after the outer rows
};

}  // namespace

std::unique_ptr<Node> make_join(Context& ctx, std::unique_ptr<Node> outer, std::unique_ptr<Node> inner,
                                const std::vector<Leaf*>& leaves, JoinPlan plan) {
  return std::make_unique<Join>(ctx, std::move(outer), std::move(inner), leaves, plan);
}

}  // namespace live
}  // namespace result_build
