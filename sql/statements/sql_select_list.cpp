/*
 * Finds the items of a SELECT list as offsets into the statement's text and splices a change to
 * one item back into that text. The finder runs the lexer once over the text and records where
 * each item and its expression begin and end; look-up by name then gives an index, and the edit
 * copies the text around those offsets. Nothing is kept between calls, so offsets hold only for
 * the text they were found in.
 */
#include "sql/statements/sql_select_list.h"

#include <strings.h>

#include "language/keywords/keywords.h"
#include "language/compiler/lexer.h"

namespace {

bool leads_list(int32_t cls) {
  return cls == tok::kDistinct || cls == tok::kDistinctRow || cls == tok::kAll || cls == tok::kSubview;
}

bool is_name_token(int32_t cls) { return cls == tok::kField || cls == tok::kBareWord; }

// Appends a piece of text, with a blank between two pieces that would
// otherwise run together into one token ("Select" and "1" making "Select1").
void glue(std::string* out, std::string_view piece) {
  // An operator or a quote does not count as parting, so a piece starting with one gets a blank
  // before it.
  auto parts = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == '(' || c == ')';
  };
  if (!out->empty() && !piece.empty() && !parts(out->back()) && !parts(piece.front())) *out += ' ';
  out->append(piece);
}

bool same_name(std::string_view a, std::string_view b) {
  // The sizes are compared first because strncasecmp looks at no more than that length, and "Na"
  // would otherwise match "Name".
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

bool sql_select_list_find(std::string_view text, SelectList* list) {
  LexerState lexer;
  lexer_init_text(&lexer, text);
  SelectList found;
  size_t position = 0;
  int depth = 0;
  enum { kBefore, kLeading, kItems } stage = kBefore;
  SelectItem item;
  bool item_open = false, after_as = false, ends_in_name = false;
  std::string last_name;
  bool ok = false;
  auto close_item = [&] {
    if (!item_open) return;
    // Without As the expression is the whole item, and a last token that is a name names it: "T.A"
    // has a name, "Count(A)" ends in ")" and has none.
    if (!after_as) {
      item.value_end = item.end;
      if (ends_in_name) item.name = last_name;
    }
    found.items.push_back(item);
    item = SelectItem();
    item_open = after_as = ends_in_name = false;
  };
  for (;;) {
    if (lex_next_token(&position, &lexer)) break;
    const int32_t cls = lexer.token_class;
    if (cls == tok::kEnd) break;
    const size_t start = lexer.start, end = position;
    if (stage == kBefore) {
      if (cls == tok::kOpenParen) ++depth;
      else if (cls == tok::kCloseParen) --depth;
      else if (cls == tok::kSelect && depth == 0) stage = kLeading;
      continue;
    }
    if (stage == kLeading && leads_list(cls)) continue;
    if (stage == kLeading) {
      stage = kItems;
      found.begin = start;
    }
    // Depth 0 keeps the From and commas of a bracketed inner Select inside their item.
    if (depth == 0 && cls == tok::kFrom) {
      close_item();
      ok = !found.items.empty();
      break;
    }
    if (depth == 0 && cls == tok::kComma) {
      if (!item_open) break;  // an empty item: not a list this can change
      close_item();
      continue;
    }
    if (cls == tok::kOpenParen) ++depth;
    if (cls == tok::kCloseParen) --depth;
    if (!item_open) {
      item_open = true;
      item.begin = item.end = start;
    }
    if (depth == 0 && cls == tok::kAs && !after_as) {
      after_as = true;
      // item.end still marks the token before As here, so in "A+B As C" the expression ends after
      // B.
      item.value_end = item.end;
    } else if (after_as && item.name.empty() && (is_name_token(cls) || cls == tok::kText)) {
      item.name.assign(lex_token_text(&lexer), lexer.text_length);
    }
    ends_in_name = is_name_token(cls);
    if (ends_in_name) last_name.assign(lex_token_text(&lexer), lexer.text_length);
    item.end = end;
    // Commas and the closing From leave the loop body earlier, so the list's end excludes them.
    found.end = end;
  }
  lexer_free(&lexer, Err()).ignore();
  if (!ok) return false;
  for (SelectItem& i : found.items) {
    // "T.Name" as one bare word: the name is what follows the last dot.
    const size_t dot = i.name.rfind('.');
    if (dot != std::string::npos && text.substr(i.begin, i.end - i.begin).find(' ') == std::string_view::npos)
      i.name.erase(0, dot + 1);
  }
  *list = std::move(found);
  return true;
}

int sql_select_list_item(const SelectList& list, std::string_view name) {
  // Unnamed items hold an empty name, which an empty search would match.
  if (name.empty()) return -1;
  for (size_t i = 0; i < list.items.size(); ++i)
    if (same_name(list.items[i].name, name)) return static_cast<int>(i);
  return -1;
}

Err sql_select_list_put(std::string_view text, std::string_view name, const std::string* item, bool keep_value,
                        std::string* out) {
  SelectList list;
  if (!sql_select_list_find(text, &list)) return err_make(0, "ErSQL10");
  const int at = sql_select_list_item(list, name);
  std::string result;
  if (at < 0) {
    if (!item || keep_value) {
      out->assign(text);
      return Err();
    }
    result.assign(text.substr(0, list.end));
    result += ", ";
    result += *item;
    glue(&result, text.substr(list.end));
  } else if (!item) {
    if (list.items.size() == 1) return err_make(1, "ErSQLCol");
    const SelectItem& i = list.items[at];
    // The comma before the item goes with it; the first item takes the one after.
    const size_t from = at > 0 ? list.items[at - 1].end : i.begin;
    // A lone item was refused above, so a first item has a successor. In "Select A, B From T",
    // removing A cuts 7 to 10 and removing B cuts 8 to 11.
    const size_t to = at > 0 ? i.end : list.items[at + 1].begin;
    result.assign(text.substr(0, from));
    glue(&result, text.substr(to));
  } else {
    const SelectItem& i = list.items[at];
    result.assign(text.substr(0, i.begin));
    if (keep_value) {
      // Text from value_end to the item's end, the old As name, is dropped: "A As X" with "As Y"
      // gives "A As Y".
      glue(&result, text.substr(i.begin, i.value_end - i.begin));
      if (!item->empty()) glue(&result, " " + *item);
    } else {
      glue(&result, *item);
    }
    glue(&result, text.substr(i.end));
  }
  *out = std::move(result);
  return Err();
}
