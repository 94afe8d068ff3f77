// Moving a browse window from record to record and the record commands:
// storing or dropping the record being edited, adding and deleting.
//
// A view's records are read through its record cursor, opened on the
// view's current table the first time it is needed and closed with the
// view.  Positions: an index from 0, or kMoveFirst (-1), kMoveLast (-2),
// kMoveNext (-3), kMovePrevious (-4), kMoveCurrent (-5); the cursor reports
// kPositionNone (-7) past the end and kPositionNew (-8) on a new record.
//
// Past the end: a request for the current record, the next one or an
// index goes to the last record, previous to the first; first or last on
// an empty table (when asking) starts a new record, except in a report or
// on a read-only view.
//
// Storing asks "SaveCard" (store, drop, cancel) only when the
// "promptrecord" choice is on and the record is not a new one; a new
// record nobody typed into is dropped without a word; cancel returns the
// quiet status 1 and the window stays where it is.  A refused store (say
// "BadNull") returns its error and keeps the typed values being edited.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "dbwindows/layer.h"

struct RecordCursor;

namespace qb::dbwindows {

struct DocumentWindow;
struct DocumentViewData;

// What the choices say, installed by the shell (default: off).
struct RecordChoices {
  bool (*prompt_record)() = nullptr;
};
RecordChoices& record_choices();

// The view's cursor (null when the view shows no table), opened on demand.
Err dbwin_view_cursor(DocumentViewData* view, RecordCursor** out);
// A new cursor of the caller's own on the records the view shows now: the
// active query's result (a search or sort in force) while there is one,
// else the view's table; null when the view shows no table.  List rows and
// printing read through such cursors so that they list and print what the
// window's own cursor steps through.
Err dbwin_open_records_cursor(DocumentViewData* view, RecordCursor** out);
// Where the cursor stands (from 0; kPositionNone past either end,
// kPositionNew on a new record) and the record count, without moving.
Err dbwin_cursor_position(RecordCursor* cursor, int32_t* position, int32_t* count);
// Closes the view's cursor (the view is going away, or its record set
// changes) and the list cursors of every window on the view, which read
// the same records.
Err dbwin_view_cursor_close(DocumentViewData* view, Err pending);

Err dbwin_update(DocumentWindow* window, int32_t position, int scroll, int redraw, int ask);
inline Err dbwin_refresh(DocumentWindow* window, int32_t position) { return dbwin_update(window, position, 1, 0, 1); }
// Page Up (-1) or Page Down (+1): ten records back or on, not below 0.
Err dbwin_page_move(DocumentWindow* window, int direction);
// Typed into the record number icon: n moves to record n - 1; a number
// below 1 or text stays and shows the record again; past the count goes to
// the last record.
Err dbwin_goto_typed(DocumentWindow* window, const char* text);

// Starts editing the current record (the record views report the first
// key typed into a frame); "ErRdOnly" on a read-only view.
Err dbwin_start_editing(DocumentWindow* window);
// Marks the record being edited as changed (a field was typed into).
Err dbwin_edit_changed(DocumentWindow* window);
// Whether the window edits a record and a value of it was changed (typed
// into, or a new record its cursor counts as changed): what a store keeps.
bool dbwin_edit_has_changes(const DocumentWindow* window);
Err dbwin_store_edited_record(DocumentWindow* window, int scroll, int ask, int move_ask);
inline Err dbwin_store_edited_record_default(DocumentWindow* window) {
  return dbwin_store_edited_record(window, 1, 1, 1);
}
// Return or Tab past the last field of the record a browse window edits:
// an edit that changed data is stored, a new record stored and followed by
// a further new record copied from it.  *stepped is false when the edit
// changed nothing (or nothing is edited, or the view has no records): the
// caret then goes round to the first field.
Err dbwin_edit_step_ended(DocumentWindow* window, bool* stepped);
// Back to plain reading; the caret and the modified state reset.
Err dbwin_end_editing(DocumentWindow* window);
// Mode 0 empty, 1 a copy of the current record, 2 a new record in an
// empty table.
Err dbwin_add_record(DocumentWindow* window, int32_t mode);
// After "delcard"; the cursor is back in state 0 on every path.
Err dbwin_delete_record(DocumentWindow* window);
// "delsub" under a subset, else "delall".  A subset deleted whole is
// switched off: the window then shows the table's records left.
Err dbwin_delete_all(DocumentWindow* window);

}  // namespace qb::dbwindows
