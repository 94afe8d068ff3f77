#include "dbwindows/records/record_navigation.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/queries/base_query.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/records/record_frames.h"
#include "dbwindows/records/page_strips.h"
#include "dbwindows/records/record_list.h"
#include "dbwindows/views/record_view_calls.h"
#include "dbwindows/records/record_status.h"
#include "dbwindows/views/refresh_windows.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_services.h"
#include "desktop/core/redraw.h"
#include "desktop/core/shell_hooks.h"
#include "host/text/integer_text.h"
#include "host/text/messages.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "host/services/upcalls.h"
#include "storage/cursors/cursor_states.h"
#include "storage/cursors/record_cursor.h"
#include "storage/remote/request_link.h"
#include "storage/files/update_bracket.h"
#include "recordsets/cursors/query_cursor.h"
#include "recordsets/results/query_runs.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

// Store flags: the cursor's state decides, flush when done; a new record
// also moves the cursor onto what was stored.
constexpr uint32_t kStoreNewFlags = 0x230;
constexpr uint32_t kStoreChangedFlags = 0x210;
constexpr uint32_t kDeleteFlags = 0x210;

uint32_t access_mask(const DocumentViewData* v) {
  const LayoutEntry* entry = view_current_layout(v);
  return entry ? entry->mask : kLayoutAllRights;
}

RecordCursor* cursor_of(const DocumentWindow* w) {
  return w->view ? static_cast<RecordCursor*>(w->view->cursor) : nullptr;
}

// Whether the edit changed a value (the record views report each change);
// a new record counts as changed once its cursor says so too.
bool edit_changed_data(const DocumentViewData* v, const RecordCursor* c) {
  return v->edited[0] || c->state == kStateNewBlankChanged || c->state == kStateNewCopyChanged;
}

Err locate(RecordCursor* c, int32_t request, int32_t* position, int32_t* count) {
  *position = request;
  return cursor_locate(c, position, count, nullptr);
}

// The store or drop of the record being edited, with the question when
// asked for.  Cancel: the quiet status 1.
Err store_with_question(DocumentWindow* w, bool ask) {
  DocumentViewData* v = w->view;
  RecordCursor* c = cursor_of(w);
  if (!v->editing || !c) return Err();
  const bool is_new = v->new_record != 0;
  ask = ask && !is_new && record_choices().prompt_record && record_choices().prompt_record();
  if (edit_changed_data(v, c)) {
    int choice = 0;
    if (ask) choice = ask_question_box(msgs_lookup("SaveCard"), {"Save", "Discard", "Cancel"});
    if (choice == 0) {
      v->position = 0x40000000;
      QB_TRY(is_new ? cursor_store_new(c, kStoreNewFlags) : cursor_store_changed(c, kStoreChangedFlags));
      v->edit_changed = 1;
    } else if (choice == 1) {
      QB_TRY(cursor_change_state(c, kStateCancel));
    } else {
      return Err::status(1);
    }
  } else if (c->state != kStateReading && c->state != kStateIdle) {
    // Nothing typed (a new record left blank, or an edit that changed
    // nothing): dropped without a word.
    QB_TRY(cursor_change_state(c, kStateCancel));
  }
  return dbwin_end_editing(w);
}

}  // namespace

// Starts a new record (mode 0 empty, 1 a copy, 2 in an empty table) once
// the record being edited is stored.
static Err navigation_begin_new_record(DocumentWindow* w, RecordCursor* c, int32_t mode, bool read_current);

RecordChoices& record_choices() {
  static RecordChoices choices;
  return choices;
}

Err dbwin_view_cursor(DocumentViewData* v, RecordCursor** out) {
  *out = nullptr;
  if (!v) return Err();
  if (!v->cursor) {
    RecordCursor* c = nullptr;
    QB_TRY(dbwin_open_records_cursor(v, &c));
    if (!c) return Err();
    v->cursor = c;
  }
  *out = static_cast<RecordCursor*>(v->cursor);
  return Err();
}

Err dbwin_open_records_cursor(DocumentViewData* v, RecordCursor** out) {
  *out = nullptr;
  if (!v) return Err();
  // The active query's records while one is in force, else the table's.
  auto* query = static_cast<TableDesc*>(view_subset_source(v));
  // A layout based on a stored query reads the query's records; one that
  // cannot be opened says why.
  if (!query) QB_TRY(view_base_query_open(v, &query));
  TableDesc* table = query ? query : view_current_table_def(v);
  if (!table) return Err();
  if (!query) return cursor_open_on_table(table, nullptr, kLockNone, table_cursor_kind(table), out);
  // The window opens at once on its first row; the whole count (or the
  // rows of a sorted or grouped query) is found while the user works
  // (dbwindows/queries/run_fill_idle.h).
  const RunFillBackgroundScope background;
  return cursor_open_on_table(table, nullptr, kLockNone, kCursorKindMainView, out);
}

Err dbwin_cursor_position(RecordCursor* c, int32_t* position, int32_t* count) {
  // Asked of the cursor itself: a record another window added or deleted
  // before this one moves its index, which the last move's answer would miss.
  return cursor_get_position(c, position, count, nullptr, nullptr);
}

Err dbwin_view_cursor_close(DocumentViewData* v, Err pending) {
  if (!v) return pending;
  // The list cursors read the same record set (and may read a query's
  // view that is about to go): they go too and reopen on the next paint.
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    if (w->view != v) continue;
    pending = dbwin_list_close_cursor(w, std::move(pending));
    dbwin_strips_records_changed(w);
  }
  if (!v->cursor) return pending;
  RecordCursor* c = static_cast<RecordCursor*>(v->cursor);
  v->cursor = nullptr;
  // Whatever was being edited is dropped with the view.
  if (c->state != kStateReading && c->state != kStateIdle) {
    Err e = cursor_change_state(c, kStateCancel);
    if (e && !pending) pending = e;
  }
  return cursor_close(c, std::move(pending));
}

namespace {

// Holds the updates of the window and of every window whose view shows
// its layout (their frames are redrawn with it), for its lifetime.
class ChainUpdateHold {
 public:
  explicit ChainUpdateHold(const DocumentWindow* w) {
    const WindowRecord* head = w->view ? w->view->first_chain : nullptr;
    for (DocumentWindow* o = dbwin_first(); o; o = o->next) {
      if (!o->handle || (o != w && (!head || !o->view || !shows(o->view, head)))) continue;
      window_updates_hold(o->handle);
      held_.push_back(o->handle);
    }
  }
  ~ChainUpdateHold() {
    for (WindowHandle h : held_) window_updates_release(h).ignore();
  }
  ChainUpdateHold(const ChainUpdateHold&) = delete;
  ChainUpdateHold& operator=(const ChainUpdateHold&) = delete;

 private:
  static bool shows(const DocumentViewData* v, const WindowRecord* head) {
    if (v->first_chain == head) return true;
    for (const WindowRecord* s : v->pane_set)
      if (s == head) return true;
    return false;
  }
  std::vector<WindowHandle> held_;
};

}  // namespace

Err dbwin_update(DocumentWindow* w, int32_t position, int scroll, int redraw, int ask) {
  DocumentViewData* v = w->view;
  if (!v) return Err();
  // Every frame and status icon that changes would repaint the window, and
  // every other window showing the same layout, on its own: each is
  // repainted once, at the end.
  const ChainUpdateHold hold(w);
  RecordCursor* c = nullptr;
  QB_TRY(dbwin_view_cursor(v, &c));
  if (!c) return dbwin_show_record_position(w, -2, -2, scroll);
  if (position != kMoveCurrent && record_view_calls().commit_pending) QB_TRY(record_view_calls().commit_pending(w));
  if (v->editing && position != kMoveCurrent) QB_TRY(store_with_question(w, ask != 0));
  if (v->new_record && position != kMoveCurrent) v->new_record = 0;
  int32_t at = 0, count = 0;
  QB_TRY(dbwin_cursor_position(c, &at, &count));
  // Next on the last row stays there; but while the count is only the
  // rows counted so far, Next reads on to the row after.
  if (position == kMoveNext && at >= 0 && at >= count - 1 && !recordset_count_partial(c)) position = kMoveLast;
  if (position == kMovePrevious && at <= 0) position = kMoveFirst;
  int32_t reached = 0;
  if (!v->new_record) {
    QB_TRY(locate(c, position, &reached, &count));
    if (reached == kPositionNone) {
      if (position == kMoveCurrent || position == kMoveNext || position >= 0)
        QB_TRY(locate(c, kMoveLast, &reached, &count));
      else if (position == kMovePrevious)
        QB_TRY(locate(c, kMoveFirst, &reached, &count));
      else if ((position == kMoveFirst || position == kMoveLast) && count == 0 && ask) {
        if (!v->read_only && w->view_kind != 3) return dbwin_add_record(w, 2);
        redraw = 0;
      }
    }
  } else {
    reached = kPositionNew;
  }
  // A cursor that steps a query's rows live reports those found so far as
  // it moves: the window shows them all.
  if (!v->new_record) QB_TRY(cursor_get_position(c, nullptr, &count, nullptr, nullptr));
  QB_TRY(dbwin_show_record_position(w, reached, count, scroll));
  // The record views load and draw a record window's frames when they are
  // installed; lists, and windows without them, get the values' display
  // texts here.
  if (record_view_calls().show_record && w->view_kind == 1) {
    QB_TRY(record_view_calls().show_record(w));
  } else {
    // The record's values into the frames of the view's first chain; a one
    // record window (or a redraw asked for) shows them at once.  Past the
    // end only a one record window shows anything (its frames empty).
    if (WindowRecord* chain = v->first_chain; chain && (w->view_kind == 1 || reached != kPositionNone)) {
      QB_TRY(dbwin_load_record_frames(chain, reached == kPositionNone ? nullptr : c));
      if (dbwin_shows_list(w)) {
        // The row shows the values loaded (a redraw while the window
        // scrolled to it may have shown the frames before).
        QB_TRY(dbwin_list_redraw_row(w, dbwin_list_edit_row(w)));
      } else if ((w->view_kind == 1 || redraw) && w->handle) {
        int32_t os[4];
        layout_box_to_window(chain, chain->box, w->scale > 0 ? w->scale : 0.0025, os);
        QB_TRY(wimp_force_redraw(w->handle, os));
      }
    }
  }
  // The header and footer strips show this record, and totals with what
  // was stored.
  QB_TRY(dbwin_strips_show_values(w));
  // A stored edit shows in the other windows on the database.
  if (v->edit_changed) {
    v->edit_changed = 0;
    return db_refresh_windows_all(w, 0);
  }
  return Err();
}

Err dbwin_page_move(DocumentWindow* w, int direction) {
  RecordCursor* c = nullptr;
  QB_TRY(dbwin_view_cursor(w->view, &c));
  if (!c) return Err();
  int32_t at = 0, count = 0;
  QB_TRY(dbwin_cursor_position(c, &at, &count));
  return dbwin_refresh(w, std::max(0, std::max(at, 0) + (direction < 0 ? -10 : 10)));
}

Err dbwin_goto_typed(DocumentWindow* w, const char* text) {
  // Saturated: a number past the last record shows the last one.
  int32_t n = 0;
  const char* end = nullptr;
  if (writable_read_integer(text, &n, &end) && n >= 1) {
    while (*end == ' ' || (*end >= '\t' && *end <= '\r')) ++end;
    if (!*end) return dbwin_refresh(w, n - 1);
  }
  // Not a record number: the window stays and shows its record again.
  w->shown_record = kNotShown;
  return dbwin_show_cursor_position(w, 0);
}

Err dbwin_start_editing(DocumentWindow* w) {
  DocumentViewData* v = w->view;
  RecordCursor* c = nullptr;
  QB_TRY(dbwin_view_cursor(v, &c));
  if (!c || v->editing) return Err();
  const uint32_t need = v->new_record ? 0x4 : 0x8;
  if (v->read_only || !(access_mask(v) & need)) return err_make(1, "ErRdOnly");
  if (!v->new_record) QB_TRY(cursor_change_state(c, kStateEditing));
  v->editing = 1;
  v->edited[0] = 0;
  v->edit_changed = 0;
  return Err();
}

Err dbwin_edit_step_ended(DocumentWindow* w, bool* stepped) {
  *stepped = false;
  DocumentViewData* v = w ? w->view : nullptr;
  RecordCursor* c = cursor_of(w);
  if (!v || !c || !v->editing || !edit_changed_data(v, c)) return Err();
  *stepped = true;
  if (!v->new_record) return dbwin_store_edited_record_default(w);
  // The new record is stored; its values, still in the record buffer,
  // start the next new record.
  v->position = 0x40000000;
  v->store_pending = 1;
  Err e = store_with_question(w, false);
  v->store_pending = 0;
  QB_TRY(e);
  v->new_record = 0;
  if (v->edit_changed) {
    v->edit_changed = 0;
    QB_TRY(db_refresh_windows_all(w, 0));
    if (!dbwin_is_window(w) || w->view != v) return Err();
  }
  return navigation_begin_new_record(w, c, 1, false);
}

bool dbwin_edit_has_changes(const DocumentWindow* w) {
  const DocumentViewData* v = w ? w->view : nullptr;
  if (!v || !v->editing) return false;
  const RecordCursor* c = cursor_of(w);
  return c ? edit_changed_data(v, c) : v->edited[0] != 0;
}

Err dbwin_edit_changed(DocumentWindow* w) {
  RecordCursor* c = cursor_of(w);
  if (!c || !w->view->editing) return Err();
  w->view->edited[0] = 1;
  if (c->state == kStateNewBlank || c->state == kStateNewRoot) return cursor_change_state(c, kStateNewBlankChanged);
  if (c->state == kStateNewCopy) return cursor_change_state(c, kStateNewCopyChanged);
  return Err();
}

Err dbwin_store_edited_record(DocumentWindow* w, int scroll, int ask, int move_ask) {
  DocumentViewData* v = w->view;
  if (v && record_view_calls().commit_pending) QB_TRY(record_view_calls().commit_pending(w));
  if (!v || !v->editing) return Err();
  v->position = 0x40000000;
  v->store_pending = 1;
  Err e = store_with_question(w, ask != 0);
  v->store_pending = 0;
  QB_TRY(e);
  v->new_record = 0;
  return dbwin_update(w, kMoveCurrent, scroll, 0, move_ask);
}

Err dbwin_end_editing(DocumentWindow* w) {
  DocumentViewData* v = w->view;
  RecordCursor* c = cursor_of(w);
  if (c && c->state != kStateReading && c->state != kStateIdle) {
    // Whatever is left unstored is not stored by leaving the edit.
    if (c->state != kStateHolding) QB_TRY(cursor_change_state(c, kStateCancel));
    if (c->state != kStateReading && c->state != kStateIdle) QB_TRY(cursor_change_state(c, kStateReading));
  }
  v->editing = 0;
  v->edited[0] = 0;
  v->modified = 0;
  return Err();
}

Err dbwin_add_record(DocumentWindow* w, int32_t mode) {
  DocumentViewData* v = w->view;
  RecordCursor* c = nullptr;
  QB_TRY(dbwin_view_cursor(v, &c));
  if (!c) return Err();
  if (v->read_only || !(access_mask(v) & 0x4)) return err_make(1, "ErRdOnly");
  // What is typed and not yet committed (in the window's frames or a
  // portal's row) is kept before the window leaves its record.
  if (record_view_calls().commit_pending) QB_TRY(record_view_calls().commit_pending(w));
  // A new record just typed and stored is the one a copy is made of: its
  // stored values stay in the record buffer, while the cursor still stands
  // on the record shown before the first Add.
  const bool was_new = v->editing && v->new_record != 0;
  v->edit_changed = 0;
  if (v->editing) QB_TRY(store_with_question(w, true));
  const bool stored_new = was_new && v->edit_changed != 0;
  QB_TRY(navigation_begin_new_record(w, c, mode, !stored_new));
  if (!dbwin_is_window(w) || !record_view_calls().enter_new_record) return Err();
  return record_view_calls().enter_new_record(w);
}

static Err navigation_begin_new_record(DocumentWindow* w, RecordCursor* c, int32_t mode, bool read_current) {
  DocumentViewData* v = w->view;
  int32_t at = 0, count = 0;
  QB_TRY(dbwin_cursor_position(c, &at, &count));
  if (count == 0 && mode == 1) mode = 0;
  // A copy needs the current record read into the buffer (unless the
  // buffer already holds the record to copy).
  if (mode == 1 && at >= 0 && read_current) QB_TRY(locate(c, kMoveCurrent, &at, &count));
  QB_TRY(cursor_change_state(c, mode == 1 ? kStateNewCopy : kStateNewBlank));
  v->new_record = mode == 2 ? 2 : 1;
  w->list.new_at = at >= 0 && at < count ? at : -1;
  v->new_record_mode = mode == 1 ? 1 : 0;
  v->editing = 1;
  v->edited[0] = 0;
  v->edit_changed = 0;
  QB_TRY(dbwin_show_record_position(w, kPositionNew, count, 1));
  // A copy looks like the record it was made from: the status line says
  // what it is, so that it is not taken for a stored record.
  if (mode == 1 && ::shell().statusbar_set_text) ::shell().statusbar_set_text(msgs_lookup("NewCopy"));
  if (record_view_calls().show_record) return record_view_calls().show_record(w);
  // Without the record views the frames still show the new record.
  return v->first_chain ? dbwin_load_record_frames(v->first_chain, c) : Err();
}

Err dbwin_delete_record(DocumentWindow* w) {
  DocumentViewData* v = w->view;
  bool related = false;
  if (v && record_view_calls().delete_related) QB_TRY(record_view_calls().delete_related(w, false, &related));
  if (related) return Err();
  RecordCursor* c = nullptr;
  QB_TRY(dbwin_view_cursor(v, &c));
  if (!c || v->read_only || !(access_mask(v) & 0x10)) return Err();
  const bool was_new = v->new_record != 0;
  if (v->editing) {
    if (was_new) QB_TRY(cursor_change_state(c, kStateCancel));
    QB_TRY(dbwin_end_editing(w));
  }
  if (was_new) {
    v->new_record = 0;
    return dbwin_refresh(w, kMoveCurrent);
  }
  if (!cursor_has_record(c)) return Err();
  // A record that cannot be held for deletion (another window edits it) is
  // read again, so the window goes on reading it.
  if (Err held = cursor_change_state(c, kStatePrepareDelete)) {
    dbwin_update(w, kMoveCurrent, 1, 1, 0).ignore();
    return held;
  }
  const int answer = ask_question_box(msgs_lookup("delcard"), {"Delete", "Cancel"});
  Err e;
  if (answer == 0) e = cursor_delete(c, kDeleteFlags);
  // Back to plain reading whatever happened: a failed delete must not
  // leave the record locked.
  if (c->state != kStateReading) {
    Err back = cursor_change_state(c, kStateCancel);
    if (!back && c->state != kStateReading && c->state != kStateIdle) back = cursor_change_state(c, kStateReading);
    if (back && !e) e = back;
  }
  Err shown = dbwin_update(w, kMoveCurrent, 1, 1, 0);
  Err others = answer == 0 ? db_refresh_windows_all(w, 0) : Err();
  return e ? e : shown ? shown : others;
}

namespace {

// Deletes every record the cursor reads, from the last, in one update
// bracket: Escape or a refusal part-way deletes none.  Progress in percent,
// then 100 and 101.
Err delete_subset_records(RecordCursor* c) {
  int32_t position = kMoveLast, count = 0;
  QB_TRY(cursor_locate(c, &position, &count, nullptr));
  const int32_t total = position >= 0 ? position + 1 : 0;
  blockfile_begin_update();
  Err e;
  for (int32_t k = total - 1; !e && k >= 0; --k) {
    e = request_escape_poll(static_cast<int>(int64_t{total - 1 - k} * 100 / total));
    int32_t at = k;
    if (!e) e = cursor_locate(c, &at, nullptr, nullptr);
    if (e || at < 0) break;
    if (!e) e = cursor_change_state(c, kStatePrepareDelete);
    if (!e) e = cursor_delete(c, kDeleteFlags);
    if (c->state != kStateReading && c->state != kStateIdle) {
      Err back = cursor_change_state(c, e ? kStateCancel : kStateReading);
      if (!e) e = back;
    }
  }
  e = blockfile_end_update(std::move(e));
  Err done = request_escape_poll(100);
  if (!e) e = done;
  done = request_escape_poll(101);
  return e ? e : done;
}

}  // namespace

Err dbwin_delete_all(DocumentWindow* w) {
  DocumentViewData* v = w->view;
  bool related = false;
  if (v && record_view_calls().delete_related) QB_TRY(record_view_calls().delete_related(w, true, &related));
  if (related) return Err();
  RecordCursor* c = nullptr;
  QB_TRY(dbwin_view_cursor(v, &c));
  if (!c || v->read_only || !(access_mask(v) & 0x10)) return Err();
  // With no records there is nothing to confirm: the person is told so
  // rather than asked and then shown a deletion that changed nothing.  A
  // count still being found is no proof of an empty table.
  int32_t at = 0, count = 0;
  QB_TRY(dbwin_cursor_position(c, &at, &count));
  if (count == 0 && !recordset_count_partial(c)) {
    ask_question_box(msgs_lookup(v->subset ? "delnonesub" : "delnone"), {"OK"});
    return Err();
  }
  if (ask_question_box(msgs_lookup(v->subset ? "delsub" : "delall"), {"Delete", "Cancel"}) != 0) return Err();
  if (v->editing) QB_TRY(dbwin_end_editing(w));
  v->new_record = 0;
  Err e;
  const bool subset = v->subset != 0;
  if (subset) {
    // The subset's records, through the window's own cursor, which reads
    // them.
    e = delete_subset_records(c);
  } else {
    // The deletion runs on its own cursor holding the whole table.
    RecordCursor* all = nullptr;
    e = cursor_reopen(c, kLockExclusive, &all);
    if (!e) e = cursor_close(all, cursor_delete_all_records(all));
  }
  Err shown;
  if (subset && !e && window_services().subset_toggle) {
    // The subset is empty now: the window shows the records the table has
    // left, its Subset button up (pressed again, it shows the subset).
    shown = window_services().subset_toggle(w);
    if (!shown && dbwin_is_window(w)) shown = dbwin_show_sort_state(w);
  } else {
    shown = dbwin_update(w, kMoveFirst, 1, 1, 0);
  }
  Err others = db_refresh_windows_all(w, 0);
  return e ? e : shown ? shown : others;
}

}  // namespace qb::dbwindows
