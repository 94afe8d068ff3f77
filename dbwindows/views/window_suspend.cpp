#include "dbwindows/views/window_suspend.h"

#include <strings.h>

#include <memory>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/record_view_calls.h"
#include "dbwindows/views/view_kinds.h"
#include "desktop/core/menu_changes.h"
#include "platform/clock.h"
#include "storage/cursors/store_cursor.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

struct Registration {
  std::string file;
};

struct Request {
  int32_t station = 0;
  std::string file;
  int32_t mode = 0;
  int state = 0;  // 0 new, 2 done
  Err error;
};

// The station's suspensions and the requests waiting to be served.
struct SuspendState {
  std::vector<Registration> registry;
  std::vector<std::unique_ptr<Request>> pending;
};

SuspendState& state() {
  static SuspendState s;
  return s;
}

bool same_file(const char* a, const char* b) { return a && b && ::strcasecmp(a, b) == 0; }

bool on_file(const DocumentWindow* w, const char* file) { return w->view && same_file(w->view->file_name, file); }

// Browse kinds: one record, all records, list.
bool is_browse_kind(int32_t kind) { return kind == 1 || kind == 2 || kind == 3 || kind == 10; }

void register_file(const char* file) {
  if (!dbwin_file_suspended(file)) state().registry.push_back({file});
}

void forget_file(const char* file) {
  auto& r = state().registry;
  for (size_t i = 0; i < r.size(); ++i)
    if (same_file(r[i].file.c_str(), file)) {
      r.erase(r.begin() + long(i));
      return;
    }
}

// Why the window cannot be suspended, if it cannot.
Err refusal(const DocumentWindow* w) {
  const DocumentViewData* v = w->view;
  if (w->view_kind < 0) return err_make(1, "BadSus1");
  if (v->editing && (!v->new_record || dbwin_edit_has_changes(w))) return err_make(1, "Locked3");
  return Err();
}

Err suspend_window(DocumentWindow* w) {
  DocumentViewData* v = w->view;
  QB_TRY(refusal(w));
  w->suspended = 1;
  if (v->suspended) return Err();  // a view shared with a window done already
  if (suspend_calls().release_view) QB_TRY(suspend_calls().release_view(v));
  v->suspended = 1;
  // An untouched new record is dropped.
  v->new_record = v->new_record_mode = 0;
  v->editing = 0;
  return Err();
}

// A record window over an empty table offers its new record again, as on
// opening: the suspension dropped the untouched one, and without it typing
// into the frames would go nowhere.
Err offer_new_record_if_empty(DocumentWindow* w) {
  if (!dbwin_is_window(w) || !is_browse_kind(w->view_kind) || !w->view || w->view->new_record || w->view->read_only)
    return Err();
  RecordCursor* c = nullptr;
  QB_TRY(dbwin_view_cursor(w->view, &c));
  if (!c) return Err();
  int32_t at = 0, count = 0;
  QB_TRY(dbwin_cursor_position(c, &at, &count));
  return count == 0 ? dbwin_update(w, kMoveFirst, 1, 0, 1) : Err();
}

}  // namespace

SuspendCalls& suspend_calls() {
  static SuspendCalls calls;
  return calls;
}

bool dbwin_file_suspended(const char* file) {
  for (const Registration& r : state().registry)
    if (same_file(r.file.c_str(), file)) return true;
  return false;
}

Err dbwin_suspend_check(const char* file) {
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (!w->suspended && on_file(w, file)) QB_TRY(refusal(w));
  return Err();
}

Err dbwin_suspend_check_view(const DocumentViewData* view) {
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (!w->suspended && view && w->view == view) QB_TRY(refusal(w));
  return Err();
}

Err dbwin_store_pending_edits(const char* file, const DocumentViewData* view) {
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    if (w->suspended || w->view_kind < 0 || !w->view || (w->view != view && !on_file(w, file))) continue;
    // What is typed into a frame and not yet committed counts as an edit.
    if (record_view_calls().commit_pending) QB_TRY(record_view_calls().commit_pending(w));
    // A new record with values typed into it is stored as an edited one is
    // (`edit_changed` says a store happened, not that a value changed).
    const DocumentViewData* v = w->view;
    if (v->editing && (!v->new_record || dbwin_edit_has_changes(w))) QB_TRY(dbwin_store_edited_record(w, 0, 1, 0));
  }
  return Err();
}

Err dbwin_suspend_local(const char* file) {
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    if (w->suspended || !on_file(w, file)) continue;
    if (Err e = suspend_window(w)) return dbwin_resume_file(file, std::move(e));
  }
  const SuspendCalls& c = suspend_calls();
  if (c.file_users && c.known_users && c.file_users(file) > c.known_users(file))
    return dbwin_resume_file(file, err_make(1, "BadSus2"));
  return Err();
}

Err dbwin_resume_window(DocumentWindow* w, const char* file, const Err& pending) {
  if (!w->suspended || !on_file(w, file)) return Err();
  w->suspended = 0;
  int32_t restore = w->restore_kind;
  if (pending) restore = w->view_kind;
  DocumentViewData* v = w->view;
  if (v->suspended) {
    int32_t browse = -1;
    // A window that cannot show its layout again is closed with the offer
    // to open its file again; the view stays suspended for any other
    // window on it, which tries in its turn.
    if (suspend_calls().reselect_layout)
      if (Err e = suspend_calls().reselect_layout(w, &browse)) return dbwin_close_offering_reopen(w, std::move(e));
    // A browse window follows its layout's browse mode, which the save may
    // have changed.
    if (is_browse_kind(restore) && restore == w->view_kind && is_browse_kind(browse)) restore = browse;
    v->suspended = 0;
  }
  if (v->first_chain && !pending) v->modified = 0;
  if (restore >= 4 && restore <= 9) restore = -1;
  auto sw = suspend_calls().switch_kind ? suspend_calls().switch_kind : dbwin_switch_show;
  QB_TRY(sw(w, restore));
  QB_TRY(offer_new_record_if_empty(w));
  // The switch may make the window's body anew, painted before it had its
  // record again: it is drawn again as it stands now.
  return dbwin_is_window(w) ? dbwin_force_redraw(w) : Err();
}

Err dbwin_resume_file(const char* file, Err pending) {
  // A resumed window may close (it could not show its layout again), and
  // closing may close others: each is looked for again before its turn.
  std::vector<DocumentWindow*> windows;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (w->suspended && on_file(w, file)) windows.push_back(w);
  Err first;
  for (DocumentWindow* w : windows) {
    if (!dbwin_is_window(w)) continue;
    Err e = dbwin_resume_window(w, file, pending);
    if (e && !first) first = std::move(e);
  }
  forget_file(file);
  if (pending) return pending;
  return first;
}

Err dbwin_layout_save_suspend(const char* file) {
  register_file(file);
  if (suspend_calls().notify_others) {
    if (Err e = suspend_calls().notify_others(file, -1)) {
      forget_file(file);
      return e;
    }
  }
  Err e = dbwin_suspend_local(file);
  if (e && suspend_calls().notify_others) suspend_calls().notify_others(file, 3).ignore();
  return e;
}

Err dbwin_layout_save_resume(const char* file, Err pending) {
  Err told;
  if (suspend_calls().notify_others) told = suspend_calls().notify_others(file, 3);
  Err e = dbwin_resume_file(file, Err());
  if (suspend_calls().apply_position_changes)
    for (DocumentWindow* w = dbwin_first(); w; w = w->next)
      if (on_file(w, file) && !e) e = suspend_calls().apply_position_changes(w);
  if (pending) return pending;
  if (e) return e;
  return told;
}

void dbwin_queue_suspend_request(int32_t station, const char* file, int32_t mode) {
  auto r = std::make_unique<Request>();
  r->station = station;
  r->file = file ? file : "";
  r->mode = mode;
  state().pending.push_back(std::move(r));
}

int dbwin_suspend_requests_waiting() {
  int n = 0;
  for (const auto& r : state().pending) n += r->state == 0;
  return n;
}

Err dbwin_serve_suspend_requests() {
  // Only what waits now: requests arriving while these are served wait for
  // the next round.
  std::vector<std::unique_ptr<Request>> batch;
  batch.swap(state().pending);
  auto reply = [](const Request& r, int32_t code, const Err& result) {
    if (suspend_calls().reply) suspend_calls().reply(r.station, code, result);
  };
  Err first;
  for (auto& r : batch) {
    const char* file = r->file.c_str();
    switch (r->mode) {
      case -4:
        menu_changed();
        break;
      case -1:
        reply(*r, 40, Err());
        register_file(file);
        r->error = dbwin_suspend_local(file);
        if (r->error) forget_file(file);
        reply(*r, 41, Err());
        reply(*r, 42, r->error);
        break;
      case -2:
        r->error = dbwin_file_suspended(file) ? dbwin_resume_file(file, Err()) : Err();
        reply(*r, 41, Err());
        reply(*r, 42, r->error);
        break;
      default:
        if (suspend_calls().apply_position_changes)
          for (DocumentWindow* w = dbwin_first(); w; w = w->next)
            if (on_file(w, file) && !r->error) r->error = suspend_calls().apply_position_changes(w);
        break;
    }
    r->state = 2;
    if (r->error && !first) first = r->error;
  }
  return first;
}

Err dbwin_suspend_idle(void*, uint32_t* due) {
  *due = clock_tick_ms() + 10;
  return dbwin_serve_suspend_requests();
}

}  // namespace qb::dbwindows
