#include "dbwindows/queries/join_order.h"

#include <vector>

#include "dbwindows/queries/join_list.h"
#include "dbwindows/queries/join_window.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

bool touches(const QueryJoin* j, const QueryTable* t) { return j->a.table == t || j->b.table == t; }
QueryTable* other_end(const QueryJoin* j, const QueryTable* t) { return j->a.table == t ? j->b.table : j->a.table; }

struct Walk {
  QueryModel* model;
  bool orient;
  JoinView* view;
  QueryTable* main;
  std::vector<QueryJoin*> remaining;
  std::vector<QueryJoin*> chain;
  Err error;

  void walk(QueryTable* t) {
    if (!t || (t->flags & kQTableVisited) || error) return;
    t->flags |= kQTableVisited;
    if (orient) {
      for (QueryJoin* j : remaining) {
        if (!touches(j, t)) continue;
        const QueryTable* other = other_end(j, t);
        if (other->flags & kQTableVisited) continue;
        const uint32_t keep_mine = j->a.table == t ? kJoinKeepA : kJoinKeepB;
        if (j->flags & keep_mine) continue;
        // Seen from this table: keep exactly its rows.
        const uint32_t from_a = j->a.table == t ? j->flags : ((j->flags & ~3u) | ((j->flags & 1u) << 1) | ((j->flags & 2u) >> 1));
        join_set_kind(t, const_cast<QueryTable*>(other), (from_a & ~(kJoinKeepA | kJoinKeepB)) | kJoinKeepA);
        if (view) error = joinwin_redraw_box(view, j->line_box);
      }
    }
    for (;;) {
      size_t k = 0;
      while (k < remaining.size() && !touches(remaining[k], t)) ++k;
      if (k == remaining.size()) break;
      QueryJoin* j = remaining[k];
      remaining.erase(remaining.begin() + long(k));
      chain.push_back(j);
      walk(other_end(j, t));
    }
    if (t != main) return;
    for (QueryTable* u = model->tables; u && !error; u = u->next) {
      if (u->flags & kQTableVisited) continue;
      auto* g = new QueryJoin;
      g->a = {main, -1};
      g->b = {u, -1};
      g->flags = kJoinGenerated | kJoinKeepA;
      chain.push_back(g);
      walk(u);
    }
  }
};

}  // namespace

void query_tables_clear_visited(QueryModel* model) {
  for (QueryTable* t = model->tables; t; t = t->next) t->flags &= ~kQTableVisited;
}

void joins_clear_order_marks(QueryModel* model) {
  for (QueryJoin* j = model->joins; j; j = j->next) j->flags &= ~(kJoinOrderMark6 | kJoinOrderMark7);
}

QueryTable* join_first_unvisited_table(const QueryModel* model) {
  for (QueryTable* t = model->tables; t; t = t->next)
    if (!(t->flags & kQTableVisited)) return t;
  return nullptr;
}

Err joins_drop_generated(QueryModel* model) {
  for (QueryJoin** at = &model->joins; *at;) {
    QueryJoin* j = *at;
    if (!(j->flags & kJoinGenerated)) {
      at = &j->next;
      continue;
    }
    *at = j->next;
    if (model->selected_join == j) model->selected_join = nullptr;
    delete j;
  }
  return Err();
}

Err join_order_build(QueryModel* model, bool orient, JoinView* view) {
  if (!model->tables) return Err();
  QB_TRY(joins_drop_generated(model));
  QueryTable* main = nullptr;
  for (QueryTable* t = model->tables; t && !main; t = t->next)
    if (t->flags & kQTableMain) main = t;
  if (!main) {
    main = model->tables;
    main->flags |= kQTableMain;
  }
  query_tables_clear_visited(model);
  joins_clear_order_marks(model);
  Walk w{model, orient, view, main, {}, {}, Err()};
  for (QueryJoin* j = model->joins; j; j = j->next) w.remaining.push_back(j);
  w.walk(main);
  // Joins the walk never reached (their tables were reached another way
  // first) keep their places after the chain.
  for (QueryJoin* j : w.remaining) w.chain.push_back(j);
  QueryJoin** at = &model->joins;
  for (QueryJoin* j : w.chain) {
    *at = j;
    at = &j->next;
  }
  *at = nullptr;
  query_tables_clear_visited(model);
  return w.error;
}

bool join_next_for_table(const QueryModel* model, const QueryJoin** iterator, const QueryTable* table,
                         const QueryJoinSide** mine, const QueryJoinSide** other) {
  for (const QueryJoin* j = *iterator ? (*iterator)->next : model->joins; j; j = j->next) {
    if (!touches(j, table)) continue;
    *iterator = j;
    *mine = j->a.table == table ? &j->a : &j->b;
    *other = j->a.table == table ? &j->b : &j->a;
    return true;
  }
  return false;
}

bool join_find_by_numbers(const QueryModel* model, const QueryJoin** iterator, int32_t first, int32_t second,
                          FieldDesc** field) {
  for (const QueryJoin* j = *iterator ? (*iterator)->next : model->joins; j; j = j->next) {
    const int32_t na = query_join_side_item(j, 0), nb = query_join_side_item(j, 1);
    if (!((na == first && nb == second) || (na == second && nb == first))) continue;
    *iterator = j;
    const QueryJoinSide& far = na == first ? j->b : j->a;
    *field = query_table_field(far.table, far.field);
    return true;
  }
  return false;
}

Err query_remove_table_by_item(QueryModel* model, const CatalogueItem* item, bool* none_left) {
  Err e;
  for (QueryTable* t = model->tables; t;) {
    QueryTable* next = t->next;
    if (t->item == item) e = query_table_remove(model, t, std::move(e));
    t = next;
  }
  if (none_left) *none_left = model->tables == nullptr;
  return e;
}

}  // namespace qb::dbwindows
