/*
 * Turns the design model of a query over several tables into "Select * From" text with explicit
 * joins, and later marks the relations on the tree made from such text. The two halves are tied by
 * `relation_bits`, which holds one entry per join in the order written. An empty text with no
 * error means that no join text was made, so callers must test for it.
 */
#include "sql/join_tree.h"

#include "catalogue/catalogue_item.h"
#include "catalogue/query_definition.h"
#include "catalogue/query_model.h"
#include "fields/field_desc.h"
#include "language/compile_context.h"
#include "sql/query_part.h"
#include "sql/sql_text.h"

namespace {

constexpr int kStoredMode = 2;  // quoted names, as stored SQL text is

void put_table(std::string* out, const QueryTable* t) {
  const char* own = t->item ? cat_item_name(t->item) : nullptr;
  sql_text_quote_name(out, own ? own : "", kStoredMode);
  if (t->has_alias && !t->alias.empty()) {
    *out += " As ";
    sql_text_quote_name(out, t->alias.c_str(), kStoredMode);
  }
}

// False means the side has no nameable field, and the caller then gives up the whole text.
bool put_field(std::string* out, const QueryJoinSide& side) {
  const FieldDesc* f = query_table_field(side.table, side.field);
  const char* name = f ? field_name(f) : nullptr;
  if (!name) return false;
  // Stored text names a table's field as one quoted 'Table.Field'.
  sql_text_quote_name(out, (std::string(query_table_title(side.table)) + "." + name).c_str(), kStoredMode);
  return true;
}

// Needs at least one table in the model. The text is built in a local string and handed over at
// the end, so giving up midway leaves the caller's text empty.
Err write_joins(const QueryModel* model, std::string* text, std::vector<uint32_t>* relation_bits) {
  std::vector<const QueryTable*> placed;
  auto is_placed = [&](const QueryTable* t) {
    for (const QueryTable* p : placed)
      if (p == t) return true;
    return false;
  };
  std::string s = "Select * From ";
  put_table(&s, model->tables);
  placed.push_back(model->tables);
  // Passes repeat because a table may join one listed after it. With tables A, B, C and joins A-C
  // and C-B, the first pass places C, the second B, and a third finds nothing and stops.
  for (bool progress = true; progress;) {
    progress = false;
    for (const QueryTable* t = model->tables; t; t = t->next) {
      if (is_placed(t)) continue;
      std::string on;
      uint32_t kind = 0, bits = 0;
      bool first = true;
      for (const QueryJoin* j = model->joins; j; j = j->next) {
        const bool a_here = j->a.table == t && is_placed(j->b.table);
        const bool b_here = j->b.table == t && is_placed(j->a.table);
        if (!a_here && !b_here) continue;
        if (!first) on += " And ";
        if (!put_field(&on, j->a) || !(on += " = ", true) || !put_field(&on, j->b)) return Err();
        // The first join found decides the kind and the bits; further joins to placed tables just
        // add conditions with And.
        if (first) {
          // Keep-A keeps every row of side A: a left join when A is placed.
          const uint32_t keep = j->flags & (kJoinKeepA | kJoinKeepB);
          // The placed tables form the left operand, so the flags are swapped when side A is the
          // newcomer: keep-A then becomes a Right Join, while with B as the newcomer it is a Left
          // Join.
          const uint32_t placed_keeps = a_here ? (keep == kJoinKeepB ? kJoinKeepA : keep == kJoinKeepA ? kJoinKeepB : keep)
                                               : keep;
          kind = placed_keeps;
          bits = (j->flags & 3u) ? (j->flags & 3u) : 1u;
        }
        first = false;
      }
      // Nothing placed joins this table yet; a later pass tries it again.
      if (first) continue;
      s += kind == (kJoinKeepA | kJoinKeepB) ? " Outer Join "
           : kind == kJoinKeepA              ? " Left Join "
           : kind == kJoinKeepB              ? " Right Join "
                                             : " Inner Join ";
      put_table(&s, t);
      s += " On " + on;
      placed.push_back(t);
      relation_bits->push_back(bits);
      progress = true;
    }
  }
  for (const QueryTable* t = model->tables; t; t = t->next)
    if (!is_placed(t)) {
      relation_bits->clear();
      return Err();  // a table that joins none of the others
    }
  *text = std::move(s);
  return Err();
}

}  // namespace

Err query_build_join_tree(CatalogueItem* item, std::string* text, std::vector<uint32_t>* relation_bits) {
  text->clear();
  relation_bits->clear();
  // An item that does not qualify is not an error: both outputs are simply left empty.
  if (item->table >= 0 || item->definition.length <= 0 || !item->catalogue) return Err();
  if (!query_definition_has_several_tables(item->definition.data.bytes(), item->definition.length)) return Err();
  QueryModel* model = nullptr;
  QB_TRY(query_model_new(item->catalogue, item, &model));
  Err e = query_model_build(item->catalogue, item, &model);
  if (!e && model->tables) e = write_joins(model, text, relation_bits);
  // Frees the model whether or not building or writing failed, and passes the error on.
  return query_free(&model, e);
}

void query_mark_relations(QueryPart* root, const std::vector<uint32_t>& relation_bits) {
  std::vector<QueryPart*> joins;  // top-most first
  // Follows left operands only, relying on the joins nesting to the left as they are written.
  for (QueryPart* p = root ? root->left : nullptr; p && p->right; p = p->left) joins.push_back(p);
  // The first join written is the deepest, so the entries are applied from the end. With two
  // joins, entry 0 goes to `joins[1]` and entry 1 to the top-most. Bits are added to the flags
  // without clearing old ones, and surplus entries or joins are ignored.
  for (size_t k = 0; k < joins.size() && k < relation_bits.size(); ++k)
    joins[joins.size() - 1 - k]->flags |= (relation_bits[k] & 0xFu) << kPartRelationShift;
}
