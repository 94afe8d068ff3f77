#include "recordviews/frames/tab_order.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_state.h"
#include "layouts/model/layout_object.h"
#include "recordviews/frames/frame_captions.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

bool counts_for_place(const LayoutObject* o) {
  return !layout_object_is_selected(o) && o->frame && o->frame->style.kind == kKindText;
}

// Rebuilds one window's tab order: its unselected objects as they stand,
// with its selected ones (in their order) in front of `before`, or at the
// end when `before` is null.
void relink(WindowRecord* r, LayoutObject* before) {
  std::vector<LayoutObject*> kept, moved;
  for (LayoutObject* o = r->input_objects; o; o = o->next_input)
    (layout_object_is_selected(o) ? moved : kept).push_back(o);
  if (moved.empty()) return;
  auto at = before ? std::find(kept.begin(), kept.end(), before) : kept.end();
  kept.insert(at, moved.begin(), moved.end());
  LayoutObject** link = &r->input_objects;
  for (LayoutObject* o : kept) {
    *link = o;
    link = &o->next_input;
  }
  *link = nullptr;
}

}  // namespace

void tab_order_move_selected(WindowRecord* chain, int32_t place) {
  if (!chain) return;
  // The whole order as it stands, portals' rows at their portals' places.
  std::vector<LayoutObject*> order;
  for (LayoutObject* o = objlist_first_b(chain); o; o = objlist_next_b(o)) order.push_back(o);
  size_t anchor = order.size();
  int64_t count = 0;
  for (size_t i = 0; i < order.size(); ++i)
    if (counts_for_place(order[i]) && ++count > place) {
      anchor = i;
      break;
    }
  std::vector<WindowRecord*> windows;
  for (LayoutObject* o : order)
    if (o->owner && std::find(windows.begin(), windows.end(), o->owner) == windows.end()) windows.push_back(o->owner);
  for (WindowRecord* r : windows) {
    // The first of the window's own unselected objects at or after the place.
    LayoutObject* before = nullptr;
    for (size_t i = anchor; i < order.size() && !before; ++i)
      if (order[i]->owner == r && !layout_object_is_selected(order[i])) before = order[i];
    relink(r, before);
  }
  layout_note_change();
}

Err dbview_renumber(DocumentWindow* w, int32_t place) {
  if (!w || !w->view) return Err();
  WindowRecord* chain = w->view->first_chain;
  if (const LayoutEntry* e = view_current_layout(w->view); e && e->chain) chain = static_cast<WindowRecord*>(e->chain);
  if (!chain) return Err();
  tab_order_move_selected(chain, place);
  QB_TRY(layout_object_mark_changed(chain, uint32_t(w->handle)));
  return frames_make_captions(chain, uint32_t(w->handle));
}

}  // namespace qb::recordviews
