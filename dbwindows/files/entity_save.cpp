#include "dbwindows/files/entity_save.h"
#include "dbwindows/views/record_view_calls.h"

#include <memory>

#include "dbwindows/views/document_window.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/views/selection_owner.h"
#include "dbwindows/views/window_chain.h"
#include "desktop/core/transfer.h"
#include "host/base/flex.h"
#include "host/clipboard/pastebuf.h"
#include "host/services/upcalls.h"
#include "layouts/designer/designer_select.h"
#include "layouts/model/layout_object.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

// What one save sends, and where a move takes it from.
struct EntityTransfer {
  std::string data;
  uint32_t entities = 0;
  // Text moved out of a frame: the frame, the range and the frame's whole
  // text when it was sent (a frame changed meanwhile keeps its text).
  LayoutFrame* frame = nullptr;
  int32_t from = -1, to = -1;
  std::string frame_text;
  // Layout objects moved out of a window: the chain they were selected in.
  WindowRecord* owner = nullptr;
};
std::unique_ptr<EntityTransfer> g_transfer;

struct Dragged {
  WindowHandle source = 0;
  std::string text;
};
Dragged g_dragged;

Err write_data(const char*, void* caller, int, XferWrite write, void* word) {
  const auto* t = static_cast<const EntityTransfer*>(caller);
  return write(t->data.data(), static_cast<uint32_t>(t->data.size()), word);
}

// The document window whose view shows the record's chain (for a record
// shown in a portal, the window of the portal).
DocumentWindow* window_of_record(const WindowRecord* r) {
  const WindowRecord* head = r && r->head ? r->head : r;
  if (!head) return nullptr;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (w->view && w->view->first_chain == head) return w;
  if (head->parent && head->parent->frame && head->parent->frame->owner)
    return window_of_record(head->parent->frame->owner->owner);
  return nullptr;
}

// Whether the chain is still shown by a window, and the frame still one of
// its objects' (they may have gone while the receiver took its time).
bool chain_alive(const WindowRecord* chain) {
  for (DocumentWindow* w = dbwin_first(); w && chain; w = w->next)
    if (w->view && w->view->first_chain == chain) return true;
  return false;
}
bool frame_alive(const LayoutFrame* frame) {
  for (DocumentWindow* w = dbwin_first(); w && frame; w = w->next) {
    if (!w->view || !w->view->first_chain) continue;
    for (LayoutObject* o = objlist_first(layout_tree_top(w->view->first_chain)); o; o = objlist_next(o))
      if (o->frame == frame) return true;
  }
  return false;
}

bool has_text_selection(const LayoutFrame* f) {
  return f && f->selection[0] >= 0 && f->selection[0] < f->selection[2] &&
         size_t(f->selection[2]) <= f->text.size();
}

// Takes the moved text out of its frame.  A frame of a record window hands
// what is left to its field, stored into the record being edited, so that
// the record shown again does not bring the text back; elsewhere the field
// keeps the change as a typed value waiting to be stored.
Err remove_moved_text(EntityTransfer& t) {
  LayoutFrame* f = t.frame;
  if (!frame_alive(f) || f->text != t.frame_text) return Err();
  std::string rest = f->text;
  rest.erase(size_t(t.from), size_t(t.to - t.from));
  WindowRecord* r = f->owner ? f->owner->owner : nullptr;
  DocumentWindow* w = f->owner && f->owner->field ? window_of_record(r) : nullptr;
  if (w && record_view_calls().store_frame_text) return record_view_calls().store_frame_text(w, f->owner, rest);
  QB_TRY(frame_set_text(f, f->value_type, rest.data(), long(rest.size())));
  f->caret[0] = f->caret[2] = t.from;
  if (f->owner) {
    if (f->owner->field) f->owner->flags |= kObjChanged;
    if (r) dbwin_redraw_object_area(r->head ? r->head : r, f->owner->box);
  }
  return Err();
}

// Fills the transfer with the selection: selected text, else the selected
// layout objects.  `type` becomes layout data for objects.
Err take_selection(EntityTransfer& t, int32_t* type) {
  LayoutFocus& focus = layout_focus();
  LayoutFrame* f = focus.drag_frame ? focus.drag_frame : focus.selected_frame;
  if (has_text_selection(f)) {
    t.data.assign(f->text, size_t(f->selection[0]), size_t(f->selection[2] - f->selection[0]));
    if (t.entities & kEntityMove) {
      t.frame = f;
      t.from = f->selection[0];
      t.to = f->selection[2];
      t.frame_text = f->text;
    }
    return Err();
  }
  WindowRecord* owner = focus.selection_owner;
  if (!owner) return err_make(0, "ErNoSel");
  WindowRecord* chain = owner->head ? owner->head : owner;
  bool written = false;
  QB_TRY(layout_data_write(chain, kObjSelected, kObjSelected, 0, 0, kCopyObjects, nullptr, &t.data, &written));
  if (!written) return err_make(0, "ErNoSel");
  *type = kLayoutDataKind;
  if (t.entities & kEntityMove) t.owner = chain;
  return Err();
}

}  // namespace

Err entity_savetext(uint32_t entities, int32_t data_type, int32_t task, WindowHandle window, int32_t icon, int32_t x,
                    int32_t y, int32_t reference) {
  entity_save_calls().push_back({entities, data_type, window, icon, x, y, reference});
  // A request from elsewhere is not about the drag from this program.
  if (task != 0) layout_focus().drag_frame = nullptr;
  if (data_type == kLayoutDataKind && reference == 0) return Err();
  auto t = std::make_unique<EntityTransfer>();
  t->entities = entities;
  int32_t type = data_type;
  WindowHandle source = 0;
  std::string leaf;
  if (g_dragged.source && task == 0) {
    // A plain text of the source window's own: nothing to take back.
    t->data = g_dragged.text;
    source = g_dragged.source;
    g_dragged = Dragged();
    leaf = "Selection";
  } else if (entities & kEntitySelection) {
    QB_TRY(take_selection(*t, &type));
    LayoutFocus& focus = layout_focus();
    const WindowRecord* from = t->frame ? t->frame->owner->owner : focus.selection_owner;
    if (!from && focus.selected_frame && focus.selected_frame->owner) from = focus.selected_frame->owner->owner;
    if (DocumentWindow* w = window_of_record(from)) source = w->handle;
    leaf = entity_leaf_name(kEntitySelection, type, t->data.c_str(), long(t->data.size()));
  } else if (entities & kEntityClipboard) {
    FlexAnchor* anchor = nullptr;
    long length = 0;
    pastebuf_get(&type, &anchor, &length);
    if (anchor && length > 0) t->data.assign(anchor->bytes(), size_t(length));
    leaf = entity_leaf_name(kEntityClipboard, type, t->data.c_str(), long(t->data.size()));
  } else {
    return Err();
  }
  if (!source && dbwin_first()) source = dbwin_first()->handle;
  if (!source) source = window;
  entity_transfer_free();  // one at a time
  g_transfer = std::move(t);
  SaveDescription save;
  save.estimated_size = static_cast<int32_t>(g_transfer->data.size());
  save.memory_saver = write_data;
  save.caller = g_transfer.get();
  save.window = window;
  save.icon = icon;
  save.x = x;
  save.y = y;
  save.your_ref = reference;
  save.done = entity_save_done;
  // A failed offer has been told to entity_save_done, which freed it.
  return xfer_send(source, leaf.c_str(), type, save);
}

void entity_save_done(void* transfer, const Err& outcome) {
  EntityTransfer* t = g_transfer.get();
  if (!t || t != transfer) return;
  if (outcome.ok() && (t->entities & kEntityMove)) {
    Err e;
    if (t->frame) {
      e = remove_moved_text(*t);
    } else if (t->owner && chain_alive(t->owner)) {
      e = dbwin_remove_selection(t->owner, false);
    }
    if (e) report_error_box(e).ignore();
  }
  entity_transfer_free();
}

void entity_transfer_free() { g_transfer.reset(); }

bool entity_saving() { return g_transfer != nullptr; }

void entity_set_dragged_text(WindowHandle source, const std::string& text) {
  g_dragged.source = source;
  g_dragged.text = text;
}

std::vector<EntitySaveCall>& entity_save_calls() {
  static std::vector<EntitySaveCall> calls;
  return calls;
}

}  // namespace qb::dbwindows
