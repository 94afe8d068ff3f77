#include "dbwindows/queries/run_fill_idle.h"

#include <functional>
#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/records/record_status.h"
#include "dbwindows/views/view_kinds.h"
#include "desktop/core/handlers.h"
#include "desktop/core/progress.h"
#include "desktop/core/shell_hooks.h"
#include "host/text/messages.h"
#include "platform/clock.h"
#include "recordsets/cursors/query_cursor.h"
#include "recordsets/cursors/run_fill.h"
#include "storage/cursors/cursor_states.h"
#include "storage/cursors/store_cursor.h"
#include "storage/cursors/record_cursor.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

using Step = std::function<Err(bool* more)>;

// The program's one desktop runs the fills of all its windows.
std::vector<Step>& pending() {
  static std::vector<Step> steps;
  return steps;
}

// The least share found of the fills stepped this turn (101: none), and
// whether the status bar shows it.
int g_turn_percent = 101;
bool g_showing = false;

void note_progress(int percent) {
  if (percent >= 0 && percent <= 100 && percent < g_turn_percent) g_turn_percent = percent;
}

// The share found goes to the main frame's status bar while fills run in
// the background, unless a long operation of the user's shows its own.
void show_progress() {
  if (!::shell().statusbar_set_text || hourglass_percentage_current() <= 100) return;
  if (!pending().empty() && g_turn_percent <= 100) {
    const std::string text = std::string(msgs_lookup("RunFillPct")) + " " + std::to_string(g_turn_percent) + "%";
    ::shell().statusbar_set_text(text.c_str());
    g_showing = true;
  } else if (pending().empty() && g_showing) {
    ::shell().statusbar_set_text(msgs_lookup("IdleText"));
    g_showing = false;
  }
}

Err idle(void*, uint32_t* due) {
  // A step may open another fill (a window repainted on rows that arrive):
  // it joins at the next turn.
  std::vector<Step> now = std::move(pending());
  pending().clear();
  g_turn_percent = 101;
  for (Step& step : now) {
    bool more = false;
    // A failure has been shown, and stays with its run for its readers.
    step(&more).ignore();
    if (more) pending().push_back(std::move(step));
  }
  show_progress();
  // The windows reading a fill show the rows found so far, and count them
  // in their status ("1 of 7" as the rows arrive, not "1 of 1" left over).
  // A query's cursor learns its count as it reads: it reads its current
  // row again, unless a record is being edited there.
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (w->view && w->view->cursor && view_subset_source(w->view)) {
      dbwin_force_redraw(w).ignore();
      auto* c = static_cast<RecordCursor*>(w->view->cursor);
      if (c->state != kStateReading && c->state != kStateIdle) continue;
      int32_t position = kMoveCurrent, count = 0;
      if (cursor_locate(c, &position, &count, nullptr).ok()) dbwin_show_record_position(w, position, count, 0).ignore();
    }
  if (pending().empty()) return wind_idle_release(idle, nullptr);
  *due = clock_tick_ms();
  return Err();
}

bool schedule(const Step& step) {
  pending().push_back(step);
  // Claimed with every step, not only the first: claiming again only sets
  // the due time, and a claim that went with the desktop's idle list (a
  // start of the desktop after an end) must not leave the steps waiting.
  if (wind_idle_claim(idle, nullptr, clock_tick_ms())) {
    pending().pop_back();
    return false;
  }
  return true;
}

}  // namespace

void dbwin_install_run_fill_scheduler() {
  RunFillScheduler s;
  s.schedule = schedule;
  s.progress = note_progress;
  run_fill_set_scheduler(s);
}

bool dbwin_stop_run_fill(DocumentWindow* w) {
  if (!w || !w->view || !w->view->cursor || !view_subset_source(w->view)) return false;
  return recordset_stop_fill(static_cast<RecordCursor*>(w->view->cursor));
}

int dbwin_run_fills_pending() { return static_cast<int>(pending().size()); }

}  // namespace qb::dbwindows
