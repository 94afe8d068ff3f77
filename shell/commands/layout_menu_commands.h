// The Layout menu's commands that make or change what a window's layout is
// of: a new layout, a new table, basing the designed layout on another
// table, and the page set-up box of the layout shown.
//
// New layouts and tables need a database that may be changed: a read-only
// file, or a layout whose rights leave out making layouts and tables
// (mask bits 30 and 31), changes nothing.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::shell {

// "NewLayo" and "NewLayoW": a new layout of the window's current table,
// named as typed (an empty name: "Layout1", "Layout2", ..., the first no
// layout has), made from the default database's layout; the window shows
// it in its kind.
[[nodiscard]] Err window_new_layout(DocumentWindow* window, const char* name);

// "NewTable" and "NewTabW": a new table without fields, named as typed (an
// empty name: "Table1", ...; a name an item holds already numbered on), with
// a new layout of the same name showing it; the window shows that layout
// in its kind.
[[nodiscard]] Err window_new_table(DocumentWindow* window, const char* name);

// "EdBaseT": the layout the window designs shows the table `number`: its
// frames are bound again by their fields' names (a frame whose field the
// table lacks is left unbound, its name kept for a later change back), the
// layout marked changed.  Nothing for the table shown already or one the
// catalogue does not hold.
[[nodiscard]] Err window_base_layout_on(DocumentWindow* window, int32_t number);

// "DelTable": the table the designed layout shows goes, with its records
// and that layout, after the question "DelTabQ"; the window shows the
// first layout left.  Refused, nothing changed: the last layout
// ("ErLastLay"), a table another layout shows ("ErFldsUsed" naming it) or
// another window shows ("ErDelTable"); a table the database cannot drop
// keeps it, though its layout has gone.
[[nodiscard]] Err window_delete_table(DocumentWindow* window);

// "PageSize": the page set-up box of the window's layout, where its
// template places it.
[[nodiscard]] Err window_page_size(DocumentWindow* window);

}  // namespace qb::shell
