/*
 * Connects mouse actions and section dividers to the document windows through hook functions set
 * at installation. A click arrives with a window record, from which the document window is found
 * by the head of its chain; that window and its view are the action's context while it runs. After
 * a run, the browse window is refreshed first and then the other windows on its file.
 */
#include "dbwindows/views/action_hooks.h"

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/pointer_events.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/refresh_windows.h"
#include "dbwindows/design/report_sections.h"
#include "dbwindows/design/section_drag_events.h"
#include "dbwindows/views/view_kinds.h"
#include "layouts/model/layout_object.h"
#include "layouts/model/mouse_action.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

Err after_run(void* context) {
  auto* w = static_cast<DocumentWindow*>(context);
  if (!dbwin_is_window(w) || !w->view || !dbwin_is_browse_kind(w->view_kind)) return Err();
  QB_TRY(dbwin_refresh(w, -5));
  // The refresh may have closed the window, so it is looked up again before its fields are read.
  return dbwin_is_window(w) ? db_refresh_windows_all(w, 0) : Err();
}

// The database window that shows the record's chain, or null.
DocumentWindow* window_showing(WindowRecord* record) {
  // A view stores only the head of its chain, so a later section is traced back to its head before
  // comparing.
  WindowRecord* head = record->head ? record->head : record;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (w->view && w->view->first_chain == head) return w;
  return nullptr;
}

bool dispatch(WindowRecord* window, LayoutObject* object, int buttons) {
  // The window's own action is used only when no object was hit. An object without an action does
  // not fall back to it, and the click goes unclaimed.
  MouseAction* action = object ? object->actions : window->action;
  if (!action) return false;
  DocumentWindow* w = window_showing(window);
  MouseActionCalls& calls = mouse_action_calls();
  calls.context[0] = w;
  calls.context[1] = w ? w->view : nullptr;
  const int32_t pointer[5] = {0, 0, buttons, 0, 0};
  int claimed = 0;
  Err e = action_dispatch(action, window, nullptr, object, window, 0, 0, pointer, &claimed);
  // The context is cleared whether or not the run failed, so no pointer to this window or view
  // stays behind.
  calls.context[0] = calls.context[1] = nullptr;
  if (e && !e.is_status()) err_report(e).ignore();
  // An error counts as claimed even if the action did not say so. Status results are not reported
  // above, but they claim the click too.
  return claimed != 0 || e;
}

bool divider_in_reach(WindowRecord* window, int32_t, int32_t y) {
  DocumentWindow* w = window_showing(window);
  // Zoom is held in per cent, so 150 becomes 1.5. With no document window, or a zoom of zero or
  // less, the test uses 1.0.
  const double zoom = w && w->zoom > 0 ? w->zoom / 100.0 : 1.0;
  WindowRecord* section = nullptr;
  return section_divider_at(window, zoom, y, &section);
}

Err drag_divider(WindowRecord* window, int32_t, int32_t y) {
  bool started = false;
  return section_divider_drag_begin(window, y, &started);
}

}  // namespace

void dbwin_install_action_hooks() {
  mouse_action_calls().after_run = after_run;
  pointer_calls().action_dispatch = dispatch;
  dbwin_set_divider_test(divider_in_reach);
  dbwin_set_divider_drag(drag_divider);
}

}  // namespace qb::dbwindows
