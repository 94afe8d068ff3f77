#include "shell/menus/appmenu.h"
#include "shell/app/main_frame.h"
#include "shell/documents/recent_files.h"
#include "desktop/classes/modal_idle.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "dbwindows/passwords/passwd_window.h"
#include "catalogue/items/catalogue_item.h"
#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/queries/join_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "fields/field_desc.h"
#include "dbwindows/views/window_modes.h"
#include "dbwindows/views/window_services.h"
#include "dbwindows/views/window_titles.h"
#include "dbwindows/files/db_save.h"
#include "layouts/designer/designer_keys.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/menus.h"
#include "desktop/core/task.h"
#include "layouts/dialogues/border_dialogue.h"
#include "layouts/designer/layout_grid.h"
#include "layouts/model/layout_object.h"
#include "recordviews/editor/field_text_window.h"
#include "recordviews/frames/frame_captions.h"
#include "recordviews/frames/frame_columns.h"
#include "recordviews/frames/frame_input.h"
#include "recordviews/queries/new_index.h"
#include "recordviews/queries/search_run.h"
#include "recordviews/queries/query_runs.h"
#include "recordviews/queries/stored_query_views.h"
#include "recordviews/frames/tab_order.h"
#include "shell/app/choices.h"
#include "shell/dialogues/choices_dialogue.h"
#include "shell/menus/command_names.h"
#include "shell/commands/graph_command.h"
#include "shell/menus/import_menus.h"
#include "shell/menus/menu_buffers.h"
#include "shell/menus/menu_design_view.h"
#include "shell/menus/menu_driver.h"
#include "shell/menus/menu_keys.h"
#include "shell/menus/menu_numbers.h"
#include "shell/menus/menu_pass.h"
#include "shell/menus/query_menus.h"
#include "shell/commands/query_menu_commands.h"
#include "shell/printing/record_print.h"
#include "shell/commands/design_commands.h"
#include "shell/dialogues/design_dialogues.h"
#include "shell/commands/design_menu_rows.h"
#include "shell/menus/key_table.h"
#include "shell/menus/list_menus.h"
#include "shell/documents/quillbase_doc.h"
#include "shell/dialogues/number_format_window.h"
#include "shell/printing/page_box.h"
#include "shell/printing/print_box.h"
#include "shell/commands/colour_commands.h"
#include "shell/dialogues/file_info_box.h"
#include "shell/dialogues/info_box.h"
#include "shell/commands/reorganise_command.h"
#include "storage/files/file_compact.h"
#include "desktop/core/shell_hooks.h"
#include "shell/dialogues/save_box.h"
#include "shell/dialogues/text_font_dialogue.h"
#include "shell/menus/writable_numbers.h"
#include "shell/dialogues/zoom_box.h"
#include "shell/layer.h"

namespace qb::shell {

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
// The import of an open map window not saved yet, run as its Merge.
Err unsaved_import(const Command&) { return import_run_unsaved(); }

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

// The editing commands reach the window's caret as its key; the window
// itself when the caret is elsewhere (a layout being designed).  Not while
// a key is being posted: a key handler's command posts no key again.
template <int32_t Key>
Err feed_key(const Command& c) {
  if (!wimp_key_posting()) app_post_key_to(window_of(c), Key);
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
  if (w && w->view) {
    w->view->sort_edits_key = 0;
    dbview_new_index_drop(w->view);
  }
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

// --- Layout design ---------------------------------------------------------------------

// A command that is one call on the window with a fixed argument.
template <typename T, Err (*Op)(DocumentWindow*, T), T Value>
Err on_window(const Command& c) {
  return Op(window_of(c), Value);
}

template <bool Bold, bool Italic>
Err toggle_weight(const Command& c) {
  return design_toggle_weight(window_of(c), Bold, Italic);
}
// "TextFont": the window system's font dialogue on the selection's style.
Err text_font(const Command& c) { return design_text_font(window_of(c), desktop_modal_idle()); }
Err text_colour(const Command& c) { return design_choose_text_colour(window_of(c)); }
Err paper_colour(const Command& c) { return design_choose_paper_colour(window_of(c)); }
Err set_line_spacing(const Command& c) {
  return design_set_line_spacing(window_of(c), menu_buffer(MenuBuffer::kLineSpacing));
}
// "Grid" shows or hides the layout's grid, as F10 does.
Err toggle_grid(const Command& c) {
  DocumentWindow* w = window_of(c);
  if (!w || w->view_kind != 0) return Err();
  int claimed = 0;
  return dbwin_menu_keys(w, kKeyF10, &claimed);
}
// "Back" and "Front": the selection's place in the drawing order, as the
// designer's keys change it.
template <int Key>
Err restack(const Command& c) {
  DocumentWindow* w = window_of(c);
  if (!w || w->view_kind != 0 || !w->view) return Err();
  const LayoutEntry* e = view_current_layout(w->view);
  WindowRecord* chain = e && e->chain ? static_cast<WindowRecord*>(e->chain) : w->view->first_chain;
  if (!chain) return Err();
  int claimed = 0;
  QB_TRY(layout_designer_key(layout_object_record(chain), uint32_t(w->handle), Key, false, &claimed));
  return w->handle ? dbwin_force_redraw(w) : Err();
}
// The selection shows the field chosen from the list, or none.
Err bind_listed_field(const Command& c) {
  DocumentWindow* w = window_of(c);
  FieldDesc* f = w ? list_menu_field(ListMenu::kAttachFields, w, c.path[0]) : nullptr;
  return f ? design_bind_selection(w, f) : Err();
}
Err unbind_selection(const Command& c) { return design_bind_selection(window_of(c), nullptr); }
// A field type chosen for the selected frames' fields: the designer's
// type tools convert them (asking before stored values would be lost).
template <int32_t Type>
Err set_field_type(const Command& c) {
  DocumentWindow* w = window_of(c);
  if (!w || w->view_kind != 0 || !window_services().frames_describe_all) return Err();
  return window_services().frames_describe_all(w, Type);
}
// The layout takes the name typed ("BadRelNm" for none).
Err rename_layout(const Command& c) {
  DocumentWindow* w = window_of(c);
  return w && w->view ? view_rename_layout(w, menu_buffer(MenuBuffer::kLayoutName)) : Err();
}
// The layout chosen from the list shows in this window.
Err show_listed_layout(const Command& c) {
  DocumentWindow* w = window_of(c);
  LayoutEntry* e = w ? list_menu_layout(w, c.path[0]) : nullptr;
  return e ? dbwin_set_layout(w, e) : Err();
}
// "DelLayo": the current layout goes (the last one stays: "ErLastLay");
// the window shows the layout that takes its place.
Err delete_layout(const Command& c) {
  DocumentWindow* w = window_of(c);
  if (!w || !w->view) return Err();
  QB_TRY(view_delete_layout(w, false));
  return dbwin_switch_show(w, w->view_kind);
}
// Another window on the same file, in the same kind.
Err new_view(const Command& c) {
  DocumentWindow* w = window_of(c);
  if (!w || !w->view) return Err();
  DocumentWindow* other = nullptr;
  return dbwin_open_in_place(w, w->view_kind, -1, true, true, &other);
}
// The window's database file compacted in place.
// The status bar says what it did: a Reorganise that gains nothing leaves
// the file as it was, and that is said as plainly as a smaller file.
Err reorganise(const Command& c) {
  CompactReport report;
  QB_TRY(window_reorganise(window_of(c), &report));
  const std::string said = reorganise_outcome_text(report);
  if (!said.empty() && ::shell().statusbar_set_text) ::shell().statusbar_set_text(said.c_str());
  return Err();
}
Err save_default(const Command& c) {
  DocumentWindow* w = window_of(c);
  return w ? db_save_default(w) : Err();
}
// A new, untitled database in a window of its own.
Err new_database(const Command&) { return quillbase_doc_new(); }
// "EdLayout": the window's layout designed (nothing without a window: the
// entry is shaded then).
Err edit_layout(const Command& c) {
  DocumentWindow* w = window_of(c);
  return w && w->view && w->view_kind != 0 ? dbwin_switch_show(w, 0) : Err();
}

// The SQL syntax statements are shown and read in, changed for the run
// (the Choices dialogue saves it).
template <int Syntax>
Err set_sql_syntax(const Command&) {
  g_choices.sqlsyntax = Syntax;
  return Err();
}

// "QuThis": a new query in the window's query kind (a record window's is
// the search), ready for typing.
Err new_query(const Command& c) {
  DocumentWindow* w = window_of(c);
  if (!w || !w->view) return Err();
  switch (dbview_query_kind(w->view_kind, -1)) {
    case 4: return sort_begin(c);
    case 6: return dbview_update_begin(w);
    case 7: return dbview_sql_begin(w);
    case 8: return dbwin_switch_show(w, 8);
    case 9: return dbwin_switch_show(w, 9);
    default: return dbview_search_begin(w);
  }
}
// "QuLast": the query the window last showed, opened to be edited when it
// is stored; a search that was not stored opens in the search view with
// its patterns, to run again; otherwise a new one as "QuThis".
Err last_query(const Command& c) {
  DocumentWindow* w = window_of(c);
  const CatalogueItem* active = w && w->view ? view_active_query(w->view) : nullptr;
  if (active && w->view->database && cat_find_item_by_number(w->view->database, active->number))
    return dbview_edit_stored_query(w, active->number);
  if (active && dbview_query_kind(w->view_kind, -1) == 5) return dbview_search_again(w);
  return new_query(c);
}

// The commands, by name; looked up through the name table so that the rows
// follow the names' entry numbers.
struct AppCommandRow {
  const char* name;
  CommandOp op;
};
constexpr AppCommandRow kAppCommandRows[] = {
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
    {"ImportR", saved_import},
    {"ImportN", unsaved_import},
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
    // Layout design.
    {"Bold", toggle_weight<true, false>},
    {"Italic", toggle_weight<false, true>},
    {"AlignL", on_window<int32_t, design_set_alignment, 0>},
    {"AlignC", on_window<int32_t, design_set_alignment, 1>},
    {"AlignR", on_window<int32_t, design_set_alignment, 2>},
    {"AlignF", on_window<int32_t, design_set_alignment, 3>},
    {"Point8", on_window<int32_t, design_set_text_size, 128>},
    {"Point10", on_window<int32_t, design_set_text_size, 160>},
    {"Point12", on_window<int32_t, design_set_text_size, 192>},
    {"Point14", on_window<int32_t, design_set_text_size, 224>},
    {"Point18", on_window<int32_t, design_set_text_size, 288>},
    {"Point24", on_window<int32_t, design_set_text_size, 384>},
    {"LineSpcW", set_line_spacing},
    {"TextFont", text_font},
    {"TextFore", text_colour},
    {"Backgrnd", paper_colour},
    {"ReadOnly", on_window<uint32_t, design_toggle_frame_flag, 64>},
    {"NoPrint", on_window<uint32_t, design_toggle_frame_flag, 128>},
    {"FrameG", on_window<uint32_t, design_toggle_layout_mode, 0x40000>},
    {"FrameS", on_window<uint32_t, design_toggle_layout_mode, 0x800>},
    {"PartMFtr", on_window<uint32_t, design_toggle_layout_mode, 0x400000>},
    {"PartMHdr", on_window<uint32_t, design_toggle_layout_mode, 0x80000>},
    {"PartPFtr", on_window<uint32_t, design_toggle_layout_mode, 0x200000>},
    {"PartPHdr", on_window<uint32_t, design_toggle_layout_mode, 0x100000>},
    {"Grid", toggle_grid},
    {"Back", restack<kKeyToBack>},
    {"Front", restack<kKeyToFront>},
    {"FldList", bind_listed_field},
    {"FldUnbound", unbind_selection},
    {"FOcmpuls", on_window<uint32_t, design_toggle_field_flag, 4>},
    {"FldMany", on_window<uint32_t, design_toggle_field_flag, 0x800>},
    {"FTtext", set_field_type<1>},
    {"FTbool", set_field_type<2>},
    {"FTint", set_field_type<3>},
    {"FTreal", set_field_type<4>},
    {"FTgrap", set_field_type<5>},
    {"FTfile", set_field_type<6>},
    {"FTdate", set_field_type<7>},
    {"FTform", set_field_type<8>},
    {"FTintvl", set_field_type<9>},
    {"EdLayNmW", rename_layout},
    // The window's layout and views.
    {"EdData1", on_window<int32_t, window_set_view_type, 1>},
    {"EdData", on_window<int32_t, window_set_view_type, 2>},
    {"EdReport", on_window<int32_t, window_set_view_type, 3>},
    {"EdList", on_window<bool, window_show_list, false>},
    {"TogList", on_window<bool, window_show_list, true>},
    {"View2", show_listed_layout},
    {"NewView", new_view},
    {"DelLayo", delete_layout},
    {"SaveDflt", save_default},
    {"Reorganise", reorganise},
    {"CrTable", new_database},
    {"EdLayout", edit_layout},
    {"InsDate", feed_key<516>},
    {"InsNPage", feed_key<526>},
    {"InsPage", feed_key<528>},
    {"InsTime", feed_key<532>},
    {"QuThis", new_query},
    {"SQLQuilb", set_sql_syntax<kSqlSyntaxOwn>},
    {"SQLAccess", set_sql_syntax<kSqlSyntaxAccess>},
    {"QuLast", last_query},
};

CommandOp op_of(int32_t entry) {
  if (entry < 0 || entry >= kFirstReservedEntry) return nullptr;
  for (const AppCommandRow& row : kAppCommandRows)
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
  if (!op) {
    // The design commands kept in their own table.
    const MenuWindowCommand more =
        entry >= 0 && entry < kFirstReservedEntry ? design_menu_command(command_names[entry]) : nullptr;
    if (!more) return Err();
    return more(owner && dbwin_is_window(owner) ? static_cast<DocumentWindow*>(owner) : nullptr,
                path ? path : kEmptyPath);
  }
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
  if (d) {
    if (const TableDesc* table = view_current_table_def(d)) v.has_fields = view_table_has_fields(table);
    // A query view edits its current query (a new one without); other
    // views look at none.
    const CatalogueItem* active = view_active_query(d);
    if (w->view_kind >= 4 && w->view_kind <= 9) v.query_number = active ? active->number : -1;
    v.has_last_query = active != nullptr;
    // What the menus chose for the next query: a sort view editing a key,
    // its type, and the search view's options.
    if (w->view_kind == 4 && d->sort_edits_key) v.query_number = d->sort_edits_key;
    v.query_kind = d->next_query_type;
    v.has_search_options = w->view_kind == 5;
    v.search_options = view_search_options(d);
  }
  if (w->view_kind == 0 && d) menu_view_read_design(w, &v);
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

// The writable entries the pass fills: while designing the field name and
// title from the selection and the layout's name; otherwise they open
// empty.  A new layout or table is named afresh each time.
static void fill_pass_buffers(const DocumentWindow* w, const MenuView& v) {
  const bool design = w->view_kind == 0;
  menu_buffer_set(MenuBuffer::kFieldName, design ? v.design.field_name.c_str() : "");
  menu_buffer_set(MenuBuffer::kFieldTitle, design ? v.design.title.c_str() : "");
  char layout[65] = {};
  if (design && w->view) view_layout_name(w->view, layout, sizeof layout);
  menu_buffer_set(MenuBuffer::kLayoutName, layout);
  menu_buffer_set(MenuBuffer::kNewName, "");
  // Renaming the table opens on its catalogue name.
  if (design && w->view && w->view->database) {
    const CatalogueItem* table = cat_find_item_by_number(w->view->database, view_current_table(w->view));
    const char* name = table ? cat_item_name(table) : nullptr;
    char text[65] = {};
    std::snprintf(text, sizeof text, "%s", name ? name : "");
    menu_buffer_set(MenuBuffer::kTableName, text);
  }
}

// The lists of the root menus: the layouts, and while designing the tables
// and queries to base the layout on and the fields to attach and add
// ("Add field" shaded when there is none).
static Err install_lists(DocumentWindow* w, bool designing) {
  QB_TRY(list_menu_install(ListMenu::kLayouts, w));
  DocumentWindow* design = designing ? w : nullptr;
  QB_TRY(list_menu_install(ListMenu::kTables, design));
  QB_TRY(list_menu_install(ListMenu::kQueries, design));
  QB_TRY(list_menu_install(ListMenu::kAttachFields, design));
  int32_t fields = 0;
  QB_TRY(list_menu_install(ListMenu::kAddFields, design, &fields));
  if (const int32_t add = command_name_find("FldAdd"); add >= 0) menu_setflags(add, 0, fields == 0 ? 1 : 0);
  return Err();
}

// The Queries menu's keys and index entries belong to layout design, going
// back to the last query to the record views.
static void set_query_entry_kinds(bool designing) {
  for (const char* name : {"NewIndex", "QuPrim", "QuClust"}) {
    const int32_t e = command_name_find(name);
    if (e < 0) continue;
    if (designing) menu_set_kind0(e);
    else menu_set_kind3(e, 0);
  }
  if (const int32_t last = command_name_find("QuLast"); last >= 0) {
    if (designing) menu_set_kind3(last, 0);
    else menu_set_kind0(last);
  }
}

Err appmenu_update(int32_t* entry, void* owner) {
  if (!entry) return Err();
  // The icon bar's menu leaves out "Trace" (an empty list in its place).
  if (*entry == command_name_find("IconMenu")) {
    menu_set_kind3(command_name_find("Trace"), 0);
    menu_setflags(command_name_find("SvrLog"), 1, 0);
  }
  // "Unsaved import" follows the map windows open.
  if (*entry == command_name_find("RMimport")) import_unsaved_show();
  // Without a database window the menus open as they stand (the entries
  // that need one were shaded when the handlers were attached).
  if (!owner || !dbwin_is_window(owner)) return Err();
  DocumentWindow* w = static_cast<DocumentWindow*>(owner);
  // These open a window of their own instead of a menu: the field text
  // window of their kind, or the frame input dialogue.
  {
    const char* name = *entry >= 0 && *entry < kCommandNameCount ? command_names[*entry] : "";
    const struct {
      const char* name;
      int kind;
    } instead[] = {{"FldDflt", kFieldTextFormula}, {"FldChck", kFieldTextCheck}, {"EdScript", kFieldTextScript},
                   {"EdScripts", kFieldTextScripts}};
    for (const auto& i : instead)
      if (std::strcmp(name, i.name) == 0) {
        QB_TRY(fieldtext_open_kind(w, i.kind));
        return Err::status(1);
      }
    if (std::strcmp(name, "FldVals") == 0) {
      QB_TRY(fielddlg_open(w));
      return Err::status(1);
    }
  }
  const MenuView view = appmenu_view_of(w);
  const MenuPassResult pass = menu_pass_flags(*entry, view);
  if (pass.status != 0) return Err::status(pass.status);
  menu_pass_apply(pass);
  if (*entry == command_name_find("Goto")) QB_TRY(show_current_record(w));
  // The line spacing opens on the selection's, in points.
  if (*entry == command_name_find("LineSpc") && w->view_kind == 0)
    menu_buffer_set(MenuBuffer::kLineSpacing, design_line_spacing_text(w).c_str());
  if (menu_pass_applies(*entry)) {
    set_query_entry_kinds(view.designing);
    // "Utilities" offers the whole table's updates and deletes, or the
    // subset's while one is shown.
    if (const int32_t utils = command_name_find("UtilsDD"); utils >= 0)
      menu_copy_entry(utils, command_name_find(view.subset ? "UtilsD2" : "UtilsD1"));
    if (*entry != command_name_find("Queries")) {
      fill_pass_buffers(w, view);
      QB_TRY(install_lists(w, view.designing));
    }
  }
  // The lists opened on their own (menu numbers 7 and 8).
  if (*entry == command_name_find("Layouts") || *entry == command_name_find("View2"))
    QB_TRY(list_menu_install(ListMenu::kLayouts, w));
  if (*entry == command_name_find("Fields")) QB_TRY(list_menu_install(ListMenu::kAddFields, view.designing ? w : nullptr));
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
  window_services().saved_as = [](const char* path) {
    recent_file_add(path);
    if (MainFrame* f = main_frame()) f->refresh_recent_files();
  };
  caption_choices().show_tabs = [] { return g_choices.showtabs; };
  caption_choices().show_formulae = [] { return g_choices.showformulae; };
  numfmt_attach_entries().ignore();
  fileinfo_attach_entries().ignore();
  infobox_attach_entry().ignore();
  design_dialogues_attach().ignore();
  print_box_attach_entry().ignore();
  page_box_attach_entry().ignore();
  zoom_box_attach_entry().ignore();
  // Until a window owns the menus, what needs one is shaded.
  for (const char* name : {"EdLayout", "Browse", "TogList", "JnStats", "EdQuery", "EdSort", "Graphs"}) {
    const int32_t e = command_name_find(name);
    if (e >= 0) menu_setflags(e, 0, 1);
  }
}

bool appmenu_has_command(int32_t entry) {
  return op_of(entry) != nullptr ||
         (entry >= 0 && entry < kFirstReservedEntry && design_menu_command(command_names[entry]) != nullptr);
}

}  // namespace qb::shell
