/*
 * Turns a planned tree of query parts into indented text, one line for each part it walks, then
 * one line for each join link of the root. query_plan_text writes the heading and starts print,
 * which walks the tree and appends to a single output string. For each part, what chooses the
 * leading words, and the small helpers spell out fields, literals, key pairs and flags. A missing
 * field, or a literal or condition whose text cannot be made, prints as "?" and the walk goes on.
 */
#include "sql/planner/plan_print.h"

#include <cstdio>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "fields/value_text.h"
#include "language/compiler/compile_context.h"
#include "sql/lookup/field_lookup.h"
#include "sql/compiler/query_part.h"
#include "sql/compiler/query_print.h"
#include "sql/statements/sql_text.h"

namespace {


std::string name_of(const FieldDesc* f) {
  if (!f) return "?";
  char name[kNameBufferSize];
  // The field the reference shows, named with its table.
  const FieldDesc* base = field_base_field(f);
  field_display_name(base, nullptr, name, sizeof name);
  std::string s = name;
  // A name that already holds a dot is taken as complete. Otherwise the table of the base field
  // goes in front, so ID of a table Orders prints as Orders.ID; without an owner or a table name
  // it stays bare.
  if (s.find('.') == std::string::npos) {
    const char* table = base->owner ? tabledesc_table_name(base->owner) : nullptr;
    if (table) s = std::string(table) + "." + s;
  }
  return s;
}

std::string literal(FieldType type, const TypedValue& v) {
  uint32_t content = 0;
  FlexAnchor* anchor = nullptr;
  uint32_t offset = 0;
  int32_t length = 0;
  if (value_format(type, v, 1, nullptr, nullptr, &content, &anchor, &offset, &length)) return "?";
  // The anchor is read only for a positive length, since it may still be null for an empty value.
  std::string text = length > 0 ? std::string(anchor->bytes() + offset, static_cast<size_t>(length)) : "";
  return field_type_is_text_form(type) ? "\"" + text + "\"" : text;
}

std::string pairs_text(const JoinPair* pairs) {
  std::string s;
  // The array carries no count: it ends at the entry whose comparator is kPairEnd, so a null array
  // and one holding only that entry both give an empty text.
  for (const JoinPair* p = pairs; p && p->comparator != kPairEnd; ++p) {
    if (!s.empty()) s += "; ";
    s += name_of(p->key);
    char comparator[32];
    const char* sense = p->comparator == kPairEqual   ? "="
                        : p->comparator == kPairBelow ? "<="
                        : p->comparator == kPairAbove ? ">="
                        : p->comparator == kPairPrefix ? "prefix"
                                                       : "?";
    std::snprintf(comparator, sizeof comparator, " %d(%s) ", p->comparator, sense);
    s += comparator;
    // The value of a pair counts only when it has no other field.
    s += p->other ? name_of(p->other) : literal(p->value_type, p->value);
    if (p->descending) s += " marker " + std::to_string(p->descending);
  }
  return s;
}

std::string fields_text(const TableDesc* list) {
  std::string s;
  for (const TableDesc* t = list; t; t = t->next)
    for (const FieldDesc* f = t->fields; f; f = f->next) {
      if (!s.empty()) s += ", ";
      s += name_of(f);
      if (f->flags & kFieldDescending) s += " desc";
    }
  return s;
}

const char* join_name(int32_t type) {
  switch (type) {
    case kJoinInner:
    case kJoinRightDrives:
    case kJoinLeftDrives: return "inner";
    case kJoinLeft: return "left";
    case kJoinRight: return "right";
    case kJoinOuter: return "full outer";
    // Takes in every code not named above, not just one join type.
    default: return "product";
  }
}

const char* item_name(const CatalogueItem* item) {
  const char* n = item ? cat_item_name(item) : nullptr;
  return n ? n : "(unnamed)";
}

// The table a part reads, following the ordering it is read through.
std::string table_of(const QueryPart* p) {
  // Starts below the root of the ordering's compiled view and goes down the left links to the
  // first part that reads an item. An item that is not compiled gives "?".
  const QueryPart* root = p->item && p->item->compiled ? p->item->compiled->root : nullptr;
  const QueryPart* leaf = root ? root->left : nullptr;
  while (leaf && !part_reads_item(leaf)) leaf = leaf->left;
  return leaf ? item_name(leaf->item) : "?";
}

// The tests run in order and the first that fits wins, so a part with a right operand prints as a
// join even when it also has a name. A statement text goes before them all.
std::string what(const QueryPart* p, const std::string& statement) {
  if (!statement.empty()) return statement;
  if (part_reads_item(p)) {
    if (cat_is_table_number(p->number)) return std::string("table ") + item_name(p->item);
    if (p->flags & kPartConditionsPlaced) return std::string("ordering ") + item_name(p->item) + " of " + table_of(p);
    return std::string("query ") + item_name(p->item);
  }
  if (p->right) {
    std::string s = std::string("join ") + join_name(p->join_type) + " (" + std::to_string(p->join_type) + ")";
    if (p->join_type == kJoinRightDrives || p->join_type == kJoinRight) s += ", right drives";
    else if (p->join_type == kJoinLeftDrives || p->join_type == kJoinLeft) s += ", left drives";
    if (p->flags & kPartLeftUnique) s += ", left unique";
    if (p->flags & kPartRightUnique) s += ", right unique";
    return s;
  }
  if (part_name(p)) return std::string("alias ") + part_name(p);
  if (p->flags & kPartGrouping) {
    std::string s = "group by";
    // Only the first field list is looked at, and only its grouping fields are named; its other
    // fields are passed over.
    for (const FieldDesc* f = p->fields ? p->fields->fields : nullptr; f; f = f->next)
      if (field_kind(f) == kKindGroup) s += " " + name_of(f);
    return s;
  }
  if (p->flags2 & kPart2TemporaryOrdering) return "temporary ordering on " + fields_text(p->ordering);
  if (!p->fields && p->condition) return "filter";
  return "select";
}

void print(const QueryPart* p, int depth, const char* link, const TableDesc* view, const std::string& statement,
           std::string* out) {
  // The left chain is followed in this loop and only right and next recurse, so a deep left chain
  // costs no stack. The limit ends a chain that leads back into itself; each call counts its own
  // steps.
  for (int steps = 0; p && steps < 10000; ++steps) {
    std::string line(static_cast<size_t>(depth) * 2, ' ');
    line += link;
    line += ": ";
    // Only the first part of a call can carry the statement text, so the root shows the statement
    // in place of its own shape.
    const std::string kind = what(p, steps == 0 ? statement : std::string());
    line += kind;
    if (p->flags & kPartReverse) line += " (reverse)";
    if (p->condition) {
      std::string condition;
      if (sql_text_condition(p->condition, view, kModeStored, &condition)) condition = "?";
      line += " where " + condition;
    }
    if (p->join_pairs) line += " pairs " + pairs_text(p->join_pairs);
    // The words for a temporary ordering already list these fields, so they are not printed a
    // second time.
    const bool temporary = kind.rfind("temporary", 0) == 0;
    if (p->ordering && !temporary && !part_reads_item(p)) line += " order " + fields_text(p->ordering);
    *out += line + "\n";
    // A part that reads an item is a leaf of the walk, and none of its links are followed.
    if (part_reads_item(p)) return;
    // The right operand's lines come out before the left's, because the left is left to the next
    // turn of the loop. A next tree keeps the depth of this part.
    if (p->right) print(p->right, depth + 1, "right", view, std::string(), out);
    if (p->next_tree) print(p->next_tree, depth, "next", view, std::string(), out);
    p = p->left;
    link = "left";
    ++depth;
  }
}

std::string link_flags(uint32_t flags) {
  std::string s;
  // "key" has no flag of its own: it is the absence of the three others, so flags of 0 print "
  // key".
  if (!(flags & (kLinkBothUnique | kLinkNeitherUnique | kLinkNoPairs))) s += " key";
  if (flags & kLinkBothUnique) s += " both-unique";
  if (flags & kLinkNeitherUnique) s += " neither-unique";
  if (flags & kLinkNoPairs) s += " no-pairs";
  if (flags & kLinkSecond) s += " second";
  if (flags & kLinkConstraint) s += " constraint";
  return s;
}

}  // namespace

std::string query_plan_text(QueryPart* root, int32_t kind) {
  std::string out = std::string("plan ") + statement_kind_name(kind);
  if (root && (root->flags & kPartSorted)) out += " sorted";
  out += "\n";
  if (!root) return out;
  print(root, 1, "root", root->fields, statement_kind_name(kind), &out);
  for (const JoinLink* l = root->links; l; l = l->next) {
    out += "link " + name_of(l->first) + " -> " + name_of(l->second) + link_flags(l->flags) + " (" +
           std::to_string(l->flags) + ")";
    // A temporary ordering is known by its number and printed without its name.
    if (l->ordering)
      out += std::string(" through ") +
             (cat_is_temporary_number(l->ordering->number) ? "a temporary ordering" : item_name(l->ordering));
    out += "\n";
  }
  return out;
}
