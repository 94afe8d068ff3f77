/*
 * Turns the view's chosen query type into a type for the run, tells whether that type acts on
 * records, and if so carries the action out, using up the item on each path.
 */
#include "recordviews/queries/search_types.h"

#include "catalogue/items/catalogue_item.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_operations.h"
#include "dbwindows/views/document_window.h"
#include "recordsets/actions/action_query.h"
#include "recordviews/queries/query_runs.h"
#include "sql/compiler/query_part.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

int32_t search_run_type(const DocumentWindow* w) {
  const int32_t type = w && w->view ? w->view->next_query_type : -1;
  // Out-of-range values, such as the -1 used without a view, become select.
  return type >= kItemKindSelect && type <= kItemKindDelete ? type : kItemKindSelect;
}

bool search_type_acts(int32_t type) {
  return type == kItemKindAppend || type == kItemKindMakeTable || type == kItemKindDelete;
}

Err search_run_action(DocumentWindow* w, CatalogueItem* item, int32_t type) {
  // These refusals come before the open, so discarding needs no release.
  if (type != kItemKindDelete) return cat_query_discard(item, err_make(0, "ErQuSQL"));
  if (w->view->read_only) return cat_query_discard(item, err_make(0, "ErNonUpdatable"));
  // Set before opening, so that the item is opened as a delete query.
  cat_item_set_kind(item, type);
  cat_item_set_modified(item, true);
  CompiledView* compiled = nullptr;
  Err e = cat_query_open(item, &compiled);
  if (e) return cat_query_discard(item, e);
  e = action_query_run(item, compiled->root);
  // The release pairs with the open above and carries the run's error along; on failure the window
  // is not refreshed.
  QB_TRY(cat_query_discard(item, cat_query_release(item, e)));
  return dbview_show_records(w);
}

}  // namespace qb::recordviews
