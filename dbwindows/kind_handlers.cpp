#include "dbwindows/kind_handlers.h"

#define QB_UNCLAIMED(name) \
  Err name(WimpEvent*, void*, int*) { return Err(); }
QB_UNCLAIMED(dbwin_design_events)
QB_UNCLAIMED(dbwin_record_events)
QB_UNCLAIMED(dbwin_sort_events)
QB_UNCLAIMED(dbwin_search_events)
QB_UNCLAIMED(dbwin_update_events)
QB_UNCLAIMED(dbwin_sql_events)
QB_UNCLAIMED(dbwin_join_events)
QB_UNCLAIMED(dbwin_vruler_events)
QB_UNCLAIMED(dbwin_hruler_events)
QB_UNCLAIMED(dbwin_toolbox_events)
QB_UNCLAIMED(dbwin_header_events)
QB_UNCLAIMED(dbwin_footer_events)
#undef QB_UNCLAIMED

Err dbwin_record_slider_moved(void*, int32_t, int32_t, int32_t) { return Err(); }
Err dbwin_list_bar_moved(void*, int32_t, int32_t, int32_t) { return Err(); }

WindHandler dbwin_kind_handler(int32_t k) {
  static const WindHandler handlers[8] = {dbwin_design_events, dbwin_record_events, dbwin_record_events,
                                          dbwin_sort_events,   dbwin_search_events, dbwin_update_events,
                                          dbwin_sql_events,    dbwin_join_events};
  return k >= 0 && k < 8 ? handlers[k] : nullptr;
}
