/*
 * Resolves field names and stars for a query clause against the parts beneath it. Searches descend
 * left before right and stop at a part that answers from its own view, so what lies under an alias
 * or grouping part stays hidden from the clause above. `Found` gathers the answers of several
 * views and notices when they disagree. The hooks at the end lead the expression compiler to the
 * same look-ups, using the part and root in its compile context.
 */
#include "sql/compiler/tree_lookup.h"

#include <cstring>
#include <string>

#include "language/compiler/compile_context.h"
#include "sql/lookup/field_lookup.h"
#include "sql/compiler/query_part.h"

namespace {

// Includes the terminator, so the longest table part is 255 characters.
constexpr size_t kTablePartSize = 256;

// One search's findings: the first field, and whether a second place
// answered too.
struct Found {
  FieldDesc* field = nullptr;
  bool ambiguous = false;

  // Looks the name up in one view.
  void look_in(const TableDesc* view, const char* name, uint32_t preferred) {
    FieldDesc* f = nullptr;
    const int result = view_find_field(view, name, preferred, &f);
    take(result, f);
  }

  void take(int result, FieldDesc* f) {
    if (result == kFieldAmbiguous) {
      if (!field) field = f;
      ambiguous = true;
      return;
    }
    if (!f) return;
    // Reaching the same field by two routes is no conflict; only a different field makes the name
    // ambiguous.
    if (field && field != f) ambiguous = true;
    if (!field) field = f;
  }
};

void search_below(QueryPart* part, const char* name, uint32_t preferred, Found* found, int depth) {
  if (!part || depth > 10000) return;
  // The search ends here even when the view lacks the name; nothing deeper is tried.
  if (part_answers_from_view(part)) {
    found->look_in(part->fields, name, preferred);
    return;
  }
  search_below(part->left, name, preferred, found, depth + 1);
  search_below(part->right, name, preferred, found, depth + 1);
}

// Every table below the part, left before right.
Err each_table(QueryPart* part, const std::function<Err(QueryPart*)>& visit, int depth = 0) {
  if (!part || depth > 10000) return Err();
  if (part_answers_from_view(part)) return visit(part);
  QB_TRY(each_table(part->left, visit, depth + 1));
  return each_table(part->right, visit, depth + 1);
}

Err add_view(const TableDesc* view, const std::function<Err(FieldDesc*)>& add) {
  for (const TableDesc* t = view; t; t = t->next)
    for (FieldDesc* f = t->fields; f; f = f->next) QB_TRY(add(f));
  return Err();
}

Err hook_find_field(const CompileContext* cx, const char* name, FieldDesc** field_out) {
  // The name is required, so a miss comes back as "ErField" rather than as a null field.
  return tree_find_field(cx->part, cx->query_root, name, 0, field_out, true, false);
}

bool hook_has_table(const CompileContext* cx, const char* name) {
  return tree_find_named(cx->part, name) != nullptr;
}

}  // namespace

bool part_answers_from_view(const QueryPart* part) {
  return part_reads_item(part) || part_name(part) || (part->flags & kPartGrouping);
}

// Begins with the operands: `start` itself is not a candidate.
QueryPart* tree_find_named(QueryPart* start, const char* name) {
  if (!start) return nullptr;
  if (QueryPart* found = tree_find_table(start->left, name)) return found;
  return tree_find_table(start->right, name);
}

Err tree_find_field(QueryPart* start, QueryPart* root, const char* name, uint32_t preferred_id,
                    FieldDesc** field_out, bool required, bool also_ordering) {
  *field_out = nullptr;
  char table[kTablePartSize];
  const char* field_part = name;
  // Splits at the first dot, so A.B.C asks for field B.C in table A.
  QB_TRY(name_split(false, name, &field_part, table, sizeof table));
  Found found;
  if (table[0]) {
    if (QueryPart* t = tree_find_named(start, table)) {
      found.look_in(t->fields, field_part, preferred_id);
      if (!found.field && also_ordering && t->ordering) found.look_in(t->ordering, field_part, preferred_id);
    }
  }
  // A qualified name that failed is tried again whole, which still finds a field whose own name
  // contains a dot.
  if (!found.field) {
    // Parameters come before the tree and hide a field of the same name there.
    if (root && root->parameters) found.look_in(root->parameters, name, preferred_id);
    if (!found.field && start && start != root && start->parameters)
      found.look_in(start->parameters, name, preferred_id);
    if (!found.field && start) {
      // Both operands are searched even after a hit on the left, since a second match on the right
      // has to be reported as ambiguous.
      search_below(start->left, name, preferred_id, &found, 0);
      search_below(start->right, name, preferred_id, &found, 0);
    }
  }
  // Ambiguity is an error even when the name is not required.
  if (found.ambiguous) return err_make(0, "ErAmbig", name);
  if (!found.field && required) return err_make(0, "ErField", name);
  *field_out = found.field;
  return Err();
}

Err tree_expand_star(QueryPart* start, const char* text, const std::function<Err(FieldDesc*)>& add) {
  const size_t length = std::strlen(text);
  // Orders.* has length 8 and leaves Orders as the wanted name. Any text without this ending is
  // handled as a plain star.
  if (length > 2 && text[length - 2] == '.' && text[length - 1] == '*') {
    const std::string wanted(text, length - 2);
    QueryPart* t = tree_find_named(start, wanted.c_str());
    if (!t) return err_make(0, "ErNoFld", wanted.c_str());
    if (part_answers_from_view(t)) return add_view(t->fields, add);
    return each_table(t, [&](QueryPart* p) { return add_view(p->fields, add); });
  }
  // `start` must not be null for a plain star, although the walk below would accept it.
  start->flags |= kPartAllFields;
  return tree_for_each_table(start, [&](QueryPart* p) { return add_view(p->fields, add); });
}

Err tree_for_each_table(QueryPart* start, const std::function<Err(QueryPart*)>& visit) {
  if (!start) return Err();
  QB_TRY(each_table(start->left, visit));
  return each_table(start->right, visit);
}

// Run this before compiling query clauses that rely on the hooks; a second call sets the same two
// functions again.
void sql_install_name_hooks() {
  query_name_hooks().find_field = hook_find_field;
  query_name_hooks().has_table = hook_has_table;
}
