#include "recordviews/windows/window_values.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/records/record_navigation.h"
#include "desktop/core/redraw.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/wimp_calls.h"
#include "host/services/upcalls.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/frames/frame_commit.h"
#include "recordviews/frames/record_display.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

constexpr int32_t kRecordWindowKind = 1;
constexpr uint32_t kPendingBits = kObjValuePending | kObjListPending;

bool shows_chain(const DocumentWindow* w, const WindowRecord* chain) {
  return w && w->view_kind == kRecordWindowKind && w->view && w->view->first_chain == chain && chain;
}

// The frames that show a value of the record: bound ones, and those naming
// a field the shown list lacks (which show nothing).  Portals keep their
// own state per window (recordviews/portals/portal_windows.h).
bool shows_value(const LayoutObject* o) {
  return o->frame && !o->frame->subview && (o->field || layout_object_names_unbound_field(o));
}

// A copy of what every value frame of the chain shows; the frames keep it.
std::vector<KeptFrameValue> copy_values(const WindowRecord* chain) {
  std::vector<KeptFrameValue> kept;
  for (const WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next) {
      if (!shows_value(o)) continue;
      const LayoutFrame* f = o->frame;
      KeptFrameValue k;
      k.object = o;
      k.object_id = o->id;
      k.pending = o->flags & kPendingBits;
      k.text = f->text;
      k.value_type = f->value_type;
      std::copy(f->caret, f->caret + 4, k.caret);
      std::copy(f->selection, f->selection + 4, k.selection);
      k.painted_selection = f->painted_selection;
      k.scroll[0] = f->scroll[0];
      k.scroll[1] = f->scroll[1];
      k.film_state = f->film_state;
      k.text_capacity = f->text_capacity;
      k.lines = f->lines;
      k.line_total = f->line_total;
      k.repaint_state = f->repaint_state;
      kept.push_back(std::move(k));
    }
  return kept;
}

void swap_into(LayoutObject* o, KeptFrameValue& k) {
  LayoutFrame* f = o->frame;
  o->flags = (o->flags & ~kPendingBits) | (k.pending & kPendingBits);
  f->text.swap(k.text);
  std::swap(f->value_type, k.value_type);
  std::swap_ranges(f->caret, f->caret + 4, k.caret);
  std::swap_ranges(f->selection, f->selection + 4, k.selection);
  std::swap(f->painted_selection, k.painted_selection);
  std::swap_ranges(f->scroll, f->scroll + 2, k.scroll);
  std::swap(f->film_state, k.film_state);
  std::swap(f->text_capacity, k.text_capacity);
  f->lines.swap(k.lines);
  std::swap(f->line_total, k.line_total);
  std::swap(f->repaint_state, k.repaint_state);
}

// Puts kept values back into the frames they were taken from (the entries
// are used up).  False when a value frame of the chain has none (the
// layout changed meanwhile): the caller reads the values again.
bool put_values(WindowRecord* chain, std::vector<KeptFrameValue>& kept) {
  bool whole = true;
  size_t next = 0;
  for (WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next) {
      if (!shows_value(o)) continue;
      const auto same = [o](const KeptFrameValue& k) { return k.object == o && k.object_id == o->id; };
      size_t at = next < kept.size() && same(kept[next]) ? next : kept.size();
      if (at == kept.size()) at = size_t(std::find_if(kept.begin(), kept.end(), same) - kept.begin());
      if (at == kept.size()) {
        whole = false;
        continue;
      }
      swap_into(o, kept[at]);
      kept[at].object = nullptr;
      next = at + 1;
    }
  return whole;
}

// The window's own record read into the frames, drawing nothing.
Err read_values(DocumentWindow* w, WindowRecord* chain) {
  RecordCursor* c = nullptr;
  QB_TRY(dbwin_view_cursor(w->view, &c));
  record_view_bind_frames(w, chain, c);
  return frames_show_values(chain, c, 0);
}

// The window's values into the frames: what it kept, else its record.
Err bring_values(DocumentWindow* w, WindowRecord* chain) {
  const bool kept = w->kept_chain == chain && put_values(chain, w->kept_values);
  w->kept_values.clear();
  w->kept_chain = nullptr;
  return kept ? Err() : read_values(w, chain);
}

void forget_kept(DocumentWindow* w) {
  w->kept_values.clear();
  w->kept_chain = nullptr;
}

bool keeps_typing(const DocumentWindow* w) {
  return std::any_of(w->kept_values.begin(), w->kept_values.end(),
                     [](const KeptFrameValue& k) { return k.pending != 0; });
}

// The caret stands in a frame of the chain itself (not in a portal's rows).
bool editing_in(const DocumentWindow* w, const WindowRecord* chain) {
  const TextEditorState& s = texted_state();
  const LayoutObject* o = s.frame ? s.frame->owner : nullptr;
  if (s.window != w || !o || !o->owner) return false;
  for (const WindowRecord* r = chain; r; r = r->next)
    if (r == o->owner) return true;
  return false;
}

// Whether the window's record still reads as what the window painted last
// (its kept values), read into the frames for the moment and the holder's
// values put back.  Errors of the reading are left for the paint to tell.
bool reads_as_kept(DocumentWindow* w, WindowRecord* chain) {
  if (w->kept_chain != chain || w->kept_values.empty()) return false;
  std::vector<KeptFrameValue> held = copy_values(chain);
  const ErrorBoxHook told = set_error_box_hook([](const std::string&) {});
  const Err e = read_values(w, chain);
  set_error_box_hook(told);
  const std::vector<KeptFrameValue> now = copy_values(chain);
  const bool whole = put_values(chain, held);
  if (e || !whole || now.size() != w->kept_values.size()) return false;
  for (size_t i = 0; i < now.size(); ++i) {
    const KeptFrameValue& a = now[i];
    const KeptFrameValue& b = w->kept_values[i];
    if (a.object != b.object || a.object_id != b.object_id || a.value_type != b.value_type || a.text != b.text)
      return false;
  }
  return true;
}

}  // namespace

DocumentWindow* record_view_frames_holder(WindowRecord* chain) {
  if (!chain) return nullptr;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (w->frames_held == chain && shows_chain(w, chain)) return w;
  return nullptr;
}

Err record_view_take_frames(DocumentWindow* w) {
  if (!w || w->view_kind != kRecordWindowKind || !w->view || !w->view->first_chain) return Err();
  WindowRecord* chain = w->view->first_chain;
  DocumentWindow* holder = record_view_frames_holder(chain);
  if (holder == w) return Err();
  if (holder) {
    // What is typed there goes into that window's record first; a value
    // that does not parse keeps the frames, and the caret, where they are.
    if (editing_in(holder, chain)) QB_TRY(texted_finish_edit());
    holder->kept_values = copy_values(chain);
    holder->kept_chain = chain;
    holder->frames_held = nullptr;
  }
  w->frames_held = chain;
  return bring_values(w, chain);
}

bool record_view_show_in_frames(DocumentWindow* w) {
  if (!w || w->view_kind != kRecordWindowKind || !w->view || !w->view->first_chain) return true;
  WindowRecord* chain = w->view->first_chain;
  DocumentWindow* holder = record_view_frames_holder(chain);
  if (!holder || holder == w) {
    forget_kept(w);
    w->frames_held = chain;
    return true;
  }
  // Typing the window keeps is never dropped: the window takes the frames
  // back and shows its record there (as a window holding them does).
  if (keeps_typing(w)) return !record_view_take_frames(w).is_error() && w->frames_held == chain;
  // Shown again with nothing changed (another record was stored, a move
  // elsewhere): what it painted stands, and it is not painted again.
  if (reads_as_kept(w, chain)) return false;
  forget_kept(w);
  if (w->handle) {
    // The layout's record box, or without one the page it stands on.
    const bool boxed = chain->box[0] < chain->box[2] && chain->box[1] < chain->box[3];
    int32_t os[4];
    layout_box_to_window(chain, boxed ? chain->box : w->page_box, w->scale > 0 ? w->scale : kLayoutScale100, os);
    wimp_force_redraw(w->handle, os).ignore();
  }
  return false;
}

bool record_view_event_works_frames(const DocumentWindow* w, const WimpEvent* event) {
  if (!w || w->view_kind != kRecordWindowKind) return false;
  switch (event->reason()) {
    case wimp::kMouseClick: return event->word[5] < 0;  // the page, not the status icons
    case wimp::kKeyPressed:
    case wimp::kUserDragBox:
    case wimp::kGainCaret:
    case wimp::kLoseCaret:
    case wimp::kUserMessage:
    case wimp::kUserMessageRecorded: return true;
    default: return false;
  }
}

Err record_view_paint_values(WindowRecord* chain, uint32_t window, Err (*paint)(void*), void* context) {
  DocumentWindow* w = dbwin_find_by_handle(static_cast<WindowHandle>(window));
  if (!shows_chain(w, chain)) return paint(context);
  DocumentWindow* holder = record_view_frames_holder(chain);
  if (holder == w) return paint(context);
  if (!holder) {
    // Nobody's values are known to be in the frames: the window's go in.
    w->frames_held = chain;
    QB_TRY(bring_values(w, chain));
    return paint(context);
  }
  // Another window's values, with whatever is typed there: kept aside for
  // the length of this window's paint.
  std::vector<KeptFrameValue> held = copy_values(chain);
  Err e = bring_values(w, chain);
  if (!e) e = paint(context);
  w->kept_values = copy_values(chain);
  w->kept_chain = chain;
  put_values(chain, held);
  return e;
}

bool record_view_shows_frames_values(WindowRecord* chain, uint32_t window) {
  DocumentWindow* w = dbwin_find_by_handle(static_cast<WindowHandle>(window));
  if (!shows_chain(w, chain)) return true;
  DocumentWindow* holder = record_view_frames_holder(chain);
  return !holder || holder == w;
}

}  // namespace qb::recordviews
