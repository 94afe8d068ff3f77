/*
 * Keeps one live copy of a portal's per-window state in the SubView and parks the other windows'
 * copies in sv->others, keyed by window pointer. portal_window finds whose state is live, and
 * portal_use_window does the swap through take_state and put_state. The window named in sv->window
 * has no entry in others: going from A to B and back to A leaves others holding first A, then only
 * B.
 */
#include "recordviews/portals/portal_windows.h"

#include <algorithm>
#include <utility>

#include "dbwindows/views/document_window.h"
#include "host/services/upcalls.h"
#include "layouts/model/layout_object.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/portals/portal_rows.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

// The window shows the chain the portal's frame lies in.
bool shows_portal(const DocumentWindow* w, const SubView* sv) {
  const WindowRecord* owner = sv->frame && sv->frame->owner ? sv->frame->owner->owner : nullptr;
  const WindowRecord* head = owner ? layout_object_record(const_cast<WindowRecord*>(owner)) : nullptr;
  return head && w && w->view && w->view->first_chain == head;
}

bool live(const void* window) { return window && dbwin_is_window(window); }

// The moves empty the portal's row lists, so put_state has to follow before the portal is used
// again.
PortalWindowState take_state(SubView* sv) {
  PortalWindowState s;
  s.current = sv->current;
  s.scroll[0] = sv->scroll[0];
  s.scroll[1] = sv->scroll[1];
  s.adding = sv->adding;
  s.edited[0] = sv->edited[0];
  s.edited[1] = sv->edited[1];
  s.row_ids = std::move(sv->row_ids);
  s.row_images = std::move(sv->row_images);
  s.owner_id = std::move(sv->owner_id);
  s.rows_known = sv->rows_known;
  s.notice_run = std::move(sv->notice_run);
  return s;
}

void put_state(SubView* sv, PortalWindowState s) {
  sv->current = s.current;
  sv->scroll[0] = s.scroll[0];
  sv->scroll[1] = s.scroll[1];
  sv->adding = s.adding;
  sv->edited[0] = s.edited[0];
  sv->edited[1] = s.edited[1];
  sv->row_ids = std::move(s.row_ids);
  sv->row_images = std::move(s.row_images);
  sv->owner_id = std::move(s.owner_id);
  sv->rows_known = s.rows_known;
  sv->notice_run = std::move(s.notice_run);
}

}  // namespace

void portal_forget_closed(SubView* sv) {
  if (!sv) return;
  auto& o = sv->others;
  o.erase(std::remove_if(o.begin(), o.end(), [](const auto& kept) { return !live(kept.first); }), o.end());
}

DocumentWindow* portal_window(SubView* sv) {
  if (!sv) return nullptr;
  // The kept pointer may outlive its window, so it is checked against the open windows before
  // shows_portal reads through it.
  if (live(sv->window)) {
    auto* w = static_cast<DocumentWindow*>(const_cast<void*>(sv->window));
    if (shows_portal(w, sv)) return w;
  }
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (shows_portal(w, sv)) {
      // False, because a mere lookup must not commit what the user is typing.
      portal_use_window(sv, w, false);
      return w;
    }
  return nullptr;
}

void portal_use_window(SubView* sv, DocumentWindow* w, bool finish_edit) {
  if (!sv || !w || sv->window == w) return;
  // The first window to show the portal takes the state it has.
  if (!sv->window) {
    sv->window = w;
    return;
  }
  const bool leaving = live(sv->window);
  // What was typed into a row of the window leaving goes into its record
  // before another window's state takes the portal.
  if (leaving && finish_edit && portal_holds_caret(sv)) {
    if (Err e = texted_finish_edit()) report_error_box(e).ignore();
  }
  portal_forget_closed(sv);
  // A closed window's state is not parked; put_state below overwrites it.
  if (leaving) sv->others.emplace_back(sv->window, take_state(sv));
  PortalWindowState next;
  // Searched after the emplace_back, which could invalidate an earlier iterator. With no entry
  // found, next stays a default PortalWindowState.
  auto it = std::find_if(sv->others.begin(), sv->others.end(), [w](const auto& kept) { return kept.first == w; });
  if (it != sv->others.end()) {
    next = std::move(it->second);
    sv->others.erase(it);
  }
  put_state(sv, std::move(next));
  sv->window = w;
}

}  // namespace qb::recordviews
