#include "dbwindows/run_fill_idle.h"

#include <functional>
#include <vector>

#include "dbwindows/document_window.h"
#include "dbwindows/view_kinds.h"
#include "desktop/core/handlers.h"
#include "platform/clock.h"
#include "recordsets/query_cursor.h"
#include "recordsets/run_fill.h"
#include "storage/record_cursor.h"

namespace {

using Step = std::function<Err(bool* more)>;

// The program's one desktop runs the fills of all its windows.
std::vector<Step>& pending() {
  static std::vector<Step> steps;
  return steps;
}

Err idle(void*, uint32_t* due) {
  // A step may open another fill (a window repainted on rows that arrive):
  // it joins at the next turn.
  std::vector<Step> now = std::move(pending());
  pending().clear();
  for (Step& step : now) {
    bool more = false;
    // A failure stays with its run: its readers are given it.
    step(&more).ignore();
    if (more) pending().push_back(std::move(step));
  }
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (w->view && w->view->cursor && view_subset_source(w->view))
      dbwin_force_redraw(w).ignore();
  if (pending().empty()) return wind_idle_release(idle, nullptr);
  *due = clock_tick_ms();
  return Err();
}

bool schedule(const Step& step) {
  pending().push_back(step);
  if (pending().size() == 1 && wind_idle_claim(idle, nullptr, clock_tick_ms())) {
    pending().clear();
    return false;
  }
  return true;
}

}  // namespace

void dbwin_install_run_fill_scheduler() {
  RunFillScheduler s;
  s.schedule = schedule;
  run_fill_set_scheduler(s);
}

bool dbwin_stop_run_fill(DocumentWindow* w) {
  if (!w || !w->view || !w->view->cursor || !view_subset_source(w->view)) return false;
  return recordset_stop_fill(static_cast<RecordCursor*>(w->view->cursor));
}

int dbwin_run_fills_pending() { return static_cast<int>(pending().size()); }
