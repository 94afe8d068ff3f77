// The services the query compiler gives the layers below it, installed once
// at start-up.
#include <new>

#include "catalogue/catalogue_services.h"
#include "catalogue/query_items.h"
#include "sql/catalogue_symbols.h"
#include "sql/query_compile.h"
#include "sql/query_part.h"
#include "sql/sql_text.h"
#include "sql/tree_lookup.h"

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

}  // namespace

void sql_install_services() {
  sql_install_catalogue_symbols();
  sql_install_name_hooks();
  QueryServices& q = query_services();
  q.compile = compile_item;
  q.attach_part = attach_part;
  q.convert_syntax = convert;
  q.generate_sql = generate;
  catalogue_services().compiled_free = free_compiled;
}
