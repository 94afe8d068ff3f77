#include "shell/menus/menu_numbers.h"

#include "dbwindows/views/document_window.h"
#include "desktop/core/menus.h"
#include "shell/menus/app_popup.h"
#include "shell/menus/appmenu.h"
#include "shell/menus/command_names.h"
#include "shell/menus/menu_driver.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

// Null: a menu without content, which opens nothing.  Menu 8 is the menu
// that holds the layouts' list ("View2" is the list itself here).
constexpr const char* kMenuNames[kMenuNumberCount] = {
    "IconMenu", "LayoMenu", "Goto",    "Item2",     "FLinfo",   "OtherSz",  "LineSpc", "Fields",
    "Layouts",  "Item3",    "FldDflt", "FldChck",   "FldVals",  "Zoom",     "SvrLogSv", "FTformR",
    "RMimport", "EdOptions", "EdScript", "Queries", "Queries",  "Table",    "EdScripts", nullptr,
    nullptr,    "Number",   "Option",  "Effect",    "JnStats"};

uint32_t g_flags = 0;

}  // namespace

int32_t menu_number_entry(int32_t number) {
  const int32_t n = number & 0xFFFFFF;
  if (n < 0 || n >= kMenuNumberCount || !kMenuNames[n]) return -1;
  return command_name_find(kMenuNames[n]);
}

uint32_t menu_number_flags() { return g_flags; }

Err menu_open_numbered(DocumentWindow* window, int32_t number, int32_t x, int32_t y) {
  g_flags = static_cast<uint32_t>(number) & 0xFF000000u;
  const int32_t entry = menu_number_entry(number);
  if (entry < 0) return Err::status(1);
  // An entry that is no menu (a plain item, or a list with nothing in it)
  // opens nothing.
  int spliced = 0, shaded = 0;
  const int kind = menu_kind(entry);
  if (kind == kMenuPlain || kind == kMenuWritable ||
      (kind == kMenuSpliced && menu_get_target(entry, &spliced, &shaded) == 0)) {
    // The pass may open a window instead (the formula, check and value
    // list of the selected field); a status says it did, or that there is
    // nothing to open.
    int32_t asked = entry;
    QB_TRY(appmenu_update(&asked, window));
    return Err::status(1);
  }
  const int32_t pointer[5] = {x - 64, y + 12, 0, window ? static_cast<int32_t>(window->handle) : 0, -1};
  QB_TRY(menu_open(entry, (number & 0xFFFFFF) == 0, pointer, appmenu_update, appmenu_select, window));
  // A menu asked for by number shows even when it is a window's bar menu
  // (the tables window's menu 1 is its bar's "TableMenu").
  app_popup_allow_bar(wimp_current_menu());
  return Err();
}

}  // namespace qb::shell
