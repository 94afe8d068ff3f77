#include "catalogue/queries/aggregate_queries.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/items/item_flags.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_join_path.h"
#include "catalogue/queries/query_model.h"
#include "catalogue/queries/query_operations.h"
#include "fields/field_desc.h"

namespace {

constexpr int kStoredSyntax = 2;
constexpr const char* kTablePrefix = "__Aggregate";

// A name quoted as stored SQL text quotes it.
void quote(std::string* out, const std::string& name) {
  *out += '\'';
  for (char c : name) {
    if (c == '\'' || c == '\\' || c == '#') *out += '\\';
    *out += c;
  }
  *out += '\'';
}

const char* outer_name(const CatalogueItem* outer) {
  const char* name = cat_item_name(outer);
  return name ? name : "";
}

// One field by which a path table joins the root.
struct GroupField {
  QueryTable* table;     // the outer model's path table
  int32_t field;         // its place there
  int32_t root_field;    // the root's field it joins
};

// The outer model's tables of the path, in path order, each once.
Err path_tables(CatalogueItem* outer, QueryModel* model, const AggregateColumn& a, std::vector<QueryTable*>* out) {
  for (int i = 0; i < a.path_length; ++i) {
    if (a.path[i] == a.root) continue;
    QueryTable* t = query_find_table(model, a.path[i]);
    if (!t) {
      char number[16];
      std::snprintf(number, sizeof number, "%d", a.path[i]);
      return err_make(0, "ErQ10", outer_name(outer), number);
    }
    bool listed = false;
    for (QueryTable* p : *out) listed = listed || p == t;
    if (!listed) out->push_back(t);
  }
  return Err();
}

Err group_fields(CatalogueItem* outer, QueryModel* model, const std::vector<QueryTable*>& path, QueryTable* root,
                 std::vector<GroupField>* out) {
  if (!root) return Err();
  for (QueryTable* t : path)
    for (const QueryJoin* j = model->joins; j; j = j->next) {
      GroupField g{t, -1, -1};
      if (j->a.table == t && j->b.table == root) g = {t, j->a.field, j->b.field};
      else if (j->b.table == t && j->a.table == root) g = {t, j->b.field, j->a.field};
      else continue;
      if (static_cast<int>(out->size()) >= kAggregateMaxGroupFields) return err_make(0, "ErAgg2", outer_name(outer));
      out->push_back(g);
    }
  return Err();
}

// A group field as the generated text names it: a query of one table is
// written with the table's own name, a join with the tables' titles.
std::string field_text(const QueryTable* t, int32_t position, bool titled) {
  const FieldDesc* f = query_table_field(t, position);
  const char* name = f ? field_name(f) : nullptr;
  const char* own = t->item ? cat_item_name(t->item) : nullptr;
  return std::string(titled ? query_table_title(t) : (own ? own : "")) + "." + (name ? name : "");
}

// Q's model: the path's tables under their titles and the joins among them.
Err copy_path(QueryModel* from, const std::vector<QueryTable*>& path, CatalogueItem* q) {
  QueryModel* to = nullptr;
  QB_TRY(cat_item_query_model(q, &to));
  std::vector<QueryTable*> copies;
  for (QueryTable* t : path) {
    QueryTable* c = nullptr;
    QB_TRY(query_table_new(to, t->item, t, -1, &c));
    if (t->has_alias) QB_TRY(query_table_set_name(c, t->alias.c_str()));
    copies.push_back(c);
  }
  auto copy_of = [&](const QueryTable* t) -> QueryTable* {
    for (size_t i = 0; i < path.size(); ++i)
      if (path[i] == t) return copies[i];
    return nullptr;
  };
  for (const QueryJoin* j = from->joins; j; j = j->next) {
    QueryTable* a = copy_of(j->a.table);
    QueryTable* b = copy_of(j->b.table);
    if (a && b) QB_TRY(query_join_add(to, a, j->a.field, b, j->b.field, j->flags & ~kJoinEnforced));
  }
  // One table is the query's own table; several are its joins.
  if (path.size() == 1 && cat_is_table_number(path[0]->item->number)) q->table = path[0]->item->number;
  return cat_item_store_query_model(q, to);
}

Err generate(CatalogueItem* outer, QueryModel* model, const AggregateColumn* group, int count, int* counter,
             CatalogueItem* q, QueryTable** table_out, int32_t* stored_number) {
  const AggregateColumn& a = group[0];
  std::vector<QueryTable*> path;
  QB_TRY(path_tables(outer, model, a, &path));
  if (path.empty()) return err_make(0, "ErQ10", outer_name(outer), "");
  QueryTable* root = a.root >= 0 ? query_find_table(model, a.root) : nullptr;
  if (a.root >= 0 && !root) {
    char number[16];
    std::snprintf(number, sizeof number, "%d", a.root);
    return err_make(0, "ErQ10", outer_name(outer), number);
  }
  if (root) {
    // Tables through which the path's tables join the root belong to the
    // generated query too, or its tables would not join.
    std::vector<int32_t> numbers;
    for (const QueryTable* t : path) numbers.push_back(t->item->number);
    const size_t given = numbers.size();
    bool found = false;
    QB_TRY(query_collect_join_path(model, &numbers, a.root, &found));
    for (size_t k = given; k < numbers.size(); ++k)
      if (QueryTable* t = query_find_table(model, numbers[k])) path.push_back(t);
  }
  std::vector<GroupField> groups;
  QB_TRY(group_fields(outer, model, path, root, &groups));

  // 1: the path's tables and joins, and their SQL text.
  QB_TRY(copy_path(model, path, q));
  std::string g;
  QB_TRY(cat_query_get_sql(q, kStoredSyntax, &g));
  while (!g.empty() && (g.back() == '\n' || g.back() == ' ' || g.back() == '\r')) g.pop_back();
  const size_t from = g.find('F');
  if (from == std::string::npos) return err_make(0, "ErQuTabs");

  // 2: the aggregate columns.
  std::string s = "Select ";
  for (int i = 0; i < count; ++i) {
    if (i > 0) s += ",";
    s += group[i].expression ? group[i].expression : "";
    char as[48];
    std::snprintf(as, sizeof as, " As '__AggrTop%d'", (*counter)++);
    s += as;
  }
  // 3: the fields joining the root, grouped and listed.
  for (size_t k = 0; k < groups.size(); ++k) {
    std::string name;
    quote(&name, field_text(groups[k].table, groups[k].field, path.size() > 1));
    g += k == 0 ? " Group By " : ",";
    g += name;
    char as[40];
    std::snprintf(as, sizeof as, " As '__GrpBy%zu'", k + 1);
    s += "," + name + as;
  }
  // 4: the From clause and the grouping.
  s += " " + g.substr(from);

  // 5: stored as a temporary query.
  QB_TRY(cat_query_set_sql(q, kStoredSyntax, s));
  q->flags |= kItemGeneratedAggregate | kItemChanged;
  QB_TRY(cat_store_query(q->catalogue, q, 0, 0, false));
  *stored_number = q->number;
  CatalogueItem* stored = cat_find_item_by_number(q->catalogue, q->number);
  if (!stored) return err_make(0, "ErQuTabs");

  // 6: a table of the outer model, joined to the root.
  QueryTable* t = nullptr;
  QB_TRY(query_table_new(model, stored, nullptr, -1, &t));
  char title[40];
  std::snprintf(title, sizeof title, "%s%d", kTablePrefix, *counter - 1);
  Err e = query_table_set_name(t, title);
  for (size_t k = groups.size(); k-- > 0 && !e;)
    e = query_join_add(model, root, groups[k].root_field, t, static_cast<int32_t>(count + k), kJoinKeepA);
  if (e) return query_table_remove(model, t, std::move(e));
  *table_out = t;
  return Err();
}

}  // namespace

Err cat_aggregate_query(CatalogueItem* outer, QueryModel* model, const AggregateColumn* group, int count, int* counter,
                        QueryTable** table_out) {
  *table_out = nullptr;
  if (!outer || !model || !group || count <= 0) return err_make(0, "ErQuTabs");
  CatalogueItem* q = nullptr;
  QB_TRY(cat_item_create(&q, outer->catalogue, nullptr, -1, -1, nullptr));
  const int first = *counter;
  int32_t stored_number = -1;
  Err e = generate(outer, model, group, count, counter, q, table_out, &stored_number);
  if (e) *counter = first;
  // 7: the item in hand goes; the stored copy stays while the table holds it.
  DatabaseCatalogue* cat = outer->catalogue;
  e = cat_query_discard(q, std::move(e));
  if (e && stored_number >= 0) {
    // A query stored before the failure goes with it.
    CatalogueItem* stored = cat_find_item_by_number(cat, stored_number);
    if (stored && stored->open_refs == 0) e = cat_query_discard(stored, std::move(e));
  }
  return e;
}

bool cat_is_aggregate_table(const QueryTable* table) {
  return table && table->item && (table->item->flags & kItemGeneratedAggregate) &&
         cat_is_temporary_number(table->item->number) &&
         std::strncmp(query_table_title(table), kTablePrefix, std::strlen(kTablePrefix)) == 0;
}

Err cat_aggregate_tables_remove(QueryModel* model, Err pending) {
  if (!model) return pending;
  for (QueryTable* t = model->tables; t;) {
    QueryTable* next = t->next;
    if (cat_is_aggregate_table(t)) pending = query_table_remove(model, t, std::move(pending));
    t = next;
  }
  return pending;
}
