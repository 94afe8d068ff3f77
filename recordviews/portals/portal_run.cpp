#include "recordviews/portals/portal_run.h"

#include <algorithm>
#include <memory>

#include "dbwindows/views/document_window.h"
#include "desktop/core/handlers.h"
#include "host/services/upcalls.h"
#include "layouts/model/layout_object.h"
#include "platform/clock.h"
#include "recordsets/relations/relation_rows.h"
#include "recordviews/portals/portal_windows.h"
#include "storage/cursors/record_cursor.h"
#include "storage/cursors/store_cursor.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

struct NoticeRun {
  NoticeRun() = default;
  NoticeRun(const NoticeRun&) = delete;
  NoticeRun& operator=(const NoticeRun&) = delete;
  ~NoticeRun() { end(); }
  // Lets go of the watcher and the cursor; the run then only says
  // "compare".  Runs before the window's database may close.
  void end() {
    Err e = watcher_free(&watcher, Err());
    if (cursor) e = cursor_close(cursor, e);
    cursor = nullptr;
    e.ignore();
  }

  RecordCursor* cursor = nullptr;  // on the related table: its store cursor's marks 0 and 1 frame the rows
  Watcher* watcher = nullptr;
  bool rows_named = false;  // a change in the window names a row of the portal
  std::string owner_image;
};

NoticeRun* run_of(const std::shared_ptr<void>& p) { return static_cast<NoticeRun*>(p.get()); }

bool consecutive(const std::vector<int32_t>& positions) {
  for (size_t i = 1; i < positions.size(); ++i)
    if (positions[i] != positions[i - 1] + 1) return false;
  return !positions.empty() && positions.front() >= 0;
}

// Changes are waiting in the run (or it can no longer tell).
bool has_news(const std::shared_ptr<void>& p) {
  const NoticeRun* run = run_of(p);
  return run && run->watcher && run->watcher->queued > 0;
}

template <class Fn>
void each_portal(WindowRecord* chain, Fn fn) {
  for (WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next)
      if (SubView* sv = object_subview(o)) fn(sv);
}

bool any_marked() {
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (w->marks & kPortalRunMark) return true;
  return false;
}

Err idle(void*, uint32_t* due) {
  portal_runs_poll().ignore();  // each failure has been shown
  if (!any_marked()) return wind_idle_release(idle, nullptr);
  *due = clock_tick_ms() + kPortalRunPeriod;
  return Err();
}

}  // namespace

void portal_run_start(SubView* sv, DocumentWindow* w, const RelatedRows& rows, const std::string& owner_image) {
  if (!sv) return;
  sv->notice_run.reset();
  if (!w || !rows.table) return;
  auto run = std::make_shared<NoticeRun>();
  if (cursor_open_on_table(rows.table, nullptr, kLockNone, kCursorKindTable, &run->cursor)) {
    run->cursor = nullptr;
    return;
  }
  StoreCursor* store = cursor_store_cursor(run->cursor);
  if (!store) return;  // a served file: its portals compare
  run->rows_named = rows.together && consecutive(rows.positions);
  // Without rows named, the watcher's window is the whole table.
  if (watcher_create(store->file, store->table, run->cursor, run->rows_named ? store : nullptr, &run->watcher)) {
    run->watcher = nullptr;
    return;
  }
  if (run->rows_named) {
    store->marks[0] = rows.positions.front();
    store->marks[1] = rows.positions.back() + 1;
    watchers_refresh_windows(store->file, store->table);
  }
  run->owner_image = owner_image;
  sv->notice_run = run;
  auto& runs = w->notice_runs;
  runs.erase(std::remove_if(runs.begin(), runs.end(), [](const std::weak_ptr<void>& r) { return r.expired(); }),
             runs.end());
  runs.push_back(sv->notice_run);
  w->marks |= kPortalRunMark;
  // Claiming again only moves the due time of the same procedure.
  wind_idle_claim(idle, nullptr, clock_tick_ms() + kPortalRunPeriod).ignore();
}

void portal_run_end(SubView* sv) {
  if (sv) sv->notice_run.reset();
}

PortalRunNews portal_run_take(SubView* sv, const std::string& owner_image, std::vector<PortalNotice>* notices) {
  notices->clear();
  NoticeRun* run = sv ? run_of(sv->notice_run) : nullptr;
  if (!run || !run->watcher) return PortalRunNews::kCompare;
  WatchedChange got[2];
  uint32_t n = 2;
  if (watcher_take_changes(run->watcher, got, &n)) return PortalRunNews::kCompare;
  // The record shown changed (its link values may have): other partners.
  if (run->owner_image != owner_image) return PortalRunNews::kCompare;
  if (n == 0) return PortalRunNews::kNothing;
  if (!run->rows_named) return PortalRunNews::kCompare;
  for (uint32_t i = 0; i < n; ++i) {
    if (got[i].record < 0) {
      notices->clear();
      return PortalRunNews::kCompare;
    }
    notices->push_back({got[i].record, got[i].delta});
  }
  return PortalRunNews::kNotices;
}

Err portal_runs_poll() {
  Err first;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    if (!(w->marks & kPortalRunMark)) continue;
    bool holds = false;
    // A window in the middle of an edit keeps it; its news waits.
    const bool editing = !w->view || w->view->editing;
    each_portal(w->view ? w->view->first_chain : nullptr, [&](SubView* sv) {
      const std::shared_ptr<void>* mine = nullptr;
      if (sv->window == w) {
        mine = &sv->notice_run;
      } else {
        for (auto& kept : sv->others)
          if (kept.first == w) mine = &kept.second.notice_run;
      }
      if (!mine || !*mine || !run_of(*mine)->watcher) return;
      holds = true;
      if (editing || !has_news(*mine)) return;
      portal_use_window(sv, w);
      Err e = portal_show_record(sv);
      if (e) {
        report_error_box(e).ignore();
        if (!first) first = e;
      }
    });
    if (!holds) w->marks &= ~kPortalRunMark;
  }
  return first;
}

void portal_runs_forget_window(DocumentWindow* w) {
  if (!w) return;
  for (std::weak_ptr<void>& r : w->notice_runs)
    if (std::shared_ptr<void> run = r.lock()) run_of(run)->end();
  w->notice_runs.clear();
  w->marks &= ~kPortalRunMark;
}

int portal_runs_alive() {
  int n = 0;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    for (std::weak_ptr<void>& r : w->notice_runs)
      if (std::shared_ptr<void> run = r.lock()) n += run_of(run)->watcher ? 1 : 0;
  return n;
}

}  // namespace qb::recordviews
