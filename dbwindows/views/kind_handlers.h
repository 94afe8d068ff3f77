// The event handlers of the view kinds and their panes: the record
// windows' (here), the design window's (dbwindows/design/design_tools.cpp), the
// query windows' (dbwindows/queries/query_windows.cpp) and the query toolbox's
// (dbwindows/queries/query_toolbox.cpp); the rulers and page strips here.
//
// dbwin_window_events (dbwindows/files/open_window.cpp) is the main window's
// handler; it passes what it does not take to the view kind's handler.
// Every handler ignores events while the window is being opened (a
// negative kind) or its view's title is locked (the design handler still
// takes the window's deletion); a click first gives the main window the
// input focus; a help request is answered with the window's help token,
// which has no text, so no help shows.
#pragma once

#include "desktop/core/handlers.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

struct DocumentWindow;

Err dbwin_window_events(WimpEvent* event, void* handle, int* claimed);

Err dbwin_design_events(WimpEvent* event, void* handle, int* claimed);
Err dbwin_record_events(WimpEvent* event, void* handle, int* claimed);
Err dbwin_sort_events(WimpEvent* event, void* handle, int* claimed);
Err dbwin_search_events(WimpEvent* event, void* handle, int* claimed);
Err dbwin_update_events(WimpEvent* event, void* handle, int* claimed);
Err dbwin_sql_events(WimpEvent* event, void* handle, int* claimed);
Err dbwin_join_events(WimpEvent* event, void* handle, int* claimed);
Err dbwin_vruler_events(WimpEvent* event, void* handle, int* claimed);
Err dbwin_hruler_events(WimpEvent* event, void* handle, int* claimed);
Err dbwin_toolbox_events(WimpEvent* event, void* handle, int* claimed);
Err dbwin_header_events(WimpEvent* event, void* handle, int* claimed);
Err dbwin_footer_events(WimpEvent* event, void* handle, int* claimed);

// The redraws of a record window's main window: the record's frames (a
// row per record in the list kinds) and its gadgets.  Registered after
// the gadgets, so that it comes before their own redraw.
Err dbwin_record_redraw_events(WimpEvent* event, void* handle, int* claimed);

// The record windows' gadgets (value 0 to range, 100 the first record).
Err dbwin_record_slider_moved(void* handle, int32_t value, int32_t range, int32_t reason);
Err dbwin_list_bar_moved(void* handle, int32_t value, int32_t range, int32_t reason);

// Opens menu 8 (the window menu) at the click.
Err dbwin_open_window_menu(DocumentWindow* window, int32_t x, int32_t y);
// What the handlers share: the window when its handlers may act (else
// null), the focus move of a click, a Menu click no icon took (the window
// menu) and a help request answered with a token.
DocumentWindow* dbwin_live_window(void* handle);
Err dbwin_click_focus(DocumentWindow* window);
Err dbwin_menu_click(DocumentWindow* window, WimpEvent* event, int* claimed);
Err dbwin_answer_help(WimpEvent* event, const char* token, int* claimed);
// A DataSave or DataLoad of a file or data dropped onto the window (not
// layout data dragged between windows), and its offer to the view
// (window_services().load_file; noted and claimed while none is
// installed).  Every view kind offers such drops to its view.
bool dbwin_is_file_drop(const WimpEvent* event);
Err dbwin_offer_drop(DocumentWindow* window, WimpEvent* event, int* claimed);
// The record windows' list position bar and record slider go.
void dbwin_record_widgets_delete(DocumentWindow* window);

// The handler of a template kind (0 to 7).
WindHandler dbwin_kind_handler(int32_t template_kind);

}  // namespace qb::dbwindows
