/*
 * Passes the design windows' requests on to the query model: refusing aggregate queries, adding
 * sources, committing edits.
 */
#include "catalogue/queries/query_design.h"

#include "catalogue/items/catalogue_item.h"

Err query_check_not_aggregate(const QueryModel* model) {
  return model && model->item && cat_item_flag13(model->item) ? err_make(1, "ErSQL13") : Err();
}

Err query_add_source_item(QueryModel* model, CatalogueItem* item, int for_moment, int32_t, QueryTable** table_out) {
  QueryTable* table = nullptr;
  QB_TRY(query_add_table(model, item, for_moment != 0, &table));
  if (table_out) *table_out = table;
  return Err();
}

Err query_clear_dirty_commit(QueryModel* model) {
  if (!model || !model->commit_pending || !model->active) return Err();
  // Cleared before the hook runs, so a commit that fails does not stay pending.
  model->commit_pending = 0;
  return query_model_services().commit ? query_model_services().commit(model) : Err();
}
