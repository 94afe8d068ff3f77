#include "dbwindows/records/page_strips.h"

#include "dbwindows/views/document_window.h"
#include "dbwindows/records/page_numbers.h"
#include "dbwindows/records/record_frames.h"
#include "dbwindows/records/record_list.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/records/record_pages.h"
#include "dbwindows/design/report_sections.h"
#include "dbwindows/design/section_summaries.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/window_chain.h"
#include "dbwindows/views/window_modes.h"
#include "desktop/core/wimp_calls.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "layouts/drawing/layout_view_click.h"
#include "storage/cursors/record_cursor.h"
#include "storage/cursors/store_cursor.h"
#include "storage/remote/request_link.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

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

Err dbwin_strips_release(DocumentWindow* w, Err pending) {
  PageStrips& s = w->strips;
  WindowRecord* copy = s.copy;
  if (copy) panes_relink_by_kind(copy, s.set);
  const int32_t worked = s.totals.worked;  // counted over the window's life
  s = PageStrips();
  s.totals.worked = worked;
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
    for (; r; r = r->next)
      r->flags = (section_flags_as_body(r->flags, kModeEntry) & ~0x300u) | kModeEntry | kModeMarking;
  return dbwin_strips_show_values(w);
}

Err dbwin_strips_show_values(DocumentWindow* w) {
  WindowRecord* strips[2] = {dbwin_strip_section(w, kPaneHeader), dbwin_strip_section(w, kPaneFooter)};
  if (strips[1] == strips[0]) strips[1] = nullptr;
  if (!strips[0] && !strips[1]) return Err();
  RecordCursor* current = nullptr;
  QB_TRY(dbwin_view_cursor(w->view, &current));
  int32_t at = kPositionNone, count = 0;
  if (current) QB_TRY(dbwin_cursor_position(current, &at, &count));
  // The page the current record prints on (a new one after the last).
  RecordPrintFormat format;
  int32_t paper[2] = {};
  dbwin_report_format(w, w->view->first_chain, count + (at == kPositionNew ? 1 : 0), &format, paper);
  int32_t page = 0, x = 0, y = 0;
  const int32_t row = at >= 0 ? at : at == kPositionNew ? count : -1;
  if (row >= 0 && row < format.records) record_print_place(format, row, &page, &x, &y);
  w->strips.page = page;
  w->strips.pages = format.pages;
  PageNumbersScope numbers;
  page_numbers_set(page, format.pages);
  for (WindowRecord* strip : strips)
    if (strip) QB_TRY(dbwin_load_record_frames(strip, at == kPositionNone ? nullptr : current));
  // Totals are worked out over the records the window shows, as the
  // report's pages show them: not on every move.
  QB_TRY(dbwin_kept_totals_show(w, &w->strips.totals, strips));
  for (WindowRecord* strip : strips)
    if (strip) QB_TRY(page_numbers_refresh(strip));
  const int32_t everything[4] = {-0x1000000, -0x1000000, 0x1000000, 0x1000000};
  for (int slot : {kPaneHeader, kPaneFooter})
    if (w->panes[slot].pane) QB_TRY(wimp_force_redraw(w->panes[slot].pane, everything));
  return Err();
}

void dbwin_strips_records_changed(DocumentWindow* w) {
  if (!w) return;
  w->strips.totals.forget();
  w->list.totals.forget();
}

Err dbwin_kept_totals_show(DocumentWindow* w, KeptTotals* kept, WindowRecord* const sections[2]) {
  const void* source = view_subset_source(w->view);
  if (kept->stale(store_change_counter(), source)) {
    // Drawn, not asked for: a sorted window's records read again here show
    // no percentage that would stay in the status bar after the redraw.
    const RequestPollQuiet quiet;
    kept->forget();
    for (int i = 0; i < 2; ++i) {
      kept->texts[i].clear();
      if (!sections[i] || !section_has_summaries(sections[i])) continue;
      RecordCursor* records = nullptr;
      QB_TRY(dbwin_open_records_cursor(w->view, &records));
      Err e = section_summaries_work_out(sections[i], records, &kept->texts[i]);
      QB_TRY(records ? cursor_close(records, std::move(e)) : std::move(e));
    }
    // Read after the records were stepped through: a query filled on the
    // way may have moved the counter.
    kept->at = store_change_counter();
    kept->source = source;
    kept->kept = true;
    ++kept->worked;
  }
  for (int i = 0; i < 2; ++i)
    if (sections[i]) QB_TRY(section_summaries_put(sections[i], kept->texts[i]));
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
  // Page-number fields show their text as they are drawn.
  PageNumbersScope numbers;
  page_numbers_set(w->strips.page, w->strips.pages);
  return layout_view_click(section, w->scale > 0 ? w->scale : kLayoutScale100, uint32_t(pane), event, claimed);
}

bool dbwin_page_furniture(const DocumentWindow* w, const LayoutObject* o) {
  if (!w || !o || !dbwin_is_browse_kind(w->view_kind)) return false;
  const WindowRecord* r = o->owner;
  return r && (r->flags & kSectionBits) && section_kind_index(r->flags) != kKindBody;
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

StripSectionsHidden::StripSectionsHidden(DocumentWindow* w) {
  if (!w || w->view_kind != 1) return;
  WindowRecord* body = w->view->first_chain;
  int shown = 0;
  for (WindowRecord* r = body ? body->next : nullptr; r && shown < 4; r = r->next) {
    if (!(r->flags & kSectionBits)) continue;
    looks_[shown++] = {r, r->flags};
    r->flags = section_flags_as_body(r->flags, body->flags);
  }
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

StripSectionsHidden::~StripSectionsHidden() {
  for (Look& l : looks_)
    if (l.section) l.section->flags = l.flags;
  // Put back in the reverse order, each after the record it followed.
  for (int i = 1; i >= 0; --i) {
    Cut& c = cuts_[i];
    if (!c.section) continue;
    c.section->next = c.before->next;
    c.before->next = c.section;
  }
}

}  // namespace qb::dbwindows
