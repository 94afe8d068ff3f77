#include "recordviews/frames/design_editing.h"

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "dbwindows/design/place_new_field.h"
#include "dbwindows/views/pointer_events.h"
#include "dbwindows/views/selection_owner.h"
#include "dbwindows/views/window_chain.h"
#include "dbwindows/views/window_modes.h"
#include "desktop/core/caret.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/wimp_calls.h"
#include "layouts/designer/designer_move.h"
#include "layouts/designer/designer_select.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "platform/clock.h"
#include "recordviews/editor/field_editor.h"
#include "render/fonts/textstyle.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

constexpr int32_t kHiddenCaret = 0x2000000;

// The database window that shows the record's layout: the window clicked
// in last, else the first that shows the chain.
DocumentWindow* window_showing(WindowRecord* record) {
  WindowRecord* top = layout_tree_top(record);
  if (DocumentWindow* w = dbwin_find_by_handle(WindowHandle(dbwin_last_click_place().handle)))
    if (dbwin_shown_chain(w) == top) return w;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (dbwin_shown_chain(w) == top) return w;
  return nullptr;
}

// A click the designer hands over: the caret goes where the label was
// clicked (a double click selects a word, Adjust extends).
bool text_click(LayoutObject* object, int buttons) {
  if (!buttons || !object || !object->frame) return false;
  DocumentWindow* w = window_showing(object->owner);
  if (!w) return false;
  const ClickPlace& at = dbwin_last_click_place();
  int32_t offset = int32_t(object->frame->text.size());
  FramePosition pos;
  if (frame_text_offset_at(object->frame, at.x, at.y, &pos).ok()) offset = pos.offset;
  int claimed = 0;
  if (texted_click(w, object->frame, buttons, offset, at.x, at.y, int64_t(clock_tick_ms()), &claimed)) return true;
  return claimed != 0;
}

Err new_label_hook(WindowRecord* window, int32_t x, int32_t y) { return design_new_label(window, x, y); }

// Text editing ends: the label being typed is left (committed; an empty
// one goes).
void caret_hook(LayoutFrame* frame) {
  if (frame || !texted_state().frame) return;
  const DocumentWindow* w = texted_state().window;
  if (w && w->view_kind != 0) return;  // a record window keeps its caret
  texted_finish_edit().ignore();
}

}  // namespace

Err design_new_label(WindowRecord* window, int32_t x, int32_t y) {
  if (!window) return Err();
  if (window->flags & kModeReadOnly) return err_make(0, "BadLay");
  DocumentWindow* w = window_showing(window);
  if (!w) return Err();
  // Whatever was being typed is left first, so that only one label holds
  // the caret.
  QB_TRY(texted_finish_edit());
  const double zoom = w->scale > 0 ? w->scale : 0.0025;
  layout_snap_point(window, 0, 0, zoom, &x, &y);
  dbwin_grow_form_to(window, x, y);
  // One line of the labels' style, its top-left corner at the point; the
  // frame then fits its text as it is typed.
  int32_t box[4];
  WindowRecord* section = nullptr;
  layout_place_box(window, zoom, x, y, 0, 0, 0, 0, box, &section);
  WindowRecord* target = section ? section : window;
  int32_t line[4];
  textstyle_line_box(line, &target->styles[0], 0, 0);
  const int32_t height = line[3] - line[1] > 0 ? line[3] - line[1] : 12000;
  const int32_t width = line[2] - line[0] > 0 ? line[2] - line[0] : height;
  const int32_t placed[4] = {box[0], add32(box[3], -int64_t(height)), add32(box[0], width), box[3]};
  constexpr uint32_t kBits = uint32_t(kObjOutlined) | uint32_t(kObjResizable);
  LayoutObject* label = nullptr;
  QB_TRY(dbwin_add_object(target, 0, nullptr, placed, uint32_t(w->handle), &label, kBits,
                          kBits | uint32_t(kObjSelected) | uint32_t(kObjHidden)));
  LayoutFrame* f = label->frame;
  f->style.flags |= kStyleFitWidth | kStyleFitHeight;
  // Left empty, it goes when the caret leaves it.
  f->edit_flags |= kEditStripOnLeave;
  dbwin_relayout_lists(window);
  return texted_set_caret(w, f, 0);
}

void record_views_install_design_editing() {
  pointer_calls().texted_event = text_click;
  pointer_calls().new_text_label = new_label_hook;
  window_mode_calls().texted_set_caret = caret_hook;
  // The caret and the selection as the entity claims pass them: whoever
  // takes one makes the other holder let go.
  SelectionCalls& calls = selection_calls();
  calls.move_caret = [](LayoutFrame* from, LayoutFrame* to) {
    // Another frame takes the caret: the editor leaves the one it was in.
    if (from && from != to && texted_state().frame == from) texted_finish_edit().ignore();
  };
  calls.remove_caret = [] { texted_finish_edit().ignore(); };
  calls.clear_selection = [](WindowRecord* owner) { layout_clear_selection(owner).ignore(); };
  calls.clear_text_selection = [](LayoutFrame* frame) {
    if (frame) texted_select_range(frame, frame->caret[0], frame->caret[0]);
  };
  calls.broadcast = [](int32_t* message) { return wimp_send_message(wimp::kUserMessage, message, 0, 0); };
}

Err record_views_set_input_focus(int32_t handle) {
  int32_t caret[6] = {};
  if (wimp_get_caret_position(caret).ok() && caret[0] == handle) return Err();
  DocumentWindow* w = dbwin_find_by_handle(WindowHandle(handle));
  if (!w) return Err();
  // The caret leaves a frame of another window: what was typed there is
  // committed first (a failure keeps it there).
  if (texted_state().frame && texted_state().window != w) QB_TRY(texted_finish_edit());
  if (texted_state().frame) return Err();
  return wimp_set_caret_position(handle, -1, 0, 0, kHiddenCaret, -1);
}

}  // namespace qb::recordviews
