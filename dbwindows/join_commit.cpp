// Stand-in for applying an edited query model to its item until the join tree reaches the query compiler.
#include "dbwindows/join_commit.h"

#include <vector>

#include "catalogue/catalogue_item.h"
#include "catalogue/query_items.h"
#include "fields/field_desc.h"
#include "sql/sql_text.h"

namespace {

constexpr int kStoredMode = 2;

void quoted(std::string* out, const char* name) { sql_text_quote_name(out, name, kStoredMode); }

void table_ref(std::string* out, const QueryTable* t) {
  const char* item_name = cat_item_name(t->item);
  quoted(out, item_name ? item_name : "");
  if (t->has_alias && !t->alias.empty()) {
    *out += " As ";
    quoted(out, t->alias.c_str());
  }
}

Err field_ref(std::string* out, const QueryJoinSide& side) {
  const FieldDesc* f = query_table_field(side.table, side.field);
  if (!f) return err_make(1, "ErBadFile");
  // A qualified name is one name: 'Table.Field'.
  const char* name = field_name(f);
  quoted(out, (std::string(query_table_title(side.table)) + "." + (name ? name : "")).c_str());
  return Err();
}

}  // namespace

Err join_query_sql(const QueryModel* model, std::string* out) {
  out->clear();
  if (!model->tables) return err_make(0, "ErQuTabs");
  std::vector<const QueryTable*> placed{model->tables};
  auto is_placed = [&](const QueryTable* t) {
    for (const QueryTable* p : placed)
      if (p == t) return true;
    return false;
  };
  std::string from;
  table_ref(&from, model->tables);
  std::vector<const QueryJoin*> used;
  auto is_used = [&](const QueryJoin* j) {
    for (const QueryJoin* u : used)
      if (u == j) return true;
    return false;
  };
  for (bool grew = true; grew;) {
    grew = false;
    for (const QueryJoin* j = model->joins; j; j = j->next) {
      if (is_used(j)) continue;
      const bool a_in = is_placed(j->a.table), b_in = is_placed(j->b.table);
      if (a_in == b_in) continue;
      // The new table goes on the right: side A's rows are kept by a left
      // join when A is already placed, by a right join otherwise.
      const QueryTable* joined = a_in ? j->b.table : j->a.table;
      const uint32_t keep = j->flags & (kJoinKeepA | kJoinKeepB);
      const char* word = " Inner Join ";
      if (keep == (kJoinKeepA | kJoinKeepB)) word = " Outer Join ";
      else if (keep == kJoinKeepA) word = a_in ? " Left Join " : " Right Join ";
      else if (keep == kJoinKeepB) word = a_in ? " Right Join " : " Left Join ";
      from = "(" + from + word;
      table_ref(&from, joined);
      from += " On ";
      bool first = true;
      for (const QueryJoin* k = j; k; k = k->next) {
        const bool same = (k->a.table == j->a.table && k->b.table == j->b.table) ||
                          (k->a.table == j->b.table && k->b.table == j->a.table);
        if (!same) continue;
        if (!first) from += " And ";
        first = false;
        QB_TRY(field_ref(&from, k->a));
        from += " = ";
        QB_TRY(field_ref(&from, k->b));
        used.push_back(k);
      }
      from += ")";
      placed.push_back(joined);
      grew = true;
    }
  }
  for (const QueryTable* t = model->tables; t; t = t->next) {
    if (is_placed(t)) continue;
    from += ", ";
    table_ref(&from, t);
    placed.push_back(t);
  }
  *out = "Select ";
  quoted(out, "*");
  *out += " From " + from;
  return Err();
}

Err join_query_commit(QueryModel* model) {
  if (!query_is_changed(model) || !model->item) return Err();
  std::string sql;
  const bool with_sql = !query_is_relationships(model) && model->tables;
  if (with_sql) QB_TRY(join_query_sql(model, &sql));
  if (with_sql) QB_TRY(cat_query_set_sql(model->item, kStoredMode, sql));
  QB_TRY(cat_item_store_query_model(model->item, model));
  model->commit_pending = 0;
  return Err();
}
