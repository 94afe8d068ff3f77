#include "dbwindows/design/designer_hooks.h"

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/design/place_new_field.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_chain.h"
#include "layouts/designer/designer_keys.h"
#include "layouts/designer/designer_move.h"
#include "layouts/designer/layout_drop.h"
#include "layouts/designer/layout_grid.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

Err copy_object(LayoutObject* object, WindowRecord* target, const int32_t box[4], bool moving, LayoutObject** copy) {
  const int slot = object->style_number >= 0 && object->style_number < kStyleSlots ? object->style_number : 0;
  if (moving) return dbwin_add_moved(target, slot, object, box, copy);
  return dbwin_add_selected_hidden(target, slot, object, box, 0, copy);
}

// An object landing while still being placed: its field and caption (the
// caption shown), or its sub-view.
Err finish_placed(WindowRecord* record, LayoutObject* object, bool* portal) {
  LayoutObject* caption = nullptr;
  QB_TRY(layout_finish_placed(record, object, &caption, portal));
  if (caption) {
    caption->flags &= ~uint32_t(kObjHidden);
    dbwin_redraw_object_area(caption->owner, caption->extent);
  }
  return Err();
}

// Layout data dropped from another window, placed as the user's paste is.
Err place_dropped(WindowRecord* target, int32_t dx, int32_t dy, const uint8_t* data, size_t length) {
  return dbwin_drop_layout(target, dx, dy, data, length, kDropByUser, nullptr);
}

Err delete_selection(WindowRecord* record, bool ctrl) { return dbwin_remove_selection(record, ctrl); }

// The captions of the field frames, when the record views are there.
Err remake_design_captions(WindowRecord* head) {
  return layout_data_calls().make_captions ? layout_data_calls().make_captions(head) : Err();
}

// The grid of the layout a window shows: the view's layout state.
int32_t* grid_of(WindowRecord* head) {
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    if (!w->view || w->view->first_chain != head) continue;
    if (LayoutWindowState* s = view_layout_window(w->view)) return s->state;
  }
  return nullptr;
}

}  // namespace

void dbwin_install_designer_hooks() {
  layout_set_grid_lookup(grid_of);
  LayoutMoveHooks move;
  move.copy_object = copy_object;
  move.remove_object = dbwin_remove_child;
  move.finish_placed = finish_placed;
  move.portal_placed = layout_portal_placed;
  move.make_captions = remake_design_captions;
  layout_set_move_hooks(move);
  DesignerKeyHooks keys;
  keys.delete_selection = delete_selection;
  keys.copy_selection = layout_copy_selection;
  keys.paste_request = layout_paste_request;
  layout_set_designer_key_hooks(keys);
  LayoutDropCalls drops;
  drops.data_box = layout_block_box;
  drops.place = place_dropped;
  layout_set_drop_calls(drops);
  dbwin_install_layout_pointer();
}

}  // namespace qb::dbwindows
