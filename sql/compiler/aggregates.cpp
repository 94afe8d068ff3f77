// Aggregates and grouping in SQL: every aggregate call of a select item (or
// of HAVING) becomes a hidden field of the grouping part below the query,
// and the item refers to that field by name.  The record-set code computes
// the hidden fields per group; the outer expressions combine them like any
// fields.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "language/compiler/code_block.h"
#include "language/compiler/expr_internal.h"
#include "sql/compiler/query_part.h"
#include "sql/statements/sql_internal.h"
#include "sql/compiler/tree_lookup.h"

namespace sqlc {

namespace {

constexpr int kMaxHiddenNumber = 1000000;

bool is_aggregate_word(const Token& t) {
  return t.cls == tok::kSpecial && t.value >= static_cast<int32_t>(builtin::kSum) &&
         t.value <= static_cast<int32_t>(builtin::kMax);
}

// The call whose word is at tokens[i]: the index of its closing ")", whether
// it has several arguments and whether an aggregate call lies inside.
struct Call {
  size_t close = 0;
  bool several = false;
  bool nested = false;
};

bool find_call(const std::vector<Token>& t, size_t i, Call* call) {
  if (i + 1 >= t.size() || t[i + 1].cls != tok::kOpenParen) return false;
  *call = Call{};
  int depth = 0;
  for (size_t k = i + 1; k < t.size(); ++k) {
    if (t[k].cls == tok::kOpenParen) {
      ++depth;
    } else if (t[k].cls == tok::kCloseParen) {
      if (--depth == 0) {
        call->close = k;
        return true;
      }
    } else if (t[k].cls == tok::kComma && depth == 1) {
      call->several = true;
    } else if (is_aggregate_word(t[k])) {
      call->nested = true;
    }
  }
  return false;
}

bool is_star(const Token& t) {
  return ((t.cls == tok::kBareWord || t.cls == tok::kField) && t.text == "*") ||
         (t.cls == tok::kMultiplicative && t.value == static_cast<int32_t>(op::kMultiply));
}

// Whether the argument between tokens[open] and tokens[close] is "*" or
// "Table.*"; *table is the table's name (empty for "*").
bool star_argument(const std::vector<Token>& t, size_t open, size_t close, std::string* table) {
  table->clear();
  const size_t n = close - open - 1;
  const Token& a = t[open + 1];
  if (n == 1 && is_star(a)) return true;
  if (n == 1 && a.cls == tok::kField && a.text.size() > 2 && a.text.compare(a.text.size() - 2, 2, ".*") == 0) {
    *table = a.text.substr(0, a.text.size() - 2);
    return true;
  }
  if (n == 2 && a.cls == tok::kField && a.text.size() > 1 && a.text.back() == '.' && is_star(t[open + 2])) {
    *table = a.text.substr(0, a.text.size() - 1);
    return true;
  }
  return false;
}

void set_kind(FieldDesc* f, int kind) {
  f->flags = (f->flags & ~kFieldKindMask) | (static_cast<uint32_t>(kind) << kFieldKindShift);
}

constexpr std::string_view kHiddenStem = "__Aggr_";

// Whether the last part of a field's name (as look-ups see it) begins like
// a hidden field's.
bool looks_hidden(const FieldDesc* f) {
  char name[256];
  field_qualified_name(f, name, sizeof name);
  const char* dot = std::strrchr(name, '.');
  const std::string_view last(dot ? dot + 1 : name);
  return last.size() > kHiddenStem.size() && field_names_equal_nocase(last.substr(0, kHiddenStem.size()), kHiddenStem);
}

bool any_looks_hidden(const TableDesc* list) {
  for (const TableDesc* t = list; t; t = t->next)
    for (const FieldDesc* f = t->fields; f; f = f->next)
      if (looks_hidden(f)) return true;
  return false;
}

// Whether a field of the grouping part, or anything its tree or the query's
// parameters could answer, already has the name.  The look-up is made only
// when some name the query sees could be one of the hidden names at all.
bool name_taken(Compile* c, QueryPart* inner, const char* name) {
  for (FieldDesc* f = inner->fields->fields; f; f = f->next)
    if (field_name(f) && field_names_equal_nocase(field_name(f), name)) return true;
  if (c->hidden_like < 0) {
    bool seen = any_looks_hidden(c->root->parameters) || any_looks_hidden(inner->parameters);
    tree_for_each_table(inner, [&](QueryPart* p) {
      seen = seen || any_looks_hidden(p->fields);
      return Err();
    }).ignore();
    c->hidden_like = seen ? 1 : 0;
  }
  if (c->hidden_like == 0) return false;
  FieldDesc* found = nullptr;
  Err e = tree_find_field(inner, c->root, name, 0, &found, false, false);
  return e || found;
}

// A hidden field of the grouping part: kind 1 to 5, the argument text as its
// expression (none for a count of records), named "__Aggr_<n>" with the
// first number that names nothing the query can see.
Err add_hidden(Compile* c, QueryPart* inner, int kind, const std::string* expression, FieldDesc** field_out) {
  FieldDesc* f = nullptr;
  QB_TRY(append_item_field(inner->fields, nullptr, &f));
  set_kind(f, kind);
  if (expression) QB_TRY(flex_set_string(&f->expression, expression->c_str()));
  else f->type = f->result_type = kTypeInteger;
  // Numbers are handed out upwards and what the query can see does not
  // change meanwhile: the search goes on from the last one handed out.
  char name[32];
  for (; c->next_hidden < kMaxHiddenNumber; ++c->next_hidden) {
    std::snprintf(name, sizeof name, "__Aggr_%d", c->next_hidden);
    if (!name_taken(c, inner, name)) break;
  }
  ++c->next_hidden;
  QB_TRY(field_set_name(f, name));
  f->flags |= kFieldGeneratedName;
  *field_out = f;
  return Err();
}

std::string quoted(const FieldDesc* f) { return "'" + std::string(field_name(f)) + "'"; }

// A hidden field of the grouping part that already folds the same
// aggregate of the same argument as written, or none.
FieldDesc* same_hidden(QueryPart* inner, int kind, const std::string* expression) {
  for (FieldDesc* f = inner->fields->fields; f; f = f->next) {
    if (field_kind(f) != kind || !(f->flags & kFieldGeneratedName)) continue;
    if (expression ? (!f->expression.empty() && *expression == f->expression.bytes()) : f->expression.empty())
      return f;
  }
  return nullptr;
}

// A hidden field for one aggregate; with `reuse`, one already made for the
// same aggregate serves (an ordering by an aggregate the list shows).
Err hidden_for(Compile* c, QueryPart* inner, int kind, const std::string* expression, bool reuse,
               FieldDesc** field_out) {
  if (reuse && (*field_out = same_hidden(inner, kind, expression))) return Err();
  return add_hidden(c, inner, kind, expression, field_out);
}

// The text of one aggregate call rewritten: its hidden fields made.
Err rewrite_call(Compile* c, QueryPart* inner, const std::vector<Token>& t, size_t i, const Call& call, bool reuse,
                 std::string* replacement) {
  const int kind = t[i].value - static_cast<int32_t>(builtin::kMedian);
  std::string table;
  if (kind == kKindCount && star_argument(t, i + 1, call.close, &table)) {
    if (!table.empty() && !tree_find_named(inner, table.c_str())) return err_make(0, "ErTb1", table.c_str());
    FieldDesc* count = nullptr;
    QB_TRY(hidden_for(c, inner, kKindCount, nullptr, reuse, &count));
    *replacement = quoted(count);
    return Err();
  }
  const std::string argument(c->cx->source.substr(t[i + 1].start, t[call.close].end - t[i + 1].start));
  if (kind == kKindAverage) {
    FieldDesc* sum = nullptr;
    FieldDesc* count = nullptr;
    QB_TRY(hidden_for(c, inner, kKindSum, &argument, reuse, &sum));
    QB_TRY(hidden_for(c, inner, kKindCount, &argument, reuse, &count));
    // Over no values the mean is a missing value, worked out from the
    // sum so that it is no Null literal: a comparison with a number
    // (a HAVING's) does not hold for it, as for any null field.
    *replacement = "(if " + quoted(count) + " = 0 then " + quoted(sum) + " / null else " + quoted(sum) + " / " +
                   quoted(count) + ")";
    return Err();
  }
  FieldDesc* hidden = nullptr;
  QB_TRY(hidden_for(c, inner, kind, &argument, reuse, &hidden));
  *replacement = quoted(hidden);
  return Err();
}

// An item's text with each aggregate call replaced by what reads its
// hidden field.  *whole_call when the item is one call, *replacement the
// last call's reading.
Err rewrite_item(Compile* c, QueryPart* inner, const Capture& item, bool reuse, std::string* rewritten,
                 bool* whole_call, std::string* replacement) {
  const std::vector<Token>& t = item.tokens;
  size_t copied = item.start;
  *whole_call = false;
  for (size_t i = 0; i < t.size(); ++i) {
    if (!is_aggregate_word(t[i])) continue;
    Call call;
    if (!find_call(t, i, &call) || call.several) continue;
    QB_TRY(rewrite_call(c, inner, t, i, call, reuse, replacement));
    *whole_call = i == 0 && call.close + 1 == t.size();
    rewritten->append(c->cx->source.substr(copied, t[i].start - copied));
    *rewritten += *replacement;
    copied = t[call.close].end;
    i = call.close;
  }
  rewritten->append(c->cx->source.substr(copied, item.end - copied));
  return Err();
}

// Whether an item of the select list is the one aggregate call whose
// hidden field `quoted_name` names.
bool shown_by_list(Compile* c, QueryPart* query, const std::string& quoted_name) {
  const std::string name = quoted_name.substr(1, quoted_name.size() - 2);
  for (FieldDesc* f = query->fields ? query->fields->fields : nullptr; f; f = f->next) {
    const Capture* item = c->capture_of(f);
    if (item && item->lone_name && item->name == name) return true;
  }
  return false;
}

}  // namespace

QueryPart* grouping_part(QueryPart* query) {
  return query->left && (query->left->flags & kPartGrouping) ? query->left : nullptr;
}

Err note_aggregates(Compile* c, QueryPart* query, const Capture& item) {
  const std::vector<Token>& t = item.tokens;
  for (size_t i = 0; i < t.size(); ++i) {
    if (!is_aggregate_word(t[i])) continue;
    Call call;
    if (!find_call(t, i, &call) || call.several) continue;
    query->flags |= kPartAggregateList;
    if (call.nested) return err_make(0, "ErNestedAgg");
    if (query->flags & kPartSubview) return err_make(0, "ErSQL14");
    if (!grouping_part(query)) {
      QueryPart* inner = nullptr;
      QB_TRY(query_part_new(&inner));
      inner->flags |= kPartGrouping;
      inner->left = query->left;
      query->left = inner;
      QB_TRY(query_part_new_list(inner, &inner->fields));
    }
    i = call.close;
  }
  return Err();
}

Err rewrite_aggregates(Compile* c, QueryPart* query) {
  QueryPart* inner = grouping_part(query);
  if (!inner) return Err();
  for (FieldDesc* f = query->fields ? query->fields->fields : nullptr; f; f = f->next) {
    Capture* item = c->capture_of(f);
    if (!item || item->lone_name || !item->star.empty()) continue;
    std::string rewritten, replacement;
    bool whole_call = false;
    QB_TRY(rewrite_item(c, inner, *item, false, &rewritten, &whole_call, &replacement));
    // An item that is one aggregate call reads its hidden field: it is a
    // reference to it, as an item of one name is.
    if (whole_call && replacement.front() == '\'' && field_kind(f) == kKindPlain) {
      item->lone_name = true;
      item->name = replacement.substr(1, replacement.size() - 2);
      QB_TRY(flex_free(&f->expression));
      continue;
    }
    QB_TRY(flex_set_string(&f->expression, rewritten.c_str()));
  }
  // An ordering by aggregates orders the groups by them: each call reads a
  // hidden field too (the one the list already has for the same call, or
  // one of its own, which the list does not show), so that an aggregate of
  // a field the list leaves out, or one inside a calculation, is folded
  // per group like the list's.  The item keeps its text as its name.
  for (FieldDesc* f = query->ordering ? query->ordering->fields : nullptr; f; f = f->next) {
    Capture* item = c->capture_of(f);
    if (!item || item->lone_name || !item->star.empty() || f->expression.empty()) continue;
    std::string rewritten, replacement;
    bool whole_call = false;
    QB_TRY(rewrite_item(c, inner, *item, true, &rewritten, &whole_call, &replacement));
    // One aggregate call alone that the list shows orders by the list's
    // column (sql/compiler/item_resolve.cpp), as its As name would.
    if (whole_call && replacement.front() == '\'' && shown_by_list(c, query, replacement)) {
      item->lone_name = true;
      item->name = replacement.substr(1, replacement.size() - 2);
      QB_TRY(flex_free(&f->expression));
      continue;
    }
    if (!replacement.empty()) QB_TRY(flex_set_string(&f->expression, rewritten.c_str()));
  }
  return Err();
}

Err aggregate_merge(Compile* c, QueryPart* query, QueryPart* inner) {
  query->flags = (query->flags | kPartGroupedResult) & ~kPartDistinctRow;
  // The HAVING field leaves the list; its condition goes first in the chain.
  for (FieldDesc** link = &query->fields->fields; *link; link = &(*link)->next) {
    FieldDesc* f = *link;
    if (field_kind(f) <= kKindGroup) continue;
    *link = f->next;
    f->next = nullptr;
    if (CodeBlock* having = f->code) {
      CodeBlock* last = having;
      while (last->next) last = last->next;
      last->next = query->condition;
      query->condition = having;
      f->code = nullptr;
    }
    fielditem_free(f);
    break;
  }
  // Every field that is not an aggregate is a group key, moved to the front.
  std::vector<FieldDesc*> keys, aggregates;
  bool counts_records = false;
  for (FieldDesc* f = inner->fields->fields; f; f = f->next) {
    if (field_kind(f) == kKindPlain) {
      f->flags |= (6u << kFieldKindShift) | kFieldKey;
      keys.push_back(f);
    } else {
      if (field_kind(f) == kKindCount && f->expression.empty()) counts_records = true;
      aggregates.push_back(f);
    }
  }
  keys.insert(keys.end(), aggregates.begin(), aggregates.end());
  FieldDesc** tail = &inner->fields->fields;
  for (FieldDesc* f : keys) {
    *tail = f;
    tail = &f->next;
  }
  *tail = nullptr;
  if (!counts_records) {
    FieldDesc* count = nullptr;
    QB_TRY(add_hidden(c, inner, kKindCount, nullptr, &count));
  }
  // The grouping part's parameters join the query's.
  if (inner->parameters && inner->parameters->fields) {
    if (!query->parameters) QB_TRY(query_part_new_list(query, &query->parameters));
    FieldDesc** end = &query->parameters->fields;
    while (*end) end = &(*end)->next;
    *end = inner->parameters->fields;
    for (FieldDesc* f = *end; f; f = f->next) f->owner = query->parameters;
    inner->parameters->fields = nullptr;
  }
  TableDesc* emptied = inner->parameters;
  inner->parameters = nullptr;
  return fieldlist_free(emptied, Err());
}

}  // namespace sqlc
