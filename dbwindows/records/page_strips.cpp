#include "dbwindows/records/page_strips.h"

#include "dbwindows/views/document_window.h"
#include "dbwindows/design/report_sections.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/window_chain.h"
#include "dbwindows/views/window_modes.h"
#include "layouts/model/layout_coords.h"
#include "layouts/drawing/layout_view_click.h"

namespace {

bool has_sections(const WindowRecord* chain) {
  for (const WindowRecord* r = chain ? chain->next : nullptr; r; r = r->next)
    if (r->flags & kSectionBits) return true;
  return false;
}

}  // namespace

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
