// Writing the SQL text of a compiled query.
#include "sql/statements/sql_text.h"

#include <cstring>

#include "catalogue/items/catalogue_item.h"
#include "fields/field_desc.h"
#include "language/compiler/code_block.h"
#include "language/compiler/code_listing.h"
#include "language/compiler/compile_context.h"
#include "language/keywords/keywords.h"
#include "sql/compiler/query_part.h"
#include "sql/symbols/symbol_list.h"
#include "sql/compiler/tree_lookup.h"

namespace {

// Rebuilds statement text from a compiled query's part tree, appending to the caller's string as
// it goes. sql_text_generate chooses the clauses by statement kind and calls their writers in the
// order the clauses stand in the text. The writers send names through sql_text_quote_name,
// conditions through sql_text_condition and already stored texts through append_stored_text, all
// with the same mode. Nothing is rolled back: after an error, *out still holds the clauses written
// before it. Writing the tables can also change the tree, see sql_text_tables.
constexpr char kPlaceholder = 5;  // stands for an entry that has no text

// kJoinNone never gets here, since sql_text_tables writes such a join as a comma; the default
// therefore stands for the inner join.
const char* join_words(int32_t type) {
  switch (type) {
    case kJoinLeft: return " Left Join ";
    case kJoinRight: return " Right Join ";
    case kJoinOuter: return " Outer Join ";
    default: return " Inner Join ";
  }
}

// Texts of the item (select list entries, HAVING) are kept in the stored
// syntax; written in the other one they are converted, else they would mean
// something else there.
Err append_stored_text(std::string* out, const char* text, int mode) {
  if (mode != kModeUser) {
    *out += text;
    return Err();
  }
  // Converted into a local first, so a failed conversion adds nothing to *out.
  std::string converted;
  QB_TRY(text_convert_syntax(text, &converted, kModeStored, kModeUser));
  *out += converted;
  return Err();
}

// The grouping part at or below `part`, down a chain of parts that read
// nothing of their own.
QueryPart* grouping_below(QueryPart* part) {
  // The step limit ends the walk even if the left links form a loop.
  for (int steps = 0; part && steps < 1000; ++steps, part = part->left) {
    if (part->flags & kPartGrouping) return part;
    // An item, a second child or a name means the part reads something itself, so a grouping
    // further down is not this query's own.
    if (part->item || part->right || part_name(part)) return nullptr;
  }
  return nullptr;
}

Err write_select_list(QueryPart* root, int mode, std::string* out) {
  const SymbolList* symbols = root->item ? root->item->names.list : nullptr;
  const DatabaseCatalogue* catalogue = root->item ? root->item->catalogue : nullptr;
  // Without an item or any symbols the list becomes a star, quoted in stored mode like a name.
  if (!symbols || !symbols->head) {
    *out += mode == kModeUser ? "*" : "'*'";
    return Err();
  }
  for (const SymbolNode* n = symbols->head; n; n = n->next) {
    if (n != symbols->head) *out += ", ";
    // An entry's extra text wins over its source. It is stored syntax and gets converted, while
    // the source is a plain name and gets quoted; with neither, the placeholder byte keeps the
    // entry's position in the list.
    if (const char* extra = symbol_text(n->extra)) {
      QB_TRY(append_stored_text(out, extra, mode));
    } else if (const char* source = symbol_text(n->source)) {
      sql_text_quote_name(out, source, mode);
    } else {
      *out += kPlaceholder;
    }
    if (n->word_count > 0 && n->reference_word >= 0) {
      // A number that finds no item leaves out the whole "For" part.
      if (const CatalogueItem* item = cat_find_item_by_number(catalogue, n->reference_word)) {
        *out += " For ";
        *out += cat_item_name(item) ? cat_item_name(item) : "";
      }
    }
    if (const char* alias = symbol_text(n->alias)) {
      *out += " As ";
      sql_text_quote_name(out, alias, mode);
    }
  }
  return Err();
}

Err write_parameters(const QueryPart* root, int mode, std::string* out) {
  const FieldDesc* p = root->parameters ? root->parameters->fields : nullptr;
  if (!p) return Err();
  *out += "Parameters ";
  for (; p; p = p->next) {
    sql_text_quote_name(out, field_name(p), mode);
    *out += " ";
    *out += type_keyword_name(p->type);
    if (p->next) *out += ", ";
  }
  *out += "\n";
  return Err();
}

Err write_where(const CodeBlock* condition, const TableDesc* view, int mode, std::string* out) {
  if (!condition) return Err();
  *out += "Where ";
  QB_TRY(sql_text_condition(condition, view, mode, out));
  *out += "\n";
  return Err();
}

// The condition comes from the grouping part, because it filters rows before they are grouped; the
// HAVING text comes from the root.
Err write_grouping(QueryPart* root, QueryPart* inner, int mode, std::string* out) {
  const TableDesc* view = root->fields;
  QB_TRY(write_where(inner->condition, view, mode, out));
  bool first = true;
  for (const FieldDesc* f = inner->fields ? inner->fields->fields : nullptr; f; f = f->next) {
    // Fields of other kinds, such as aggregates, are not grouped by.
    if (field_kind(f) != kKindGroup || !f->source) continue;
    *out += first ? "Group By " : ", ";
    first = false;
    sql_text_quote_name(out, sql_written_name(inner, f->source, view).c_str(), mode);
  }
  if (!first) *out += "\n";
  // Does not depend on `first`: a query without group fields still gets its HAVING.
  if (!root->having_text.empty()) {
    *out += "Having ";
    QB_TRY(append_stored_text(out, root->having_text.bytes(), mode));
    *out += "\n";
  }
  return Err();
}

// An ordering by an aggregate call reads the list's column of the same
// call (sql/compiler/item_resolve.cpp): unless that column has an As name, it is
// written as typed, not by the column's generated name.
bool orders_by_aggregate(const FieldDesc* f) {
  const FieldDesc* shown = f->source;
  const FieldDesc* hidden = shown ? shown->source : nullptr;
  // A range test, so it relies on the aggregate kinds being numbered without a gap from kKindSum
  // to kKindMax.
  return hidden && field_kind(hidden) >= kKindSum && field_kind(hidden) <= kKindMax;
}

Err write_ordering(QueryPart* root, int mode, std::string* out) {
  const FieldDesc* f = root->ordering ? root->ordering->fields : nullptr;
  if (!f) return Err();
  for (bool first = true; f; f = f->next, first = false) {
    *out += first ? "Order By " : ", ";
    // orders_by_aggregate is true only when f->source is set, so the flags after it can be read
    // without another null check.
    if ((!f->source && !f->expression.empty()) || (orders_by_aggregate(f) && !f->column.empty() && !(f->source->column_flags & kColumnNamed))) {
      QB_TRY(append_stored_text(out, f->column.empty() ? f->expression.bytes() : f->column.bytes(), mode));
    } else if (f->source && f->source->owner == (root->fields ? root->fields : nullptr) &&
               (f->source->column_flags & kColumnNamed)) {
      // A column of the root's own list with an As name is ordered by that name, not by the field
      // beneath it.
      sql_text_quote_name(out, field_name(f->source), mode);
    } else if (f->source) {
      sql_text_quote_name(out, sql_written_name(root, f->source, root->fields).c_str(), mode);
    } else {
      sql_text_quote_name(out, field_name(f), mode);
    }
    if (f->flags & kFieldDescending) *out += " Desc";
  }
  *out += "\n";
  return Err();
}

}  // namespace

void sql_text_quote_name(std::string* out, const char* name, int mode) {
  // A null name is written as an empty one, which gives '' in stored mode.
  if (!name) name = "";
  if (mode == kModeUser) {
    *out += name;
    return;
  }
  *out += '\'';
  for (const char* p = name; *p; ++p) {
    // The number sign is escaped as well: O'Neil #2 becomes 'O\'Neil \#2'.
    if (*p == '\'' || *p == '\\' || *p == '#') *out += '\\';
    *out += *p;
  }
  *out += '\'';
}

Err sql_text_condition(const CodeBlock* chain, const TableDesc* view, int mode, std::string* out) {
  FlexAnchor text;
  uint32_t length = 0;
  Err e = code_list_chain(chain, &text, mode == kModeUser ? kModeUser : kModeStored, view, &length);
  if (!e && length > 0) out->append(text.bytes(), length);
  // Reached after success and failure alike, so the listing's buffer is released either way and e
  // is passed on.
  return flex_free_pass(&text, e);
}

std::string sql_written_name(QueryPart* start, const FieldDesc* field, const TableDesc* view) {
  const char* own = field_name(field);
  if (own) {
    FieldDesc* found = nullptr;
    // Finding the name is not enough: if two tables both have an Id, the search may hit the other
    // one. The bare name is used only if the hit is this field or derives from it.
    if (!tree_find_field(start, nullptr, own, 0, &found, false, false) && found &&
        (found == field || field_derives_from(found, field)))
      return own;
  }
  char name[kNameBufferSize];
  field_display_name(field, view, name, sizeof name);
  return name;
}

Err sql_text_tables(QueryPart* part, const TableDesc* view, int mode, std::string* out) {
  // Loops down single left children and recurses only at joins; the limit bounds the loop, not the
  // recursion.
  for (int steps = 0; part && steps < 10000; ++steps) {
    // Tested before the item, so a named part is written as its left child's table plus the alias,
    // and the walk stops there.
    if (part_name(part)) {
      sql_text_quote_name(out, part->left ? query_table_name(part->left) : "", mode);
      *out += " As ";
      sql_text_quote_name(out, part_name(part), mode);
      return Err();
    }
    if (part->item) {
      sql_text_quote_name(out, query_table_name(part), mode);
      return Err();
    }
    if (part->right) {
      // Changes the tree itself, not just the text: a left join of A and B without a condition
      // comes out as 'A', 'B' and stays kJoinNone afterwards.
      if (!part->condition) part->join_type = part->join_type_written = kJoinNone;
      if (part->join_type == kJoinNone) {
        QB_TRY(sql_text_tables(part->left, view, mode, out));
        *out += ", ";
        return sql_text_tables(part->right, view, mode, out);
      }
      *out += "( ";
      // The brackets around each join keep the nesting: a join on the left side gives ( ( a Inner
      // Join b On x ) Left Join c On y ).
      QB_TRY(sql_text_tables(part->left, view, mode, out));
      *out += join_words(part->join_type);
      QB_TRY(sql_text_tables(part->right, view, mode, out));
      *out += " On ";
      QB_TRY(sql_text_condition(part->condition, view, mode, out));
      *out += " )";
      return Err();
    }
    part = part->left;
  }
  return Err();
}

Err sql_text_generate(QueryPart* root, int32_t kind, int mode, std::string* out) {
  const TableDesc* view = root->fields;
  switch (kind) {
    case 0:
    case 1: {
      QB_TRY(write_parameters(root, mode, out));
      *out += "Select ";
      if (root->item && (root->item->flags & kItemSqlBit7)) *out += "Distinct ";
      if (root->item && (root->item->flags & kItemSqlBit8)) *out += "DistinctRow ";
      if (kind == 1) *out += "Subview ";
      QB_TRY(write_select_list(root, mode, out));
      *out += "\nFrom ";
      QB_TRY(sql_text_tables(root->left, view, mode, out));
      *out += "\n";
      // Without the flag, or when no grouping part is reachable, the root's own condition is the
      // WHERE.
      if (QueryPart* inner = (root->flags & kPartAggregateList) ? grouping_below(root->left) : nullptr) {
        QB_TRY(write_grouping(root, inner, mode, out));
      } else {
        QB_TRY(write_where(root->condition, view, mode, out));
      }
      return write_ordering(root, mode, out);
    }
    case 4: {
      QB_TRY(write_parameters(root, mode, out));
      *out += "Update ";
      QB_TRY(sql_text_tables(root->left, view, mode, out));
      *out += "\nSet ";
      bool first = true;
      for (const FieldDesc* f = view ? view->fields : nullptr; f; f = f->next) {
        // Only fields with code are assigned; the others are in the view but not in the SET list.
        if (!f->code) continue;
        if (!first) *out += ", ";
        first = false;
        // The temporary string behind c_str() lives until the end of this full statement, so keep
        // the call inside the argument.
        sql_text_quote_name(out, f->source ? sql_written_name(root, f->source, view).c_str() : field_name(f), mode);
        *out += " = ";
        QB_TRY(sql_text_condition(f->code, view, mode, out));
      }
      *out += "\n";
      return write_where(root->condition, view, mode, out);
    }
    case 5:
      QB_TRY(write_parameters(root, mode, out));
      *out += "Delete \nFrom ";
      QB_TRY(sql_text_tables(root->left, view, mode, out));
      *out += "\n";
      return write_where(root->condition, view, mode, out);
    // Other kinds are no error; *out is left as it was.
    default:
      return Err();
  }
}
