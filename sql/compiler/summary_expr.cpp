/*
 * Scans summary formulas token by token with the expression lexer, building no expression tree.
 * The main scan notes the first aggregate and the tables that the named fields come from, and can
 * rewrite those names through `replacement` into text a summary can evaluate. Two smaller scans
 * test whether a text opens with an aggregate of one field and whether its fields stay inside one
 * table. Each scan releases its own lexer at the end, so errors leave the loops by `break`, not
 * `return`.
 */
#include "sql/compiler/summary_expr.h"

#include <algorithm>
#include <cstring>

#include "catalogue/items/catalogue_item.h"
#include "language/compiler/expr_internal.h"
#include "language/compiler/lexer.h"
#include "sql/lookup/field_lookup.h"

namespace {

constexpr size_t kMaxTables = 256;

bool is_aggregate(const LexerState& l) {
  return l.token_class == tok::kSpecial && l.value >= static_cast<int32_t>(builtin::kSum) &&
         l.value <= static_cast<int32_t>(builtin::kMax);
}

bool is_calculated(const FieldDesc* f) { return !f->source && !f->expression.empty(); }

// Starts at the head of the owner's chain when there is one, so names resolve in the whole view
// and not just from the field's own table on.
const TableDesc* list_of(const FieldDesc* f) {
  return f->owner ? (f->owner->head ? f->owner->head : f->owner) : nullptr;
}

// What a field name becomes in the summary.
std::string replacement(const FieldDesc* summary, const FieldDesc* f, const SummaryNameMap* map,
                        const std::string& as_written) {
  if (map) {
    if (const char* mapped = (*map)(f)) return "('" + std::string(mapped) + "')";
    // Brackets keep the formula a single operand: with Total defined as A+B, Total*2 becomes
    // (A+B)*2 and not A+B*2.
    if (is_calculated(f)) return "(" + std::string(f->expression.bytes()) + ")";
    return "NULL";
  }
  if (f->owner != summary->owner) return "NULL";
  if (is_calculated(f)) return "(" + std::string(f->expression.bytes()) + ")";
  return as_written;
}

}  // namespace

Err summary_compile_expr(CatalogueItem* item, const FieldDesc* field, const char* text, bool substitute,
                         const SummaryNameMap* map, SummaryScan* scan) {
  *scan = SummaryScan{};
  const std::string_view source(text ? text : "");
  LexerState lexer;
  lexer_init_text(&lexer, source);
  size_t position = 0, copied = 0;
  int depth = 0, aggregate_depth = -1;  // the depth inside the first aggregate call's brackets
  bool expect_count_argument = false;
  Err e;
  while (!e) {
    if ((e = lex_next_token(&position, &lexer)) || lexer.token_class == tok::kEnd) break;
    if (lexer.token_class == tok::kOpenParen) {
      ++depth;
      continue;
    }
    if (lexer.token_class == tok::kCloseParen) {
      // The call is over when the depth falls below its inside. In Sum(A)+Max(B), Sum at depth 0
      // sets the mark to 1 and the closing bracket returns to 0 and clears it, so Max is accepted;
      // in Sum(Max(A)) the mark is still 1 at Max, which is the nested error.
      if (--depth < aggregate_depth) aggregate_depth = -1;
      continue;
    }
    if (is_aggregate(lexer)) {
      if (aggregate_depth >= 0) {
        e = err_make(0, "ErNestedAgg");
        break;
      }
      if (scan->aggregate == 0) scan->aggregate = lexer.value - static_cast<int32_t>(builtin::kMedian);
      aggregate_depth = depth + 1;
      expect_count_argument = lexer.value == static_cast<int32_t>(builtin::kCount);
      continue;
    }
    // The bracket branches leave the flag alone, so it survives the opening bracket of Count( and
    // is spent on the token after it.
    const bool count_argument = expect_count_argument;
    expect_count_argument = false;
    if (lexer.token_class != tok::kField) continue;
    const std::string name(lex_token_text(&lexer), lexer.text_length);
    if (count_argument && name.size() > 2 && name.compare(name.size() - 2, 2, ".*") == 0) {
      scan->star_table = name.substr(0, name.size() - 2);
      continue;
    }
    FieldDesc* f = nullptr;
    // An unknown or ambiguous name is no error here: it adds no table and its text is carried over
    // as written.
    if (view_find_field(list_of(field), name.c_str(), 0, &f) == kFieldAmbiguous || !f) continue;
    const FieldDesc* base = field_base_field(f);
    const int32_t table = base->owner ? base->owner->table_number : -1;
    auto at = std::lower_bound(scan->tables.begin(), scan->tables.end(), table);
    if (at == scan->tables.end() || *at != table) {
      if (scan->tables.size() >= kMaxTables) {
        const char* query = item ? cat_item_name(item) : nullptr;
        e = err_make(0, "ErTb2", query ? query : "");
        break;
      }
      scan->tables.insert(at, table);
    }
    if (substitute) {
      const std::string as_written(source.substr(lexer.start, position - lexer.start));
      scan->text.append(source.substr(copied, lexer.start - copied));
      scan->text += replacement(field, f, map, as_written);
      copied = position;
    }
  }
  // Copies what follows the last replaced name, or the whole source when nothing was replaced.
  scan->text.append(source.substr(std::min(copied, source.size())));
  if (scan->aggregate == 0) scan->tables.clear();
  return lexer_free(&lexer, e);
}

bool aggregate_in_formula(const char* text, size_t* position, int* kind, std::string* argument) {
  constexpr size_t kMaxArgument = 255;
  const std::string_view source(text ? text : "");
  LexerState lexer;
  lexer_init_text(&lexer, source);
  size_t at = 0;
  bool found = false;
  // `position` and `kind` are filled once the aggregate is seen, so they may change even when the
  // result is false. Text after the closing bracket is not read: Sum(A)*2 counts as a match.
  if (!lex_next_token(&at, &lexer) && is_aggregate(lexer)) {
    *position = lexer.start;
    *kind = lexer.value - static_cast<int32_t>(builtin::kMedian);
    if (!lex_next_token(&at, &lexer) && lexer.token_class == tok::kOpenParen && !lex_next_token(&at, &lexer) &&
        lexer.token_class == tok::kField && lexer.text_length <= kMaxArgument) {
      argument->assign(lex_token_text(&lexer), lexer.text_length);
      found = !lex_next_token(&at, &lexer) && lexer.token_class == tok::kCloseParen;
    }
  }
  lexer_free(&lexer, Err()).ignore();
  return found;
}

Err name_decorate(char* name, size_t capacity, size_t position, uint32_t kind_bits) {
  static const char* const words[8] = {"", "Sum", "Count", "Average", "Min", "Max", "", ""};
  const char* word = words[(kind_bits & kFieldKindMask) >> kFieldKindShift];
  const size_t length = std::strlen(name);
  const size_t add = std::strlen(word);
  if (position > length) position = length;
  if (length + add + 1 > capacity) return err_make(0, "TooLong");
  // Moves one byte more than the tail to take the terminator along: putting Sum at 0 into Price
  // shifts 6 bytes by 3 and needs a capacity of 9.
  std::memmove(name + position + add, name + position, length - position + 1);
  std::memcpy(name + position, word, add);
  return Err();
}

bool summary_fields_within(const char* text, const TableDesc* view, const TableDesc* table) {
  const std::string_view source(text ? text : "");
  LexerState lexer;
  lexer_init_text(&lexer, source);
  size_t at = 0;
  bool within = true;
  while (within && !lex_next_token(&at, &lexer) && lexer.token_class != tok::kEnd) {
    if (lexer.token_class != tok::kField) continue;
    FieldDesc* f = nullptr;
    // Names that do not resolve are passed over, so a text without a known field counts as within.
    if (view_find_field(view, lex_token_text(&lexer), 0, &f) != 0 || !f) continue;
    const FieldDesc* base = field_base_field(f);
    within = base->owner == table;
  }
  lexer_free(&lexer, Err()).ignore();
  return within;
}
