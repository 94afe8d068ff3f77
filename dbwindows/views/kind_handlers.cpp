#include "dbwindows/views/kind_handlers.h"

#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/page_strips.h"
#include "dbwindows/records/record_list.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/records/record_status.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/window_services.h"
#include "desktop/core/redraw.h"
#include "desktop/core/shell_hooks.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/wimp_calls.h"
#include "layouts/designer/designer_place.h"
#include "layouts/frames/frame_paint.h"
#include "layouts/drawing/layout_redraw.h"
#include "storage/cursors/record_cursor.h"
#include "storage/cursors/store_cursor.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

constexpr int32_t kSelect = 4, kMenu = 2, kAdjust = 1;
constexpr int32_t kKeyReturn = 13, kKeyDown = 0x18E, kKeyUp = 0x18F, kKeyPageDown = 0x19E, kKeyPageUp = 0x19F;
// The Page Down and Page Up keys of the keyboard arrive under the codes of
// the accelerator table (the editors' page codes), not as Shift+Down and
// Shift+Up; in a record window both move ten records.
constexpr int32_t kKeyPageDownKey = 0x30A, kKeyPageUpKey = 0x306;
constexpr int32_t kHelpRequest = 1282;

DocumentWindow* live_window(void* handle) { return dbwin_live_window(handle); }

// The redraw pass of a record window: each rectangle gets the record's
// frames (a row per record in a list), then the gadgets (the record
// slider, the list bar); the pass plots the other icons.  One frame's
// error does not stop the pass; the first is returned.
Err record_redraw(DocumentWindow* w, WindowRecord* chain) {
  RedrawBlock b;
  b.handle = w->handle;
  const double scale = w->scale > 0 ? w->scale : 0.0025;
  const bool list = chain && dbwin_shows_list(w);
  int more = 0;
  Err e = wimp_redraw_window(&b, &more);
  Err remembered;
  while (!e && more) {
    Err d;
    if (list) {
      d = dbwin_list_paint(w, b);
    } else if (chain) {
      // A layout without a record box of its own shows on a white page.
      if (chain->box[0] >= chain->box[2] || chain->box[1] >= chain->box[3]) {
        int32_t page[4];
        frame_layout_to_screen(chain, scale, b, w->page_box, page);
        d = frame_fill_box(page, 0xFFFFFF00);
      }
      if (!d) {
        // The sections the strips show are drawn there.
        StripSectionsHidden in_strips(w);
        d = layout_redraw(chain, uint32_t(w->handle), scale, nullptr, b);
      }
    }
    if (!d) d = redraw_paint_gadgets(b);
    if (d && !remembered) remembered = d;
    e = wimp_get_rectangle(&b, &more);
  }
  if (list) {
    Err d = dbwin_list_painted(w);
    if (d && !remembered) remembered = d;
  }
  return e ? e : remembered;
}

bool is_message(const WimpEvent* e) {
  return e->reason() == wimp::kUserMessage || e->reason() == wimp::kUserMessageRecorded;
}

}  // namespace

// Not while the window is being opened (a negative kind) or while its
// view's title is locked.
DocumentWindow* dbwin_live_window(void* handle) {
  auto* w = static_cast<DocumentWindow*>(handle);
  if (!dbwin_is_window(w) || !w->view || w->view_kind < 0 || w->view->suspended) return nullptr;
  return w;
}

Err dbwin_click_focus(DocumentWindow* w) { return ::shell().layout_set_input_focus(w->handle); }

Err dbwin_open_window_menu(DocumentWindow* w, int32_t x, int32_t y) {
  if (window_services().menu_open_numbered) return window_services().menu_open_numbered(w, 8, x, y);
  return dbwin_service_missing("menu_open_numbered");
}

Err dbwin_menu_click(DocumentWindow* w, WimpEvent* event, int* claimed) {
  if (event->reason() != wimp::kMouseClick || event->word[3] != kMenu) return Err();
  *claimed = 1;
  return dbwin_open_window_menu(w, event->word[1], event->word[2]);
}

Err dbwin_answer_help(WimpEvent* event, const char* /*token*/, int* claimed) {
  // The reply names the token and the icon under the pointer; the tokens
  // have no texts, so the answer shows nothing.
  if (!is_message(event) || event->word[5] != kHelpRequest) return Err();
  *claimed = 1;
  return stub_return_zero();
}

void dbwin_record_widgets_delete(DocumentWindow* w) {
  if (!w || !(w->template_kind == 1 || w->template_kind == 2)) return;
  if (w->list_bar.window) slider_cancel_drag(&w->list_bar);
  if (w->record_slider.window) slider_cancel_drag(&w->record_slider);
  w->list_bar = Slider{};
  w->record_slider = Slider{};
}

Err dbwin_record_events(WimpEvent* event, void* handle, int* claimed) {
  DocumentWindow* w = live_window(handle);
  if (!w) return Err();
  switch (event->reason()) {
    case wimp::kRedrawWindow: {
      // The record's frames, or a row for each record of a list.
      WindowRecord* chain = w->view->first_chain;
      *claimed = 1;
      return record_redraw(w, chain);
    }
    case wimp::kMouseClick: {
      QB_TRY(dbwin_click_focus(w));
      const int32_t code = event->word[3] * 256 + event->word[5];
      const int32_t icon = event->word[5], buttons = event->word[3];
      if (icon == 15 && (buttons == kSelect || buttons == kMenu || buttons == kAdjust)) {
        *claimed = 1;
        return dbwin_open_window_menu(w, event->word[1], event->word[2]);
      }
      if (code == kSelect * 256 + 14) {
        *claimed = 1;
        QB_TRY(window_services().subset_toggle ? window_services().subset_toggle(w)
                                               : dbwin_service_missing("subset_toggle"));
        return dbwin_is_window(w) ? dbwin_show_sort_state(w) : Err();
      }
      if (buttons != kSelect && buttons != kAdjust) return dbwin_menu_click(w, event, claimed);
      if (icon < 0 && buttons == kSelect && dbwin_shows_list(w)) {
        // A click on another row of a list makes its record current.
        bool taken = false;
        QB_TRY(dbwin_list_click(w, event->word[1], event->word[2], &taken));
        if (taken) *claimed = 1;
        return Err();
      }
      const bool adjust = buttons == kAdjust;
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
        case kKeyPageUp:
        case kKeyPageUpKey: *claimed = 1; return dbwin_page_move(w, -1);
        case kKeyPageDown:
        case kKeyPageDownKey: *claimed = 1; return dbwin_page_move(w, 1);
        case kKeyUp: move = kMovePrevious; break;
        case kKeyDown: move = kMoveNext; break;
        default: {
          // Other keys go to the window's other handlers (the layout's);
          // this handler is among them, and lets the key pass then.
          if (w->passing_key) return Err();
          w->passing_key = 1;
          Err e = wind_call_handlers(w->handle, event, claimed);
          if (dbwin_is_window(w)) w->passing_key = 0;
          return e;
        }
      }
      *claimed = 1;
      return dbwin_refresh(w, move);
    }
    case wimp::kUserMessage:
    case wimp::kUserMessageRecorded: {
      if (dbwin_is_file_drop(event)) return dbwin_offer_drop(w, event, claimed);
      return dbwin_answer_help(event, "htb", claimed);
    }
    default: return Err();
  }
}

Err dbwin_record_redraw_events(WimpEvent* event, void* handle, int* claimed) {
  DocumentWindow* w = live_window(handle);
  if (!w || event->reason() != wimp::kRedrawWindow || dbwin_switching() || w->view->busy) return Err();
  if (uint32_t(event->word[1]) != uint32_t(w->handle)) return Err();
  *claimed = 1;
  return record_redraw(w, w->view->first_chain);
}

Err dbwin_record_slider_moved(void* handle, int32_t value, int32_t range, int32_t /*reason*/) {
  DocumentWindow* w = live_window(handle);
  if (!w || value == -1) return Err();
  RecordCursor* c = nullptr;
  QB_TRY(dbwin_view_cursor(w->view, &c));
  if (!c) return Err();
  int32_t at = 0, count = 0;
  QB_TRY(dbwin_cursor_position(c, &at, &count));
  const int32_t record = dbwin_slider_record(value, range, count);
  return record == at ? Err() : dbwin_refresh(w, record);
}

namespace {

// A page strip passes every event to the layout events of its strip.
Err strip_events(WimpEvent* event, void* handle, int* claimed, int slot) {
  DocumentWindow* w = live_window(handle);
  if (!w) return Err();
  if (window_services().strip_events) return window_services().strip_events(w, slot, event, claimed);
  // Until the strips' layout events are handled, a click there says so;
  // other events go on to the desktop's own handling.
  if (event->word[0] == wimp::kMouseClick) return dbwin_service_missing("strip_events");
  return Err();
}

}  // namespace

Err dbwin_header_events(WimpEvent* e, void* h, int* c) { return strip_events(e, h, c, kPaneHeader); }
Err dbwin_footer_events(WimpEvent* e, void* h, int* c) { return strip_events(e, h, c, kPaneFooter); }

Err dbwin_list_bar_moved(void* handle, int32_t value, int32_t range, int32_t /*reason*/) {
  DocumentWindow* w = live_window(handle);
  if (!w || value == -1) return Err();
  // The bar stands for the rows (a new record's row among them) as the
  // record slider for the records; the record views say which record the
  // row shows.
  const int32_t listed = w->list.rows + (w->list.new_row >= 0 ? 1 : 0);
  const int32_t row = dbwin_slider_record(value, range, listed);
  int32_t record = row;
  if (window_services().list_record_at) QB_TRY(window_services().list_record_at(w, row, &record));
  RecordCursor* c = nullptr;
  QB_TRY(dbwin_view_cursor(w->view, &c));
  if (!c || record < 0) return Err();
  int32_t at = 0, count = 0;
  QB_TRY(dbwin_cursor_position(c, &at, &count));
  return record == at ? Err() : dbwin_refresh(w, record);
}

bool dbwin_is_file_drop(const WimpEvent* event) {
  const int32_t reason = event->reason();
  if (reason != wimp::kUserMessage && reason != wimp::kUserMessageRecorded) return false;
  const int32_t* m = event->data();
  const int32_t action = m[wimp::kMsgAction];
  if (action != wimp::kActionDataSave && action != wimp::kActionDataLoad) return false;
  // Layout data dragged between windows is the layout's own (the file
  // type word follows the window, icon, position and size words).
  return m[wimp::kMsgData + 5] != kLayoutDragType;
}

Err dbwin_offer_drop(DocumentWindow* w, WimpEvent* event, int* claimed) {
  if (window_services().load_file) return window_services().load_file(w, event, claimed);
  *claimed = 1;
  return dbwin_service_missing("load_file");
}

WindHandler dbwin_kind_handler(int32_t k) {
  static const WindHandler handlers[8] = {dbwin_design_events, dbwin_record_events, dbwin_record_events,
                                          dbwin_sort_events,   dbwin_search_events, dbwin_update_events,
                                          dbwin_sql_events,    dbwin_join_events};
  return k >= 0 && k < 8 ? handlers[k] : nullptr;
}

}  // namespace qb::dbwindows
