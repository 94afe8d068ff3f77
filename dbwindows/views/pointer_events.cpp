#include "dbwindows/views/pointer_events.h"

#include "dbwindows/design/design_tools.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "dbwindows/design/place_new_field.h"
#include "dbwindows/design/ruler_marks.h"
#include "dbwindows/records/page_strips.h"
#include "dbwindows/views/window_chain.h"
#include "dbwindows/views/window_modes.h"
#include "desktop/core/pointer.h"
#include "desktop/core/wimp_calls.h"
#include "host/services/keys.h"
#include "layouts/designer/designer_drag.h"
#include "layouts/designer/designer_move.h"
#include "layouts/designer/designer_place.h"
#include "layouts/designer/designer_rubber.h"
#include "layouts/designer/designer_select.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "layouts/drawing/layout_view_click.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

struct ClickState {
  bool skip_next_drag = false;
  LayoutObject* last_click = nullptr;
  ClickPlace place;
  DividerTest divider = nullptr;
  DividerDrag divider_drag = nullptr;
};

ClickState& state() {
  static ClickState s;
  return s;
}

bool divider_at(WindowRecord* w, int32_t x, int32_t y) { return state().divider && state().divider(w, x, y); }

Err drag_divider(WindowRecord* w, int32_t x, int32_t y) {
  return state().divider_drag ? state().divider_drag(w, x, y) : Err();
}

bool entry_frame(const LayoutObject* o) { return o && (o->flags & kObjLive); }

// The designer's hit test: a resize handle of a selected object under the
// point gives that object and the handle's edge mask (handles stand just
// outside their frame's box, so the plain hit test never finds them);
// otherwise the object already found, with 15 (0 without one).
int designer_hit(WindowRecord* window, int32_t x, int32_t y, LayoutObject** object) {
  LayoutObject* owner = nullptr;
  // Handles are kept in sight in the window under the pointer.
  int32_t pointer[5] = {};
  const WindowHandle under = wimp_get_pointer_info(pointer) ? 0 : WindowHandle(pointer[3]);
  const uint32_t mask = layout_hit_handle_in(window, under, layout_scale(window), x, y, &owner);
  if (owner) {
    *object = owner;
    return int(mask);
  }
  return *object ? 15 : 0;
}

// The pointer as the desktop has it, when it is over a window.
bool pointer_in_window(int32_t pointer[5]) {
  if (wimp_get_pointer_info(pointer)) return false;
  return pointer[3] > 0;
}

// A move or resize of the selection, from the pointer in the window under
// it; Shift held makes a whole-box move a copy.
Err drag_object(LayoutObject* object, int mask) {
  int32_t pointer[5];
  if (!object || !object->owner || !pointer_in_window(pointer)) return Err();
  WindowRecord* r = object->owner;
  return layout_drag_start(r, WindowHandle(pointer[3]), layout_scale(r), object, uint32_t(mask),
                           pointer, os_key_down(-1) != 0);
}

// A rubber band from the pointer: a plain one selects afresh, Adjust's adds
// to the selection.
Err rubber_band(WindowRecord* window, bool extend) {
  if (!extend) QB_TRY(layout_clear_selection(window));
  int32_t pointer[5];
  if (!pointer_in_window(pointer)) return Err();
  return layout_rubber_start(window, WindowHandle(pointer[3]), layout_scale(window), pointer, kObjSelected,
                             kObjSelected);
}

// A Select drag on empty space while placing: the new field's box is
// dragged out from the snapped point by its bottom-right corner, in the
// section under the point.  The drop makes its field and caption (the move
// engine's commit); an aborted drag removes it.
Err drag_out_new_box(WindowRecord* window, int32_t x, int32_t y) {
  if (window->flags & kWinLocked) return err_make(0, "BadLay");
  const double zoom = layout_scale(window);
  layout_snap_point(window, 0, kObjSelected, zoom, &x, &y);
  QB_TRY(layout_select_frame(window, nullptr));
  int32_t pointer[5];
  if (!pointer_in_window(pointer)) return Err();
  // The placing feedback gives way to the box being dragged out; the next
  // pointer move shows it again.
  QB_TRY(layout_placing_feedback_end(layout_pointer_tracking().window, zoom));
  int32_t box[4];
  WindowRecord* section = nullptr;
  layout_place_box(window, zoom, x, y, 0, 0, 0, 0, box, &section);
  WindowRecord* target = section ? section : window;
  LayoutObject* o = nullptr;
  QB_TRY(layout_add_placed_in(window, target, box, &o));
  // Shown and selected while it is dragged out: the drag takes the
  // selection's box.
  o->flags &= ~uint32_t(kObjHidden);
  Err started = layout_drag_start(target, WindowHandle(pointer[3]), zoom, o, 6, pointer, false);
  // A drag that did not start leaves no half-placed object behind.
  if (started || !layout_drag_active()) dbwin_remove_child(o).ignore();
  return started;
}

// Paste placement: the placing feedback gives way, and the paste buffer's
// layout data is placed at the point.
Err place_paste(WindowRecord* window, int32_t x, int32_t y) {
  QB_TRY(layout_placing_feedback_end(layout_pointer_tracking().window, layout_scale(window)));
  QB_TRY(dbwin_set_mode(window, 0, kModePaste, 0));
  return layout_paste_at(window, x, y);
}

// The design windows on the layout show the tool its mode now stands for.
Err show_tool(WindowRecord* window) {
  WindowRecord* top = layout_tree_top(window);
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (w->view_kind == 0 && dbwin_shown_chain(w) == top) QB_TRY(dbwin_design_tool_icons(w));
  return Err();
}

Err designer_click(WindowRecord* window, int buttons, LayoutObject* object, int32_t x, int32_t y) {
  const uint32_t flags = window->flags;
  const bool placing = (flags & kModePlacing) != 0;
  switch (buttons) {
    case kButtonSelectDrag: {
      const int hit = designer_hit(window, x, y, &object);
      if (object) {
        if (hit == 15 && divider_at(window, x, y)) return drag_divider(window, x, y);
        if (object->flags & kObjSelected) return drag_object(object, hit);
        return Err();
      }
      if (placing) return drag_out_new_box(window, x, y);
      if (divider_at(window, x, y)) return drag_divider(window, x, y);
      return rubber_band(window, false);
    }
    case kButtonAdjust:
      if (flags & kModePaste) return place_paste(window, x, y);
      if (object) return layout_toggle_object(object->owner, object);
      return rubber_band(window, true);
    case kButtonSelect:
      if (flags & kModePaste) return place_paste(window, x, y);
      if (!object && placing) return layout_add_new_field(window, x, y);
      if (divider_at(window, x, y)) return Err();
      // A press on a handle of a selected frame keeps the selection: the
      // drag that follows resizes it.
      if (!object) {
        LayoutObject* owner = nullptr;
        if (designer_hit(window, x, y, &owner) && owner) return Err();
      }
      // On empty space this clears the selection.
      return layout_select_frame(object ? object->owner : window, object);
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
bool dbwin_set_divider_test_installed() { return state().divider != nullptr; }
void dbwin_set_divider_drag(DividerDrag drag) { state().divider_drag = drag; }
bool dbwin_set_divider_drag_installed() { return state().divider_drag != nullptr; }
void dbwin_skip_next_drag() { state().skip_next_drag = true; }
LayoutObject* dbwin_last_click_object() { return state().last_click; }
const ClickPlace& dbwin_last_click_place() { return state().place; }

int dbwin_pointer_moved(WindowRecord* window, int32_t x, int32_t y) {
  if (!window || (window->flags & kModeDividerDrag)) return window ? window->pointer : 27;
  PointerFacts facts;
  LayoutObject* under = layout_hit_object(window, x, y, 0, 0);
  facts.object = under;
  facts.entry_frame = entry_frame(under);
  facts.hit_code = designer_hit(window, x, y, &facts.object);
  facts.divider_in_reach = divider_at(window, x, y);
  const int shape = dbwin_pointer_shape(window->flags, facts, window->pointer);
  if (shape < 0) {
    if (window->flags & kModeTextEdit) ruler_marks_hide();  // over a frame being edited
    if (pointer_calls().texted_event) pointer_calls().texted_event(under, 0);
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
  const bool drag = (buttons & 0x50) != 0;
  LayoutFocus& focus = layout_focus();
  if (!drag || focus.selected_frame) s.last_click = focus.selected_frame ? focus.selected_frame->owner : nullptr;
  if (drag && s.skip_next_drag) {
    s.skip_next_drag = false;
    *claimed = true;
    return Err();
  }
  s.skip_next_drag = false;
  s.place = {x, y, handle};

  LayoutObject* object = layout_hit_object(window, x, y, 0, 0);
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
    if (!(window->flags & kModeTextEdit)) {
      QB_TRY(dbwin_set_mode(window, kModeTextEdit, kModeTextEdit, 0));
      QB_TRY(show_tool(window));
    }
    buttons = kButtonSelect;
  }
  if (buttons == kButtonSelect && (window->flags & kModeTextEdit) && !object && focus.edit_frame) {
    *claimed = true;
    QB_TRY(dbwin_set_mode(window, 0, kModeTextEdit, 0));
    return show_tool(window);
  }
  const uint32_t flags = window->flags;
  if (flags & kModeTextEdit) {
    *claimed = true;
    if (buttons == kButtonSelect && !object && calls.new_text_label) return calls.new_text_label(window, x, y);
    // Text editing edits labels in place: the click is the frame editor's
    // (fields take no typing here; drags move nothing).
    if (entry_frame(object)) object = nullptr;
    if (object && calls.texted_event) calls.texted_event(object, buttons);
    return Err();
  }
  if (flags & kModeEntry) {
    if (!(flags & (kModeSearchUpdate | kModeMarking)) && calls.action_dispatch) {
      if ((object && object->actions && calls.action_dispatch(window, object, buttons)) ||
          (window->action && calls.action_dispatch(window, nullptr, buttons))) {
        *claimed = true;
        return Err();
      }
    }
    if (!entry_frame(object)) object = nullptr;
    // A page's furniture shown with the records runs its action or nothing.
    if (object && dbwin_page_furniture(dbwin_find_by_handle(WindowHandle(handle)), object)) {
      *claimed = true;
      return Err();
    }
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
  if (!*claimed && object && calls.texted_event) *claimed = calls.texted_event(object, buttons);
  return Err();
}

}  // namespace qb::dbwindows
