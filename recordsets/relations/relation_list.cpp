#include "recordsets/relations/relation_list.h"

#include <string>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/items/item_flags.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/tables/table_list.h"
#include "catalogue/items/text_entries.h"
#include "sql/compiler/query_part.h"
#include "sql/planner/query_plan.h"
#include "sql/planner/view_build.h"

namespace rel_upkeep {
namespace {

constexpr uint32_t kCascadeDelete = 1u << 22;
constexpr uint32_t kCascadeUpdate = 1u << 23;

// The table field a field of a query's list shows.
FieldDesc* table_field(FieldDesc* f) {
  FieldDesc* base = f ? field_base_field(f) : nullptr;
  return base && base->owner && base->owner->table_number >= 0 ? base : nullptr;
}

void relation_from(const CompiledView* view, Relation* r, bool* ok) {
  *ok = false;
  const QueryPart* root = view ? view->root : nullptr;
  const QueryPart* join = root ? root->left : nullptr;
  while (join && !join->right) join = join->left;
  const JoinLink* first = root ? root->links : nullptr;
  if (!join || !first) return;
  r->cascade_delete = join->flags & kCascadeDelete;
  r->cascade_update = join->flags & kCascadeUpdate;
  // The sides as the query reads them: in a table related to itself both
  // are the same table, read twice.
  const TableDesc* primary_side = nullptr;
  const TableDesc* related_side = nullptr;
  for (const JoinLink* link = first; link; link = link->next) {
    const bool first_primary = link->flags & kLinkSecond;
    const FieldDesc* primary_read = first_primary ? link->first : link->second;
    const FieldDesc* related_read = first_primary ? link->second : link->first;
    FieldDesc* primary = table_field(const_cast<FieldDesc*>(primary_read));
    FieldDesc* related = table_field(const_cast<FieldDesc*>(related_read));
    // A field linked to itself asks nothing of any record.
    if (!primary || !related || primary == related) continue;
    if (!r->primary) {
      r->primary = primary->owner;
      r->related = related->owner;
      primary_side = primary_read->owner;
      related_side = related_read->owner;
    } else if (primary->owner != r->primary || related->owner != r->related || primary_read->owner != primary_side ||
               related_read->owner != related_side) {
      continue;
    }
    bool known = false;
    for (size_t i = 0; i < r->primary_fields.size(); ++i)
      known = known || (r->primary_fields[i] == primary && r->related_fields[i] == related);
    if (known) continue;
    r->primary_fields.push_back(primary);
    r->related_fields.push_back(related);
  }
  *ok = r->primary && r->related && !r->primary_fields.empty();
}

// A relation keeps records linked by equal values of one type: a join of
// fields of different types (an Integer with a Real) compiles, as a
// comparison of converted values, but links no records, so it is refused
// rather than kept in name only.
Err join_types_check(const QueryPart* p, int depth) {
  if (!p || depth > 10000 || part_reads_item(p)) return Err();
  if (p->right)
    for (const CodeBlock* b = p->condition; b; b = b->next) {
      FieldDesc *a = nullptr, *c = nullptr;
      if (!plan::read_field_pair(b, &a, &c)) continue;
      // Named as the tables' own fields, which the person joined.
      FieldDesc* base_a = field_base_field(a);
      FieldDesc* base_c = field_base_field(c);
      QB_TRY(field_join_types_check(base_a ? base_a : a, base_c ? base_c : c));
    }
  QB_TRY(join_types_check(p->left, depth + 1));
  return join_types_check(p->right, depth + 1);
}

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The words of a query's text that could name a table: names in single
// quotes (backslash escapes undone) and bare words; texts in double quotes
// are no names.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      std::string quoted;
      for (++i; i < text.size() && text[i] != c; ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        quoted += text[i];
      }
      ++i;
      if (c == '\'') words.push_back(std::move(quoted));
    } else if (name_char(c)) {
      const size_t start = i;
      while (i < text.size() && name_char(text[i])) ++i;
      words.push_back(text.substr(start, i - start));
    } else {
      ++i;
    }
  }
  return words;
}


void tables_named(DatabaseCatalogue* cat, const CatalogueItem* item, std::vector<const TableDesc*>* out) {
  std::string text;
  if (cat_item_text_copy(item, 0, kTextEntrySql, &text)) return;
  const std::vector<std::string> words = words_of(text);
  for (TableDesc* t = cat_next_real_table(cat, nullptr); t; t = cat_next_real_table(cat, t)) {
    const char* name = tabledesc_item_name(t);
    if (!name) continue;
    for (const std::string& w : words) {
      if (!cat_names_equal(name, w.c_str())) continue;
      out->push_back(t);
      break;
    }
  }
}

}  // namespace

Err relation_of_item(CatalogueItem* i, Relation* r, bool* ok) {
  *ok = false;
  CompiledView* view = nullptr;
  Err e = cat_query_open(i, &view);
  if (!e) {
    // The links are recorded when the view is built.
    e = query_build_view(view->root);
    if (!e) e = join_types_check(view->root, 0);
    if (!e) relation_from(view, r, ok);
    e = cat_query_release(i, e);
  }
  return e;
}

Err relations_of(DatabaseCatalogue* cat, std::vector<Relation>* out, std::vector<BrokenRelation>* broken) {
  for (CatalogueItem* i = cat->items; i; i = i->next) {
    if (i->number < 0x40000 || i->number > 0x4FFFF || (i->flags & kItemHidden)) continue;
    Relation r;
    bool ok = false;
    Err e = relation_of_item(i, &r, &ok);
    if (e) {
      BrokenRelation b{std::move(e), {}};
      tables_named(cat, i, &b.tables);
      broken->push_back(std::move(b));
      continue;
    }
    if (ok) out->push_back(std::move(r));
  }
  return Err();
}

// The error of the first relation that cannot be compiled and names the table.
Err broken_for(const std::vector<BrokenRelation>& broken, const TableDesc* table) {
  for (const BrokenRelation& b : broken)
    for (const TableDesc* t : b.tables)
      if (t == table) return b.error;
  return Err();
}

const char* name_of(const TableDesc* t) {
  const char* name = tabledesc_item_name(t);
  return name ? name : "";
}

}  // namespace rel_upkeep
