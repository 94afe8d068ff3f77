/*
 * Routes the events of a window showing a layout to the code that paints it, tracks the pointer,
 * handles keys and takes dropped data. layout_view_click picks a helper by the event's reason;
 * clicks, null events and caret changes go to handlers installed at run time. One program-wide
 * ViewState holds the tracked record and window beside the null-event claim, and the three must
 * stay in step: entering a window sets them, leaving it clears them, and layout_pointer_forget
 * clears them for a record about to be destroyed.
 */
#include "layouts/drawing/layout_view_click.h"

#include "desktop/core/drag_drop.h"
#include "desktop/core/handlers.h"
#include "desktop/core/pointer.h"
#include "desktop/core/redraw.h"
#include "desktop/core/wimp_calls.h"
#include "host/services/keys.h"
#include "host/services/upcalls.h"
#include "layouts/designer/designer_keys.h"
#include "layouts/designer/designer_place.h"
#include "layouts/designer/designer_select.h"
#include "layouts/designer/drop_feedback.h"
#include "layouts/frames/field_focus.h"
#include "layouts/model/layout_coords.h"
#include "layouts/designer/layout_drop.h"
#include "layouts/drawing/layout_redraw.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

// The claim has a flag of its own because one window can be entered before another was left; the
// tracking is then replaced while the single claim is kept.
struct ViewState {
  LayoutPointerHandler pointer = nullptr;
  LayoutCaretHandler caret = nullptr;
  LayoutPointerTracking tracking;
  bool holds_null_claim = false;
};

// Built on the first call, so a handler can be installed even from another file's static
// initialiser.
ViewState& state() {
  static ViewState s;
  return s;
}

constexpr int32_t kMessagePalette = 9, kMessageDragging = 17;

// The layout in every rectangle of a redraw pass, then (over it) the
// placing feedback box when this chain shows it, so that the inverted
// outline stays consistent with what the feedback state believes is shown.
Err redraw(WindowRecord* record, double zoom, uint32_t window) {
  RedrawBlock b;
  b.handle = static_cast<WindowHandle>(window);
  int more = 0;
  Err e = wimp_redraw_window(&b, &more);
  Err remembered;
  const PlacingFeedback& f = placing_feedback();
  // Tree tops are compared because the feedback may belong to another record of the same layout.
  // The window must be the tracked one too: a second window on this layout shows no outline, and
  // drawing one there would leave it behind.
  const bool feedback = f.record && f.shown[0] != kNoBox && layout_tree_top(f.record) == layout_tree_top(record) &&
                        state().tracking.window == window;
  // A paint error does not leave the loop, since the Wimp expects the rectangles to be fetched
  // until none remain. If rectangles 1 and 3 fail, the error of 1 is answered; an error of the
  // pass itself ends it and takes precedence.
  while (!e && more) {
    Err d = layout_redraw(record, window, zoom, nullptr, b);
    if (!d && feedback && (f.record->flags & kPlaceAny)) d = layout_placing_feedback_plot(f.record, f.shown, zoom, b);
    if (d && !remembered) remembered = d;
    e = wimp_get_rectangle(&b, &more);
  }
  return e ? e : remembered;
}

Err pointer_enter(WindowRecord* record, double zoom, uint32_t window) {
  ViewState& s = state();
  // Entering twice without a leave between must not claim twice, because leaving releases only
  // once.
  if (!s.holds_null_claim) {
    wind_claim_null_events();
    s.holds_null_claim = true;
  }
  // Recorded before the feedback is tried: if a step below returns an error, the later leave still
  // finds the window and the claim to undo.
  s.tracking = {record, window};
  layout_focus().pointer_window = record;
  if (record->flags & kPlaceAny) {
    QB_TRY(layout_placing_feedback_start(record));
    int32_t pointer[5];
    // The pointer may have moved on since the event was sent, so its present window is checked
    // before a box is placed under it.
    if (wimp_get_pointer_info(pointer).ok() && uint32_t(pointer[3]) == window) {
      // A copy, because the conversion is given the pointer's address; the feedback stays with the
      // record entered.
      WindowRecord* under = record;
      int32_t x = 0, y = 0;
      if (layout_window_to_layout(&under, window, zoom, pointer[0], pointer[1], &x, &y).ok())
        QB_TRY(layout_placing_feedback_move(record, window, x, y, zoom));
    }
  }
  // A pointer shape the desktop lacks keeps the one shown.
  pointer_set_shape(record->pointer).ignore();
  return Err();
}

Err key_pressed(WindowRecord* record, uint32_t window, int32_t key, int* claimed) {
  // Returns with the key unclaimed.
  if (record->flags & kWinLiveOnly) return Err();
  // Tab and Shift-Tab step the input focus in any mode.
  if (key == kKeyTab || key == kKeyShiftTab) {
    LayoutFrame* to = nullptr;
    bool moved = false;
    // A frame being edited comes before one that merely has the focus as the place to step from.
    LayoutFrame* from = layout_focus().edit_frame ? layout_focus().edit_frame : layout_focus().focus_frame;
    QB_TRY(layout_field_move(record, from, window, key, key == kKeyShiftTab, &to, &moved));
    // A Tab that finds no target stays unclaimed, and it does not fall through to the designer's
    // keys either.
    if (moved) *claimed = 1;
    return Err();
  }
  return layout_designer_key(record, window, key, os_key_down(-2) != 0, claimed);
}

Err user_message(WindowRecord* record, uint32_t window, const WimpEvent* event, int* claimed) {
  const int32_t* m = event->data();
  const int32_t action = m[wimp::kMsgAction];
  if (action == kMessagePalette) return wimp_force_redraw(static_cast<WindowHandle>(window), nullptr);
  if (action == kMessageDragging) {
    // Answered in the claim exchange only; the program-wide copy of the
    // message reaches every window, not just the one under the pointer.
    if (!drag_receiving()) return Err();
    return layout_feedback_message(record, window, layout_scale(record), event, claimed);
  }
  if (action != wimp::kActionDataSave && action != wimp::kActionDataLoad) return Err();
  // DataSave and DataLoad: file type at word 10 of the message.
  const int32_t type = m[10];
  if (type != kLayoutDragType) return Err();
  *claimed = 1;
  // Both kinds of feedback go before the drop is taken. The message is already claimed here, so it
  // stays claimed if one of these steps fails.
  QB_TRY(layout_feedback_remove());
  QB_TRY(layout_placing_feedback_end(window, layout_scale(record)));
  return layout_drop_take(record, window, layout_scale(record), event);
}

}  // namespace

// Installing null takes a handler out again; its events then do nothing.
void layout_set_pointer_handler(LayoutPointerHandler handler) { state().pointer = handler; }
bool layout_set_pointer_handler_installed() { return state().pointer != nullptr; }
void layout_set_caret_handler(LayoutCaretHandler handler) { state().caret = handler; }
bool layout_set_caret_handler_installed() { return state().caret != nullptr; }
const LayoutPointerTracking& layout_pointer_tracking() { return state().tracking; }

Err layout_placing_mode_changed(WindowRecord* record) {
  const ViewState& s = state();
  WindowRecord* tracked = s.tracking.record;
  if (!record || !tracked || !s.tracking.window || layout_tree_top(tracked) != layout_tree_top(record)) return Err();
  const double zoom = layout_scale(tracked);
  // The old box is ended before the mode is tested, since the new mode may place nothing and would
  // otherwise leave the box standing.
  QB_TRY(layout_placing_feedback_end(s.tracking.window, zoom));
  if (!(tracked->flags & kPlaceAny)) return Err();
  QB_TRY(layout_placing_feedback_start(tracked));
  int32_t pointer[5];
  if (wimp_get_pointer_info(pointer).ok() && uint32_t(pointer[3]) == s.tracking.window) {
    WindowRecord* under = tracked;
    int32_t x = 0, y = 0;
    if (layout_window_to_layout(&under, s.tracking.window, zoom, pointer[0], pointer[1], &x, &y).ok())
      QB_TRY(layout_placing_feedback_move(tracked, s.tracking.window, x, y, zoom));
  }
  return Err();
}

Err layout_pointer_leave(WindowRecord* record, uint32_t window, double zoom) {
  ViewState& s = state();
  WindowRecord* tracked = s.tracking.record;
  // A late leave for window 7 while window 5 is tracked changes nothing, so it cannot end the
  // newer tracking.
  if (window && s.tracking.window && s.tracking.window != window) return Err();
  if (!tracked) tracked = record;
  Err e;
  // The error is held back until the end, so that the claim, the focus and the pointer shape are
  // restored even when removing the box fails.
  if (tracked && (tracked->flags & kPlaceAny)) e = layout_placing_feedback_end(s.tracking.window, zoom);
  if (s.holds_null_claim) {
    wind_release_null_events();
    s.holds_null_claim = false;
  }
  // Compared with the tracked record, so this must come before the tracking is cleared.
  if (layout_focus().pointer_window == s.tracking.record) layout_focus().pointer_window = nullptr;
  s.tracking = {};
  pointer_set_shape(1).ignore();
  return e;
}

void layout_pointer_forget(const WindowRecord* record) {
  if (!record) return;
  layout_feedback_forget(record);
  layout_drop_forget(record);
  PlacingFeedback& f = placing_feedback();
  // The state is simply reset, not ended with a redraw, as the record is going away.
  if (f.record == record) f = PlacingFeedback();
  ViewState& s = state();
  // The feedback above is dropped for any record; the claim and the tracking are touched only when
  // they belong to this one.
  if (s.tracking.record != record) return;
  if (s.holds_null_claim) wind_release_null_events();
  s.holds_null_claim = false;
  if (layout_focus().pointer_window == record) layout_focus().pointer_window = nullptr;
  s.tracking = {};
}

Err layout_view_click(WindowRecord* record, double zoom, uint32_t window, WimpEvent* event, int* claimed) {
  *claimed = 0;
  if (!record) return Err();
  if (zoom <= 0) zoom = kLayoutScale100;
  switch (event->reason()) {
    case wimp::kRemoved:
      // The window goes: its tracking ends; an error is shown, the
      // deletion goes on.
      if (state().tracking.window == window) {
        if (Err e = layout_pointer_leave(record, window, zoom)) report_error_box(e).ignore();
      }
      return Err();
    case wimp::kNull:
    case wimp::kMouseClick:
      return state().pointer ? state().pointer(record, zoom, window, event, claimed) : Err();
    case wimp::kRedrawWindow:
      *claimed = 1;
      return redraw(record, zoom, window);
    case wimp::kPointerLeaving:
      return layout_pointer_leave(record, window, zoom);
    case wimp::kPointerEntering:
      return pointer_enter(record, zoom, window);
    case wimp::kKeyPressed:
      return key_pressed(record, window, event->word[7], claimed);
    case wimp::kLoseCaret:
    case wimp::kGainCaret:
      // The frame editor's, with no frame.
      return state().caret ? state().caret(window, event->reason() == wimp::kGainCaret) : Err();
    case wimp::kUserMessage:
    case wimp::kUserMessageRecorded:
      return user_message(record, window, event, claimed);
    default:
      return Err();
  }
}

}  // namespace qb::layouts
