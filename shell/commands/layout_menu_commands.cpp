#include "shell/commands/layout_menu_commands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/queries/base_query.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_titles.h"
#include "desktop/core/menus.h"
#include "desktop/core/submenu_dbox.h"
#include "desktop/core/window.h"
#include "host/text/messages.h"
#include "host/services/upcalls.h"
#include "language/compiler/compile_context.h"
#include "recordsets/actions/action_query.h"
#include "sql/compiler/query_part.h"
#include "layouts/model/layout_object.h"
#include "recordviews/frames/frame_binding.h"
#include "recordviews/queries/search_run.h"
#include "recordviews/frames/frame_captions.h"
#include "shell/app/change_counter.h"
#include "storage/cursors/record_cursor.h"
#include "shell/menus/command_names.h"
#include "shell/commands/design_commands.h"
#include "shell/commands/layout_base_query.h"
#include "shell/commands/table_users.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

// Making layouts and tables: a database that may change, and the rights.
DatabaseCatalogue* creatable(const DocumentWindow* w) {
  const DocumentViewData* v = w && w->view ? w->view : nullptr;
  if (!v || !v->database || v->read_only) return nullptr;
  const uint32_t mask = v->default_entry ? cat_layout_mask(v->default_entry) : kLayoutAllRights;
  // Bit 31, or bit 30 (layouts may change), as the menus' pass reads them.
  return (mask & 0xC0000000u) ? v->database : nullptr;
}

// "Layout1", "Layout2", ...: the first name no layout has.
std::string free_layout_name(const DatabaseCatalogue* c) {
  const std::string base = msgs_lookup("NewLayNm");
  for (int n = 1;; ++n) {
    const std::string name = base + std::to_string(n);
    if (!cat_find_layout_by_name(c, name.c_str(), 0) || n == 0x7FFFFFFF) return name;
  }
}

// The window shows the new layout in its kind (a design window designs it).
Err show_new(DocumentWindow* w, LayoutEntry* e) {
  cat_layout_mark_dirty(e);
  QB_TRY(dbwin_set_layout(w, e));
  view_mark_modified(w);
  return Err();
}

}  // namespace

Err window_new_layout(DocumentWindow* w, const char* name) {
  DatabaseCatalogue* c = creatable(w);
  if (!c) return Err();
  const std::string chosen = name && *name ? std::string(name) : free_layout_name(c);
  const int32_t table = view_current_table(w->view);
  LayoutEntry* e = nullptr;
  QB_TRY(cat_add_layout(c, nullptr, chosen.c_str(), true, false, &e));
  e->table = table;
  return show_new(w, e);
}

Err window_new_table(DocumentWindow* w, const char* name) {
  DatabaseCatalogue* c = creatable(w);
  if (!c) return Err();
  // The table takes the name (numbered on when taken); the layout the
  // table's own name.
  LayoutEntry* e = nullptr;
  QB_TRY(cat_add_layout(c, nullptr, name && *name ? name : nullptr, true, true, &e));
  const CatalogueItem* item = cat_find_item_by_number(c, e->table);
  if (const char* named = item ? cat_item_name(item) : nullptr; named && *named) QB_TRY(cat_layout_set_name(e, named));
  return show_new(w, e);
}

Err window_base_layout_on(DocumentWindow* w, int32_t number) {
  WindowRecord* head = design_window_head(w);
  LayoutEntry* e = head ? view_current_layout(w->view) : nullptr;
  DatabaseCatalogue* c = w && w->view ? w->view->database : nullptr;
  TableDesc* table = c && number >= 0 ? cat_find_table(c, number) : nullptr;
  if (!e || !table || !table->real_table || view_current_table(w->view) == number) return Err();
  // A search or sort in force read the old base's records: it goes, with
  // the cursor reading it, before the frames take the new base's fields.
  // Frames showing a query's fields (the base's or the search's) keep
  // their names, by which the table's fields are found, before those go.
  if (layout_base_is_query(e->table) || w->view->query) layout_frames_by_name(head);
  QB_TRY(dbview_release_active(w->view, Err()));
  int bound = 0;
  bool changed = false;
  QB_TRY(frames_rebind(head, table, &bound, &changed));
  // From a query back to a table: the query's copy goes, with the cursor
  // that read it.
  QB_TRY(view_base_query_release(w->view, Err()));
  e->table = number;
  cat_layout_mark_dirty(e);
  QB_TRY(layout_object_mark_changed(head));
  QB_TRY(view_set_layout_mode(w));
  QB_TRY(frames_make_captions(head, 0));
  return w->handle ? dbwin_force_redraw(w) : Err();
}

namespace {

// Why the table cannot go now (none: it can).
Err table_held(DocumentWindow* w, int32_t table, const char* name) {
  DocumentViewData* v = w->view;
  const LayoutEntry* current = view_current_layout(v);
  for (const LayoutEntry* e = cat_first_layout(v->database); e; e = cat_next_layout(e))
    if (e != current && e->table == table) return err_make(0, "ErFldsUsed", cat_layout_shown_name(e).c_str());
  if (view_layout_count(v) < 2) return err_make(0, "ErLastLay");
  for (DocumentWindow* o = dbwin_first(); o; o = o->next)
    if (o->view && o->view != v && o->view->database == v->database && view_current_table(o->view) == table)
      return err_make(0, "ErDelTable", name);
  return Err();
}

// "Drop Table", the table named in the stored syntax.
Err drop_table(DatabaseCatalogue* c, const char* name) {
  CatalogueItem* item = nullptr;
  QB_TRY(cat_item_create(&item, c, nullptr, -1, -1, nullptr));
  Err e = cat_query_set_sql(item, kModeStored, std::string("Drop Table '") + name + "'");
  CompiledView* compiled = nullptr;
  if (!e) e = cat_query_open(item, &compiled);
  if (e) return cat_query_discard(item, e);
  e = action_query_run(item, compiled->root);
  return cat_query_discard(item, cat_query_release(item, e));
}

}  // namespace

Err window_delete_table(DocumentWindow* w) {
  DatabaseCatalogue* c = creatable(w);
  if (!c || w->view_kind != 0) return Err();
  const int32_t table = view_current_table(w->view);
  const CatalogueItem* item = cat_find_item_by_number(c, table);
  const char* named = item ? cat_item_name(item) : nullptr;
  if (!item || !cat_is_table_number(table) || !named || !*named) return Err();
  const std::string name = named;
  // A quote would end the name in the statement that drops it.
  if (name.find('\'') != std::string::npos) return err_make(0, "ErDelTable", name.c_str());
  QB_TRY(table_held(w, table, name.c_str()));
  // Stored queries that read the table stop running with it: the question
  // names them.
  const std::vector<std::string> readers = stored_queries_reading(c, table, name.c_str());
  const std::string question =
      readers.empty() ? err_make(0, "DelTabQ", name.c_str()).text()
                      : err_make(0, "DelTabQ2", name.c_str(), query_names_listed(readers, 70).c_str()).text();
  if (ask_question_box(question, {msgs_lookup("Yes"), msgs_lookup("No")}) != 0) return Err::status(1);
  // The layout goes first: the table cannot go while a layout shows it.
  QB_TRY(view_delete_layout(w, false));
  QB_TRY(dbwin_switch_show(w, w->view_kind));
  // The window's cursor may still stand on the table (a design view reads
  // no records, so nothing opened one on the layout shown now): it goes,
  // and the records of the layout left are read when they are shown.
  if (auto* cursor = static_cast<RecordCursor*>(w->view->cursor); cursor && cursor_table(cursor) &&
                                                                  cursor_table(cursor)->table_number == table)
    QB_TRY(dbwin_view_cursor_close(w->view, Err()));
  return drop_table(c, name.c_str());
}

Err window_page_size(DocumentWindow* w) {
  const int32_t entry = command_name_find("PageSize");
  const uint32_t record = entry >= 0 && menu_kind(entry) == kMenuDialogue ? menu_get_dbox(entry) : 0;
  if (!w || !record) return Err();
  const int32_t path[1] = {-1};
  WindowHandle window = 0;
  QB_TRY(submenu_open_dbox(record, w, path, &window));
  // Where the box's template puts it.
  WindowState state;
  QB_TRY(wimp_get_window_state(window, &state));
  return app_bump_change_count(static_cast<uint32_t>(window), state.visible[0], state.visible[3], nullptr);
}

}  // namespace qb::shell
