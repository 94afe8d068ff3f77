/*
 * Turns pointer movement and clicks over a document window into a pointer shape or an action. A
 * click is offered to a subview first, then passes through the mode changes and record-entry
 * actions, and reaches the designer only when entry mode is off. The window's flags choose the
 * path, so a mode switched on the way affects the later tests. The divider callbacks, the
 * drag-skip mark and the last clicked object live in one static state shared by all windows.
 */
#include "dbwindows/pointer_events.h"

#include "dbwindows/layout_data.h"
#include "dbwindows/place_new_field.h"
#include "dbwindows/ruler_marks.h"
#include "dbwindows/window_modes.h"
#include "desktop/core/pointer.h"
#include "layouts/designer_calls.h"
#include "layouts/layout_object.h"

namespace {

struct ClickState {
  bool skip_next_drag = false;
  LayoutObject* last_click = nullptr;
  DividerTest divider = nullptr;
  DividerDrag divider_drag = nullptr;
};

ClickState& state() {
  static ClickState s;
  return s;
}

bool divider_at(WindowRecord* w, int32_t x, int32_t y) { return state().divider && state().divider(w, x, y); }

// Starts the drag of the divider in reach (noted for tests).
Err drag_divider(WindowRecord* w, int32_t x, int32_t y) {
  designer_calls().push_back("section_drag");
  // Without an installed drag callback the click still counts as handled and succeeds.
  return state().divider_drag ? state().divider_drag(w, x, y) : Err();
}

// Null is no entry frame, so the result of a missed hit test can be passed straight in.
bool entry_frame(const LayoutObject* o) { return o && (o->flags & kObjLive); }

// Paste placement: the box goes to the point and the paste buffer's layout
// data is placed there.
Err place_paste(WindowRecord* window, int32_t x, int32_t y) {
  // A failure to place the box returns with paste mode still on; once the mode is off, a failed
  // paste does not bring it back.
  QB_TRY(layout_place_box(window, x, y));
  QB_TRY(dbwin_set_mode(window, 0, kModePaste, 0));
  return layout_paste_at(window, x, y);
}

Err designer_click(WindowRecord* window, int buttons, LayoutObject* object, int32_t x, int32_t y) {
  const uint32_t flags = window->flags;
  const bool placing = (flags & kModePlacing) != 0;
  switch (buttons) {
    case kButtonSelectDrag: {
      if (object) {
        const int hit = layout_hit_handle(object, x, y);
        // Handle code 15 gives way to a divider in reach. Otherwise only a selected object can be
        // dragged, and a drag on an unselected one does nothing.
        if (hit == 15 && divider_at(window, x, y)) return drag_divider(window, x, y);
        if (object->flags & kObjSelected) return layout_drag_start(object, hit);
        return Err();
      }
      if (placing) {
        layout_snap_point(window, &x, &y);
        layout_select_frame(nullptr, window);
        designer_calls().push_back("drag_new_box");
        return Err();
      }
      if (divider_at(window, x, y)) return drag_divider(window, x, y);
      return layout_rubber_band(window, false);
    }
    case kButtonAdjust:
      // Tested before the object, so in paste mode a click on an existing object pastes instead of
      // toggling it.
      if (flags & kModePaste) return place_paste(window, x, y);
      if (object) return layout_toggle_object(object);
      return layout_rubber_band(window, true);
    case kButtonSelect:
      if (flags & kModePaste) return place_paste(window, x, y);
      if (!object && placing) return layout_add_new_field(window, x, y);
      // A click within reach of a divider leaves the selection as it was.
      if (!divider_at(window, x, y)) layout_select_frame(object ? object->frame : nullptr, window);
      return Err();
    default:
      return Err();
  }
}

}  // namespace

PointerCalls& pointer_calls() {
  static PointerCalls calls;
  return calls;
}

void dbwin_set_divider_test(DividerTest test) { state().divider = test; }
void dbwin_set_divider_drag(DividerDrag drag) { state().divider_drag = drag; }
// The mark lasts until the next click on a window: a drag is claimed and dropped, anything else
// just clears it.
void dbwin_skip_next_drag() { state().skip_next_drag = true; }
LayoutObject* dbwin_last_click_object() { return state().last_click; }

int dbwin_pointer_moved(WindowRecord* window, int32_t x, int32_t y) {
  if (!window || (window->flags & kModeDividerDrag)) return window ? window->pointer : 27;
  PointerFacts facts;
  facts.object = layout_hit_object(window, x, y, 0, 0);
  facts.entry_frame = entry_frame(facts.object);
  facts.hit_code = layout_hit_handle(facts.object, x, y);
  facts.divider_in_reach = divider_at(window, x, y);
  const int shape = dbwin_pointer_shape(window->flags, facts, window->pointer);
  // A negative shape is not set here: the object goes to the text callback with no buttons, and
  // the caller gets the negative value back.
  if (shape < 0) {
    if (window->flags & kModeTextEdit) ruler_marks_hide();  // over a frame being edited
    if (pointer_calls().texted_event) pointer_calls().texted_event(facts.object, 0);
    return shape;
  }
  if (layout_focus().pointer_window == window) pointer_set_shape(shape).ignore();
  // Placing on empty space: the rulers' marks follow the pointer; over an
  // object they go.
  if (shape == 9)
    ruler_marks_show(window);
  else if (window->flags & kModePlacing)
    ruler_marks_hide();
  return shape;
}

Err dbwin_pointer_click(WindowRecord* window, int buttons, int32_t x, int32_t y, bool* claimed, uint32_t handle) {
  *claimed = false;
  if (!window) return Err();
  ClickState& s = state();
  const PointerCalls& calls = pointer_calls();
  // Either of the bits 0x40 and 0x10 makes the click a drag.
  const bool drag = (buttons & 0x50) != 0;
  LayoutFocus& focus = layout_focus();
  // Noted before the hit test, so this is the owner of the frame selected until now, not the
  // object under the pointer. A drag with no selected frame keeps the earlier object.
  if (!drag || focus.selected_frame) s.last_click = focus.selected_frame ? focus.selected_frame->owner : nullptr;
  if (drag && s.skip_next_drag) {
    s.skip_next_drag = false;
    *claimed = true;
    return Err();
  }
  s.skip_next_drag = false;

  LayoutObject* object = layout_hit_object(window, x, y, 0, 0);
  // The subview may decline by returning false; the click then carries on as on any other object.
  if (object && object_subview(object) && calls.subview_click && calls.subview_click(object, buttons, x, y, handle)) {
    *claimed = true;
    return Err();
  }
  // Double-click editing: a portal opens its settings; elsewhere text
  // editing starts and the click acts as a single one.
  if (buttons == kButtonDouble && (window->flags & kModeDoubleClickEdit)) {
    if (object && object_subview(object)) {
      if (calls.portal_dialogue) calls.portal_dialogue(object);
      *claimed = true;
      return Err();
    }
    if (!(window->flags & kModeTextEdit)) QB_TRY(dbwin_set_mode(window, kModeTextEdit, kModeTextEdit, 0));
    buttons = kButtonSelect;
  }
  // A select click on empty space while a frame is edited only ends text editing; returning here
  // keeps the same click from also making a new label.
  if (buttons == kButtonSelect && (window->flags & kModeTextEdit) && !object && focus.edit_frame)
    return dbwin_set_mode(window, 0, kModeTextEdit, 0);
  // Read only now, since the double click above may have switched text editing on.
  const uint32_t flags = window->flags;
  if (flags & kModeTextEdit) {
    if (buttons == kButtonSelect && !object && calls.new_text_label) {
      *claimed = true;
      return calls.new_text_label(window, x, y);
    }
    // Text editing treats entry frames as empty space, while entry mode below drops every object
    // that is not one.
    if (entry_frame(object)) object = nullptr;
  } else if (flags & kModeEntry) {
    // The object's own action is tried first, and the window's only when there is none or it
    // declines.
    if (!(flags & (kModeSearchUpdate | kModeMarking)) && calls.action_dispatch) {
      if ((object && object->actions && calls.action_dispatch(window, object, buttons)) ||
          (window->action && calls.action_dispatch(window, nullptr, buttons))) {
        *claimed = true;
        return Err();
      }
    }
    if (!entry_frame(object)) object = nullptr;
  }
  if (flags & kModeMarking) {
    // Marking fields belongs to the record views; the click is theirs.
    *claimed = true;
    return Err();
  }
  if (!(flags & kModeEntry)) {
    *claimed = true;
    return designer_click(window, buttons, object, x, y);
  }
  // Reached only in entry mode; without an object or a callback the click goes back unclaimed.
  if (!*claimed && object && calls.texted_event) *claimed = calls.texted_event(object, buttons);
  return Err();
}
