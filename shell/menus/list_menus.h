// The lists the tick-and-shade pass puts in place of list entries: the
// layouts of the window's database ("View2", the current one ticked), its
// tables and queries to base a design on ("EdBaseT", "EdBaseQ"), the
// fields of the designed layout's table to attach the selection to
// ("FldList") and to add to the layout ("Fields").
//
// Each list is made from the database as it is when a menu holding it
// opens; the same items again keep their menu, so an open menu bar keeps
// them.  An empty list makes its entry vanish.  A choice is looked up in
// the list last made, and only for the window it was made for.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
struct FieldDesc;
struct LayoutEntry;

namespace qb::shell {

enum class ListMenu { kLayouts, kTables, kQueries, kAttachFields, kAddFields };

// Makes the list for the window (null: empty).  *count (when given) the
// items it holds; *changed whether they differ from the list before.  The
// layouts' list is made again only when the layouts or the one shown
// changed.
Err list_menu_install(ListMenu which, DocumentWindow* window, int32_t* count = nullptr, bool* changed = nullptr);
// The catalogue number (layout, table or query) or field id at `index` of
// the list last made for the window; -1 outside it or for another window.
int32_t list_menu_key(ListMenu which, const DocumentWindow* window, int32_t index);
// Layout and field choices as the things themselves (null when gone).
LayoutEntry* list_menu_layout(const DocumentWindow* window, int32_t index);
FieldDesc* list_menu_field(ListMenu which, const DocumentWindow* window, int32_t index);
// Frees every list (program exit, tests).
void list_menus_free();

}  // namespace qb::shell
