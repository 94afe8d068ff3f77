/*
 * Finds the function that carries out a named menu entry on a window. The adapters share one
 * signature, window and menu path, so that a single table can hold them; design_menu_command
 * searches it and returns the function without running it. Typed names and list choices are
 * therefore fetched when the command runs, not when it is looked up.
 */
#include "shell/commands/design_menu_rows.h"

#include <cstring>

#include "fields/field_desc.h"
#include "shell/commands/design_commands.h"
#include "shell/commands/field_menu_commands.h"
#include "shell/commands/layout_base_query.h"
#include "shell/commands/layout_menu_commands.h"
#include "shell/menus/list_menus.h"
#include "shell/menus/menu_buffers.h"
#include "shell/commands/query_menu_commands.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

// The flag is a template argument because a plain function pointer cannot carry a value: each flag
// gets a function of its own that fits the table.
template <uint32_t Flag>
Err toggle_field_flag(DocumentWindow* w, const int32_t*) {
  return design_toggle_field_flag(w, Flag);
}
// "FFavg" is set_summary<3>, so design_set_summary receives 3; the menu path plays no part.
template <int32_t Kind>
Err set_summary(DocumentWindow* w, const int32_t*) {
  return design_set_summary(w, Kind);
}
Err clear_titles(DocumentWindow* w, const int32_t*) { return design_set_titles(w, ""); }
// The title is read from its buffer at the moment the command runs, so the typed text must be
// there by then.
Err set_titles(DocumentWindow* w, const int32_t*) {
  return design_set_titles(w, menu_buffer(MenuBuffer::kFieldTitle));
}
Err remove_fields(DocumentWindow* w, const int32_t*) { return design_remove_fields(w); }
// The field chosen from the "Add field" list.
Err add_listed_field(DocumentWindow* w, const int32_t* path) {
  // The first number of the path picks the list item, and the window is needed to resolve it. A
  // null window, a null path or an item without a field ends without error and adds nothing.
  FieldDesc* f = w && path ? list_menu_field(ListMenu::kAddFields, w, path[0]) : nullptr;
  return f ? design_add_field(w, f) : Err();
}
// A new layout or table, named from the new-name buffer both share.
Err new_layout(DocumentWindow* w, const int32_t*) {
  return window_new_layout(w, menu_buffer(MenuBuffer::kNewName));
}
Err new_table(DocumentWindow* w, const int32_t*) { return window_new_table(w, menu_buffer(MenuBuffer::kNewName)); }
// The table chosen from the "Tables" list.
Err base_on_table(DocumentWindow* w, const int32_t* path) {
  // -1 stands for no choice, while 0 is a valid table number, hence the test for zero or more
  // below.
  const int32_t number = w && path ? list_menu_key(ListMenu::kTables, w, path[0]) : -1;
  return number >= 0 ? window_base_layout_on(w, number) : Err();
}
// The query chosen from the "Queries" list.
Err base_on_query(DocumentWindow* w, const int32_t* path) {
  // The number comes from the query list and goes to the query call; it must not be mixed with the
  // table numbers above, though both use -1 for no choice.
  const int32_t number = w && path ? list_menu_key(ListMenu::kQueries, w, path[0]) : -1;
  return number >= 0 ? window_base_layout_on_query(w, number) : Err();
}
Err unbind_layout(DocumentWindow* w, const int32_t*) { return window_unbind_layout(w); }
Err page_size(DocumentWindow* w, const int32_t*) { return window_page_size(w); }
Err delete_table(DocumentWindow* w, const int32_t*) { return window_delete_table(w); }
// The next query's search options, type and the keys a sort view edits.
template <uint32_t Bit>
Err toggle_search_option(DocumentWindow* w, const int32_t*) {
  return view_toggle_search_option(w, Bit);
}
// The types run from 0 for "QuSelect" to 5 for "QuDelete" and are passed on unchanged.
template <int32_t Type>
Err set_query_type(DocumentWindow* w, const int32_t*) {
  return view_set_query_type(w, Type);
}
// The table uses the negative codes -3, -4 and -5 here, which view_edit_key must know how to tell
// apart.
template <int32_t Code>
Err edit_key(DocumentWindow* w, const int32_t*) {
  return view_edit_key(w, Code);
}

// Name and function both last as long as the program, so a command that was looked up can be kept.
struct DesignCommandRow {
  const char* name;
  MenuWindowCommand command;
};
// Names must be unique, as the first match wins and a later duplicate would never be reached. Two
// names may share a function, as "NewLayo" and "NewLayoW" do.
constexpr DesignCommandRow kDesignCommandRows[] = {
    {"FOunique", toggle_field_flag<kFieldUnique>},
    {"FldFast", toggle_field_flag<0x1000u>},
    {"FFsum", set_summary<1>},
    {"FFcount", set_summary<2>},
    {"FFavg", set_summary<3>},
    {"FFmin", set_summary<4>},
    {"FFmax", set_summary<5>},
    {"FldTitle", clear_titles},
    {"FldTitW", set_titles},
    {"FldDel", remove_fields},
    {"Fields", add_listed_field},
    {"NewLayo", new_layout},
    {"NewLayoW", new_layout},
    {"NewTable", new_table},
    {"NewTabW", new_table},
    {"EdBaseT", base_on_table},
    {"EdBaseQ", base_on_query},
    {"EdUnbound", unbind_layout},
    {"PageSize", page_size},
    {"DelTable", delete_table},
    {"Substr", toggle_search_option<4>},
    {"Exprs", toggle_search_option<8>},
    {"QuSelect", set_query_type<0>},
    {"QuSubview", set_query_type<1>},
    {"QuAppend", set_query_type<2>},
    {"QuMakeTab", set_query_type<3>},
    {"QuUpdate", set_query_type<4>},
    {"QuDelete", set_query_type<5>},
    {"QuPrim", edit_key<-3>},
    {"QuClust", edit_key<-4>},
    {"NewIndex", edit_key<-5>},
};

}  // namespace

// The comparison is exact, including case: "flddel" does not find "FldDel". A null or unknown name
// gives null, so the result must be tested before it is called.
MenuWindowCommand design_menu_command(const char* name) {
  if (!name) return nullptr;
  for (const DesignCommandRow& row : kDesignCommandRows)
    if (std::strcmp(row.name, name) == 0) return row.command;
  return nullptr;
}

}  // namespace qb::shell
