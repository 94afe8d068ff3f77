/*
 * Turns clicks, keys and slider drags in the record windows into record moves, additions and
 * deletions. Each such event must first pass live_window; it is then decoded into a move code or a
 * record number, and dbwin_refresh accepts either. A handler sets claimed before it acts, so an
 * action that fails still counts as taken. The remaining view kinds have handlers that claim
 * nothing, and dbwin_kind_handler picks among them all by number.
 */
#include "dbwindows/kind_handlers.h"

#include "dbwindows/document_window.h"
#include "dbwindows/record_navigation.h"
#include "dbwindows/record_status.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/wimp_calls.h"
#include "storage/record_cursor.h"
#include "storage/store_cursor.h"

namespace {

constexpr int32_t kSelect = 4, kAdjust = 1;
constexpr int32_t kKeyReturn = 13, kKeyDown = 0x18E, kKeyUp = 0x18F, kKeyPageDown = 0x19E, kKeyPageUp = 0x19F;

// Whether a window's handler may act: not while it is being opened (a
// negative kind) or while its title is locked.
DocumentWindow* live_window(void* handle) {
  auto* w = static_cast<DocumentWindow*>(handle);
  // The window test comes first, so no field is read through a handle that is no longer a window.
  if (!dbwin_is_window(w) || !w->view || w->view_kind < 0 || w->view->suspended) return nullptr;
  return w;
}

}  // namespace

Err dbwin_record_events(WimpEvent* event, void* handle, int* claimed) {
  DocumentWindow* w = live_window(handle);
  if (!w) return Err();
  switch (event->reason()) {
    case wimp::kMouseClick: {
      // Packs button and icon into one number: Select on icon 12 gives 4 * 256 + 12 = 1036, Adjust
      // gives 268.
      const int32_t code = event->word[3] * 256 + event->word[5];
      const int32_t icon = event->word[5], buttons = event->word[3];
      if (buttons != kSelect && buttons != kAdjust) return Err();
      const bool adjust = buttons == kAdjust;
      // Both tables are indexed by icon number; the zeros at 0 and 3 are never used, as the test
      // below admits only 1, 2, 4 and 5. Adjust reverses the direction: icon 1 goes to the first
      // record with Select, to the last with Adjust.
      static const int32_t kSelectMoves[6] = {0, kMoveFirst, kMovePrevious, 0, kMoveNext, kMoveLast};
      static const int32_t kAdjustMoves[6] = {0, kMoveLast, kMoveNext, 0, kMovePrevious, kMoveFirst};
      if (icon == 1 || icon == 2 || icon == 4 || icon == 5) {
        *claimed = 1;
        return dbwin_refresh(w, adjust ? kAdjustMoves[icon] : kSelectMoves[icon]);
      }
      if (icon == 11) {
        *claimed = 1;
        return dbwin_add_record(w, adjust ? 0 : 1);
      }
      // Only Select deletes; an Adjust click on icon 12 falls through unclaimed.
      if (code == kSelect * 256 + 12) {
        *claimed = 1;
        return dbwin_delete_record(w);
      }
      return Err();
    }
    case wimp::kKeyPressed: {
      const int32_t key = event->word[7];
      int32_t move = 0;
      switch (key) {
        case kKeyReturn:
          *claimed = 1;
          return dbwin_goto_typed(w, wimp_get_icon_text(w->handle, 3));
        case kKeyPageUp: *claimed = 1; return dbwin_page_move(w, -1);
        case kKeyPageDown: *claimed = 1; return dbwin_page_move(w, 1);
        case kKeyUp: move = kMovePrevious; break;
        case kKeyDown: move = kMoveNext; break;
        // Returns before the shared claim below, so other keys stay free for another handler.
        default: return Err();
      }
      *claimed = 1;
      return dbwin_refresh(w, move);
    }
    case wimp::kUserMessage:
    case wimp::kUserMessageRecorded:
      // A help request is answered with the record windows' token "htb",
      // which has no text: no help shows.
      if (event->word[5] == 1282) *claimed = 1;
      return Err();
    default: return Err();
  }
}

Err dbwin_record_slider_moved(void* handle, int32_t value, int32_t range, int32_t /*reason*/) {
  DocumentWindow* w = live_window(handle);
  // A value of -1 is ignored, as is a window that live_window refuses.
  if (!w || value == -1) return Err();
  RecordCursor* c = nullptr;
  QB_TRY(dbwin_view_cursor(w->view, &c));
  if (!c) return Err();
  int32_t at = 0, count = 0;
  QB_TRY(dbwin_cursor_position(c, &at, &count));
  const int32_t record = dbwin_slider_record(value, range, count);
  // Several slider values can map to one record, so a drag that stays on the current record causes
  // no refresh.
  return record == at ? Err() : dbwin_refresh(w, record);
}

// Defines a handler that leaves claimed untouched and reports no error.
#define QB_UNCLAIMED(name) \
  Err name(WimpEvent*, void*, int*) { return Err(); }
QB_UNCLAIMED(dbwin_design_events)
QB_UNCLAIMED(dbwin_sort_events)
QB_UNCLAIMED(dbwin_search_events)
QB_UNCLAIMED(dbwin_update_events)
QB_UNCLAIMED(dbwin_sql_events)
QB_UNCLAIMED(dbwin_join_events)
QB_UNCLAIMED(dbwin_header_events)
QB_UNCLAIMED(dbwin_footer_events)
#undef QB_UNCLAIMED

Err dbwin_list_bar_moved(void*, int32_t, int32_t, int32_t) { return Err(); }

// Kinds 1 and 2 share the record handler; a number outside 0 to 7, such as -1 or 8, gives null,
// which the caller must allow for.
WindHandler dbwin_kind_handler(int32_t k) {
  static const WindHandler handlers[8] = {dbwin_design_events, dbwin_record_events, dbwin_record_events,
                                          dbwin_sort_events,   dbwin_search_events, dbwin_update_events,
                                          dbwin_sql_events,    dbwin_join_events};
  return k >= 0 && k < 8 ? handlers[k] : nullptr;
}
