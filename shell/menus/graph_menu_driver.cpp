/*
 * Runs the program's menu driver on behalf of a graph. An opener looks up the root's entry number,
 * takes the pointer position and hands menu_open a pair of operations: one refreshes ticks,
 * shades, the font list and the spacing text, the other carries out the choice. A choice passes
 * through graph_menu_choose_path, which deals with fonts, then graph_menu_choose, which deals with
 * saving, printing and frame transfer, and what remains goes to graph_menu_select. One font list
 * is shared by all graphs, so a font path has meaning only against the list last built.
 */
#include "shell/menus/graph_menu_driver.h"

#include <string>
#include <string_view>
#include <vector>

#include "desktop/core/dynamic_menu.h"
#include "desktop/core/menus.h"
#include "desktop/core/wimp_calls.h"
#include "graphs/graph_dialogues.h"
#include "graphs/graph_effects.h"
#include "graphs/graph_frame_io.h"
#include "graphs/graph_frames.h"
#include "graphs/graph_iconbar.h"
#include "graphs/graph_menus.h"
#include "graphs/graph_save.h"
#include "host/text/messages.h"
#include "shell/menus/appmenu.h"
#include "shell/menus/command_names.h"
#include "shell/menus/menu_buffers.h"
#include "shell/menus/menu_driver.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

// The entries whose marks the graph sets.
constexpr const char* kMarked[] = {
    "style_menu_a", "style_menu_b", "style_menu_c", "style_menu_d", "type_menu_a", "type_menu_b", "type_menu_c",
    "type_menu_d",  "gtype_a",      "gtype_b",      "gtype_c",      "gtype_d",     "gtype_e",     "gtype_f",
    "gtype_g",      "gtype_h",      "gtype_i",      "gtype_j",      "gtype_k",     "gtype_zv",    "gtype_zh",
    "GRGrid",       "GRKey",        "Y_sum",        "Y_average",    "PieNone",     "PieVals",     "PiePerc",
    "Scale",        "GroupBox",     "GroupBox2",    "DataBox",      "Graphs",      "EdLayout",    "Browse",
    "TogList",      "JnStats",      "EdQuery",      "EdSort"};

// The effects, marked from the selection's text style.
constexpr const char* kEffects[] = {"GRAlignL",  "GRAlignC",  "GRAlignR",  "GRAlignF",  "GRBold",    "GRItalic",
                                    "GRPoint8",  "GRPoint10", "GRPoint12", "GRPoint14", "GRPoint18", "GRPoint24",
                                    "GRLineSpcW", "GRAlign",  "GRTextSize", "GRLineSpace", "GROtherSize", "GRTextFore", "GRPicture", "GRTextFont",
                                    "GRBorder"};

// The owner arrives as a bare pointer, so it is checked against the known graphs before the cast.
// The entry number is left as it was given.
Err update(int32_t*, void* owner) {
  if (!graph_is_graph(owner)) return Err::status(1);  // the graph has gone: nothing opens
  graph_menu_update_all(*static_cast<Graph*>(owner));
  return Err();
}

// The font list under "GRTextFont": the map's fonts grouped by family,
// the selection's ticked.  One menu bar, one list.
struct FontList {
  // Null until the first build, then kept and refilled by each later one.
  DynamicMenu* menu = nullptr;
  // Working space for menu_dotted_init, given afresh at the start of both passes.
  char group[64] = "";
};
// Made on first use and kept for the life of the program.
FontList& font_list() {
  static FontList list;
  return list;
}

// Fills the list in two passes, build 0 and then build 1, over the same names in the same order.
// The names and the ticked font are fetched before the loop so that both passes see identical
// data, and menu_dotted_init is repeated so that the grouping starts afresh each time. With no
// current font a null is passed and nothing is ticked.
Err font_list_build(Graph& g) {
  const int32_t entry = command_name_find("GRTextFont");
  if (entry < 0) return Err();
  FontList& f = font_list();
  if (!f.menu) QB_TRY(menu_new(&f.menu));
  const std::string now = graph_effect_font_name(g);
  const std::string current = now.empty() ? std::string() : graph_font_listed(now);
  const std::vector<std::string> names = graph_font_names();
  for (int build = 0; build < 2; ++build) {
    menu_dotted_init(f.menu, "Medium", f.group, sizeof f.group, current.empty() ? nullptr : current.c_str());
    QB_TRY(menu_begin(f.menu, msgs_lookup("GrFonts"), build));
    for (const std::string& name : names) QB_TRY(menu_add_dotted_name(f.menu, name.c_str(), build));
  }
  // Reached only when both passes succeed; after an error the entry keeps the block it had.
  menu_set_kind2(entry, menu_block_word(f.menu));
  return Err();
}

// A graph that has gone makes the choice a successful no-op. The range check comes before the
// table is indexed: 396 is the last name, and 397 would yield the null end mark.
Err select(int32_t entry, const int32_t* path, void* owner, const int32_t*, int32_t*) {
  if (!graph_is_graph(owner) || entry < 0 || entry >= kCommandNameCount) return Err();
  return graph_menu_choose_path(static_cast<Graph*>(owner), command_names[entry], path);
}

// The icon-bar menu: nothing marked; its two choices are the graph
// part's.  The application's operations come back at once, so that the
// menu bar's next command is the application's again.
Err iconbar_update(int32_t*, void*) { return Err(); }
// The application's operations are put back before anything can return, so a bad entry or an error
// still restores them. A choice the graph part does not take goes on to appmenu_select with its
// arguments unchanged.
Err iconbar_select(int32_t entry, const int32_t* path, void* owner, const int32_t pointer[5], int32_t* reopen) {
  menu_set_handlers(appmenu_update, appmenu_select);
  if (entry < 0 || entry >= kCommandNameCount) return Err();
  bool handled = false;
  QB_TRY(graph_iconbar_select(command_names[entry], &handled));
  return handled ? Err() : appmenu_select(entry, path, owner, pointer, reopen);
}

}  // namespace

// The path {2, 0, -1} picks a whole font and {2, -1} a family alone, told apart by the sign of
// path[1]. That element is read only once path[0] is known not to be the end mark. Without a list
// or a path, the name goes on to graph_menu_choose.
Err graph_menu_choose_path(Graph* g, const char* name, const int32_t* path) {
  // A font from the list: both levels a whole font, the family alone with
  // the selection's look.
  if (std::string_view(name) == "GRTextFont" && path && path[0] >= 0 && font_list().menu) {
    // "Medium" must be the same word that font_list_build gave menu_dotted_init, as the path is
    // read back against that list. An empty result from graph_font_choice changes nothing and is
    // no error.
    char font_name[128];
    menu_dotted_selection(font_list().menu, path, "Medium", font_name, sizeof font_name);
    const std::string font = graph_font_choice(*g, font_name, path[1] >= 0);
    return font.empty() ? Err() : graph_effect_font(g, font.c_str());
  }
  return graph_menu_choose(g, name);
}

uint32_t graph_font_menu_block() { return font_list().menu ? menu_block_word(font_list().menu) : 0; }

// The window and icon under the pointer are overwritten: -2 is the Wimp's handle for the icon bar,
// so the menu belongs there wherever the pointer really is. No owner is passed.
Err graph_iconbar_menu_open() {
  const int32_t entry = command_name_find("IconBar");
  if (entry < 0) return Err();
  int32_t pointer[5] = {};
  QB_TRY(wimp_get_pointer_info(pointer));
  pointer[3] = -2;
  pointer[4] = kGraphIconBarIcon;
  return menu_open(entry, true, pointer, iconbar_update, iconbar_select, nullptr);
}

// Flags change only where graph_menu_mark returns true; other entries keep theirs.
void graph_menu_update_flags(const Graph& g) {
  for (const char* name : kMarked) {
    const int32_t entry = command_name_find(name);
    GraphMenuMark mark;
    if (entry >= 0 && graph_menu_mark(g.record, name, &mark)) menu_setflags(entry, mark.tick, mark.shade);
  }
}

// A failed font list is ignored so that the steps after it still run. The spacing text written
// last is the buffer that graph_menu_choose reads for "GRLineSpcW".
void graph_menu_update_all(Graph& g) {
  graph_menu_update_flags(g);
  for (const char* name : kEffects) {
    const int32_t entry = command_name_find(name);
    GraphEffectMark mark;
    if (entry >= 0 && graph_effect_mark(g, name, &mark)) menu_setflags(entry, mark.tick, mark.shade);
  }
  // The font list, the selection's font ticked.
  font_list_build(g).ignore();
  // Import into and export from the page's selected frame.
  if (const int32_t entry = command_name_find("ImportGR"); entry >= 0)
    menu_setflags(entry, false, !graph_frame_can_import(g));
  if (const int32_t entry = command_name_find("ExportGR"); entry >= 0)
    menu_setflags(entry, false, !graph_frame_can_export(g));
  // The line spacing shown is the selection's.
  menu_buffer_set(MenuBuffer::kLineSpacing, graph_effect_spacing_text(g).c_str());
}

// Choosing "FileMenu" itself saves just as "Save_b" does. The done result is dropped, so the
// caller learns only of errors.
Err graph_menu_choose(Graph* g, const char* name) {
  const std::string_view n(name);
  if (n == "Save_b" || n == "FileMenu") {
    bool done = false;
    return graph_save(g, &done);
  }
  if (n == "SaveDef") return graph_save_default(*g);
  // The graph's print box: copies, then printed at once.
  if (n == "GRPrint") return graph_dialogue_open(g, GraphDialogue::kPrint);
  // Both transfers go through calls that may be unset; a null one makes the choice do nothing and
  // succeed.
  if (n == "ImportGR" || n == "ExportGR") {
    auto* call = n == "ImportGR" ? graph_frame_calls().import_frame : graph_frame_calls().export_frame;
    return call ? call(g) : Err();
  }
  // Only "GRLineSpcW" brings typed text with it; other names pass null. The handled result is not
  // reported to the caller.
  bool handled = false;
  return graph_menu_select(g, name, &handled, n == "GRLineSpcW" ? menu_buffer(MenuBuffer::kLineSpacing) : nullptr);
}

// The graph itself is passed as owner, which is what update and select check and cast back.
// "ViewerMenu" gives entry 390, while an unknown root opens nothing and returns no error.
Err graph_menu_open(Graph* g, const char* root) {
  const int32_t entry = command_name_find(root);
  if (entry < 0) return Err();
  int32_t pointer[5] = {};
  QB_TRY(wimp_get_pointer_info(pointer));
  pointer[3] = g->window;
  pointer[4] = -1;
  return menu_open(entry, false, pointer, update, select, g);
}

}  // namespace qb::shell
