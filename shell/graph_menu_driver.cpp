/*
 * Connects the graph windows and the graph icon-bar icon to the shared menu driver. Opening a menu
 * passes the driver two handlers: one runs the update, the other receives the chosen entry as an
 * index into command_names, whose name decides the action. A window's graph travels as the untyped
 * owner pointer, so both of its handlers check that it is still a graph before using it. The
 * icon-bar pair gives the menu back to the application's handlers when a choice arrives.
 */
#include "shell/graph_menu_driver.h"

#include <string_view>

#include "desktop/core/menus.h"
#include "desktop/core/wimp_calls.h"
#include "graphs/graph_effects.h"
#include "graphs/graph_frame_io.h"
#include "graphs/graph_frames.h"
#include "graphs/graph_iconbar.h"
#include "graphs/graph_menus.h"
#include "graphs/graph_save.h"
#include "shell/appmenu.h"
#include "shell/command_names.h"
#include "shell/menu_buffers.h"
#include "shell/menu_driver.h"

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

Err update(int32_t*, void* owner) {
  if (!graph_is_graph(owner)) return Err::status(1);  // the graph has gone: nothing opens
  graph_menu_update_all(*static_cast<Graph*>(owner));
  return Err();
}

// The owner may outlive its graph, and the entry indexes command_names directly, so both are
// checked first. A choice that fails either check does nothing and reports no error.
Err select(int32_t entry, const int32_t*, void* owner, const int32_t*, int32_t*) {
  if (!graph_is_graph(owner) || entry < 0 || entry >= kCommandNameCount) return Err();
  return graph_menu_choose(static_cast<Graph*>(owner), command_names[entry]);
}

// The icon-bar menu: nothing marked; its two choices are the graph
// part's.  The application's operations come back at once, so that the
// menu bar's next command is the application's again.
Err iconbar_update(int32_t*, void*) { return Err(); }
Err iconbar_select(int32_t entry, const int32_t* path, void* owner, const int32_t pointer[5], int32_t* reopen) {
  // Comes before the range check, so that even an entry outside the table puts the application's
  // handlers back.
  menu_set_handlers(appmenu_update, appmenu_select);
  if (entry < 0 || entry >= kCommandNameCount) return Err();
  bool handled = false;
  QB_TRY(graph_iconbar_select(command_names[entry], &handled));
  // A name the graph part does not handle goes on to the application with the same arguments.
  return handled ? Err() : appmenu_select(entry, path, owner, pointer, reopen);
}

}  // namespace

Err graph_iconbar_menu_open() {
  const int32_t entry = command_name_find("IconBar");
  if (entry < 0) return Err();
  int32_t pointer[5] = {};
  QB_TRY(wimp_get_pointer_info(pointer));
  // Replaces the window and icon found under the pointer, so the menu opens for the icon bar (-2)
  // and the graph icon wherever the pointer is.
  pointer[3] = -2;
  pointer[4] = kGraphIconBarIcon;
  return menu_open(entry, true, pointer, iconbar_update, iconbar_select, nullptr);
}

void graph_menu_update_flags(const Graph& g) {
  for (const char* name : kMarked) {
    const int32_t entry = command_name_find(name);
    GraphMenuMark mark;
    // An entry with no command number, or one for which graph_menu_mark returns false, keeps the
    // tick and shade it had.
    if (entry >= 0 && graph_menu_mark(g.record, name, &mark)) menu_setflags(entry, mark.tick, mark.shade);
  }
}

// The full pass made before a graph's menu opens: the marks taken from the record, then those of
// the selection and its frame, and last the line-spacing text, in the buffer that
// graph_menu_choose later reads.
void graph_menu_update_all(Graph& g) {
  graph_menu_update_flags(g);
  for (const char* name : kEffects) {
    const int32_t entry = command_name_find(name);
    GraphEffectMark mark;
    if (entry >= 0 && graph_effect_mark(g, name, &mark)) menu_setflags(entry, mark.tick, mark.shade);
  }
  // Import into and export from the page's selected frame.
  if (const int32_t entry = command_name_find("ImportGR"); entry >= 0)
    menu_setflags(entry, false, !graph_frame_can_import(g));
  if (const int32_t entry = command_name_find("ExportGR"); entry >= 0)
    menu_setflags(entry, false, !graph_frame_can_export(g));
  // The line spacing shown is the selection's.
  menu_buffer_set(MenuBuffer::kLineSpacing, graph_effect_spacing_text(g).c_str());
}

// Saving, printing and frame transfer are picked out here by name, and the other names go to
// graph_menu_select. A print or frame call that is not installed makes the choice do nothing.
Err graph_menu_choose(Graph* g, const char* name) {
  const std::string_view n(name);
  if (n == "Save_b" || n == "FileMenu") {
    bool done = false;
    return graph_save(g, &done);
  }
  if (n == "SaveDef") return graph_save_default(*g);
  if (n == "GRPrint") return graph_frame_calls().print ? graph_frame_calls().print(g, false) : Err();
  if (n == "ImportGR" || n == "ExportGR") {
    auto* call = n == "ImportGR" ? graph_frame_calls().import_frame : graph_frame_calls().export_frame;
    return call ? call(g) : Err();
  }
  bool handled = false;
  // Only GRLineSpcW gets the line-spacing buffer; the other names pass null.
  return graph_menu_select(g, name, &handled, n == "GRLineSpcW" ? menu_buffer(MenuBuffer::kLineSpacing) : nullptr);
}

Err graph_menu_open(Graph* g, const char* root) {
  const int32_t entry = command_name_find(root);
  if (entry < 0) return Err();
  int32_t pointer[5] = {};
  QB_TRY(wimp_get_pointer_info(pointer));
  // The graph's own window and no icon (-1) replace whatever lies under the pointer, and g goes
  // along as the owner that update and select check.
  pointer[3] = g->window;
  pointer[4] = -1;
  return menu_open(entry, false, pointer, update, select, g);
}
