/*
 * Keeps two records in step: the layout focus, which names the frames and owner in use, and a
 * private set of entity bits this task has announced as its own. Taking an entity updates the
 * focus first and then broadcasts the bits that are new; a claim message from another task clears
 * those bits and undoes the focus through the installed calls. Data requests are answered only for
 * bits still held.
 */
#include "dbwindows/views/selection_owner.h"

#include <cstring>

#include "dbwindows/views/document_window.h"
#include "dbwindows/files/entity_save.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/menu_changes.h"
#include "host/clipboard/clip_services.h"
#include "host/clipboard/pastebuf.h"
#include "layouts/model/layout_object.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

struct Claims {
  uint32_t claimed = 0;
  WindowHandle edit_handle = 0;
  WindowHandle owner_handle = 0;
};
Claims& claims() {
  static Claims c;
  return c;
}

// The document window whose panes or main window have the handle.
const DocumentWindow* document_of_handle(WindowHandle handle) {
  if (!handle) return nullptr;
  for (const DocumentWindow* w = dbwin_first(); w; w = w->next) {
    if (w->handle == handle) return w;
    for (const RedrawSlot& s : w->panes)
      if (s.pane == handle) return w;
  }
  return nullptr;
}

// Sections lead to their chain through head; a record without one is taken as the head itself. The
// result is null when no window has that chain as its first.
const DocumentWindow* document_of_record(const WindowRecord* r) {
  const WindowRecord* head = r && r->head ? r->head : r;
  for (const DocumentWindow* w = dbwin_first(); w && head; w = w->next)
    if (w->view && w->view->first_chain == head) return w;
  return nullptr;
}

}  // namespace

SelectionCalls& selection_calls() {
  static SelectionCalls calls;
  return calls;
}

uint32_t selection_claimed() { return claims().claimed; }

// Drops the state without running the clear or caret calls, so the next taking of an entity is
// announced afresh.
void selection_reset() {
  claims() = Claims();
  LayoutFocus& f = layout_focus();
  f.edit_frame = nullptr;
  f.selection_owner = nullptr;
  f.selected_frame = nullptr;
}

Err selection_set_current(uint32_t entities, WindowRecord* owner, LayoutFrame* frame, WindowHandle handle) {
  LayoutFocus& focus = layout_focus();
  const SelectionCalls& calls = selection_calls();
  if (entities & kEntityCaret) {
    // Runs before edit_frame is overwritten, because the call needs both the old frame and the new
    // one.
    if (frame != focus.edit_frame && calls.move_caret) calls.move_caret(focus.edit_frame, frame);
    focus.edit_frame = frame;
    claims().edit_handle = handle;
  }
  if (entities & kEntitySelection) {
    WindowRecord* old = focus.selection_owner;
    if (old && old != owner) {
      // The old owner keeps its selection when no frame is under edit and both belong to one
      // document window. When caret and selection are taken together, edit_frame is already the
      // new frame here.
      const bool same_document = !focus.edit_frame && owner && document_of_record(old) &&
                                 document_of_record(old) == document_of_handle(handle);
      if (!same_document && calls.clear_selection) calls.clear_selection(old);
    }
    if (focus.selected_frame && focus.selected_frame != frame && calls.clear_text_selection)
      calls.clear_text_selection(focus.selected_frame);
    focus.selection_owner = owner;
    focus.selected_frame = frame;
    claims().owner_handle = handle;
  }
  if (entities & kEntityClipboard) menu_changed();
  // With the caret held (1) and caret plus selection asked for (3), only 2 is left to announce;
  // with nothing left, no message goes out.
  const uint32_t fresh = entities & (kEntityCaret | kEntitySelection | kEntityClipboard) & ~claims().claimed;
  if (!fresh) return Err();
  // The first word is the block's length in bytes, six words of four; the last carries the entity
  // bits.
  int32_t message[6] = {24, 0, 0, 0, kMessageClaimEntity, int32_t(fresh)};
  QB_TRY(calls.broadcast ? calls.broadcast(message) : wimp_send_message(wimp::kUserMessage, message, 0, 0));
  // Recorded only after the send succeeds, so after a failure the next call announces the same
  // bits again.
  claims().claimed |= fresh;
  return Err();
}

void selection_lose_claim(const int32_t* message, WindowHandle own_task) {
  // A broadcast also comes back to its sender; without this test our own claim would undo itself.
  if (WindowHandle(message[1]) == own_task) return;
  // Only bits we held have anything to undo: holding 3 and losing 6 gives flags 2 and leaves 1
  // claimed.
  const uint32_t flags = uint32_t(message[5]) & claims().claimed;
  claims().claimed &= ~uint32_t(message[5]);
  LayoutFocus& focus = layout_focus();
  const SelectionCalls& calls = selection_calls();
  if ((flags & (kEntityCaret | kEntitySelection)) && focus.edit_frame && calls.remove_caret) calls.remove_caret();
  if (flags & kEntitySelection) {
    if (focus.selection_owner && calls.clear_selection) calls.clear_selection(focus.selection_owner);
    if (focus.selected_frame && calls.clear_text_selection) calls.clear_text_selection(focus.selected_frame);
    focus.selection_owner = nullptr;
    focus.selected_frame = nullptr;
  }
  if (flags & kEntityClipboard) pastebuf_clear();
}

Err selection_message(WimpEvent* event, WindowHandle own_task, int* claimed) {
  const int32_t reason = event->reason();
  if (reason != wimp::kUserMessage && reason != wimp::kUserMessageRecorded) return Err();
  const int32_t* m = event->data();
  switch (m[4]) {
    case kMessageClaimEntity:
      selection_lose_claim(m, own_task);
      *claimed = 1;
      return Err();
    case kMessageDataRequest: {
      // A request for the caret alone, or for something not held, ends with *claimed untouched.
      const uint32_t wanted = uint32_t(m[9]) & (kEntitySelection | kEntityClipboard) & claims().claimed;
      if (!wanted) return Err();
      *claimed = 1;
      return entity_savetext(wanted, m[10], m[1], WindowHandle(m[5]), m[6], m[7], m[8], m[2]);
    }
    default:
      return Err();
  }
}

std::string entity_leaf_name(uint32_t entities, int32_t file_type, const char* data, long length) {
  if (file_type == kTypePathData && data && length > 0) {
    std::string path(data, std::strlen(data) < size_t(length) ? std::strlen(data) : size_t(length));
    const size_t dot = path.rfind('.');
    // "Letters.Old.Memo" gives "Memo"; a path ending in a dot gives an empty name.
    return dot == std::string::npos ? path : path.substr(dot + 1);
  }
  // When both bits are set, the selection's name wins.
  return (entities & kEntitySelection) ? "Selection" : "Clipboard";
}

void selection_install() {
  // Works on a copy of the installed services, so that the other entries go back unchanged.
  ClipServices clip = clip_services();
  clip.selection_set_current = [](uint32_t flags) {
    // The mask keeps caret and selection bits out; with them, the null frame and owner would
    // overwrite the focus.
    selection_set_current(flags & kEntityClipboard, nullptr, nullptr, 0).ignore();
  };
  clip_services_install(std::move(clip));
}

}  // namespace qb::dbwindows
