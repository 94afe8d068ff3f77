#include "dbwindows/queries/join_commit.h"

#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/catalogue_services.h"
#include "catalogue/queries/query_items.h"
#include "host/base/flex.h"
#include "sql/compiler/join_tree.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

Err join_query_sql(const QueryModel* model, std::string* out) {
  out->clear();
  if (!model->tables) return err_make(0, "ErQuTabs");
  std::vector<uint32_t> relation_bits;
  return query_model_join_text(model, out, &relation_bits);
}

// Stores the model in the item and, for a query, takes away the SQL text
// that would rule over it.  Either step failing leaves the item and the
// model as they were: the old definition block is held aside until both
// are done.
Err join_query_commit(QueryModel* model) {
  if (!query_is_changed(model) || !model->item) return Err();
  CatalogueItem* item = model->item;
  const bool query = !query_is_relationships(model);
  const uint32_t old_flags = item->flags;
  const auto old_changed = model->changed, old_edited = model->edited;
  const long old_length = item->definition.length;
  FlexAnchor old_definition;
  flex_move(&old_definition, &item->definition.data);
  item->definition.length = 0;
  Err e = cat_item_store_query_model(item, model);
  if (!e && query) e = cat_stream_remove_sql(item);
  if (e) {
    flex_move(&item->definition.data, &old_definition);
    item->definition.length = old_length;
    item->flags = old_flags;
    model->changed = old_changed;
    model->edited = old_edited;
    return e;
  }
  flex_free(&old_definition).ignore();
  if (query) {
    const QueryTable* t = model->tables;
    const bool one_table = t && !t->next && !(t->has_alias && !t->alias.empty()) && t->item &&
                           cat_is_table_number(t->item->number);
    item->table = one_table ? t->item->number : -1;
    item->flags |= kItemChanged;
    // A model the item kept of its old definition is out of date.
    if (item->model && item->model != model && catalogue_services().query_model_free)
      QB_TRY(catalogue_services().query_model_free(&item->model, Err()));
  }
  model->commit_pending = 0;
  return Err();
}

}  // namespace qb::dbwindows
