// Titles of the database windows and the hooks through which the layouts
// reach them.
//
// A title is "<leaf> at <zoom>%" ("<station>:<leaf> at <zoom>%" for a file
// served by another station), then " *" while the view has unsaved changes
// (for the query kinds 4 to 9: while its record set has) and " (<n>)" when
// n windows, not one, work on the same database.  The title buffer holds
// 255 characters: the leaf, then the station, is shortened so that the
// zoom, the mark and the count always fit (the view class reads a trailing
// " *").
#pragma once

#include <cstdint>

#include "desktop/core/drag_claim.h"
#include "desktop/core/handlers.h"
#include "host/base/error.h"
#include "dbwindows/layer.h"

struct LayoutEntry;
namespace qb::layouts { struct WindowRecord; }

namespace qb::dbwindows {

struct DocumentWindow;
struct DocumentViewData;

// Formats the title of a window into `out` (256 bytes).
void dbwin_format_title(const DocumentWindow* window, char out[256]);
// Rebuilds one window's title (nothing without a main window or while its
// view is suspended).
Err dbwin_title(DocumentWindow* window);
// Copies the view's modified flag into every window sharing its view or
// layouts, then rebuilds every title; the first error.
Err dbwin_titles_refresh(DocumentViewData* view);
// The leaf name, or "Untitled".
const char* dbwin_leaf_name(const DocumentWindow* window);

// The one pointer drag of the database windows (desktop/core/drag_claim.h):
// registering over a drag shows "ErDrag1" and replaces it; releasing
// without one shows "ErDrag2", with another handle "ErDrag3", and goes on;
// an event without a procedure "ErDrag4".  Each event passes the owning
// window's scale (0.0025 for kinds 7 and above but 10, or when the window
// has gone) and its view's layout state.  The graph part is asked first:
// a handle it takes is its own drag, and nothing more is done here.
void dbwin_drag_hook(WindowHandle handle, DragProc proc);
bool dbwin_drag_registered();
// The graph part's drag hook: true when the handle is a graph window's
// (null: none).
using GraphDragHook = bool (*)(WindowHandle handle, DragProc proc);
void dbwin_set_graph_drag_hook(GraphDragHook hook);
bool dbwin_set_graph_drag_hook_installed();  // something is installed (the start-up check)

// The scale a window's layout is shown at: 0.0025 for kind 7, the
// window's scale otherwise; false (no call) while its zoom is not active.
bool dbwin_window_scale(const DocumentWindow* window, double* scale);

// The script language's Layout and Query by name: "ErSetLay" without a
// database, "ErLy" for an unknown layout and "ErQuNm" for an unknown query,
// each leaving the window's layout as it was.
Err dbwin_set_layout_by_name(DocumentWindow* window, const char* layout, const char* query);
// The window shows the layout (of its own database) in its kind; a record
// window in the layout's browse mode.  Nothing for the layout shown.
Err dbwin_set_layout(DocumentWindow* window, LayoutEntry* layout);

// The layouts' report of a change to a head record (code 0x1 changed:
// every window showing it marks its view modified, or for the query kinds
// its record set's pending changes; the first error).  Installed by
// dbwin_install_hooks.
Err dbwin_layout_notify(WindowRecord* head, uint32_t window, int code);

}  // namespace qb::dbwindows
