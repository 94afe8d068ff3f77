// Resolving the item lists of a statement once its tables are known: star
// items expanded, names looked up in the tree, calculations compiled; and
// the naming of result fields.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>

#include "host/text/territory.h"
#include "language/compiler/code_block.h"
#include "language/compiler/code_query.h"
#include "language/compiler/formula_entry.h"
#include "sql/lookup/field_lookup.h"
#include "sql/compiler/query_part.h"
#include "sql/statements/sql_internal.h"
#include "sql/compiler/tree_lookup.h"

namespace sqlc {

namespace {

constexpr int kFirstExpressionNumber = 1001;

// Replaces the star field at *link by references to the fields it stands
// for; *link ends after them.
Err expand_star(Compile* c, QueryPart* part, FieldDesc*** link, Capture* item) {
  FieldDesc* star = **link;
  **link = star->next;
  star->next = nullptr;
  item->field = nullptr;
  const std::string text_as_written = item->star;
  fielditem_free(star);
  TableDesc* list = part->fields;
  return tree_expand_star(part, text_as_written.c_str(), [&](FieldDesc* source) -> Err {
    FieldDesc* f = nullptr;
    QB_TRY(fielditem_new(list, &f, nullptr));
    f->flags &= ~kFieldStored;
    f->next = **link;
    **link = f;
    *link = &f->next;
    field_make_reference(f, source);
    return flex_set_string(&f->column, text_as_written.c_str());
  });
}

// A calculation: compiled with the part current; its type becomes the
// field's value type.
Err compile_calculation(Compile* c, QueryPart* part, FieldDesc* f) {
  const std::string text(f->expression.bytes());
  const int kind = field_kind(f);
  const bool condition = kind > kKindGroup;
  QB_TRY(compile_expression(c, part, text, kTypeVariant, condition, &f->code,
                            kind >= kKindSum && kind <= kKindMax ? kind : 0));
  f->type = kTypeFormula;
  f->result_cache = f->code ? f->code->result_type : kTypeVariant;
  return Err();
}

// A name as names are compared: each character through the territory's
// fold table.
std::string folded_name(const char* name) {
  const uint8_t* fold = territory_casefold_table(territory_current());
  std::string out(name ? name : "");
  for (char& ch : out) ch = static_cast<char>(fold[static_cast<uint8_t>(ch)]);
  return out;
}

// Names the field "Expr_<n>" with the first n from *next that no field of
// the list has (`taken`: the names of the list's fields, folded; the new
// name joins them).
Err name_numbered(std::unordered_set<std::string>* taken, FieldDesc* field, int* next) {
  char name[32];
  for (;; ++*next) {
    std::snprintf(name, sizeof name, "Expr_%d", *next);
    if (!taken->count(folded_name(name))) break;
  }
  ++*next;
  QB_TRY(field_set_name(field, name));
  field->flags |= kFieldGeneratedName;
  taken->insert(folded_name(name));
  return Err();
}

}  // namespace

Err compile_expression(Compile* c, QueryPart* part, const std::string& text, FieldType wanted, bool condition,
                       CodeBlock** block, int aggregate) {
  FormulaCompile request;
  request.database = c->catalogue;
  request.block_database = c->catalogue;
  request.text = text;
  request.wanted = wanted;
  request.block = block;
  request.syntax_mode = c->cx->syntax_mode;
  request.nesting = c->cx->nesting;
  request.part = part;
  request.query_root = c->root;
  request.aggregate = aggregate;
  QB_TRY(expr_compile_formula(request));
  if (!*block) return err_make(0, "ErExpr15", text.c_str());
  if (!condition) return Err();
  const FieldType type = (*block)->result_type;
  if (type != kTypeBoolean && type != kTypeVariant) return err_make(0, "ErExpr6", field_type_name(type));
  return code_nesting_check(*block);
}

Err resolve_item_list(Compile* c, QueryPart* part) {
  if (!part->fields) return Err();
  for (FieldDesc** link = &part->fields->fields; *link;) {
    FieldDesc* f = *link;
    Capture* item = c->capture_of(f);
    if (item && !item->star.empty()) {
      QB_TRY(expand_star(c, part, &link, item));
      continue;
    }
    if (item && item->lone_name) {
      FieldDesc* source = nullptr;
      QB_TRY(tree_find_field(part, c->root, item->name.c_str(), 0, &source, true, false));
      field_make_reference(f, source);
    } else if (!f->expression.empty() && !f->source) {
      QB_TRY(compile_calculation(c, part, f));
    }
    link = &f->next;
  }
  return name_fields(part);
}

Err resolve_ordering(Compile* c, QueryPart* query) {
  for (FieldDesc* f = query->ordering ? query->ordering->fields : nullptr; f; f = f->next) {
    Capture* item = c->capture_of(f);
    if (item && !item->star.empty()) return err_make(0, "ErAster");
    if (item && item->lone_name) {
      const char* name = item->name.c_str();
      FieldDesc* source = nullptr;
      // A name given by As in the select list first.
      for (FieldDesc* g = query->fields ? query->fields->fields : nullptr; g && !source; g = g->next)
        if ((g->column_flags & kColumnNamed) && field_names_equal_nocase(field_name(g), name)) source = g;
      if (!source) QB_TRY(tree_find_field(query, c->root, name, 0, &source, true, true));
      // An aggregate the list shows orders by the list's column, as its
      // As name would: a DISTINCT query can be sorted on it.
      if (field_kind(source) >= kKindSum && field_kind(source) <= kKindMax)
        for (FieldDesc* g = query->fields ? query->fields->fields : nullptr; g; g = g->next)
          if (g->source == source) {
            source = g;
            break;
          }
      field_make_reference(f, source);
      QB_TRY(field_set_name(f, field_name(source)));
    } else if (!f->expression.empty()) {
      QB_TRY(compile_calculation(c, query, f));
      QB_TRY(field_set_name(f, f->column.bytes()));
    }
  }
  return Err();
}

Err name_fields(QueryPart* part) {
  TableDesc* list = part->fields;
  // Numbers are handed out upwards, so each search starts after the last;
  // the names in use are looked up in a set, so that naming stays linear
  // in the number of items.
  int next_number = kFirstExpressionNumber;
  // Made when the first result without a name needs a number (a list of
  // plain fields needs none): the names the list's fields then have.
  std::optional<std::unordered_set<std::string>> taken;
  const auto names_taken = [&]() -> std::unordered_set<std::string>* {
    if (!taken) {
      taken.emplace();
      for (FieldDesc* g = list ? list->fields : nullptr; g; g = g->next)
        if (field_name(g)) taken->insert(folded_name(field_name(g)));
    }
    return &*taken;
  };
  // The list's qualified names are made once, when a name is first looked
  // up, and each field named since is told to it.
  std::optional<ViewNameIndex> names;
  for (FieldDesc* f = list ? list->fields : nullptr; f; f = f->next) {
    if (field_name(f)) continue;
    // A calculation, or an item that was one aggregate call (it reads a
    // hidden field), is a result without a name of its own.
    if (!f->source || (field_kind(f->source) >= kKindSum && field_kind(f->source) <= kKindMax)) {
      QB_TRY(name_numbered(names_taken(), f, &next_number));
      if (names) names->renamed(f);
      continue;
    }
    // The source's own name, when it alone finds the field in the list;
    // else the name qualified with the source's table.
    char name[kNameBufferSize];
    const char* own = field_name(f->source);
    QB_TRY(field_set_name(f, own ? own : ""));
    if (names) names->renamed(f);
    else if (own) names.emplace(list);
    FieldDesc* found = nullptr;
    if (!own || names->find(own, &found) != 0 || found != f) {
      field_display_name(f->source, list, name, sizeof name);
      QB_TRY(field_set_name(f, name));
      if (names) names->renamed(f);
    }
    f->flags |= kFieldGeneratedName;
    if (taken && field_name(f)) taken->insert(folded_name(field_name(f)));
  }
  return Err();
}

Err distinct_wrap(Compile* c, QueryPart* query) {
  QueryPart* inner = nullptr;
  QB_TRY(query_part_new(&inner));
  inner->left = query->left;
  query->left = inner;
  inner->fields = query->fields;
  inner->fields->item = inner;
  query->fields = nullptr;
  QB_TRY(query_part_new_list(query, &query->fields));
  FieldDesc* g = nullptr;
  for (FieldDesc* f = inner->fields->fields; f; f = f->next) {
    QB_TRY(append_item_field(query->fields, f->column.empty() ? nullptr : f->column.bytes(), &g, g));
    field_make_reference(g, f);
    g->column_flags = f->column_flags;
    QB_TRY(field_set_name(g, field_name(f)));
  }
  return name_fields(query);
}

}  // namespace sqlc
