// Groups folded as their rows come (recordsets/results/result_builder.h): how each
// summary of a grouping part is read, and the fold of one group's rows
// into its record.
#include <cmath>
#include <cstring>

#include "fields/summary_values.h"
#include "recordsets/results/result_builder.h"

namespace result_build {

// The field a summary's code only reads (its text one quoted name, its
// code one field read of that field's type), or none.
FieldDesc* Builder::direct_field(const FieldDesc* f) const {
  if (!f->code || f->expression.empty()) return nullptr;
  std::string text;
  for (const char* p = f->expression.bytes(); *p; ++p)
    if (*p != ' ' && *p != '(' && *p != ')') text += *p;
  if (text.size() < 3 || text.front() != '\'' || text.back() != '\'' || text.find('\'', 1) != text.size() - 1)
    return nullptr;
  FieldDesc* only = nullptr;
  int reads = 0;
  code_for_each_field(f->code, [&](FieldDesc* read) {
    only = read;
    return ++reads < 2;
  });
  int32_t t = 0, i = 0;
  if (reads != 1 || !only || !locate(only, &t, &i)) return nullptr;
  return out->tables[static_cast<size_t>(t)]->types[static_cast<size_t>(i)] == field_value_type(only) ? only : nullptr;
}

void Builder::summary_plan(const ReadTable& groups, const std::vector<size_t>& sums,
                           std::vector<SummaryPlan>* plan) const {
  plan->clear();
  for (size_t i : sums) {
    SummaryPlan s;
    s.field = i;
    s.kind = field_kind(groups.fields[i]);
    s.type = groups.types[i];
    // A summary of one field read as it is takes the field's values
    // without running its code.
    s.direct = direct_field(groups.fields[i]);
    if (s.direct && !locate_fixed(s.direct, &s.direct_table, &s.direct_slot)) s.direct_table = s.direct_slot = -1;
    // A Sum of texts, pictures or files joins them in record order.
    s.joined = s.kind == kKindSum && field_type_is_text_form(s.type);
    s.refused = !s.joined && (s.kind == kKindSum || s.kind == kKindCount) && s.type != kTypeInteger &&
                s.type != kTypeReal;
    s.plain = s.direct_table >= 0 && (s.kind == kKindSum || s.kind == kKindMin || s.kind == kKindMax) &&
              (s.type == kTypeInteger || s.type == kTypeReal) &&
              out->tables[static_cast<size_t>(s.direct_table)]->types[static_cast<size_t>(s.direct_slot)] == s.type;
    plan->push_back(s);
  }
}

GroupFold::GroupFold(Builder& builder, ReadTable& groups, const std::vector<size_t>& keys,
                     const std::vector<SummaryPlan>& plan)
    : builder_(builder), groups_(groups), keys_(keys), plan_(plan), real_null_(real_null()) {}

namespace {

// A Count's or an Integer Sum's running total is kept in its value's own
// bytes (wider than the total) until the group is finished: nothing else
// is kept per group.
bool folds_whole(const SummaryPlan& s) {
  return s.kind == kKindCount || (s.kind == kKindSum && s.type == kTypeInteger && !s.joined);
}
int64_t whole_of(const TypedValue& v) {
  int64_t whole = 0;
  std::memcpy(&whole, static_cast<const void*>(&v), sizeof whole);
  return whole;
}
void set_whole(TypedValue& v, int64_t whole) { std::memcpy(static_cast<void*>(&v), &whole, sizeof whole); }
void add_whole(TypedValue& v, int64_t n) { set_whole(v, whole_of(v) + n); }
static_assert(sizeof(TypedValue) >= sizeof(int64_t), "a running total fits in a value");

}  // namespace

GroupFold::~GroupFold() { clear(); }

void GroupFold::release(TypedValue* values) {
  if (values)
    for (size_t i = 0; i < groups_.fields.size(); ++i) value_release(groups_.types[i], &values[i], Err()).ignore();
}

void GroupFold::clear() {
  for (std::unique_ptr<TypedValue[]>& values : open_) release(values.get());
  open_.clear();
}

Err GroupFold::start(const TypedValue* key_values) {
  for (const SummaryPlan& s : plan_)
    if (s.refused) {
      Err refused = field_check_aggregate_type(groups_.fields[s.field]);
      // A Sum of what adds up to no number (a Boolean, a Date).
      return refused ? refused : err_make(1, "ErSumTextual");
    }
  auto values = std::make_unique<TypedValue[]>(groups_.fields.size());
  for (size_t i = 0; i < groups_.fields.size(); ++i) value_init_text(&values[i]);
  for (size_t k : keys_)
    if (Err e = value_copy(groups_.types[k], &values[k], &key_values[k])) {
      release(values.get());
      return e;
    }
  for (const SummaryPlan& s : plan_) {
    TypedValue& sum = values[s.field];
    if (folds_whole(s))
      set_whole(sum, 0);
    else if (!s.joined && s.kind == kKindSum)
      value_set_zero(s.type, &sum);
    else
      value_set_null(s.type, &sum);
  }
  open_.push_back(std::move(values));
  return Err();
}

Err GroupFold::add(size_t group, const Row& row) {
  TypedValue* values = open_[group].get();
  for (size_t k = 0; k < plan_.size(); ++k) {
    const SummaryPlan& s = plan_[k];
    FieldDesc* f = groups_.fields[s.field];
    if (s.kind == kKindCount && !f->code) {
      add_whole(values[s.field], 1);
      continue;
    }
    if (s.plain) {
      // As below, without a copy of the value.
      const TypedValue* at = builder_.value_at(row, s.direct_table, s.direct_slot);
      const auto null = [this, &s](const TypedValue& v) {
        return s.type == kTypeInteger ? v.word == kIntNull : v.real == real_null_;
      };
      if (!at || null(*at)) continue;
      TypedValue& sum = values[s.field];
      if (s.kind == kKindSum) {
        if (s.type == kTypeInteger)
          add_whole(sum, at->word);
        else
          sum.real += at->real;
        continue;
      }
      const bool empty = null(sum);
      const int c = empty ? 0 : s.type == kTypeInteger ? (at->word < sum.word ? -1 : at->word > sum.word ? 1 : 0)
                                                       : (at->real < sum.real ? -1 : at->real > sum.real ? 1 : 0);
      if (empty || (s.kind == kKindMin ? c < 0 : c > 0)) std::memcpy(static_cast<void*>(&sum), at, sizeof(TypedValue));
      continue;
    }
    TypedValue v;
    FieldType vt = s.type;
    if (s.direct_table >= 0 && s.kind == kKindCount) {
      // Only whether it is null counts: nothing is copied.
      vt = builder_.out->tables[static_cast<size_t>(s.direct_table)]->types[static_cast<size_t>(s.direct_slot)];
      const TypedValue* at = builder_.value_at(row, s.direct_table, s.direct_slot);
      if (at && !value_is_null(vt, *at)) add_whole(values[s.field], 1);
      continue;
    }
    if (s.direct_table >= 0) {
      QB_TRY(builder_.fixed_value(s.direct_table, s.direct_slot, row, s.type, &v));
    } else {
      FieldDesc* read = s.direct ? s.direct : f;
      const bool own = !s.direct;
      QB_TRY(s.kind == kKindCount ? builder_.raw_value(read, row, &vt, &v, own)
                                  : builder_.field_value(read, row, s.type, &v, own));
    }
    if (value_is_null(vt, v)) {
      value_release(vt, &v, Err()).ignore();
      continue;
    }
    TypedValue& sum = values[s.field];
    Err e;
    if (s.kind == kKindCount) {
      add_whole(sum, 1);
    } else if (s.joined) {
      e = value_sum_text(s.type, &sum, v);
    } else if (s.kind == kKindSum) {
      if (s.type == kTypeInteger)
        add_whole(sum, v.word);
      else
        sum.real += v.real;
    } else {
      const int c = value_is_null(s.type, sum) ? 0 : value_compare(s.type, field_territory(f), v, sum);
      if (value_is_null(s.type, sum) || (s.kind == kKindMin ? c < 0 : c > 0)) {
        value_release(s.type, &sum, Err()).ignore();
        e = value_copy(s.type, &sum, &v);
      }
    }
    QB_TRY(value_release(vt, &v, e));
  }
  return Err();
}

bool GroupFold::counts_rows_only(const ReadTable& groups, const std::vector<SummaryPlan>& plan) {
  for (const SummaryPlan& s : plan)
    if (s.kind != kKindCount || s.refused || groups.fields[s.field]->code) return false;
  return true;
}

void GroupFold::add_counted(size_t group, int64_t rows) {
  for (const SummaryPlan& s : plan_)
    if (folds_whole(s)) add_whole(open_[group][s.field], rows);
}

Err GroupFold::finish(size_t group) {
  TypedValue* values = open_[group].get();
  for (size_t k = 0; k < plan_.size(); ++k) {
    const SummaryPlan& s = plan_[k];
    // A Sum of Reals past the largest Real (or onto the value that marks
    // the null Real) is as much too big as an Integer Sum past its range.
    if (s.kind == kKindSum && s.type == kTypeReal && !s.joined) {
      const double sum = values[s.field].real;
      if (!std::isfinite(sum) || sum == real_null()) return err_make(0, "ArithS");
    }
    if (s.kind != kKindCount && !(s.kind == kKindSum && s.type == kTypeInteger)) continue;
    // The Integer null and deleted marks lie at the top of the range.
    TypedValue& sum = values[s.field];
    const int64_t whole = whole_of(sum);
    if (whole >= kIntDeleted || whole < -static_cast<int64_t>(kIntDeleted)) return err_make(0, "ArithS");
    value_init_text(&sum);
    value_set_zero(s.type, &sum);
    if (s.type == kTypeInteger)
      sum.word = static_cast<int32_t>(whole);
    else
      sum.real = static_cast<double>(whole);
  }
  groups_.records.push_back(std::move(open_[group]));
  return Err();
}

}  // namespace result_build
