// Joins of a live row tree (recordsets/live/live_nodes.h): each row of the
// outer side paired with the records of the inner side that pass the
// join's condition, in either direction.
//
// The inner side is reached for each outer row one of two ways: a scan of
// its table whose key range reads the outer row (sought by key), or a
// partner index: the inner side's rows read once (their marks), chained by
// the value of the equated field, so that an outer row's partners are the
// rows of its value's chain (in table order).  A join without such an
// equality pairs every outer row with every inner row.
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
#include <cstring>
#include <deque>

#include "fields/interval.h"
#include "host/text/territory.h"

#include "recordsets/live/live_nodes.h"
#include "storage/cursors/store_cursor.h"

namespace result_build {
namespace live {
namespace {

// The inner side's rows read once, by their marks, indexed by the value
// they share with the outer row (a table of chains by the value's hash).
//
// When the inner side is one table, its rows are read by a cursor of the
// index's own (the lister) only as far as an outer row needs them: the
// first outer row's partners are given as the read comes upon them, so
// the first row of the join comes without reading the whole inner table
// first; rows read on the way are indexed for the outer rows after it.
// Stepping backward, or needing every inner row (a right join, a related
// inner side), reads the rest at once.  Otherwise the inner side (a join
// of its own, a query read as a table) is read through once when first
// needed.
class Partners {
 public:
  Partners(Context& ctx, Node* sub, std::unique_ptr<Leaf> lister, const std::vector<Leaf*>& leaves,
           const JoinPlan& plan)
      : ctx_(ctx), sub_(sub), lister_(std::move(lister)), plan_(plan) {
    sub->tables(&tables_);
    for (int32_t t : tables_) leaves_.push_back(leaves[static_cast<size_t>(t)]);
    if (tables_.size() != 1) lister_.reset();
  }
  ~Partners() {
    for (TypedValue& v : values_) value_release(plan_.type, &v, Err()).ignore();
    drop_held();
  }

  size_t size() const { return count_; }

  // Every inner row read and indexed.
  Err build() {
    for (bool more = !done_; more;) QB_TRY(read_one(&more));
    return Err();
  }

  // The current outer row's partner candidates: read from the first
  // (forward) or the last (backward).
  Err start(bool backward) {
    if (backward || !lister_) QB_TRY(build());
    stretch_.clear();
    all_ = plan_.from_table < 0;
    none_ = false;
    if (!all_) {
      const TypedValue* v = ctx_.value(plan_.from_table, plan_.from_field);
      if (!v || value_is_null(plan_.type, *v)) {
        none_ = true;  // a null link value: no partner
      } else {
        hash_ = hash_of(*v);
        if (!heads_.empty())
          for (uint32_t k = heads_[hash_ & (heads_.size() - 1)]; k != kEnd; k = next_[k])
            if (hashes_of(k) == hash_ && equals(k, *v)) stretch_.push_back(k);
        // The chains run from the row read last.
        std::reverse(stretch_.begin(), stretch_.end());
      }
    }
    at_ = backward ? static_cast<int64_t>(end()) : -1;
    return Err();
  }

  // The next candidate in the direction, its records readied (*row its
  // number in read order); none past the ends (the inner side then null).
  Err next(bool backward, size_t* row, bool* got) {
    *got = false;
    for (;;) {
      at_ += backward ? -1 : 1;
      if (at_ >= 0 && at_ < static_cast<int64_t>(end())) {
        *row = all_ ? static_cast<size_t>(at_) : stretch_[static_cast<size_t>(at_)];
        QB_TRY(load(*row));
        *got = true;
        return Err();
      }
      if (!backward && !none_ && !done_) {
        // Read on: a row read now partners this outer row when it shares
        // its value.
        --at_;
        bool more = false;
        QB_TRY(read_one(&more));
        if (!more || all_) continue;
        const TypedValue* v = ctx_.value(plan_.from_table, plan_.from_field);
        const uint32_t k = static_cast<uint32_t>(count_ - 1);
        if (v && next_[k] != kNull && hashes_of(k) == hash_ && equals(k, *v)) stretch_.push_back(k);
        continue;
      }
      at_ = backward ? -1 : static_cast<int64_t>(end());
      set_null();
      return Err();
    }
  }

  // Readies row k's records.
  Err load(size_t k) {
    const size_t width = tables_.size();
    // Held values serve while no record has been written since they were
    // read; then the records are read again by their marks.
    if (holding_ && store_change_counter() != held_at_) holding_ = false;
    for (size_t i = 0; i < width; ++i) {
      const size_t at = k * width + i;
      if (holding_)
        QB_TRY(leaves_[i]->hold(marks_[at], held_[at].values));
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
  static constexpr uint32_t kEnd = 0xFFFFFFFFu;
  static constexpr uint32_t kNull = 0xFFFFFFFEu;  // in next_: the row's value is null (in no chain)

  size_t end() const { return all_ ? count_ : none_ ? 0 : stretch_.size(); }

  // One more inner row read and indexed; *more false (and done_) past the
  // last.  The rows already given stay where they were (the lister reads
  // with a cursor of its own).
  Err read_one(bool* more) {
    *more = false;
    if (done_) return Err();
    Node* reader = lister_ ? static_cast<Node*>(lister_.get()) : sub_;
    if (!started_) {
      started_ = true;
      QB_TRY(reader->restart(false));
      // One table whose records hold more values than the budget: they
      // would be let go part way through (after taking the memory), so
      // the records are read by their marks from the start.
      if (tables_.size() == 1) {
        const ReadTable& read = *ctx_.shape->tables[static_cast<size_t>(tables_[0])];
        const int64_t records = read.table ? tabledesc_record_count(read.table) : 0;
        if (holding_ && records > 0 && static_cast<uint64_t>(records) * read.fields.size() > kHeldValues)
          holding_ = false;
        // Room for every row the table holds (its memory taken only as
        // the rows come), so that the index is not copied as it grows.
        if (records > 0 && records < kNull) {
          const size_t rows = static_cast<size_t>(records);
          marks_.reserve(rows);
          key_.reserve(rows);
          next_.reserve(rows);
          if (!words()) hashes_.reserve(rows);
        }
      }
      held_at_ = store_change_counter();
    }
    bool got = false;
    QB_TRY(reader->step(false, &got));
    if (!got) {
      done_ = true;
      reader->set_null();
      return Err();
    }
    QB_TRY(ctx_.poll());
    if (count_ >= kEnd - 1) return record_damaged_error();
    for (int32_t t : tables_) marks_.push_back(ctx_.marks[static_cast<size_t>(t)]);
    if (holding_) {
      // Values read after a record was written would not match the rows
      // held before: from then on the records are read by their marks.
      if (store_change_counter() != held_at_) {
        holding_ = false;
      } else {
        QB_TRY(hold_row());
      }
    }
    const uint32_t k = static_cast<uint32_t>(count_++);
    *more = true;
    if (plan_.sort_table < 0) return Err();
    const TypedValue* v = ctx_.value(plan_.sort_table, plan_.sort_field);
    if (!v || value_is_null(plan_.type, *v)) {
      key_.push_back(0);
      next_.push_back(kNull);
      if (!words()) hashes_.push_back(0);
      return Err();
    }
    if (words()) {
      key_.push_back(static_cast<uint32_t>(v->word));
    } else {
      TypedValue& kept = values_.emplace_back();
      value_init_text(&kept);
      QB_TRY(value_copy(plan_.type, &kept, v));
      key_.push_back(static_cast<uint32_t>(values_.size() - 1));
      hashes_.push_back(hash_of(*v));
    }
    next_.push_back(kEnd);
    if (count_ > heads_.size()) {
      // Twice as many chains, the rows put in again in read order.
      heads_.assign(std::max<size_t>(1024, heads_.size() * 2), kEnd);
      for (uint32_t r = 0; r < k; ++r)
        if (next_[r] != kNull) link(r);
    }
    link(k);
    return Err();
  }

  void link(uint32_t k) {
    uint32_t& head = heads_[hashes_of(k) & (heads_.size() - 1)];
    next_[k] = head;
    head = k;
  }

  bool words() const { return plan_.type == kTypeInteger || plan_.type == kTypeBoolean; }
  uint32_t hashes_of(uint32_t k) const { return words() ? mix(key_[k]) : hashes_[k]; }
  bool equals(uint32_t k, const TypedValue& v) const {
    if (words()) return static_cast<int32_t>(key_[k]) == v.word;
    return value_compare(plan_.type, plan_.collation, values_[key_[k]], v) == 0;
  }

  static uint32_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return static_cast<uint32_t>(h);
  }
  static uint64_t add(uint64_t h, uint64_t x) { return (h ^ x) * 0x100000001B3ull; }
  // Values that compare equal hash alike: a text by its characters as the
  // collation folds them (its weights tell folded characters apart).
  uint32_t hash_of(const TypedValue& v) const {
    uint64_t h = 0xCBF29CE484222325ull;
    switch (plan_.type) {
      case kTypeInteger:
      case kTypeBoolean: return mix(static_cast<uint32_t>(v.word));
      case kTypeText: {
        const uint8_t* fold = territory_casefold_table(plan_.collation);
        const auto* p = reinterpret_cast<const uint8_t*>(v.text.bytes());
        for (int32_t i = 0; i < v.text.length; ++i) h = add(h, fold[p[i]]);
        break;
      }
      case kTypeReal: {
        const double d = v.real == 0 ? 0.0 : v.real;
        uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        h = add(h, bits);
        break;
      }
      case kTypeDate: h = add(add(h, static_cast<uint32_t>(v.date.year)), v.date.packed); break;
      case kTypeGraphic:
      case kTypeFile: {
        h = add(h, static_cast<uint32_t>(v.text.content_type));
        const auto* p = reinterpret_cast<const uint8_t*>(v.text.bytes());
        for (int32_t i = 0; i < v.text.length; ++i) h = add(h, p[i]);
        break;
      }
      case kTypeInterval: {
        int64_t parts[6] = {};
        if (!interval_normalise(v.interval, parts))
          for (int64_t part : parts) h = add(h, static_cast<uint64_t>(part));
        break;
      }
      default: break;
    }
    return mix(h);
  }

  Context& ctx_;
  Node* sub_;
  std::unique_ptr<Leaf> lister_;  // reads the one inner table as far as needed
  const JoinPlan& plan_;
  std::vector<int32_t> tables_;
  std::vector<Leaf*> leaves_;
  std::vector<int32_t> marks_;  // per row, the mark of each of its tables
  size_t count_ = 0;            // rows read and indexed
  bool started_ = false, done_ = false;

  // Per row: its value (an Integer's word, or its place in values_), its
  // value's hash (not for Integers) and the row read before it in its
  // chain (kNull: a null value, in no chain).
  std::vector<uint32_t> key_, hashes_, next_;
  std::vector<uint32_t> heads_;    // per chain, the row read last in it
  std::deque<TypedValue> values_;  // owned; never moved

  // The current outer row's candidates (rows in read order; every row for
  // a join without an equality), and the one stood on.
  std::vector<uint32_t> stretch_;
  bool all_ = false, none_ = false;
  uint32_t hash_ = 0;
  int64_t at_ = -1;

  // The inner rows' values, read once with their marks (per row, per
  // table), so that pairing an outer row with a partner copies nothing and
  // reads no record: within a budget, past which they are let go and the
  // records read by their marks.  They lie in blocks of many values, which
  // never move.
  struct Held {
    const TypedValue* values = nullptr;  // null: the table has no record in the row
    const std::vector<FieldType>* types = nullptr;
  };
  static constexpr size_t kHeldValues = size_t{1} << 21;  // about 48 MB of values, and their texts
  static constexpr size_t kBlockValues = 4096;
  TypedValue* take_values(size_t n) {
    if (blocks_.empty() || block_used_ + n > kBlockValues) {
      blocks_.emplace_back(new TypedValue[std::max(n, kBlockValues)]);
      block_used_ = 0;
    }
    TypedValue* out = blocks_.back().get() + block_used_;
    block_used_ += n;
    return out;
  }
  Err hold_row() {
    for (int32_t t : tables_) {
      Held& h = held_.emplace_back();
      if (ctx_.row[static_cast<size_t>(t)] < 0) continue;
      const ReadTable& read = *ctx_.shape->tables[static_cast<size_t>(t)];
      const size_t n = read.fields.size();
      TypedValue* values = take_values(n);
      for (size_t i = 0; i < n; ++i) {
        value_init_text(&values[i]);
        if (Err e = value_copy(read.types[i], &values[i], &read.records[0][i])) {
          for (size_t j = 0; j < i; ++j) value_release(read.types[j], &values[j], Err()).ignore();
          return e;
        }
      }
      h.values = values;
      h.types = &read.types;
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
        for (size_t i = 0; i < h.types->size(); ++i)
          value_release((*h.types)[i], const_cast<TypedValue*>(&h.values[i]), Err()).ignore();
    held_.clear();
    blocks_.clear();
    block_used_ = 0;
    held_count_ = 0;
  }
  std::vector<Held> held_;
  std::vector<std::unique_ptr<TypedValue[]>> blocks_;
  size_t block_used_ = 0;
  size_t held_count_ = 0;
  bool holding_ = true;
  uint32_t held_at_ = 0;  // the change counter when the rows began to be read
};

class Join final : public Node {
 public:
  Join(Context& ctx, std::unique_ptr<Node> outer, std::unique_ptr<Node> inner, const std::vector<Leaf*>& leaves,
       JoinPlan plan, std::unique_ptr<Leaf> lister)
      : Node(ctx), outer_(std::move(outer)), inner_(std::move(inner)), plan_(plan) {
    if (!plan_.keyed) partners_ = std::make_unique<Partners>(ctx, inner_.get(), std::move(lister), leaves, plan_);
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
    // Which inner rows were partnered is kept over every inner row.
    if (plan_.keep_right || plan_.related_right) {
      QB_TRY(partners_->build());
      if (paired_.size() != partners_->size()) paired_.assign(partners_->size(), 0);
    }
    return partners_->start(backward);
  }

  // The inner side's next record in the direction that partners the outer
  // row (the join's condition holds over the pair).
  Err inner_step(bool backward, bool* found) {
    *found = false;
    for (;;) {
      size_t entry = 0;
      if (partners_) {
        bool got = false;
        QB_TRY(partners_->next(backward, &entry, &got));
        if (!got) return Err();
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
                                const std::vector<Leaf*>& leaves, JoinPlan plan, std::unique_ptr<Leaf> lister) {
  return std::make_unique<Join>(ctx, std::move(outer), std::move(inner), leaves, plan, std::move(lister));
}

}  // namespace live
}  // namespace result_build
