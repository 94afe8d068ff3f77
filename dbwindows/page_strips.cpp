/*
 * Shows a layout's header and footer sections in the window's panes by way of copied records.
 * dbwin_strips_update first drops the former copy, then copies the view's chain and splits off its
 * sections by kind; a view with pane sets of its own is served from those instead. The lookups
 * hand out the copy only while its source is the chain the view shows, and go from it to the live
 * section by kind. StripSectionsHidden takes those live sections out of the chain for the length
 * of a scope.
 */
#include "dbwindows/page_strips.h"

#include "dbwindows/document_window.h"
#include "dbwindows/report_sections.h"
#include "dbwindows/view_kinds.h"
#include "dbwindows/window_chain.h"
#include "dbwindows/window_modes.h"
#include "layouts/layout_coords.h"
#include "layouts/layout_view_click.h"

namespace {

// The copy a strip shows when it is the view's own layout's (not its pane
// set's).
const WindowRecord* shown_copy(const DocumentWindow* w, int slot) {
  const int index = slot == kPaneHeader ? kPaneSetHeader : slot == kPaneFooter ? kPaneSetFooter : -1;
  if (!w || !w->view || index < 0 || !w->panes[slot].pane) return nullptr;
  if (w->view->pane_set[kPaneSetHeader] || w->view->pane_set[kPaneSetFooter]) return nullptr;
  return w->strips.source == w->view->first_chain ? w->strips.set[index] : nullptr;
}

bool has_sections(const WindowRecord* chain) {
  for (const WindowRecord* r = chain ? chain->next : nullptr; r; r = r->next)
    if (r->flags & kSectionBits) return true;
  return false;
}

}  // namespace

// The split-off sections are linked back into the copy first, so that deleting the one chain takes
// them along. The record is emptied before the delete, and `pending` is passed on as it is when
// there is no copy.
Err dbwin_strips_release(DocumentWindow* w, Err pending) {
  PageStrips& s = w->strips;
  WindowRecord* copy = s.copy;
  if (copy) panes_relink_by_kind(copy, s.set);
  s = PageStrips();
  return copy ? dbwin_delete_chain(copy, std::move(pending)) : pending;
}

Err dbwin_strips_update(DocumentWindow* w, bool wanted) {
  QB_TRY(dbwin_strips_release(w, Err()));
  WindowRecord* chain = w->view ? w->view->first_chain : nullptr;
  if (!wanted || !has_sections(chain)) return Err();
  PageStrips& s = w->strips;
  QB_TRY(dbwin_chain_new(&s.copy, chain, nullptr, nullptr));
  // Set only after the copy succeeded; the lookups compare it with the view's first chain.
  s.source = chain;
  panes_unlink_by_kind(s.copy, s.set);
  // The strips show; they take no typing and no designer's clicks: their
  // frames are copies, whose edits would go nowhere.
  for (WindowRecord* r : s.set)
    for (; r; r = r->next) r->flags = (r->flags & ~0x300u) | kModeEntry | kModeMarking;
  return Err();
}

WindowRecord* dbwin_strip_section(DocumentWindow* w, int slot) {
  const int index = slot == kPaneHeader ? kPaneSetHeader : slot == kPaneFooter ? kPaneSetFooter : -1;
  if (!w || !w->view || index < 0) return nullptr;
  if (w->view->pane_set[kPaneSetHeader] || w->view->pane_set[kPaneSetFooter]) return w->view->pane_set[index];
  // A copy of a layout the view no longer shows is shown no more.
  return w->strips.source == w->view->first_chain ? w->strips.set[index] : nullptr;
}

Err dbwin_strip_layout_events(DocumentWindow* w, int slot, WimpEvent* event, int* claimed) {
  WindowRecord* section = dbwin_strip_section(w, slot);
  if (!section || slot < 0 || slot >= kPaneSlots) return Err();
  const WindowHandle pane = w->panes[slot].pane;
  if (!pane) return Err();
  return layout_view_click(section, w->scale > 0 ? w->scale : kLayoutScale100, uint32_t(pane), event, claimed);
}

WindowRecord* dbwin_strip_live_section(const DocumentWindow* w, int slot) {
  const WindowRecord* copy = shown_copy(w, slot);
  if (!copy) return nullptr;
  const int kind = section_kind_index(copy->flags);
  for (WindowRecord* r = w->view->first_chain->next; r; r = r->next)
    if (section_kind_index(r->flags) == kind) return r;
  return nullptr;
}

void dbwin_strip_overlap(const DocumentWindow* w, int32_t* top, int32_t* bottom) {
  *top = *bottom = 0;
  if (const WindowRecord* header = dbwin_strip_live_section(w, kPaneHeader);
      header && section_top(header) >= w->page_box[3])
    *top = w->margins[kMarginHeader];
  // A list's page is its rows: its footer section stands nowhere in it.
  if (w->view_kind != 1) return;
  if (const WindowRecord* footer = dbwin_strip_live_section(w, kPaneFooter);
      footer && section_bottom(footer) <= w->page_box[1])
    *bottom = w->margins[kMarginFooter];
}

// Acts only for view kind 1. The header is cut before the footer, so with the chain A, header,
// footer, B both cuts note A as the record before.
StripSectionsHidden::StripSectionsHidden(DocumentWindow* w) {
  if (!w || w->view_kind != 1) return;
  int n = 0;
  for (int slot : {kPaneHeader, kPaneFooter}) {
    WindowRecord* section = dbwin_strip_live_section(w, slot);
    for (WindowRecord* r = section ? w->view->first_chain : nullptr; r; r = r->next) {
      if (r->next != section) continue;
      r->next = section->next;
      cuts_[n++] = {r, section};
      break;
    }
  }
}

// For A, header, footer, B, the footer goes back after A and then the header after A, which gives
// the old chain; the other order would swap the two. The records noted in `before` must still be
// there.
StripSectionsHidden::~StripSectionsHidden() {
  // Put back in the reverse order, each after the record it followed.
  for (int i = 1; i >= 0; --i) {
    Cut& c = cuts_[i];
    if (!c.section) continue;
    c.section->next = c.before->next;
    c.before->next = c.section;
  }
}
