/*
 * Opens an item's compiled query, then either refuses it or fills the model from its parts. The
 * open comes first because both the tree walk and the fill read the view it yields.
 */
#include "sql/compiler/query_model_apply.h"

#include "catalogue/items/catalogue_item.h"
#include "catalogue/queries/query_items.h"
#include "sql/compiler/join_tree.h"
#include "sql/compiler/query_part.h"

namespace {

// A part of the tree stands where an access path replaced a table.
bool has_placed_path(const QueryPart* p, int depth) {
  if (!p || depth > 10000) return false;
  if (p->flags & kPartConditionsPlaced) return true;
  return has_placed_path(p->left, depth + 1) || has_placed_path(p->right, depth + 1);
}

}  // namespace

Err cat_item_apply_query_model(CatalogueItem* item, QueryModel* model) {
  CompiledView* view = nullptr;
  QB_TRY(cat_query_open(item, &view));
  Err e;
  if (item->kind == kItemKindAppend) {
    e = err_make(0, "ErApp");
  } else if (has_placed_path(view->root, 0)) {
    const char* name = cat_item_name(item);
    e = err_make(0, "ErSQL15", name ? name : "");
  } else {
    e = query_apply(model, view->root);
  }
  // Reached after a refusal too, so a successful open is matched by one release.
  Err released = cat_query_release(item, Err());
  return released ? released : e;
}
