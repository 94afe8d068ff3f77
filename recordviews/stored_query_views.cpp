#include "recordviews/stored_query_views.h"

#include <string>

#include "catalogue/catalogue_item.h"
#include "catalogue/database_catalogue.h"
#include "catalogue/database_link.h"
#include "catalogue/db_error.h"
#include "catalogue/query_items.h"
#include "catalogue/query_operations.h"
#include "catalogue/catalogue_numbers.h"
#include "dbwindows/document_window.h"
#include "dbwindows/open_window.h"
#include "dbwindows/record_navigation.h"
#include "dbwindows/refresh_windows.h"
#include "dbwindows/view_kinds.h"
#include "dbwindows/view_state.h"
#include "language/compile_context.h"
#include "language/windows/script_editor.h"
#include "recordsets/action_query.h"
#include "recordviews/frame_binding.h"
#include "recordviews/query_runs.h"
#include "recordviews/search_run.h"
#include "sql/query_part.h"
#include "storage/record_cursor.h"

namespace {

constexpr int32_t kRelationshipsKind = 9;

// The stored item of that number in the window's database.
Err stored_item(DocumentWindow* w, int32_t number, CatalogueItem** out) {
  *out = nullptr;
  DocumentViewData* v = w->view;
  if (!v->database) return err_make(1, "ErNoDB");
  CatalogueItem* item = cat_find_item_by_number(v->database, number);
  if (!item || cat_is_table_number(number)) return db_make_error(kDbErrQueryNotFound);
  *out = item;
  return Err();
}

// An item every station's server holds as this one does: a stored query of
// a served database (tables are read through cursors, temporary queries
// are this station's own).
bool held_by_server(const CatalogueItem* item) {
  return cat_is_remote(item->catalogue) && !cat_is_temporary_number(item->number);
}

// The action runs on the server: opened, run in its own update bracket and
// given back there.
Err run_on_server(CatalogueItem* item) {
  DatabaseLink* link = item->catalogue->handle;
  const int32_t number = item->number;
  QB_TRY(link->served_query(number, kServedQueryOpen, nullptr));
  int32_t count = 0;
  Err e = link->served_query(number, kServedQueryRun, &count);
  Err released = link->served_query(number, kServedQueryRelease, nullptr);
  return e ? e : released;
}

// The copy (open once, compiled) is an action query: run it, the copy goes.
Err run_action(DocumentWindow* w, CatalogueItem* stored, CatalogueItem* copy, CompiledView* compiled) {
  Err e;
  if (w->view->read_only) {
    e = err_make(0, "ErNonUpdatable");
  } else if (held_by_server(stored)) {
    e = cat_query_discard(copy, cat_query_release(copy, Err()));
    copy = nullptr;
    if (!e) e = run_on_server(stored);
  } else {
    e = action_query_run(copy, compiled->root);
  }
  if (copy) e = cat_query_discard(copy, cat_query_release(copy, e));
  QB_TRY(e);
  return dbview_show_records(w);
}

}  // namespace

Err dbview_show_stored_query(DocumentWindow* w, int32_t number) {
  if (!w || !w->view) return Err();
  CatalogueItem* stored = nullptr;
  QB_TRY(stored_item(w, number, &stored));
  QB_TRY(dbwin_store_edited_record_default(w));
  if (!dbwin_is_window(w) || !w->view) return Err();
  // The copy is what the view holds: the stored item stays in its catalogue
  // whatever the view does with its query.
  CatalogueItem* copy = nullptr;
  QB_TRY(cat_item_copy(&copy, stored));
  CompiledView* compiled = nullptr;
  Err e = cat_query_open(copy, &compiled);
  if (e) return cat_query_discard(copy, e);
  if (cat_query_parameters(copy))
    return cat_query_discard(copy, cat_query_release(copy, err_make(0, "ErQuParams", cat_item_name(stored))));
  if (cat_item_is_action(copy)) return run_action(w, stored, copy, compiled);
  TableDesc* view = nullptr;
  e = cat_query_open_view(copy, &view);
  // One open is the view's.
  e = cat_query_release(copy, std::move(e));
  if (e) return cat_query_discard(copy, e);
  QB_TRY(dbview_take_active(w->view, copy, view));
  return dbview_show_records(w);
}

Err dbview_edit_stored_query(DocumentWindow* w, int32_t number) {
  if (!w || !w->view) return Err();
  if (number == kRelationshipsItem) return dbwin_switch_show(w, kRelationshipsKind);
  CatalogueItem* stored = nullptr;
  QB_TRY(stored_item(w, number, &stored));
  std::string sql;
  QB_TRY(cat_query_get_sql(stored, kModeUser, &sql));
  QB_TRY(dbview_sql_begin(w));
  if (!dbwin_is_window(w) || !w->editor) return Err();
  return texteditor_set_text(static_cast<TextEditor*>(w->editor), sql.data(), sql.size());
}
