/*
 * Turns the rows below a grouping part into one record per distinct set of key values, with the
 * part's summaries folded over each group. Builder::group evaluates and sorts the keys,
 * summary_plan settles once how each summary is read, and a fresh GroupFold for each group takes
 * start, then add for its rows, then finish. The finished records go to the part's ReadTable,
 * which releases them, and the rows handed up hold only indexes into it. summary_named lets an
 * ordering find such a summary again.
 */
#include <cmath>

#include "recordsets/result_builder.h"

#include "fields/summary_values.h"

namespace result_build {

Err Builder::group(const QueryPart* p, std::vector<Row>* rows) {
  const int32_t index = index_of(p);
  ReadTable& groups = *out->tables[static_cast<size_t>(index)];
  std::vector<Row> input;
  QB_TRY(rows_of(p->left, {}, &input));
  std::vector<size_t> keys, sums;
  for (size_t i = 0; i < groups.fields.size(); ++i) {
    const int kind = field_kind(groups.fields[i]);
    if (kind == kKindGroup)
      keys.push_back(i);
    else if (kind >= kKindSum && kind <= kKindMax && kind != kKindAverage)
      sums.push_back(i);
    else
      return not_built("A field of a grouping part that is neither a group key nor a summary");
  }
  // Every input row's key values, owned.
  using Keyed = GroupKeyed;
  std::vector<Keyed> keyed;
  Err e;
  auto release_keys = [&](Keyed& k) {
    for (size_t j = 0; j < keys.size(); ++j) value_release(groups.types[keys[j]], &k.values[j], Err()).ignore();
  };
  for (size_t r = 0; !e && r < input.size(); ++r) {
    Keyed k{r, std::make_unique<TypedValue[]>(keys.size())};
    // Without keys this starts out false, so no row is dropped; all rows then compare equal and
    // form one group.
    bool all_null = !keys.empty();
    // All slots are initialised before any is evaluated, because release_keys releases every one
    // even when field_value fails part way.
    for (size_t j = 0; j < keys.size(); ++j) value_init_text(&k.values[j]);
    for (size_t j = 0; !e && j < keys.size(); ++j) {
      const FieldType type = groups.types[keys[j]];
      e = field_value(groups.fields[keys[j]], input[r], type, &k.values[j], true);
      if (!e && !value_is_null(type, k.values[j])) all_null = false;
    }
    // Only a row whose keys are all null is left out; one with keys (null, 5) stays.
    if (e || all_null) {
      release_keys(k);
      continue;
    }
    keyed.push_back(std::move(k));
  }
  auto compare_keys = [&](const Keyed& a, const Keyed& b) {
    for (size_t j = 0; j < keys.size(); ++j) {
      FieldDesc* f = groups.fields[keys[j]];
      const int c = value_compare(groups.types[keys[j]], field_territory(f), a.values[j], b.values[j]);
      if (c) return (f->flags & kFieldDescending) ? -c : c;
    }
    return 0;
  };
  // Stability keeps the rows of a group in input order, which a joined Sum relies on and which
  // decides which of several equal Min or Max values stays.
  if (!e)
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const Keyed& a, const Keyed& b) { return compare_keys(a, b) < 0; });
  std::vector<SummaryPlan> plan;
  summary_plan(groups, sums, &plan);
  // Equal keys are now neighbours, so each group is one run: with sorted keys 3, 3, 7 the first
  // pass folds positions 0 and 1, the next position 2.
  for (size_t start = 0; !e && start < keyed.size();) {
    size_t end = start + 1;
    while (end < keyed.size() && compare_keys(keyed[start], keyed[end]) == 0) ++end;
    // If a step fails, the fold still owns its half-built record and releases it on leaving scope;
    // only finish hands it to groups.records.
    GroupFold fold(*this, groups, keys, plan);
    e = fold.start(keyed[start].values.get());
    for (size_t k = start; !e && k < end; ++k) e = fold.add(input[keyed[k].row]);
    if (!e) e = fold.finish();
    start = end;
  }
  // The keys must be released before the error is returned, which is why the loops above carry e
  // along instead of leaving at once.
  for (Keyed& k : keyed) release_keys(k);
  QB_TRY(e);
  for (size_t g = 0; g < groups.records.size(); ++g) {
    Row row(out->tables.size(), -1);
    row[static_cast<size_t>(index)] = static_cast<int32_t>(g);
    rows->push_back(std::move(row));
  }
  return Err();
}

// The field a summary's code only reads (its text one quoted name, its
// code one field read of that field's type), or none.
FieldDesc* Builder::direct_field(const FieldDesc* f) const {
  if (!f->code || f->expression.empty()) return nullptr;
  std::string text;
  for (const char* p = f->expression.bytes(); *p; ++p)
    if (*p != ' ' && *p != '(' && *p != ')') text += *p;
  // What is left must be one quoted name: ('Amount') passes, while 'A'+'B' fails because its
  // second quote is not the last character. This tests the shape only; the field itself comes from
  // the code below.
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
    // The refusal is only noted here and raised by GroupFold::start, so a grouping with no rows to
    // fold does not report it.
    s.refused = !s.joined && (s.kind == kKindSum || s.kind == kKindCount) && s.type != kTypeInteger &&
                s.type != kTypeReal;
    plan->push_back(s);
  }
}

GroupFold::GroupFold(Builder& builder, ReadTable& groups, const std::vector<size_t>& keys,
                     const std::vector<SummaryPlan>& plan)
    : builder_(builder), groups_(groups), keys_(keys), plan_(plan) {}

GroupFold::~GroupFold() {
  if (values_)
    for (size_t i = 0; i < groups_.fields.size(); ++i) value_release(groups_.types[i], &values_[i], Err()).ignore();
}

Err GroupFold::start(const TypedValue* key_values) {
  values_ = std::make_unique<TypedValue[]>(groups_.fields.size());
  for (size_t i = 0; i < groups_.fields.size(); ++i) value_init_text(&values_[i]);
  whole_.assign(plan_.size(), 0);
  // The keys are copied because group still owns the originals and releases them later.
  for (size_t j = 0; j < keys_.size(); ++j) QB_TRY(value_copy(groups_.types[keys_[j]], &values_[keys_[j]], &key_values[j]));
  for (const SummaryPlan& s : plan_) {
    TypedValue& sum = values_[s.field];
    if (s.refused) {
      Err refused = field_check_aggregate_type(groups_.fields[s.field]);
      return refused ? refused : not_built("A Sum of other than numbers");
    }
    // Number totals begin at zero, so a group of nothing but nulls sums to 0, while Min, Max and
    // joined Sums begin at null and stay null if no value arrives.
    if (!s.joined && (s.kind == kKindSum || s.kind == kKindCount))
      value_set_zero(s.type, &sum);
    else
      value_set_null(s.type, &sum);
  }
  return Err();
}

Err GroupFold::add(const Row& row) {
  for (size_t k = 0; k < plan_.size(); ++k) {
    const SummaryPlan& s = plan_[k];
    FieldDesc* f = groups_.fields[s.field];
    if (s.kind == kKindCount && !f->code) {
      ++whole_[k];
      continue;
    }
    TypedValue v;
    FieldType vt = s.type;
    if (s.direct_table >= 0 && s.kind == kKindCount) {
      // Only whether it is null counts: nothing is copied.
      vt = builder_.out->tables[static_cast<size_t>(s.direct_table)]->types[static_cast<size_t>(s.direct_slot)];
      const TypedValue* at = builder_.value_at(row, s.direct_table, s.direct_slot);
      if (at && !value_is_null(vt, *at)) ++whole_[k];
      continue;
    }
    if (s.direct_table >= 0) {
      QB_TRY(builder_.fixed_value(s.direct_table, s.direct_slot, row, s.type, &v));
    } else {
      FieldDesc* read = s.direct ? s.direct : f;
      const bool own = !s.direct;
      // A Count looks only at whether the value is null, so raw_value may report a type of its own
      // through vt; the null test and the release below must use vt, not s.type.
      QB_TRY(s.kind == kKindCount ? builder_.raw_value(read, row, &vt, &v, own)
                                  : builder_.field_value(read, row, s.type, &v, own));
    }
    if (value_is_null(vt, v)) {
      value_release(vt, &v, Err()).ignore();
      continue;
    }
    TypedValue& sum = values_[s.field];
    Err e;
    if (s.kind == kKindCount) {
      ++whole_[k];
    } else if (s.joined) {
      e = value_sum_text(s.type, &sum, v);
    } else if (s.kind == kKindSum) {
      if (s.type == kTypeInteger)
        whole_[k] += v.word;
      else
        sum.real += v.real;
    } else {
      // The first value is taken because sum is still null; after that only a strictly better one
      // replaces it. For Min, 3 replaces 5, and a second 3 gives c = 0 and is passed over.
      const int c = value_is_null(s.type, sum) ? 0 : value_compare(s.type, field_territory(f), v, sum);
      if (value_is_null(s.type, sum) || (s.kind == kKindMin ? c < 0 : c > 0)) {
        value_release(s.type, &sum, Err()).ignore();
        e = value_copy(s.type, &sum, &v);
      }
    }
    // The error is passed through the release, so v is freed even when folding it failed.
    QB_TRY(value_release(vt, &v, e));
  }
  return Err();
}

Err GroupFold::finish() {
  for (size_t k = 0; k < plan_.size(); ++k) {
    const SummaryPlan& s = plan_[k];
    // A Sum of Reals past the largest Real (or onto the value that marks
    // the null Real) is as much too big as an Integer Sum past its range.
    if (s.kind == kKindSum && s.type == kTypeReal && !s.joined) {
      const double sum = values_[s.field].real;
      if (!std::isfinite(sum) || sum == real_null()) return err_make(0, "ArithS");
    }
    if (s.kind != kKindCount && !(s.kind == kKindSum && s.type == kTypeInteger)) continue;
    // The Integer null and deleted marks lie at the top of the range.
    const int64_t whole = whole_[k];
    // Accepted totals run from -kIntDeleted to kIntDeleted - 1, and the same limit holds for a
    // Count whose type is Real.
    if (whole >= kIntDeleted || whole < -static_cast<int64_t>(kIntDeleted)) return err_make(0, "ArithS");
    TypedValue& sum = values_[s.field];
    if (s.type == kTypeInteger)
      sum.word = static_cast<int32_t>(whole);
    else
      sum.real = static_cast<double>(whole);
  }
  // Moving the pointer out leaves values_ empty, so the destructor has nothing to release.
  groups_.records.push_back(std::move(values_));
  return Err();
}

// An ordering field written as a Sum, Count, Min or Max call of what a
// summary of a grouping part sums: that summary.
bool Builder::summary_named(const FieldDesc* f, int32_t* table_out, int32_t* field_out) const {
  // The compiler turns an ordering by one aggregate into a reading of the
  // grouping's hidden field that folds it.
  if (const FieldDesc* only = direct_field(f); only && locate(only, table_out, field_out)) return true;
  // Strips blanks and outer parentheses so that spellings of one expression compare equal: (( 'A'
  // )) becomes 'A'.
  auto bare = [](const char* text) {
    std::string s;
    for (const char* p = text ? text : ""; *p; ++p)
      if (*p != ' ') s += *p;
    while (s.size() >= 2 && s.front() == '(' && s.back() == ')') s = s.substr(1, s.size() - 2);
    return s;
  };
  const std::string written = bare(f->expression.empty() ? nullptr : f->expression.bytes());
  // Indexed by the field's kind below, so the order must follow the kKind numbers.
  static const char* const words[] = {"", "sum", "count", "", "min", "max"};
  const size_t open = written.find('(');
  if (open == std::string::npos || written.back() != ')') return false;
  std::string word = written.substr(0, open);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Sum('Amount') splits into the word sum and the inner text 'Amount'. Only the word is
  // lower-cased; the inner text must match letter for letter.
  const std::string inner = bare(written.substr(open).c_str());
  for (const auto& [part, index] : leaves) {
    if (!(part->flags & kPartGrouping)) continue;
    const ReadTable& groups = *out->tables[static_cast<size_t>(index)];
    for (size_t i = 0; i < groups.fields.size(); ++i) {
      const FieldDesc* g = groups.fields[i];
      const int kind = field_kind(g);
      if (kind < kKindSum || kind > kKindMax || word != words[kind]) continue;
      const std::string sums = bare(g->expression.empty() ? nullptr : g->expression.bytes());
      if (sums == inner || (inner == "*" && sums.empty())) {
        *table_out = index;
        *field_out = static_cast<int32_t>(i);
        return true;
      }
    }
  }
  return false;
}

}  // namespace result_build
