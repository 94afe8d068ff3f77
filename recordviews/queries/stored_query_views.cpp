#include "recordviews/queries/stored_query_views.h"

#include <string>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "catalogue/database/db_error.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_operations.h"
#include "catalogue/items/catalogue_numbers.h"
#include "dbwindows/queries/base_query.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/refresh_windows.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_titles.h"
#include "language/compiler/compile_context.h"
#include "language/windows/script_editor.h"
#include "recordsets/actions/action_query.h"
#include "recordviews/frames/frame_binding.h"
#include "recordviews/queries/query_runs.h"
#include "recordviews/queries/search_run.h"
#include "sql/compiler/query_part.h"
#include "storage/cursors/record_cursor.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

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
  const int32_t kind = copy->kind;
  // The server does not say how many records its run changed.
  int32_t count = -1;
  dbview_say_ready();
  if (w->view->read_only) {
    e = err_make(0, "ErNonUpdatable");
  } else if (held_by_server(stored)) {
    e = cat_query_discard(copy, cat_query_release(copy, Err()));
    copy = nullptr;
    if (!e) e = run_on_server(stored);
  } else {
    count = 0;
    e = action_query_run(copy, compiled->root, &count);
  }
  if (copy) e = cat_query_discard(copy, cat_query_release(copy, e));
  QB_TRY(e);
  QB_TRY(dbview_show_records(w));
  dbview_say_records_done(kind, count);
  return Err();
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
  CompiledView* compiled = nullptr;
  QB_TRY(stored_query_open_copy(stored, &copy, &compiled));
  if (cat_query_parameters(copy))
    return cat_query_discard(copy, cat_query_release(copy, err_make(0, "ErQuParams", cat_item_name(stored))));
  if (cat_item_is_action(copy)) return run_action(w, stored, copy, compiled);
  TableDesc* view = nullptr;
  Err e = cat_query_open_view(copy, &view);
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
  const char* name = cat_item_name(stored);
  const std::string title = name && *name ? name : "SQL";
  // Changes in an editor open already are asked about first.
  if (auto* open = static_cast<TextEditor*>(w->editor); open && texteditor_modified(open)) {
    QB_TRY(texteditor_close_request(open));
    if (!dbwin_is_window(w) || w->editor) return Err();
  }
  QB_TRY(dbview_sql_begin(w));
  if (!dbwin_is_window(w) || !w->editor) return Err();
  auto* editor = static_cast<TextEditor*>(w->editor);
  QB_TRY(texteditor_set_text(editor, sql.data(), sql.size()));
  QB_TRY(texteditor_set_title(editor, title.c_str()));
  QB_TRY(texteditor_set_mode(editor, 0));
  w->sql_stored_query = number;
  return Err();
}

Err dbview_sql_save_stored(DocumentWindow* w) {
  if (!w || !w->view || !w->editor || w->sql_stored_query < 0) return Err();
  auto* editor = static_cast<TextEditor*>(w->editor);
  DocumentViewData* v = w->view;
  const std::string text = texteditor_text(editor);
  Err e;
  if (!v->database) e = err_make(1, "ErNoDB");
  else if (v->read_only) e = err_make(0, "ReadOnlyQ");
  else if (text.find_first_not_of(" \t\r\n") == std::string::npos) e = err_make(0, "ErSQL3");
  CatalogueItem* copy = nullptr;
  if (!e) e = cat_relations_query(v->database, w->sql_stored_query, 2, &copy);
  if (copy) {
    e = cat_query_set_sql(copy, kModeUser, text);
    // Compiled once here, so that a statement that does not compile is
    // refused before anything is stored, and its compiled form is what
    // the store keeps.
    CompiledView* compiled = nullptr;
    if (!e) e = cat_query_open(copy, &compiled);
    if (!e) e = cat_query_release(copy, Err());
    if (!e) e = cat_store_query(v->database, copy, 0, v->file_name[0] ? 1 : 0, true);
    e = cat_query_discard(copy, std::move(e));
  }
  // Refused: the editor keeps the statement as still to be saved.
  if (e) {
    texteditor_set_mode(editor, 1).ignore();
    return e;
  }
  QB_TRY(texteditor_set_mode(editor, 0));
  return dbwin_titles_refresh(v);
}

}  // namespace qb::recordviews
