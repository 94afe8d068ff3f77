#include "recordviews/queries/query_runs.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_operations.h"
#include "dbwindows/queries/base_query.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/queries/join_commit.h"
#include "dbwindows/queries/join_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/refresh_windows.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_services.h"
#include "dbwindows/views/window_titles.h"
#include "desktop/core/shell_hooks.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "fields/field_desc.h"
#include "host/text/messages.h"
#include "language/compiler/compile_context.h"
#include "language/windows/script_editor.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "recordsets/actions/action_query.h"
#include "sql/compiler/query_part.h"
#include "sql/statements/sql_text.h"
#include "storage/cursors/record_cursor.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/frames/frame_binding.h"
#include "recordviews/frames/frame_commit.h"
#include "recordviews/frames/record_display.h"
#include "recordviews/queries/search_run.h"
#include "recordviews/queries/stored_query_views.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

// The kinds of action statement (recordsets/actions/action_query.h).
constexpr int32_t kUpdateStatementKind = 4;

constexpr int32_t kUpdateKind = 6, kSqlKind = 7;

// The window shows its records again in its browse mode: the cursor is
// opened afresh, so that what a run changed is read.
Err show_records(DocumentWindow* w) { return dbview_show_records(w); }

}  // namespace

Err dbview_show_records(DocumentWindow* w) {
  DocumentViewData* v = w->view;
  QB_TRY(dbwin_view_cursor_close(v, Err()));
  auto* fields = static_cast<TableDesc*>(v->subset && v->query_view ? v->query_view : view_current_table_def(v));
  frames_bind_fields(v->first_chain, fields, true);
  if (dbwin_is_query_kind(w->view_kind)) QB_TRY(dbwin_switch_show(w, -1));
  if (!dbwin_is_window(w)) return Err();
  QB_TRY(dbwin_refresh(w, kMoveFirst));
  // Other windows on the database read the changed records too.
  return db_refresh_windows_all(w, 0);
}

namespace {

// The item (open, its view given) becomes the view's active query and the
// window shows its rows.  The item is given up on failure.
Err make_active(DocumentWindow* w, CatalogueItem* item, TableDesc* view) {
  QB_TRY(dbview_take_active(w->view, item, view));
  return show_records(w);
}

// The update statement's record choice: the active query's patterns, or
// none (every record).
Err update_item(DocumentWindow* w, TableDesc* table, CatalogueItem** out) {
  *out = nullptr;
  DocumentViewData* v = w->view;
  // The records a layout's stored query shows are changed through the
  // tables behind it by an update written in SQL.
  if (layout_base_is_query(view_current_table(v))) return err_make(0, "ErQuSQL");
  const CatalogueItem* active = view_active_query(v);
  if (active && (cat_item_has_sql_text(active) || active->table != table->table_number))
    return err_make(0, "ErQuSQL");
  CatalogueItem* item = nullptr;
  if (active) {
    QB_TRY(cat_item_copy(&item, active));
    item->number = -1;
    // What it kept of the active query is the choice of records.
    if (Err e = cat_stream_drop_text(item, 1)) return cat_query_discard(item, e);
  } else {
    QB_TRY(cat_item_create(&item, v->database, table, -1, -1, nullptr));
    item->table = table->table_number;
  }
  cat_item_set_kind(item, kItemKindUpdate);
  *out = item;
  return Err();
}

// Each bound frame's text (input order) as the new value of its table
// field; the number of values in *count.
Err store_values(DocumentWindow* w, CatalogueItem* item, int* count) {
  *count = 0;
  for (WindowRecord* r = w->view->first_chain; r; r = r->next)
    for (LayoutObject* o = r->input_objects ? r->input_objects : r->objects; o;
         o = r->input_objects ? o->next_input : o->next) {
      if (!o->field || !o->frame || o->frame->text.empty()) continue;
      // A frame showing a search's result field updates the field it
      // comes from.
      const FieldDesc* field = field_base_field(o->field);
      if (!field) continue;
      char label[256];
      field_qualified_name(field, label, sizeof label);
      QB_TRY(cat_stream_add_text(item, 1, field->id, label, kValueText, o->frame->text.data(),
                                 long(o->frame->text.size())));
      ++*count;
    }
  return Err();
}

// Compiles and runs an action statement held in the item, which goes
// afterwards.
Err run_action(CatalogueItem* item, int32_t* count) {
  cat_item_set_modified(item, true);
  CompiledView* view = nullptr;
  Err e = cat_query_open(item, &view);
  if (e) return cat_query_discard(item, e);
  e = action_query_run(item, view->root, count);
  return cat_query_discard(item, cat_query_release(item, e));
}

// Where the word an error quotes ('...') first stands alone in the text,
// ignoring case; `otherwise` when it does not.
size_t named_word(const std::string& text, const std::string& error, size_t otherwise) {
  const size_t open = error.find('\'');
  const size_t close = open == std::string::npos ? open : error.find('\'', open + 1);
  if (close == std::string::npos || close == open + 1) return otherwise;
  std::string word = error.substr(open + 1, close - open - 1);
  if (const size_t dot = word.rfind('.'); dot != std::string::npos && dot + 1 < word.size()) word.erase(0, dot + 1);
  auto lower = [](std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  const std::string hay = lower(text), needle = lower(word);
  auto part_of_word = [&](size_t i) { return i < hay.size() && (std::isalnum(static_cast<unsigned char>(hay[i])) || hay[i] == '_'); };
  for (size_t i = hay.find(needle); i != std::string::npos; i = hay.find(needle, i + 1))
    if ((i == 0 || !part_of_word(i - 1)) && !part_of_word(i + needle.size())) return i;
  return otherwise;
}

// Test: the editor's statement compiled (and its rows' fields made), not
// run; the box tells the first error and its place, or that it compiled.
Err test_statement(DocumentWindow* w, TextEditor* editor) {
  DocumentViewData* v = w->view;
  if (!v || !v->database) return err_make(1, "ErNoDB");
  const std::string text = texteditor_text(editor);
  if (text.find_first_not_of(" \t\r\n") == std::string::npos)
    return texteditor_show_test(editor, err_make(0, "ErSQL3"), 0);
  // The stored syntax is what compiles: a place in it is told as the
  // place of the same word in the text typed.
  std::string stored;
  SyntaxOffsets offsets;
  size_t at = 0;
  Err e = text_convert_syntax_mapped(text, &stored, kModeUser, kModeStored, &offsets, &at);
  if (e) return texteditor_show_test(editor, e, at);
  CatalogueItem* item = nullptr;
  QB_TRY(cat_item_create(&item, v->database, nullptr, -1, -1, nullptr));
  e = cat_query_set_sql(item, kModeStored, stored);
  CompiledView* compiled = nullptr;
  if (!e) e = cat_query_open(item, &compiled);
  if (!e && !cat_item_is_action(item)) {
    TableDesc* rows = nullptr;
    e = cat_query_open_view(item, &rows);
    e = cat_query_release(item, std::move(e));
  } else if (!e) {
    e = cat_query_release(item, Err());
  }
  if (item->compile_fault_at >= 0) at = text_source_offset(offsets, static_cast<size_t>(item->compile_fault_at));
  cat_query_discard(item, Err()).ignore();
  // Names are looked up once the statement is read: an error that names
  // a word of the text ("Field 'Cnt' not found") is at that word.
  if (e.is_error()) at = named_word(text, e.text(), at);
  return texteditor_show_test(editor, e, at);
}

// The SQL editor's owner: a save keeps the text where it is (Run reads
// it), or, in an editor opened on a stored query, stores it back into that
// query, about which a close with changes asks first; a close closes it.
Err sql_editor_owner(TextEditor* editor, void* context, int code, int, char* token, size_t token_size) {
  auto* w = static_cast<DocumentWindow*>(context);
  const bool own = dbwin_is_window(w) && w->editor == editor;
  if (code == kEdClose && own) return dbview_sql_editor_close(w);
  if (code == kEdSave && own && w->sql_stored_query >= 0) return dbview_sql_save_stored(w);
  if (code == kEdToolButton && own) return test_statement(w, editor);
  // A statement of the editor's own is kept in its window: the Save
  // button closes the editor, and the statement went with it.
  if (code == kEdSave && own) {
    w->sql_kept = texteditor_text(editor);
    return Err();
  }
  if (code == kEdAskToken && token && token_size)
    std::snprintf(token, token_size, "%s", own && w->sql_stored_query >= 0 ? "SqlSaveQ" : "");
  return Err();
}

// The view's SQL text to start the editor with: the active query's.
std::string view_sql(DocumentWindow* w) {
  std::string text;
  if (CatalogueItem* active = view_active_query(w->view)) cat_query_get_sql(active, kModeUser, &text).ignore();
  return text;
}

Err open_sql_editor(DocumentWindow* w) {
  if (w->editor) return Err();
  const std::string text = w->sql_kept.empty() ? view_sql(w) : w->sql_kept;
  TextEditor* editor = nullptr;
  QB_TRY(texteditor_create(text.data(), text.size(), "SQL", nullptr, sql_editor_owner, w, &editor));
  w->editor = editor;
  w->sql_stored_query = -1;
  return Err();
}

}  // namespace

Err dbview_update_begin(DocumentWindow* w) {
  return dbview_begin_empty(w, kUpdateKind);
}

Err dbview_run_update(DocumentWindow* w) {
  if (!w || !w->view) return Err();
  QB_TRY(texted_commit_pending(w));
  DocumentViewData* v = w->view;
  TableDesc* table = view_current_table_def(v);
  if (!table || !v->database) return err_make(1, "ErNoDB");
  if (v->read_only) return err_make(0, "ErNonUpdatable");
  CatalogueItem* item = nullptr;
  QB_TRY(update_item(w, table, &item));
  int values = 0;
  Err e = store_values(w, item, &values);
  if (!e && values == 0) e = err_make(0, "NoUpdates");
  if (e) {
    record_view_beep();
    return cat_query_discard(item, e);
  }
  int32_t changed = 0;
  dbview_say_ready();
  QB_TRY(run_action(item, &changed));
  QB_TRY(show_records(w));
  dbview_say_records_done(kUpdateStatementKind, changed);
  return Err();
}

Err dbview_sql_editor_close(DocumentWindow* w) {
  if (!w || !w->editor) return Err();
  auto* editor = static_cast<TextEditor*>(w->editor);
  w->editor = nullptr;
  w->sql_stored_query = -1;
  return texteditor_close(editor);
}

Err dbview_sql_begin(DocumentWindow* w) {
  if (!w || !w->view) return Err();
  QB_TRY(dbwin_switch_show(w, kSqlKind));
  if (!dbwin_is_window(w)) return Err();
  return open_sql_editor(w);
}

namespace {

constexpr int32_t kCreateTableKind = 3;

// Whether the window shows the stand-in a blank database starts with: a
// layout never saved, with nothing on its page, over a table with no field
// but its key, which nothing else shows.  It gives way to the first table
// made, so that the file does not keep an empty table beside it.
bool shows_blank_stand_in(DocumentWindow* w) {
  DocumentViewData* v = w->view;
  const LayoutEntry* e = view_current_layout(v);
  if (!e || !(e->state & kLayoutChanged) || !cat_is_table_number(e->table)) return false;
  if (!v->first_chain || objlist_first(v->first_chain)) return false;
  const TableDesc* t = cat_find_table(v->database, e->table);
  if (!t || !t->real_table) return false;
  for (const FieldDesc* f = field_first(t); f; f = f->next)
    if (!(f->flags & kFieldSurrogate)) return false;
  for (const LayoutEntry* o = cat_first_layout(v->database); o; o = cat_next_layout(o))
    if (o != e && o->table == e->table) return false;
  for (const DocumentWindow* o = dbwin_first(); o; o = o->next)
    if (o != w && o->view && o->view->database == v->database && view_current_table(o->view) == e->table) return false;
  return true;
}

// "Drop Table", the table named in the stored syntax.
Err drop_table_named(DatabaseCatalogue* c, const std::string& name) {
  if (name.find('\'') != std::string::npos) return Err();
  CatalogueItem* item = nullptr;
  QB_TRY(cat_item_create(&item, c, nullptr, -1, -1, nullptr));
  Err e = cat_query_set_sql(item, kModeStored, "Drop Table '" + name + "'");
  CompiledView* compiled = nullptr;
  if (!e) e = cat_query_open(item, &compiled);
  if (e) return cat_query_discard(item, e);
  e = action_query_run(item, compiled->root);
  return cat_query_discard(item, cat_query_release(item, e));
}

// A table made by CREATE TABLE shows at once, in a layout made for it as
// for a file of text (a frame and caption per field), named after it:
// whoever made it types into it next, and a blank database has no other
// frames for its fields.  The layout is stored with the next save.
Err show_new_table(DocumentWindow* w, const char* name) {
  DatabaseCatalogue* c = w->view->database;
  const CatalogueItem* item = c ? cat_find_item_by_name(c, name) : nullptr;
  if (!item || !cat_is_table_number(item->number) || !window_services().default_layout) return Err();
  const bool stand_in = shows_blank_stand_in(w);
  const int32_t stand_in_table = stand_in ? view_current_table(w->view) : -1;
  const CatalogueItem* stand_in_item = stand_in ? cat_find_item_by_number(c, stand_in_table) : nullptr;
  const std::string stand_in_name = stand_in_item && cat_item_name(stand_in_item) ? cat_item_name(stand_in_item) : "";
  LayoutEntry* e = nullptr;
  QB_TRY(window_services().default_layout(c, item->number, &e));
  if (!cat_find_layout_by_name(c, name, 0)) QB_TRY(cat_layout_set_name(e, name));
  cat_layout_mark_dirty(e);
  LayoutEntry* const old = view_current_layout(w->view);
  QB_TRY(dbwin_set_layout(w, e));
  view_mark_modified(w);
  if (!stand_in || view_current_layout(w->view) != e) return Err();
  // The stand-in, shown by no window now, goes; the view starts from the
  // new layout instead.  Its empty table goes with it; should anything
  // still hold the table, it stays, empty, as it was.
  for (DocumentWindow* o = dbwin_first(); o; o = o->next)
    if (o->view && o->view->default_entry == old) o->view->default_entry = e;
  for (LayoutEntry** link = &c->layouts; *link; link = &(*link)->next)
    if (*link == old) {
      QB_TRY(cat_layout_free(link, Err()));
      break;
    }
  // (The view's cursor may still read the stand-in's table: it opens
  // again on the new one.)
  QB_TRY(dbwin_view_cursor_close(w->view, Err()));
  if (!stand_in_name.empty()) drop_table_named(c, stand_in_name).ignore();
  return Err();
}

// Whether a frame of the window's layout shows each column of the rows.
bool shows_every_column(DocumentWindow* w, const TableDesc* rows) {
  for (const FieldDesc* f = field_first(rows); f; f = f->next) {
    if (f->flags & kFieldSurrogate) continue;
    bool shown = false;
    for (WindowRecord* r = w->view->first_chain; r && !shown; r = r->next)
      for (LayoutObject* o = r->objects; o && !shown; o = o->next) shown = o->field == f && o->frame;
    if (!shown) return false;
  }
  return true;
}

// Rows whose columns the window's layout does not all show (a computed or
// aggregated column, or fields of another table) are shown in a layout
// made for them, a frame and caption per column, named "SQL result": what
// is seen, exported and printed is then every column.  The one an earlier
// run made goes once no window shows it.  Its columns stand in one row,
// so that View > View type > List shows the rows as a table.
Err show_result_layout(DocumentWindow* w, TableDesc* rows) {
  DocumentViewData* v = w->view;
  if (!rows || shows_every_column(w, rows) || !window_services().result_layout) return Err();
  DatabaseCatalogue* c = v->database;
  const LayoutEntry* current = view_current_layout(v);
  LayoutEntry* e = nullptr;
  QB_TRY(window_services().result_layout(c, current ? current->table : view_current_table(v), rows, &e));
  const std::string name = msgs_lookup("SqlResult");
  LayoutEntry* earlier = cat_find_layout_by_name(c, name.c_str(), 0);
  if (!earlier) QB_TRY(cat_layout_set_name(e, name.c_str()));
  QB_TRY(dbwin_set_layout(w, e));
  if (!dbwin_is_window(w) || !earlier) return Err();
  for (const DocumentWindow* o = dbwin_first(); o; o = o->next)
    if (o->view && (view_current_layout(o->view) == earlier || o->view->default_entry == earlier)) return Err();
  // Gone from the catalogue now, from the file at its next save.
  for (LayoutEntry** link = &c->layouts; *link; link = &(*link)->next)
    if (*link == earlier) {
      QB_TRY(cat_layout_free(link, Err()));
      break;
    }
  return cat_layout_set_name(e, name.c_str());
}

// A statement in the given syntax run as the SQL window's Run runs it.
Err run_statement(DocumentWindow* w, std::string_view sql, int mode) {
  if (!w || !w->view) return Err();
  DocumentViewData* v = w->view;
  if (!v->database) return err_make(1, "ErNoDB");
  if (sql.find_first_not_of(" \t\r\n") == std::string_view::npos) return err_make(0, "ErSQL3");
  dbview_say_ready();
  CatalogueItem* item = nullptr;
  // An item of no list, as a search's: it goes when the view lets go of it.
  QB_TRY(cat_item_create(&item, v->database, nullptr, -1, -1, nullptr));
  Err e = cat_query_set_sql(item, mode, sql);
  // The kind is known once the statement compiles.
  CompiledView* compiled = nullptr;
  if (!e) e = cat_query_open(item, &compiled);
  if (e) return cat_query_discard(item, e);
  if (cat_item_is_action(item)) {
    if (v->read_only) e = err_make(0, "ErNonUpdatable");
    int32_t count = 0;
    if (!e) e = action_query_run(item, compiled->root, &count);
    // The name of a table the statement made, kept before the item goes.
    const char* made = item->kind == kCreateTableKind && !e ? part_name(compiled->root) : nullptr;
    const std::string table = made ? made : "";
    const int32_t kind = item->kind;
    QB_TRY(cat_query_discard(item, cat_query_release(item, e)));
    QB_TRY(dbview_sql_editor_close(w));
    if (!table.empty()) QB_TRY(show_new_table(w, table.c_str()));
    QB_TRY(show_records(w));
    dbview_say_records_done(kind, count);
    return Err();
  }
  // A select: its rows become what the window shows, unless it shows or
  // reads a field hidden from the user who logged in.
  TableDesc* view = nullptr;
  e = action_query_allowed(item, compiled->root);
  if (!e) e = cat_query_open_view(item, &view);
  e = cat_query_release(item, std::move(e));
  if (e) return cat_query_discard(item, e);
  QB_TRY(dbview_sql_editor_close(w));
  QB_TRY(make_active(w, item, view));
  if (!dbwin_is_window(w) || !w->view) return Err();
  return show_result_layout(w, view);
}

}  // namespace

void dbview_say_ready() {
  if (::shell().statusbar_set_text) ::shell().statusbar_set_text(msgs_lookup("IdleText"));
}

void dbview_say_records_done(int32_t kind, int32_t count) {
  const std::string said = action_query_done_text(kind, count);
  if (!said.empty() && ::shell().statusbar_set_text) ::shell().statusbar_set_text(said.c_str());
}

Err dbview_run_statement(DocumentWindow* w, std::string_view sql) { return run_statement(w, sql, kModeUser); }

Err dbview_run_sql(DocumentWindow* w) {
  if (!w || !w->view) return Err();
  // A statement saved from the editor is run as it was kept.
  if (!w->editor && !w->sql_kept.empty()) return dbview_run_statement(w, w->sql_kept);
  if (!w->editor) return open_sql_editor(w);
  auto* editor = static_cast<TextEditor*>(w->editor);
  // A stored query's changed statement is stored before it runs, as a
  // search's edit is.
  if (w->sql_stored_query >= 0 && texteditor_modified(editor)) QB_TRY(dbview_sql_save_stored(w));
  if (!dbwin_is_window(w) || w->editor != editor) return Err();
  const std::string text = texteditor_text(editor);
  return dbview_run_statement(w, text);
}

Err dbview_apply_tables(DocumentWindow* w) {
  if (!w || !w->view) return Err();
  if (w->view_kind == 9) {
    // The relationships are part of the file's design: applied, they are
    // stored at once, as a saved query is.  Kept only in memory they were
    // lost on exit, with no question asked, since nothing marks them as
    // unsaved.
    if (JoinView* rv = joinwin_view_of(w); rv && rv->model && rv->model->item && !w->view->read_only) {
      QB_TRY(join_query_commit(rv->model));
      CatalogueItem* item = rv->model->item;
      // Changed since stored: the catalogue makes its relation items
      // again from it.
      item->flags |= kItemChanged;
      QB_TRY(cat_store_query(w->view->database, item, 0, w->view->file_name[0] ? 1 : 0, true));
    }
    return dbwin_switch_show(w, -1);
  }
  JoinView* jv = joinwin_view_of(w);
  if (!jv || !jv->model) return Err();
  // A query held as SQL text whose tables and joins were left as they
  // were is its text, with the conditions and order its tables and joins
  // do not show.
  if (CatalogueItem* item = jv->model->item; item && !query_is_changed(jv->model) && cat_item_has_sql_text(item)) {
    std::string text;
    QB_TRY(cat_query_get_sql(item, kModeStored, &text));
    return run_statement(w, text, kModeStored);
  }
  std::string sql;
  QB_TRY(join_query_sql(jv->model, &sql));
  // The model's own query keeps its edits.
  if (jv->model->item) QB_TRY(join_query_commit(jv->model));
  // The model's text names fields and tables in the stored syntax.
  return run_statement(w, sql, kModeStored);
}

}  // namespace qb::recordviews
