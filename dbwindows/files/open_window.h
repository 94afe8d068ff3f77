// Opening a database file in a window, choosing what it shows and
// switching between view kinds.
//
// A window passes from opening (kind -1) to a kind 0 to 10 through the
// switch.  Negative kinds are requests: -1 the layout's own browse mode
// (stored in the layout's page word 0; a mode other than 1, 2, 3 or 10 is
// reported as "ErBrowse" and becomes 1), -2 the current kind again, -3 the
// layout chosen by number.  Switches nest; only the outermost marks the
// program as switching, and a redraw or click that reaches the window
// meanwhile is answered by one redraw of the window and its panes after
// the switch.  When the outermost switch fails, the window goes back to
// its old kind when the two differ as browse kinds, else it is closed and
// the "Reopen" box offers to open the file again (not for the quiet
// error 1).
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "dbwindows/layer.h"

struct DatabaseCatalogue;
struct LayoutEntry;

namespace qb::dbwindows {

struct DocumentWindow;

// The leaf name of a file name: the last component, less a final ".qb1",
// ".qbt", ".ksf" or ".kst" (any case), at most 127 characters.
void dbwin_leaf_from_name(const char* file_name, char out[128]);

// Opens the file (none: a new, untitled database) in a new window showing
// `kind` (-1: the layout's own browse mode; with Shift and Ctrl held,
// layout design when allowed, else "ErEdLay").  A template file (any type
// but a database) opens untitled.  On failure nothing is left open and
// *out is null.
Err dbwin_open_file(int32_t kind, const char* file_name, const char* leaf, bool create_window, DocumentWindow** out);
// A layout made for a table whose file brings none (the text files' default
// layout comes from the layer above, which passes it in).
using DefaultLayoutMaker = Err (*)(DatabaseCatalogue* catalogue, int32_t table, LayoutEntry** layout_out);
// Opens the file as a database of `file_type` (-1: found out) in a new
// window in its layout's browse mode, showing its first record.  `own` -1:
// one of the program's own databases, opened writable unless the file is
// read-only; 0: a foreign file, opened read-only and untitled (saving asks
// for a name).  The window's leaf name is `title` when given, else the
// file's.  When the file has no layout and `default_layout` is given, the
// first table gets the one it makes.  The last two words ask for the window
// to be shown and to own the database: both are always so.  On failure
// nothing is left open and *out is null.
Err dbwin_open_file_ex(int own, const char* path, int32_t file_type, const char* title, int show, int owns,
                       DocumentWindow** out, DefaultLayoutMaker default_layout = nullptr);
// Makes the layout the one the view shows without a layout window: its
// chain (with its page block) is read and put into browse mode.
Err view_select_default(DocumentWindow* window, LayoutEntry* entry);
// Shows the file of `old` in another kind: in place (a browse kind shows
// the layout's browse mode, `browse` when that is a browse kind), or in a
// new window with view data of its own, taking the old window's zoom, in
// layout design on the old view's layouts when it has a layout window,
// else in the layout's browse mode.
Err dbwin_open_in_place(DocumentWindow* old, int32_t kind, int32_t browse, bool new_window, bool create_window,
                        DocumentWindow** out);
// Leaves layout design: a modified layout that no other window shows asks
// "que2" (save, then show the browse mode; discard; cancel: the quiet
// error 1); an untitled view's window closes.
Err dbwin_leave_design(DocumentWindow* window);
// Picks the item for the kind and switches the window to it.  When the
// window could not be updated it is closed (dbwin_is_window tells).
Err dbwin_switch_show(DocumentWindow* window, int32_t kind);
// 1 when the view's file is read-only; 0 when it shows a layout; else the
// query's read-only bit.
int32_t dbwin_query_read_only(const DocumentWindow* window);
// Closes the window.  The only window of a view stores the record being
// edited first: with `ask` as moving does ("SaveCard" when the choice is
// on; cancel: the quiet error 1 and the window stays), without it stored
// outright; a refused store returns its error and the window stays.  With
// `ask`, the only window of a modified layout then asks "que2" (Save,
// Discard or Cancel; Cancel or no answer: the quiet error 1 and the window
// stays, as it does while the Save box of a file without a name is open).
Err dbwin_close_asking(DocumentWindow* window, bool ask, bool directory);
// Closes the window with the error and, unless it is the quiet error 1,
// offers to open its file again ("Reopen"); the quiet error 1 after the
// offer, else the error of closing.
Err dbwin_close_offering_reopen(DocumentWindow* window, Err e);
// Whether a switch is running.
bool dbwin_switching();

// What tests and the layers above may put into a switch: a call in the
// middle of it (after the old window is gone, before the new one is
// built), the save box, and the box that offers to re-open.  `menu_keys`
// is offered every key pressed in a database window first (the menus' keys:
// it claims those it handles).
struct SwitchCalls {
  Err (*during_switch)(DocumentWindow* window) = nullptr;
  Err (*save_box)(DocumentWindow* window) = nullptr;
  Err (*menu_keys)(DocumentWindow* window, int32_t key, int* claimed) = nullptr;
};
SwitchCalls& switch_calls();

}  // namespace qb::dbwindows
