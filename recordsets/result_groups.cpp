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
    bool all_null = !keys.empty();
    for (size_t j = 0; j < keys.size(); ++j) value_init_text(&k.values[j]);
    for (size_t j = 0; !e && j < keys.size(); ++j) {
      const FieldType type = groups.types[keys[j]];
      e = field_value(groups.fields[keys[j]], input[r], type, &k.values[j], true);
      if (!e && !value_is_null(type, k.values[j])) all_null = false;
    }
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
  if (!e)
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const Keyed& a, const Keyed& b) { return compare_keys(a, b) < 0; });
  for (size_t start = 0; !e && start < keyed.size();) {
    size_t end = start + 1;
    while (end < keyed.size() && compare_keys(keyed[start], keyed[end]) == 0) ++end;
    e = fold(groups, keys, sums, input, keyed, start, end);
    start = end;
  }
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

template <class Keyed>
Err Builder::fold(ReadTable& groups, const std::vector<size_t>& keys, const std::vector<size_t>& sums,
                  const std::vector<Row>& input, const std::vector<Keyed>& keyed, size_t start, size_t end) {
  auto values = std::make_unique<TypedValue[]>(groups.fields.size());
  for (size_t i = 0; i < groups.fields.size(); ++i) value_init_text(&values[i]);
  auto discard = [&](Err e) {
    for (size_t i = 0; i < groups.fields.size(); ++i) value_release(groups.types[i], &values[i], Err()).ignore();
    return e;
  };
  for (size_t j = 0; j < keys.size(); ++j)
    if (Err e = value_copy(groups.types[keys[j]], &values[keys[j]], &keyed[start].values[j])) return discard(e);
  for (size_t i : sums) {
    FieldDesc* f = groups.fields[i];
    const FieldType type = groups.types[i];
    const int kind = field_kind(f);
    // A summary of one field read as it is takes the field's values
    // without running its code.
    FieldDesc* direct = direct_field(f);
    TypedValue& sum = values[i];
    // A Sum of texts, pictures or files joins them in record order.
    const bool joined = kind == kKindSum && field_type_is_text_form(type);
    if (joined) {
      value_set_null(type, &sum);
    } else if (kind == kKindSum || kind == kKindCount) {
      if (type != kTypeInteger && type != kTypeReal) {
        Err refused = field_check_aggregate_type(f);
        return discard(refused ? refused : not_built("A Sum of other than numbers"));
      }
      value_set_zero(type, &sum);
    } else {
      value_set_null(type, &sum);
    }
    int64_t whole = 0;
    for (size_t k = start; k < end; ++k) {
      const Row& row = input[keyed[k].row];
      if (kind == kKindCount && !f->code) {
        ++whole;
        continue;
      }
      TypedValue v;
      FieldType vt = type;
      Err got;
      if (direct)
        got = kind == kKindCount ? raw_value(direct, row, &vt, &v) : field_value(direct, row, type, &v);
      else
        got = kind == kKindCount ? raw_value(f, row, &vt, &v, true) : field_value(f, row, type, &v, true);
      if (got) return discard(got);
      if (value_is_null(vt, v)) {
        value_release(vt, &v, Err()).ignore();
        continue;
      }
      if (kind == kKindCount) {
        ++whole;
      } else if (joined) {
        if (Err e = value_sum_text(type, &sum, v)) {
          value_release(vt, &v, Err()).ignore();
          return discard(e);
        }
      } else if (kind == kKindSum) {
        if (type == kTypeInteger)
          whole += v.word;
        else
          sum.real += v.real;
      } else {
        const int c = value_is_null(type, sum) ? 0 : value_compare(type, field_territory(f), v, sum);
        if (value_is_null(type, sum) || (kind == kKindMin ? c < 0 : c > 0)) {
          value_release(type, &sum, Err()).ignore();
          if (Err e = value_copy(type, &sum, &v)) {
            value_release(vt, &v, Err()).ignore();
            return discard(e);
          }
        }
      }
      value_release(vt, &v, Err()).ignore();
    }
    if (kind == kKindCount || (kind == kKindSum && type == kTypeInteger)) {
      // The Integer null and deleted marks lie at the top of the range.
      if (whole >= kIntDeleted || whole < -static_cast<int64_t>(kIntDeleted)) return discard(err_make(0, "ArithS"));
      if (type == kTypeInteger)
        sum.word = static_cast<int32_t>(whole);
      else
        sum.real = static_cast<double>(whole);
    }
  }
  groups.records.push_back(std::move(values));
  return Err();
}

// An ordering field written as a Sum, Count, Min or Max call of what a
// summary of a grouping part sums: that summary.
bool Builder::summary_named(const FieldDesc* f, int32_t* table_out, int32_t* field_out) const {
  auto bare = [](const char* text) {
    std::string s;
    for (const char* p = text ? text : ""; *p; ++p)
      if (*p != ' ') s += *p;
    while (s.size() >= 2 && s.front() == '(' && s.back() == ')') s = s.substr(1, s.size() - 2);
    return s;
  };
  const std::string written = bare(f->expression.empty() ? nullptr : f->expression.bytes());
  static const char* const words[] = {"", "sum", "count", "", "min", "max"};
  const size_t open = written.find('(');
  if (open == std::string::npos || written.back() != ')') return false;
  std::string word = written.substr(0, open);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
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

template Err Builder::fold<GroupKeyed>(ReadTable&, const std::vector<size_t>&, const std::vector<size_t>&,
                                       const std::vector<Row>&, const std::vector<GroupKeyed>&, size_t, size_t);

}  // namespace result_build
