/*
 * Turns a compiled query tree into tab-separated text, one line per part. query_tree_text writes
 * the statement line and hands the root to print, which loops down left operands and recurses for
 * right operands and next trees. The root's field list goes along as the view for writing field
 * names and conditions at every depth. Errors are not passed on: a condition that cannot be
 * written shows as a question mark.
 */
#include "sql/compiler/query_print.h"

#include <cstdio>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "fields/field_type.h"
#include "language/compiler/compile_context.h"
#include "sql/compiler/query_part.h"
#include "sql/statements/sql_text.h"

namespace {


const char* kind_suffix(int kind) {
  // The mask keeps the index within the eight names: a kind of 9 would read as 1, "/sum".
  static const char* const names[8] = {"", "/sum", "/count", "/average", "/min", "/max", "/group", "/having"};
  return names[kind & 7];
}

std::string field_text(FieldDesc* f, const TableDesc* view) {
  std::string s = field_name(f) ? field_name(f) : "(unnamed)";
  s += ":";
  s += field_type_name(field_value_type(f));
  if (f->source) {
    char name[kNameBufferSize];
    field_display_name(f->source, view, name, sizeof name);
    s += "=";
    s += name;
  } else if (f->code) {
    // The compiled calculation, listed: what it does, not how it was spelt.
    std::string listed;
    if (sql_text_condition(f->code, view, kModeStored, &listed)) listed = "?";
    s += "{" + listed + "}";
  } else if (!f->expression.empty()) {
    s += "{";
    s += f->expression.bytes();
    s += "}";
  }
  s += kind_suffix(field_kind(f));
  if (f->flags & kFieldKey) s += " key";
  if (f->flags & kFieldRequired) s += " required";
  if (f->flags & kFieldDescending) s += " desc";
  return s;
}

std::string list_text(TableDesc* list, const TableDesc* view) {
  std::string s;
  for (TableDesc* t = list; t; t = t->next)
    for (FieldDesc* f = t->fields; f; f = f->next) {
      if (!s.empty()) s += ", ";
      s += field_text(f, view);
    }
  return s;
}

const char* part_kind(const QueryPart* p) {
  // The order of the tests decides. A table read under an alias has a name too, yet shows as
  // "table", and a named part with both operands shows as "alias", not "join".
  if (part_reads_item(p)) return cat_is_table_number(p->number) ? "table" : "query";
  if (part_name(p) && p->left) return "alias";
  if (p->right) return p->join_type ? "join" : "product";
  if (p->flags & kPartGrouping) return "group";
  return "select";
}

std::string item_text(const QueryPart* p) {
  if (!p->item) return "-";
  if (const char* name = cat_item_name(p->item)) return name;
  if (cat_is_temporary_number(p->number)) return "temporary";
  char text[16];
  std::snprintf(text, sizeof text, "#%X", static_cast<unsigned>(p->number));
  return text;
}

// `kind`: the statement's kind, which names the root part; -1 below it.
void print(QueryPart* p, int depth, const char* link, const TableDesc* view, int32_t kind, std::string* out) {
  for (int steps = 0; p && steps < 10000; ++steps) {
    char head[96];
    // Only short pieces go through the fixed buffer; names and lists of open length are appended
    // to the string.
    std::snprintf(head, sizeof head, "%d\t%s\t%s\tjoin=%d\tflags=0x%08X\titem=", depth, link,
                  kind >= 0 ? statement_kind_name(kind) : part_kind(p), p->join_type, p->flags);
    kind = -1;
    *out += head;
    *out += item_text(p);
    if (part_name(p)) *out += std::string("\tname=") + part_name(p);
    *out += "\tfields=";
    // The view a part reads belongs to its table or query.
    *out += part_reads_item(p) ? "view" : list_text(p->fields, view);
    if (p->condition) {
      std::string condition;
      if (sql_text_condition(p->condition, view, kModeStored, &condition)) condition = "?";
      *out += "\twhere=" + condition;
    }
    if (p->ordering) *out += "\torder=" + list_text(p->ordering, view);
    if (p->parameters) *out += "\tparams=" + list_text(p->parameters, view);
    *out += "\n";
    // The right side is written before the loop moves left. For (A JOIN B) JOIN C the lines are
    // the outer join at depth 0, C and the inner join at 1, then B and A at 2.
    if (p->right) print(p->right, depth + 1, "right", view, -1, out);
    // A next tree keeps its part's depth, being a neighbour and not an operand.
    if (p->next_tree) print(p->next_tree, depth, "next", view, -1, out);
    p = p->left;
    link = "left";
    ++depth;
  }
}

}  // namespace

const char* statement_kind_name(int32_t kind) {
  static const char* const names[] = {"select", "subview", "insert", "create", "update", "delete", "drop"};
  return kind >= 0 && kind < 7 ? names[kind] : "table";
}

std::string query_tree_text(QueryPart* root, int32_t kind) {
  std::string out = "kind " + std::to_string(kind) + " " + statement_kind_name(kind) + "\n";
  if (root) print(root, 0, "root", root->fields, kind, &out);
  return out;
}
