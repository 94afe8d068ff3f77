#include "recordviews/frames/frame_file_drop.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "dbwindows/views/document_window.h"
#include "dbwindows/records/record_list.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "desktop/core/file_utils.h"
#include "desktop/core/transfer.h"
#include "desktop/core/wimp_blocks.h"
#include "fields/field_desc.h"
#include "host/base/flex.h"
#include "host/services/keys.h"
#include "layouts/frames/field_focus.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/frames/frame_commit.h"
#include "recordviews/portals/portal_rows.h"
#include "recordviews/windows/transfer_caller.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

constexpr int32_t kLayoutDragType = 0x42F80;

// The drop coming in: where it goes and how it is taken.  The transfer's
// caller word carries the window's handle, as a transfer may end after the
// window has gone.
struct PendingDrop {
  WindowRecord* chain = nullptr;
  LayoutObject* object = nullptr;
  uint32_t object_id = 0;
  bool as_reference = false;
  bool over_selection = false;
  int32_t offset = -1;  // where in a text frame it was dropped, -1 at its caret
};
PendingDrop& pending() {
  static PendingDrop p;
  return p;
}

// The object the drop was aimed at, when its window still shows it.
LayoutObject* target_of(DocumentWindow* w) {
  const PendingDrop& p = pending();
  if (!w || !w->view || w->view->first_chain != p.chain || !p.chain) return nullptr;
  for (WindowRecord* r = p.chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next)
      if (o == p.object && o->id == p.object_id) return o;
  return nullptr;
}

bool is_text_frame(const LayoutFrame* f) { return f->style.kind == kKindText || f->style.kind == kKindEditorText; }

// The frame bound to a field under the message's point, or null; the point
// in layout units.
LayoutObject* frame_under(DocumentWindow* w, const WimpEvent* event, int32_t* lx, int32_t* ly) {
  const int32_t* m = event->data();
  WindowRecord* record = w->view->first_chain;
  if (layout_window_to_layout(&record, uint32_t(w->handle), w->scale > 0 ? w->scale : kLayoutScale100,
                              m[wimp::kMsgData + 2], m[wimp::kMsgData + 3], lx, ly))
    return nullptr;
  LayoutObject* o = layout_hit_object(w->view->first_chain, *lx, *ly, 0, 0);
  if (!o || !o->frame || !o->field || o->frame->subview || portal_of_object(o)) return nullptr;
  return o;
}

// The loader of the transfer: the file's path as a reference, or its bytes.
Err take_dropped(void* caller, const char* path, int32_t file_type, int safe) {
  DocumentWindow* w = window_of_transfer_caller(caller);
  LayoutObject* o = target_of(w);
  const PendingDrop p = pending();
  pending() = PendingDrop();
  if (!o || !path) return Err();
  // Text goes in where it was dropped, as the drop caret showed.
  if (p.offset >= 0 && is_text_frame(o->frame) && !(p.as_reference && safe))
    QB_TRY(texted_set_caret(w, o->frame, p.offset));
  // A scrap file is gone once the transfer ends: its bytes are taken.
  if (p.as_reference && safe) {
    // A name of any length: the host's paths are not cut to a buffer.
    const std::string name(path);
    return frame_drop_store(w, o, kValueIndirect, file_type, name.data(), long(name.size()), p.over_selection);
  }
  FlexAnchor bytes;
  int type = file_type;
  long loaded = 0;
  QB_TRY(file_load_block(path, &type, &bytes, &loaded));
  const long length = flex_size(&bytes) > 0 ? flex_size(&bytes) - 1 : 0;
  Err e = frame_drop_store(w, o, file_type, file_type, length ? bytes.bytes() : "", length, p.over_selection);
  return flex_free_pass(&bytes, e);
}

}  // namespace

Err record_view_frame_drop(DocumentWindow* w, WimpEvent* event, int* claimed) {
  const int32_t reason = event->reason();
  if (reason != wimp::kUserMessage && reason != wimp::kUserMessageRecorded) return Err();
  if (!w || !w->view || !w->view->first_chain || view_has_layout(w->view) || dbwin_shows_list(w)) return Err();
  if (dbwin_is_query_kind(w->view_kind) || !layout_record_mode(w->view->first_chain)) return Err();
  const int32_t* m = event->data();
  const int32_t action = m[wimp::kMsgAction];
  if (action != wimp::kActionDataSave && action != wimp::kActionDataLoad) return Err();
  const int32_t file_type = m[wimp::kMsgData + 5];
  if (file_type == kLayoutDragType) return Err();
  int32_t lx = 0, ly = 0;
  LayoutObject* o = frame_under(w, event, &lx, &ly);
  if (!o) return Err();
  *claimed = 1;
  if (!layout_field_is_enabled(o, true) || !frame_field_takes_input(w, o)) {
    record_view_beep();
    return Err();
  }
  // What is typed into the frame goes into the record first.
  if (o->flags & (kObjValuePending | kObjListPending)) QB_TRY(frame_commit(w, o));
  const bool ctrl = os_key_down(-2) != 0;
  PendingDrop& p = pending();
  p.chain = w->view->first_chain;
  p.object = o;
  p.object_id = o->id;
  p.as_reference = layout_drop_as_reference(o, file_type, ctrl);
  p.over_selection = m[wimp::kMsgYourRef] == 0;
  // Text dragged out of another frame lands at the point it was let go,
  // where the drop caret showed it (a move within the frame it comes from
  // keeps the caret, so that taking the text out of its old place is not
  // upset; files and other programs' data go in at the caret).
  FramePosition at;
  const LayoutFrame* source = layout_focus().drag_frame;
  if (is_text_frame(o->frame) && source && o->frame != source &&
      frame_text_offset_at(o->frame, lx, ly, &at).ok())
    p.offset = at.offset;
  Err e = xfer_reply(event, take_dropped, nullptr, nullptr, nullptr, transfer_caller_of(w));
  if (e) pending() = PendingDrop();
  return e;
}

Err frame_drop_store(DocumentWindow* w, LayoutObject* o, int32_t type, int32_t shown_type, const char* data,
                     long length, bool over_selection) {
  if (!w || !o || !o->frame) return Err();
  LayoutFrame* f = o->frame;
  const uint32_t window = uint32_t(w->handle);
  if (is_text_frame(f)) {
    // The bytes go in at the caret, as typing does (and are stored as it is).
    if (texted_state().frame != f || texted_state().window != w)
      QB_TRY(texted_set_caret(w, f, int32_t(f->text.size())));
    return texted_insert(data, length, over_selection);
  }
  // A value the frame's kind cannot show is refused: the frame keeps its
  // kind and its value.
  QB_TRY(layout_check_display_type(f, o, shown_type, length, window));
  if (texted_state().frame == f) texted_let_go();
  const std::string before = f->text;
  const int32_t before_type = f->value_type;
  QB_TRY(frame_refresh(f, type, data, length, window));
  Err e = frame_store_value(w, o);
  if (!e) e = frame_commit(w, o);
  if (e) {
    // Not stored: the frame shows what the record holds again.
    frame_clear_pending(o);
    frame_refresh(f, before_type, before.data(), long(before.size()), window).ignore();
  }
  return e;
}

}  // namespace qb::recordviews
