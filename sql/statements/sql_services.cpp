// The services the query compiler gives the layers below it, installed once
// at start-up.
#include <new>

#include "catalogue/database/catalogue_services.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_model.h"
#include "catalogue/queries/query_operations.h"
#include "sql/symbols/catalogue_symbols.h"
#include "sql/lookup/field_lookup.h"
#include "sql/compiler/query_compile.h"
#include "sql/compiler/query_model_apply.h"
#include "sql/compiler/query_part.h"
#include "sql/statements/sql_text.h"
#include "sql/symbols/sqlcol_fields.h"
#include "sql/compiler/tree_lookup.h"
#include "sql/planner/query_plan.h"
#include "sql/planner/view_build.h"

namespace {

Err compile_item(CatalogueItem* item, CompiledView** view_out) {
  auto* view = new (std::nothrow) CompiledView;
  if (!view) return err_make(0, "flex2");
  if (Err e = query_compile(item, &view->root, &view->view)) {
    delete view;
    return e;
  }
  *view_out = view;
  return Err();
}

Err free_compiled(CatalogueItem* item, Err pending) {
  CompiledView* view = item->compiled;
  item->compiled = nullptr;
  if (!view) return pending;
  pending = query_part_free_root(&view->root, std::move(pending));
  delete view;
  return pending;
}

Err attach_part(CatalogueItem* item, QueryPart* part) {
  auto* view = new (std::nothrow) CompiledView;
  if (!view) return err_make(0, "flex2");
  // The tree stays the part's: the view only names it, and the part lets go
  // of it before it is freed (query_part_free).
  view->root = part;
  item->compiled = view;
  return Err();
}

Err convert(std::string_view text, int from_mode, int to_mode, std::string* out) {
  return text_convert_syntax(text, out, from_mode, to_mode);
}

Err generate(CatalogueItem* item, int mode, std::string* out) {
  CompiledView* view = nullptr;
  QB_TRY(cat_query_open(item, &view));
  Err e = view->root ? sql_text_generate(view->root, item->kind, mode, out) : Err();
  return cat_query_release(item, e);
}

Err build_item_view(CatalogueItem* item) {
  CompiledView* view = item->compiled;
  return view && view->root ? query_build_view(view->root) : Err();
}

TableDesc* item_result_view(const CatalogueItem* item) { return item->compiled ? item->compiled->view : nullptr; }

// A plain sorted query of all the fields of one item orders that item.
CatalogueItem* item_ordering_of(const CatalogueItem* item) {
  const QueryPart* root = item->compiled ? item->compiled->root : nullptr;
  if (!root || !root->ordering || !root->ordering->fields || root->condition || root->parameters) return nullptr;
  const uint32_t refused = kPartInsertRoot | kPartDistinct | kPartDistinctRow;
  if ((root->flags & refused) || !(root->flags & kPartAllFields)) return nullptr;
  const QueryPart* left = root->left;
  return left && part_reads_item(left) ? left->item : nullptr;
}

TableDesc* item_parameters(const CatalogueItem* item) {
  const QueryPart* root = item->compiled ? item->compiled->root : nullptr;
  return root && root->parameters && root->parameters->fields ? root->parameters : nullptr;
}

// The load check opens an index's view and holds it.
Err open_checked_view(CatalogueItem* item, Err* index_report) {
  *index_report = Err();
  TableDesc* view = nullptr;
  return cat_query_open_view(item, &view);
}

Err release_checked_view(CatalogueItem* item, Err pending) { return cat_query_release(item, std::move(pending)); }

}  // namespace

void sql_install_services() {
  // Field lists find names as queries do.
  field_lookup_install();
  sql_install_catalogue_symbols();
  sql_install_name_hooks();
  QueryServices& q = query_services();
  q.compile = compile_item;
  q.attach_part = attach_part;
  q.convert_syntax = convert;
  q.generate_sql = generate;
  q.build_view = build_item_view;
  q.result_view = item_result_view;
  q.parameter_list = item_parameters;
  q.ordering_of = item_ordering_of;
  catalogue_services().compiled_free = free_compiled;
  catalogue_services().item_open_view = open_checked_view;
  catalogue_services().item_release_view = release_checked_view;
  // The tables window shows a query held as SQL text by its compiled parts.
  query_model_services().apply_sql = cat_item_apply_query_model;
  plan::install_access_paths();
  field_services().aggregate_item_name = sqlcol_aggregate_item_name;
}
