#include "sql/compiler/join_tree.h"

#include "catalogue/items/catalogue_item.h"
#include "catalogue/queries/query_definition.h"
#include "catalogue/queries/query_model.h"
#include "fields/field_desc.h"
#include "language/compiler/code_block.h"
#include "language/compiler/compile_context.h"
#include "sql/compiler/query_part.h"
#include "sql/planner/query_plan.h"
#include "sql/statements/sql_text.h"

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

bool put_field(std::string* out, const QueryJoinSide& side) {
  const FieldDesc* f = query_table_field(side.table, side.field);
  const char* name = f ? field_name(f) : nullptr;
  if (!name) return false;
  // Stored text names a table's field as one quoted 'Table.Field'.
  sql_text_quote_name(out, (std::string(query_table_title(side.table)) + "." + name).c_str(), kStoredMode);
  return true;
}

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
  for (;;) {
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
          if (!put_field(&on, j->a) || !(on += " = ", true) || !put_field(&on, j->b)) {
            relation_bits->clear();
            return Err();
          }
          if (first) {
            // Keep-A keeps every row of side A: a left join when A is placed.
            const uint32_t keep = j->flags & (kJoinKeepA | kJoinKeepB);
            const uint32_t placed_keeps =
                a_here ? (keep == kJoinKeepB ? kJoinKeepA : keep == kJoinKeepA ? kJoinKeepB : keep) : keep;
            kind = placed_keeps;
            bits = (j->flags & 3u) ? (j->flags & 3u) : 1u;
            // The relation's cascades ride with it: its records' keys may
            // change (bit 3 here, part bit 23) or go (bit 2, part bit 22)
            // taking the related records with them.
            if (j->flags & kJoinCascadeUpdate) bits |= 8u;
            if (j->flags & kJoinCascadeDelete) bits |= 4u;
          }
          first = false;
        }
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
    // A table no join reaches pairs every row with every row so far; the
    // tables joined to it follow it.
    const QueryTable* unjoined = nullptr;
    for (const QueryTable* t = model->tables; t && !unjoined; t = t->next)
      if (!is_placed(t)) unjoined = t;
    if (!unjoined) break;
    s += ", ";
    put_table(&s, unjoined);
    placed.push_back(unjoined);
  }
  *text = std::move(s);
  return Err();
}

}  // namespace

Err query_model_join_text(const QueryModel* model, std::string* text, std::vector<uint32_t>* relation_bits) {
  text->clear();
  relation_bits->clear();
  return model->tables ? write_joins(model, text, relation_bits) : Err();
}

Err query_build_join_tree(CatalogueItem* item, std::string* text, std::vector<uint32_t>* relation_bits) {
  text->clear();
  relation_bits->clear();
  if (item->table >= 0 || item->definition.length <= 0 || !item->catalogue) return Err();
  QueryModel* model = nullptr;
  QB_TRY(query_model_new(item->catalogue, item, &model));
  Err e = query_model_build(item->catalogue, item, &model);
  if (!e && model->tables) e = write_joins(model, text, relation_bits);
  return query_free(&model, e);
}

void query_mark_relations(QueryPart* root, const std::vector<uint32_t>& relation_bits) {
  std::vector<QueryPart*> joins;  // top-most first
  for (QueryPart* p = root ? root->left : nullptr; p && p->right; p = p->left) joins.push_back(p);
  for (size_t k = 0; k < joins.size() && k < relation_bits.size(); ++k)
    joins[joins.size() - 1 - k]->flags |= (relation_bits[k] & 0xFu) << kPartRelationShift;
}

namespace {

struct Placed {
  QueryPart* leaf;
  QueryTable* table;
};

// Leaves from the left, each with the alias above it; joins after both
// their operands.
void walk(QueryPart* p, const char* alias, std::vector<std::pair<QueryPart*, const char*>>* leaves,
          std::vector<QueryPart*>* joins, int depth) {
  if (!p || depth > 256) return;
  if (part_is_join(p)) {
    walk(p->left, nullptr, leaves, joins, depth + 1);
    walk(p->right, nullptr, leaves, joins, depth + 1);
    joins->push_back(p);
  } else if (part_reads_item(p)) {
    leaves->push_back({p, alias ? alias : part_name(p)});
  } else {
    walk(p->left, part_name(p) ? part_name(p) : alias, leaves, joins, depth + 1);
  }
}

bool join_type_known(int32_t type) { return type >= kJoinInner && type <= kJoinOuter; }

// The query table a condition's field is read from, and its place there.
bool side_of(const FieldDesc* f, const std::vector<Placed>& placed, QueryJoinSide* side) {
  for (int steps = 0; f && steps < 64; ++steps, f = f->source) {
    for (const Placed& p : placed) {
      if (f->owner != p.leaf->fields && f->owner != query_table_fields(p.table)) continue;
      const char* name = field_name(f);
      const int32_t at = name ? query_table_find_field(p.table, name, f->id) : -1;
      if (at < 0) return false;
      side->table = p.table;
      side->field = at;
      return true;
    }
  }
  return false;
}

}  // namespace

Err query_apply(QueryModel* model, QueryPart* root) {
  QB_TRY(query_clear(model, Err()));
  std::vector<std::pair<QueryPart*, const char*>> leaves;
  std::vector<QueryPart*> joins;
  walk(root, nullptr, &leaves, &joins, 0);
  std::vector<Placed> placed;
  for (const auto& [leaf, alias] : leaves) {
    if (!leaf->item) continue;
    QueryTable* t = nullptr;
    QB_TRY(query_table_new(model, leaf->item, nullptr, -1, &t));
    const char* own = cat_item_name(leaf->item);
    if (alias && (!own || std::string(alias) != own)) QB_TRY(query_table_set_name(t, alias));
    placed.push_back({leaf, t});
  }
  const char* name = model->item ? cat_item_name(model->item) : nullptr;
  if (!name) name = "";
  for (QueryPart* j : joins) {
    // Tables put side by side without a join (a comma in From) stay
    // unjoined boxes; anything else with two operands must be a join the
    // window can draw.
    if (j->join_type == kJoinNone && !j->condition) continue;
    if (!j->right || !join_type_known(j->join_type)) return err_make(0, "BadJoin1", name);
    const uint32_t keep = j->join_type == kJoinLeft    ? kJoinKeepA
                          : j->join_type == kJoinRight ? kJoinKeepB
                          : j->join_type == kJoinOuter ? kJoinKeepA | kJoinKeepB
                                                       : 0u;
    // Each condition is a line between two fields of two tables; one that
    // is not (a value, an expression, a field against itself's table) has
    // no line to stand for it, and leaving it out would change the query.
    for (const CodeBlock* b = j->condition; b; b = b->next) {
      plan::SimpleCompare sc;
      if (!plan::read_simple_compare(b, &sc) || !sc.left || !sc.right || sc.op != kOpEqual)
        return err_make(0, "BadJoin2", name);
      QueryJoinSide a, c;
      if (!side_of(sc.left, placed, &a) || !side_of(sc.right, placed, &c) || a.table == c.table)
        return err_make(0, "BadJoin2", name);
      // Side A is the one from the join's left operand, as written.
      bool left_first = false;
      for (const Placed& p : placed)
        if (p.table == a.table) left_first = jointree_contains(j->left, p.leaf);
      const QueryJoinSide& first = left_first ? a : c;
      const QueryJoinSide& second = left_first ? c : a;
      QB_TRY(query_join_add(model, first.table, first.field, second.table, second.field, keep));
    }
  }
  return Err();
}
