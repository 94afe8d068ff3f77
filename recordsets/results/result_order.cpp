// Orderings of stepped rows (recordsets/results/result_builder.h): how two rows'
// values compare, and the sort keys an ordering's fields give.
#include "recordsets/results/result_builder.h"

namespace result_build {

int order_compare(const SortKey& key, const TypedValue* a, const TypedValue* b) {
  const bool na = !a || value_is_null(key.type, *a), nb = !b || value_is_null(key.type, *b);
  if (na || nb) {
    if (na == nb) return 0;
    return (key.descending ? na : nb) ? -1 : 1;
  }
  const int c = value_compare(key.type, key.collation, *a, *b);
  return key.descending ? (c > 0 ? -1 : c < 0 ? 1 : 0) : (c > 0 ? 1 : c < 0 ? -1 : 0);
}

bool Builder::ordering_keys(const TableDesc* ordering, std::vector<SortKey>* keys,
                            std::vector<FieldDesc*>* worked) const {
  keys->clear();
  if (worked) worked->clear();
  for (const TableDesc* node = ordering; node; node = node->next)
    for (FieldDesc* f = node->fields; f; f = f->next) {
      SortKey k;
      if (!locate(f, &k.table, &k.field) && !summary_named(f, &k.table, &k.field) &&
          !shown_above(f, &k.table, &k.field)) {
        if (!worked || !worked_field(f)) return false;
        // Compared as the in-memory sort compares its worked-out table.
        k.table = kWorkedKey;
        k.field = static_cast<int32_t>(worked->size());
        k.type = field_value_type(f);
        k.collation = field_territory(f);
        k.descending = (f->flags & kFieldDescending) != 0;
        worked->push_back(f);
        keys->push_back(k);
        continue;
      }
      const ReadTable& read = *out->tables[static_cast<size_t>(k.table)];
      k.type = read.types[static_cast<size_t>(k.field)];
      k.collation = field_territory(read.fields[static_cast<size_t>(k.field)]);
      k.descending = (f->flags & kFieldDescending) != 0;
      // Above a grouping a group key's field is read from its group.
      const auto alias = key_alias.find({k.table, k.field});
      if (alias != key_alias.end()) std::tie(k.table, k.field) = alias->second;
      keys->push_back(k);
    }
  return true;
}

// An ordering field written as a Sum, Count, Min or Max call of what a
// summary of a grouping part sums: that summary.
bool Builder::summary_named(const FieldDesc* f, int32_t* table_out, int32_t* field_out) const {
  // The compiler turns an ordering by one aggregate into a reading of the
  // grouping's hidden field that folds it.
  if (const FieldDesc* only = direct_field(f); only && locate(only, table_out, field_out)) return true;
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

}  // namespace result_build
