/*
 * Writes an edited query model back to its catalogue item, and builds the statement text for a
 * model's joins. commit_pending is cleared only once every step has succeeded.
 */
#include "dbwindows/join_commit.h"

#include <vector>

#include "catalogue/catalogue_item.h"
#include "catalogue/catalogue_numbers.h"
#include "catalogue/catalogue_services.h"
#include "catalogue/query_items.h"
#include "sql/join_tree.h"

Err join_query_sql(const QueryModel* model, std::string* out) {
  out->clear();
  // The output is already emptied here, so a model without tables leaves no old text behind.
  if (!model->tables) return err_make(0, "ErQuTabs");
  std::vector<uint32_t> relation_bits;
  return query_model_join_text(model, out, &relation_bits);
}

Err join_query_commit(QueryModel* model) {
  if (!query_is_changed(model) || !model->item) return Err();
  CatalogueItem* item = model->item;
  if (!query_is_relationships(model)) {
    QB_TRY(cat_stream_remove_sql(item));
    const QueryTable* t = model->tables;
    // An alias flag with empty text counts as no alias. Two joined tables, or one with a real
    // alias, give -1.
    const bool one_table = t && !t->next && !(t->has_alias && !t->alias.empty()) && t->item &&
                           cat_is_table_number(t->item->number);
    item->table = one_table ? t->item->number : -1;
    item->flags |= kItemChanged;
    // A model the item kept of its old definition is out of date.
    if (item->model && item->model != model && catalogue_services().query_model_free)
      QB_TRY(catalogue_services().query_model_free(&item->model, Err()));
  }
  QB_TRY(cat_item_store_query_model(item, model));
  model->commit_pending = 0;
  return Err();
}
