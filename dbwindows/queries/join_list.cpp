/*
 * Edits and questions the list of joins in a query model, and stores enforced joins as
 * relationships in the catalogue. One link between two tables may consist of several joins, one
 * for each pair of fields, and either table may be side A in each. The functions therefore match
 * the pair in both orders and turn the flags to the caller's order. relations_store groups the
 * joins by pair first and then makes one relation item for each pair that qualifies.
 * dbwin_install_join_list hands the entry points to the query model's services.
 */
#include "dbwindows/queries/join_list.h"

#include <cstdint>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/queries/join_commit.h"
#include "fields/field_desc.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

// The two low bits belong to one side each, so they change places when a join is seen from the
// other table: 1 becomes 2, 2 becomes 1 and 3 stays 3.
uint32_t swap_sides(uint32_t flags) { return (flags & ~3u) | ((flags & 1u) << 1) | ((flags & 2u) >> 1); }

bool same_pair(const QueryJoin* j, const QueryTable* a, const QueryTable* b) {
  return (j->a.table == a && j->b.table == b) || (j->a.table == b && j->b.table == a);
}

}  // namespace

// Joining a table to itself, or two fields already joined in either order, changes nothing and
// still returns success; the flags of the existing join stay as they were.
Err join_add(QueryModel* model, QueryTable* a, int32_t field_a, QueryTable* b, int32_t field_b, uint32_t flags) {
  if (a == b) return Err();
  QueryJoin** slot = nullptr;  // before the first join of the pair
  QueryJoin** at = &model->joins;
  for (; *at; at = &(*at)->next) {
    QueryJoin* j = *at;
    if (!same_pair(j, a, b)) continue;
    if (!slot) slot = at;
    const bool forward = j->a.table == a;
    const int32_t fa = forward ? j->a.field : j->b.field;
    const int32_t fb = forward ? j->b.field : j->a.field;
    if (fa == field_a && fb == field_b) return Err();
  }
  auto* join = new QueryJoin;
  join->a = {a, field_a};
  join->b = {b, field_b};
  join->flags = flags;
  // The new join goes before the first one of the same pair, or else to the end of the list, where
  // at has stopped.
  QueryJoin** where = slot ? slot : at;
  join->next = *where;
  *where = join;
  model->changed = model->edited = 1;
  return Err();
}

// The flags are those of the pair's first join as seen from a. A result of 0 does not prove that
// there is no join, since a join's flags may be 0 too.
uint32_t join_kind_between(const QueryTable* a, const QueryTable* b) {
  const QueryModel* model = a ? a->model : nullptr;
  for (const QueryJoin* j = model ? model->joins : nullptr; j; j = j->next) {
    if (!same_pair(j, a, b)) continue;
    return j->a.table == a ? j->flags : swap_sides(j->flags);
  }
  return 0;
}

// Replaces the whole flags word of every join of the pair, so a caller changing one option has to
// pass the others along.
void join_set_kind(QueryTable* a, QueryTable* b, uint32_t flags) {
  QueryModel* model = a->model;
  for (QueryJoin* j = model->joins; j; j = j->next)
    if (same_pair(j, a, b)) j->flags = j->a.table == a ? flags : swap_sides(flags);
  query_mark_changed(model, true);
}

bool join_links_field(const QueryModel* model, const QueryTable* table, int32_t field, const QueryTable* other) {
  for (const QueryJoin* j = model->joins; j; j = j->next) {
    if (j->a.table == table && j->a.field == field && j->b.table == other) return true;
    if (j->b.table == table && j->b.field == field && j->a.table == other) return true;
  }
  return false;
}

// True when every key field of a is joined to b, so that a row of b matches at most one row of a.
// Of a two-field key, one joined field is not enough, and a table without key fields gives false.
bool join_fields_unique(const QueryTable* a, const QueryTable* b) {
  const TableDesc* list = query_table_fields(a);
  if (!list) return false;
  bool any = false;
  int32_t n = 0;
  for (const FieldDesc* f = list->fields; f; f = f->next, ++n) {
    if (!query_table_key_field(a, f)) continue;
    any = true;
    if (!join_links_field(a->model, a, n, b)) return false;
  }
  return any;
}

FieldDesc* join_find_partner(const QueryModel* model, const FieldDesc* field) {
  for (const QueryJoin* j = model->joins; j; j = j->next) {
    for (int side = 0; side < 2; ++side) {
      const QueryJoinSide& mine = side == 0 ? j->a : j->b;
      const QueryJoinSide& other = side == 0 ? j->b : j->a;
      if (query_table_field(mine.table, mine.field) != field) continue;
      if (join_fields_unique(other.table, mine.table)) return query_table_field(other.table, other.field);
    }
  }
  return nullptr;
}

Err join_check_types(FieldDesc* a, FieldDesc* b) { return field_join_types_check(a, b); }

// Joins AB, CD, BA become AB, BA, CD, because relations_store needs the joins of a pair next to
// each other. Only the links change; no join is copied or freed.
void joins_group_pairs(QueryModel* model) {
  std::vector<QueryJoin*> order;
  for (QueryJoin* j = model->joins; j; j = j->next) order.push_back(j);
  std::vector<QueryJoin*> grouped;
  std::vector<bool> taken(order.size(), false);
  for (size_t i = 0; i < order.size(); ++i) {
    if (taken[i]) continue;
    for (size_t k = i; k < order.size(); ++k)
      if (!taken[k] && same_pair(order[k], order[i]->a.table, order[i]->b.table)) {
        taken[k] = true;
        grouped.push_back(order[k]);
      }
  }
  QueryJoin** at = &model->joins;
  for (QueryJoin* j : grouped) {
    *at = j;
    at = &j->next;
  }
  *at = nullptr;
}

Err relations_store(QueryModel* model) {
  DatabaseCatalogue* catalogue = model->catalogue;
  joins_group_pairs(model);
  for (QueryJoin* first = model->joins; first;) {
    QueryJoin* end = first;
    while (end && same_pair(end, first->a.table, first->b.table)) end = end->next;
    QueryTable* ta = first->a.table;
    QueryTable* tb = first->b.table;
    const int32_t na = query_join_side_item(first, 0), nb = query_join_side_item(first, 1);
    const bool stored = cat_is_table_number(na) && cat_is_table_number(nb);
    // The first join's flags decide for the whole run up to end, so the joins of a pair should
    // agree on enforcement.
    if (!(first->flags & kJoinEnforced) || !stored) {
      first = end;
      continue;
    }
    const bool u = join_fields_unique(ta, tb);
    const bool w = join_fields_unique(tb, ta);
    if (!u && !w) {
      first = end;
      continue;
    }
    if (na == nb) {
      const char* name = cat_item_name(ta->item);
      return err_make(0, "ErRelSelf", name ? name : "");
    }
    CatalogueItem* relation = nullptr;
    CatalogueItem* cascade = nullptr;
    QueryModel* rm = nullptr;
    QB_TRY(cat_item_create(&relation, catalogue, nullptr, 0x40000, -1, nullptr));
    Err e = query_model_new(catalogue, relation, &rm);
    QueryTable *ra = nullptr, *rb = nullptr;
    if (!e) e = query_table_new(rm, ta->item, ta, -1, &ra);
    if (!e) e = query_table_new(rm, tb->item, tb, -1, &rb);
    // One-to-many: the cascade item lives on the "many" side, whose key the
    // joins do not cover.
    const bool one_to_many = u != w;
    // With u alone, a is the "one" side and b the "many"; with w alone it is the reverse. When
    // both hold the pair is one to one and gets no cascade item.
    QueryTable* many = u ? tb : ta;
    if (!e && one_to_many) {
      e = cat_item_create(&cascade, catalogue, cat_item_table_node(many->item), 0x50000, relation->number, nullptr);
      if (!e) e = item_symbols_free(&cascade->select_list, Err());
      if (!e) cascade->table = many->item->number;
    }
    for (QueryJoin* j = first; j != end && !e; j = j->next) {
      // Joins within the run may have their sides the other way round, so each is turned to the
      // order ta, tb first.
      const bool forward = j->a.table == ta;
      const int32_t fa = forward ? j->a.field : j->b.field;
      const int32_t fb = forward ? j->b.field : j->a.field;
      const uint32_t flags = forward ? j->flags : swap_sides(j->flags);
      if (one_to_many) {
        const FieldDesc* f = query_table_field(many, many == ta ? fa : fb);
        if (f) e = cat_sort_add_field(&cascade->select_list, f);
      }
      // A pair whose types came to differ after it was drawn links no
      // records: it is refused rather than stored as if kept.
      if (!e) e = join_check_types(query_table_field(ta, fa), query_table_field(tb, fb));
      if (!e) e = join_add(rm, ra, fa, rb, fb, flags);
    }
    if (!e) {
      rm->changed = 1;
      e = cat_item_store_query_model(relation, rm);
    }
    e = query_free(&rm, e);
    if (e) {
      if (cascade) e = cat_item_free(cascade, e);
      return cat_item_free(relation, e);
    }
    // Linking waits until the model is stored, so a pair that fails has its items freed without
    // ever being linked. Relations linked for earlier pairs stay.
    cat_item_link(catalogue, relation);
    relation->flags |= kItemChanged;
    if (cascade) {
      cat_item_link(catalogue, cascade);
      cascade->flags |= kItemChanged;
    }
    first = end;
  }
  return Err();
}

// Has to run before the query model calls on these services, as the pointers are set here.
void dbwin_install_join_list() {
  QueryModelServices& s = query_model_services();
  s.join_add = join_add;
  s.join_check_types = join_check_types;
  s.relations_store = relations_store;
  s.commit = join_query_commit;
}

}  // namespace qb::dbwindows
