#include "shell/appmenu.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "dbwindows/passwd_window.h"
#include "catalogue/catalogue_item.h"
#include "catalogue/layout_entry.h"
#include "dbwindows/document_window.h"
#include "dbwindows/join_window.h"
#include "dbwindows/open_window.h"
#include "dbwindows/record_navigation.h"
#include "dbwindows/view_kinds.h"
#include "dbwindows/view_state.h"
#include "fields/field_desc.h"
#include "dbwindows/window_modes.h"
#include "dbwindows/window_services.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/menus.h"
#include "desktop/core/task.h"
#include "layouts/border_dialogue.h"
#include "layouts/layout_grid.h"
#include "layouts/layout_object.h"
#include "recordviews/field_text_window.h"
#include "recordviews/frame_captions.h"
#include "recordviews/frame_columns.h"
#include "recordviews/frame_input.h"
#include "recordviews/search_run.h"
#include "recordviews/query_runs.h"
#include "recordviews/tab_order.h"
#include "shell/choices.h"
#include "shell/choices_dialogue.h"
#include "shell/command_names.h"
#include "shell/graph_command.h"
#include "shell/import_menus.h"
#include "shell/menu_buffers.h"
#include "shell/menu_driver.h"
#include "shell/menu_keys.h"
#include "shell/menu_numbers.h"
#include "shell/menu_pass.h"
#include "shell/query_menus.h"
#include "shell/record_print.h"
#include "shell/design_dialogues.h"
#include "shell/number_format_window.h"
#include "shell/page_box.h"
#include "shell/print_box.h"
#include "shell/save_box.h"
#include "shell/writable_numbers.h"

namespace {

// The entries from here up are reserved: they do nothing.
constexpr int32_t kFirstReservedEntry = 390;

struct Command {
  void* owner;
  int32_t entry;
  const int32_t* path;
  const int32_t* pointer;
};
using CommandOp = Err (*)(const Command&);

Err open_choices(const Command&) { return choices_dialogue_open(); }
Err quit(const Command&) { return app_prequit(); }
Err passwords(const Command& c) {
  return c.owner ? passwd_command(static_cast<DocumentWindow*>(c.owner)) : Err();
}

DocumentWindow* window_of(const Command& c) {
  return c.owner && dbwin_is_window(c.owner) ? static_cast<DocumentWindow*>(c.owner) : nullptr;
}

// A saved import of the window's database, from the File menu's lists.
Err saved_import(const Command& c) { return import_menus_choose(window_of(c), c.path); }

// A stored query of the window's database, from the Query menus' lists:
// edited ("Queries") or shown ("Show query").
template <bool Edit>
Err stored_query(const Command& c) {
  return query_menus_choose(window_of(c), c.path, Edit);
}

// A graph of the window's records.
Err graphs_from_window(const Command& c) {
  DocumentWindow* w = window_of(c);
  return w ? graph_request_send(w) : Err();
}

Err add_record(const Command& c) {
  DocumentWindow* w = window_of(c);
  return w ? dbwin_add_record(w, 0) : Err();
}
Err copy_record(const Command& c) {
  DocumentWindow* w = window_of(c);
  return w ? dbwin_add_record(w, 1) : Err();
}
Err delete_record(const Command& c) {
  DocumentWindow* w = window_of(c);
  return w ? dbwin_delete_record(w) : Err();
}
// All records, or the subset while one is active (the window asks first).
Err delete_all(const Command& c) {
  DocumentWindow* w = window_of(c);
  return w ? dbwin_delete_all(w) : Err();
}

// The editing commands reach whatever has the input focus as its key.
template <int32_t Key>
Err feed_key(const Command&) {
  wimp_process_key(Key);
  return Err();
}

// Switches the window to another view kind (search, sort, update, SQL,
// join, relationships).
template <int32_t Kind>
Err switch_kind(const Command& c) {
  DocumentWindow* w = window_of(c);
  return w ? dbwin_switch_show(w, Kind) : Err();
}

// The current table takes the name typed: not empty, and held by no other
// table or query.
Err rename_table(const Command& c) {
  DocumentWindow* w = window_of(c);
  DatabaseCatalogue* db = w && w->view ? w->view->database : nullptr;
  if (!db) return Err();
  const char* name = menu_buffer(MenuBuffer::kTableName);
  if (!*name) return err_make(0, "BadTabNm");
  CatalogueItem* item = cat_find_item_by_number(db, view_current_table(w->view));
  if (!item) return Err();
  const CatalogueItem* holder = cat_find_item_by_name(db, name);
  if (holder && holder != item) return err_make(0, "ErBadTableName", name);
  QB_TRY(cat_item_set_name(item, name));
  cat_item_set_modified(item, true);
  return Err();
}

// Showing the tab order or the formulae in design windows: changed for the
// run (the Choices dialogue saves them), and every design window redrawn.
template <bool ChoicesSettings::*Flag>
Err toggle_design_show(const Command&) {
  g_choices.*Flag = !(g_choices.*Flag);
  Err first;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    if (w->view_kind != 0) continue;
    // The captions follow the choice.
    const LayoutEntry* entry = w->view ? view_current_layout(w->view) : nullptr;
    if (entry && entry->chain) {
      if (Err e = frames_make_captions(static_cast<WindowRecord*>(entry->chain), 0); e && !first) first = e;
    }
    if (Err e = dbwin_force_redraw(w); e && !first) first = e;
  }
  return first;
}

// The record number typed: shown less one, at least the first; text that
// is no number does nothing.
Err goto_typed(const Command& c) {
  DocumentWindow* w = window_of(c);
  int32_t record = 0;
  if (!w || !writable_goto_record(menu_buffer(MenuBuffer::kRecord), &record)) return Err();
  return dbwin_refresh(w, record);
}

// "Position": the selected frames go to the place typed in the tab order;
// text that is no number does nothing.
Err renumber_typed(const Command& c) {
  DocumentWindow* w = window_of(c);
  int32_t place = 0;
  if (!w || !writable_read_integer(menu_buffer(MenuBuffer::kRenumber), &place)) return Err();
  return dbview_renumber(w, place);
}

// The field name typed: the selected frames' fields take it, numbered on
// from its digits in tab order when there are several ("Col7", "Col8").
Err rename_fields_typed(const Command& c) {
  DocumentWindow* w = window_of(c);
  if (!w || !w->view) return Err();
  WindowRecord* chain = w->view->first_chain;
  if (const LayoutEntry* e = view_current_layout(w->view); e && e->chain) chain = static_cast<WindowRecord*>(e->chain);
  return frames_renumber_names(chain, uint32_t(w->handle), menu_buffer(MenuBuffer::kFieldName), true);
}

// File > Print: the window's records on the application's printer.
Err print_records(const Command& c) {
  DocumentWindow* w = window_of(c);
  return w ? record_window_print_command(w) : Err();
}

// The field text window on the window's layout: its selected fields'
// formula or check, its selected object's script, or the global scripts.
template <int Kind>
Err field_text(const Command& c) {
  DocumentWindow* w = window_of(c);
  return w ? fieldtext_open_kind(w, Kind) : Err();
}

// Search: the search view with its frames emptied for the patterns.
Err search_begin(const Command& c) {
  DocumentWindow* w = window_of(c);
  return w ? dbview_search_begin(w) : Err();
}
// Sort: the sort view with its frames emptied for the keys.
Err sort_begin(const Command& c) {
  DocumentWindow* w = window_of(c);
  return w ? dbview_sort_begin(w) : Err();
}
// The update window with its frames emptied for the values; the SQL
// window with its editor open.
Err update_begin(const Command& c) {
  DocumentWindow* w = window_of(c);
  return w ? dbview_update_begin(w) : Err();
}
Err sql_begin(const Command& c) {
  DocumentWindow* w = window_of(c);
  return w ? dbview_sql_begin(w) : Err();
}
// "All records": the view's active query goes.
Err all_records(const Command& c) {
  DocumentWindow* w = window_of(c);
  return w ? dbview_reset_query(w) : Err();
}

// The frame input dialogue on the window's selected frames.
Err frame_input(const Command& c) {
  DocumentWindow* w = window_of(c);
  return w ? fielddlg_open(w) : Err();
}

Err picture_format(const Command& c) {
  WindowHandle window = 0;
  const Err e = design_dialogue_open("Picture", window_of(c), &window);
  return e.is_error() ? e : Err();
}

// "Frame style...": the border and colour dialogue on the selected frames
// of a design window's layout.
Err frame_style(const Command& c) {
  DocumentWindow* w = window_of(c);
  if (!w || w->view_kind != 0 || !w->view || !w->view->first_chain) return Err();
  return borderdlg_open(w->view->first_chain);
}

// "InsFrame": placing background frames, or back to the pointer (as
// Ctrl-F).
Err insert_frames(const Command& c) {
  DocumentWindow* w = window_of(c);
  if (!w || w->view_kind != 0) return Err();
  int claimed = 0;
  return dbwin_menu_keys(w, kKeyCtrlF, &claimed);
}

// The field text window's "Display" menu entries.
Err field_text_option(const Command& c) {
  fieldtext_option_chosen(command_names[c.entry]);
  return Err();
}

// The join window's table menu: the selected table's alias (the text typed;
// empty names it as when it was added) and making it the main table.
JoinView* join_view_of(const Command& c) {
  DocumentWindow* w = window_of(c);
  return w ? joinwin_view_of(w) : nullptr;
}
Err join_table_alias(const Command& c) {
  JoinView* v = join_view_of(c);
  return v ? joinwin_set_alias(v, menu_buffer(MenuBuffer::kTableName)) : Err();
}
Err join_table_main(const Command& c) {
  JoinView* v = join_view_of(c);
  return v ? joinwin_make_main(v) : Err();
}

// A save entry opens its Save box (a window with a file name saves the
// layout or data at once).
Err save_box(const Command& c) {
  DocumentWindow* w = window_of(c);
  return w ? appmenu_save_box(w, command_names[c.entry], false) : Err();
}

// The commands, by name; looked up through the name table so that the rows
// follow the names' entry numbers.
struct Row {
  const char* name;
  CommandOp op;
};
constexpr Row kRows[] = {
    {"Passwords", passwords},
    {"AddRec", add_record},
    {"Border", frame_style},
    {"Clear", feed_key<26>},
    {"Copy", feed_key<3>},
    {"Cut", feed_key<24>},
    {"Delete", feed_key<127>},
    {"Delete1", delete_all},
    {"Delete2", delete_all},
    {"DelRec", delete_record},
    {"Dial", feed_key<4>},
    {"DupRec", copy_record},
    {"EdAll", field_text_option},
    {"EdCheck", field_text_option},
    {"EdForm", field_text_option},
    {"EdOne", field_text_option},
    {"EdQuery", search_begin},
    {"EdRefs", field_text_option},
    {"EdRels", switch_kind<9>},
    {"EdSort", sort_begin},
    {"EdScript", field_text<kFieldTextScript>},
    {"EdScripts", field_text<kFieldTextScripts>},
    {"EdSQL", sql_begin},
    {"EdTables", switch_kind<8>},
    {"EdTabNmW", rename_table},
    {"EdUpdate", update_begin},
    {"EdUpdate1", update_begin},
    {"EdUpdate2", update_begin},
    {"EdValues", field_text_option},
    {"FldChck", field_text<kFieldTextCheck>},
    {"FldVals", frame_input},
    {"FldDflt", field_text<kFieldTextFormula>},
    {"GotoW", goto_typed},
    {"RenumW", renumber_typed},
    {"FldNameW", rename_fields_typed},
    {"InsFrame", insert_frames},
    {"Graphs", graphs_from_window},
    {"Import", saved_import},
    {"ImpEdit", saved_import},
    {"NoQuery", all_records},
    {"QueryList", stored_query<true>},
    {"QueryView", stored_query<false>},
    {"Prefs", open_choices},
    {"Paste", feed_key<22>},
    {"Picture", picture_format},
    {"Quit", quit},
    // The save entries.
    {"FLsave", save_box},
    {"SaveCSV", save_box},
    {"SaveData", save_box},
    {"SaveDraw", save_box},
    {"SaveGrph", save_box},
    {"SaveRprt", save_box},
    {"SaveTSV", save_box},
    {"ShowForms", toggle_design_show<&ChoicesSettings::showformulae>},
    {"ShowTabs", toggle_design_show<&ChoicesSettings::showtabs>},
    {"SelectAl", feed_key<1>},
    {"FDprint", print_records},
    {"TableMain", join_table_main},
    {"TableName", join_table_alias},
};

CommandOp op_of(int32_t entry) {
  if (entry < 0 || entry >= kFirstReservedEntry) return nullptr;
  for (const Row& row : kRows)
    if (std::strcmp(command_names[entry], row.name) == 0) return row.op;
  return nullptr;
}

const int32_t kEmptyPath[1] = {-1};

}  // namespace

Err appmenu_find_entry(const char* name, int32_t* entry) {
  const int32_t found = name ? command_name_find(name) : -1;
  if (found < 0) return err_make(1, "ErMnu", name ? name : "");
  *entry = found;
  return Err();
}

Err appmenu_dispatch(void* owner, int32_t entry, const int32_t* path, const int32_t* pointer, int32_t* handled) {
  if (handled) *handled = entry >= 0 && entry < kCommandNameCount ? 1 : 0;
  const CommandOp op = op_of(entry);
  if (!op) return Err();
  return op(Command{owner, entry, path ? path : kEmptyPath, pointer});
}

Err appmenu_run_by_name(void* owner, const char* name) {
  int32_t entry = -1;
  QB_TRY(appmenu_find_entry(name, &entry));
  return appmenu_dispatch(owner, entry, kEmptyPath, nullptr, nullptr);
}

static MenuView appmenu_view_of(const DocumentWindow* w) {
  MenuView v;
  v.kind = w->view_kind;
  // The windows keep no separate "designing" state yet: a design window is
  // taken to be designing.
  v.designing = w->view_kind == 0;
  v.view_type = (w->view_kind >= 1 && w->view_kind <= 3) || w->view_kind == 10 ? w->view_kind : 2;
  const DocumentViewData* d = w->view;
  v.has_table = d != nullptr;
  if (d) {
    v.mask = d->default_entry ? cat_layout_mask(d->default_entry) : kLayoutAllRights;
    v.has_file = d->file_name[0] != 0;
    v.read_only = d->read_only != 0;
    v.subset = d->subset != 0;
  }
  if (w->view_kind == 0 && d) {
    const LayoutEntry* e = view_current_layout(d);
    const WindowRecord* chain = e && e->chain ? static_cast<const WindowRecord*>(e->chain) : d->first_chain;
    v.placing_frames = chain && menu_key_placing_frames(dbwin_flags(chain));
    v.layout_has_fields = false;
    for (LayoutObject* o = objlist_first_b(chain); o && !v.layout_has_fields; o = objlist_next_b(o))
      v.layout_has_fields = o->field != nullptr;
    // "Grid" is ticked while the layout's grid shows.
    if (const int32_t* grid = chain ? layout_grid_of(layout_object_record(const_cast<WindowRecord*>(chain))) : nullptr)
      v.grid_on = grid[kGridShow] != 0;
  }
  v.show_tabs = g_choices.showtabs;
  v.show_forms = g_choices.showformulae;
  v.sql_syntax = g_choices.sqlsyntax;
  return v;
}

// "Go to record" opens on the current record's number (from 1), or on
// nothing without a current record.
static Err show_current_record(DocumentWindow* w) {
  menu_buffer_set(MenuBuffer::kRecord, "");
  RecordCursor* cursor = nullptr;
  QB_TRY(dbwin_view_cursor(w->view, &cursor));
  if (!cursor) return Err();
  int32_t at = -1, count = 0;
  QB_TRY(dbwin_cursor_position(cursor, &at, &count));
  if (at < 0 || at == INT32_MAX) return Err();
  char text[12];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(at + 1));
  menu_buffer_set(MenuBuffer::kRecord, text);
  return Err();
}

// While designing, the field-name entry opens on the one selected field's
// name (without its table) and the title entry on the first selected
// frame's caption; otherwise on nothing.
static void fill_design_buffers(const DocumentWindow* w) {
  constexpr size_t kTitleLimit = 255;
  std::string name, title;
  const LayoutEntry* e = w->view ? view_current_layout(w->view) : nullptr;
  const WindowRecord* chain = e && e->chain ? static_cast<const WindowRecord*>(e->chain) : nullptr;
  if (!chain && w->view) chain = w->view->first_chain;
  int selected_fields = 0;
  for (LayoutObject* o = objlist_first_b(chain); o; o = objlist_next_b(o)) {
    if (!layout_object_is_selected(o)) continue;
    if (o->field && ++selected_fields == 1) {
      name = o->field_name.empty() ? std::string(field_name(o->field) ? field_name(o->field) : "") : o->field_name;
      if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(0, dot + 1);
    }
    if (title.empty()) title = frame_label_text(o, kTitleLimit);
  }
  if (selected_fields != 1) name.clear();
  menu_buffer_set(MenuBuffer::kFieldName, name.c_str());
  menu_buffer_set(MenuBuffer::kFieldTitle, title.c_str());
}

Err appmenu_update(int32_t* entry, void* owner) {
  if (!entry) return Err();
  // The icon bar's menu leaves out "Trace" (an empty list in its place).
  if (*entry == command_name_find("IconMenu")) menu_set_kind3(command_name_find("Trace"), 0);
  // Without a database window the menus open as they stand (the entries
  // that need one were shaded when the handlers were attached).
  if (!owner || !dbwin_is_window(owner)) return Err();
  DocumentWindow* w = static_cast<DocumentWindow*>(owner);
  const MenuPassResult pass = menu_pass_flags(*entry, appmenu_view_of(w));
  if (pass.status != 0) return Err::status(pass.status);
  menu_pass_apply(pass);
  if (*entry == command_name_find("Goto")) QB_TRY(show_current_record(w));
  if (w->view_kind == 0) fill_design_buffers(w);
  // The join window's table menu opens on the selected table's alias.
  if (*entry == command_name_find("Table"))
    if (const JoinView* v = joinwin_view_of(w)) menu_buffer_set(MenuBuffer::kTableName, joinwin_selected_alias(v));
  // The lists of stored queries follow the database as it is now.
  if (menu_pass_applies(*entry) || *entry == command_name_find("Queries")) QB_TRY(query_menus_install(w));
  if (pass.root >= 0) *entry = pass.root;
  return Err();
}

Err appmenu_select(int32_t entry, const int32_t* path, void* owner, const int32_t pointer[5], int32_t*) {
  return appmenu_dispatch(owner, entry, path, pointer, nullptr);
}

void appmenu_attach_handlers() {
  menu_set_handlers(appmenu_update, appmenu_select);
  // The save boxes, the number-format window and the keys of the database
  // windows.
  switch_calls().save_box = [](DocumentWindow* w) { return appmenu_save_entry(w, false); };
  switch_calls().menu_keys = dbwin_menu_keys;
  window_services().menu_open_numbered = menu_open_numbered;
  caption_choices().show_tabs = [] { return g_choices.showtabs; };
  caption_choices().show_formulae = [] { return g_choices.showformulae; };
  numfmt_attach_entries().ignore();
  design_dialogues_attach().ignore();
  print_box_attach_entry().ignore();
  page_box_attach_entry().ignore();
  // Until a window owns the menus, what needs one is shaded.
  for (const char* name : {"EdLayout", "Browse", "TogList", "JnStats", "EdQuery", "EdSort", "Graphs"}) {
    const int32_t e = command_name_find(name);
    if (e >= 0) menu_setflags(e, 0, 1);
  }
}

bool appmenu_has_command(int32_t entry) { return op_of(entry) != nullptr; }
