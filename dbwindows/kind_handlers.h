// The event handlers of the view kinds and their panes.  The record
// windows' handler and record slider and the query toolbox's handler
// (dbwindows/query_toolbox.cpp) are built; the others are a stand-in
// until they are built: each claims nothing.
//
// dbwin_window_events (dbwindows/open_window.cpp) is the main window's
// handler; it passes what it does not take to the view kind's handler.
#pragma once

#include "desktop/core/handlers.h"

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

// The record windows' gadgets (value 0 to range, 100 the first record).
Err dbwin_record_slider_moved(void* handle, int32_t value, int32_t range, int32_t reason);
Err dbwin_list_bar_moved(void* handle, int32_t value, int32_t range, int32_t reason);

// The handler of a template kind (0 to 7).
WindHandler dbwin_kind_handler(int32_t template_kind);
