#include "dbwindows/clipboard/page_picture.h"

#include <cstdint>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/clipboard/layout_metafile.h"
#include "dbwindows/records/page_numbers.h"
#include "dbwindows/records/record_frames.h"
#include "dbwindows/records/record_list.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/records/record_pages.h"
#include "dbwindows/design/section_summaries.h"
#include "dbwindows/views/window_chain.h"
#include "layouts/model/layout_coords.h"
#include "layouts/drawing/layout_draw.h"
#include "storage/cursors/record_cursor.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

// The copy taken apart and the parts stacked for the picture; the copy's
// own links and places come back before it goes.
struct Picture {
  PageLayoutCopy copy;
  WindowRecord* parts[3] = {};
  WindowRecord* body_rest = nullptr;
  int32_t origins[3][2] = {};
  // The page view's picture: the page's parts in the order they are drawn
  // (sections of the copy, and a copy of the body for each record), the
  // body copies owned here, and the paper.
  bool paged = false;
  std::vector<WindowRecord*> page_parts;
  std::vector<WindowRecord*> records;
  int32_t paper[4] = {};
  PageNumbersScope numbers;
};

// Puts a record of the picture with its box's top left corner at (x, y) of
// the page (y negative downwards from the page's top).
void put_at(WindowRecord* r, const int32_t box[4], int64_t x, int64_t y) {
  r->origin[0] = add32(x, -int64_t(box[0]));
  r->origin[1] = add32(y, -int64_t(box[3]));
}

// The page of the page view that holds the current record, as it prints:
// the title on page 1 or the page header on later ones, the page's
// records in their cells (each a copy of the body with its record's
// values), the summary when it falls on this page, the page footer at the
// foot, all where printing puts them on the paper.
Err page_make(DocumentWindow* w, Picture* p) {
  const RecordList& l = w->list;
  const RecordPrintFormat& f = l.format;
  p->paged = true;
  const int32_t paper[4] = {0, -l.paper[1], l.paper[0], 0};
  std::copy(paper, paper + 4, p->paper);
  int32_t page = 0, x = 0, y = 0;
  const int32_t row = dbwin_list_edit_row(w);
  if (row >= 0 && row < f.records) record_print_place(f, row, &page, &x, &y);
  page_numbers_set(page, f.pages);
  WindowRecord* body = p->copy.body();
  p->body_rest = body->next;
  body->next = nullptr;
  if (WindowRecord* head = p->copy.section(page == 0 ? kPrintTitle : kPrintPageHeader)) {
    QB_TRY(page_numbers_refresh(head));
    put_at(head, head->box, f.margin[0], -int64_t(f.margin[1]));
    p->page_parts.push_back(head);
  }
  RecordCursor* cursor = nullptr;
  QB_TRY(dbwin_open_records_cursor(w->view, &cursor));
  Err e;
  int32_t first = 0, count = 0;
  record_print_page_records(f, page, &first, &count);
  for (int32_t i = first; i < first + count && !e; ++i) {
    WindowRecord* r = nullptr;
    e = dbwin_chain_new(&r, body, nullptr, nullptr);
    if (e) break;
    p->records.push_back(r);
    r->flags &= ~0x300u;
    // Rows after a new record's row stand one record further on; the new
    // record's own row is empty.
    int32_t at = l.new_row >= 0 && i > l.new_row ? i - 1 : i, total = 0;
    const bool empty = i == l.new_row || !cursor;
    if (!empty) e = cursor_locate(cursor, &at, &total, nullptr);
    if (!e) e = dbwin_load_record_frames(r, !empty && at >= 0 ? cursor : nullptr);
    if (!e) e = page_numbers_refresh(r);
    int32_t on = 0, rx = 0, ry = 0;
    record_print_place(f, i, &on, &rx, &ry);
    put_at(r, f.record_box, rx, ry);
    p->page_parts.push_back(r);
  }
  int32_t summary_page = 0, summary_y = 0;
  record_print_summary_place(f, &summary_page, &summary_y);
  if (WindowRecord* summary = p->copy.section(kPrintSummary); summary && !e && page == summary_page) {
    // Its summary frames total every record the report lists.
    e = section_summaries_show(summary, cursor);
    if (!e) e = page_numbers_refresh(summary);
    put_at(summary, summary->box, f.margin[0], summary_y);
    p->page_parts.push_back(summary);
  }
  if (cursor) e = cursor_close(cursor, std::move(e));
  QB_TRY(e);
  if (WindowRecord* footer = p->copy.section(kPrintFooter)) {
    QB_TRY(page_numbers_refresh(footer));
    put_at(footer, footer->box, f.margin[0],
           -int64_t(f.margin[1]) - (int64_t(f.printable[1]) - f.sections[kPrintFooter]));
    p->page_parts.push_back(footer);
  }
  for (size_t i = 0; i < p->page_parts.size(); ++i) {
    p->page_parts[i]->next = i + 1 < p->page_parts.size() ? p->page_parts[i + 1] : nullptr;
    p->page_parts[i]->head = p->page_parts[0];
  }
  return Err();
}

Err picture_release(void* owner, Err pending);

Err picture_make(DocumentWindow* w, WindowRecord** chain, void** owner) {
  *chain = nullptr;
  *owner = nullptr;
  WindowRecord* live = w && w->view ? w->view->first_chain : nullptr;
  if (!live) return err_make(1, "ErNoDB");
  auto* p = new Picture;
  if (Err e = p->copy.make(live)) {
    delete p;
    return e;
  }
  if (w->view_kind == 3 && w->list.paged) {
    Err e = page_make(w, p);
    if (e) return picture_release(p, std::move(e));
    *chain = p->page_parts.empty() ? nullptr : p->page_parts[0];
    *owner = p;
    return Err();
  }
  // Title, the record, summary: each part's top at the one above's bottom.
  WindowRecord* body = p->copy.body();
  p->body_rest = body->next;
  body->next = nullptr;
  const WindowRecord* order[3] = {p->copy.section(kPrintTitle), body, p->copy.section(kPrintSummary)};
  int n = 0;
  for (const WindowRecord* part : order)
    if (part) p->parts[n++] = const_cast<WindowRecord*>(part);
  int64_t y = 0;
  for (int i = 0; i < n; ++i) {
    WindowRecord* r = p->parts[i];
    p->origins[i][0] = r->origin[0];
    p->origins[i][1] = r->origin[1];
    r->origin[0] = 0;
    r->origin[1] = int32_t(y - r->box[3]);
    y = int64_t(r->box[1]) + r->origin[1];
    r->next = i + 1 < n ? p->parts[i + 1] : nullptr;
    r->head = p->parts[0];
  }
  *chain = p->parts[0];
  *owner = p;
  return Err();
}

Err picture_release(void* owner, Err pending) {
  auto* p = static_cast<Picture*>(owner);
  if (!p) return pending;
  // The page's parts go back alone; the body copies go.
  for (WindowRecord* r : p->page_parts) {
    r->next = nullptr;
    r->head = r;
  }
  for (WindowRecord* r : p->records) pending = dbwin_delete_chain(r, std::move(pending));
  for (int i = 0; i < 3; ++i) {
    WindowRecord* r = p->parts[i];
    if (!r) continue;
    r->origin[0] = p->origins[i][0];
    r->origin[1] = p->origins[i][1];
    r->next = nullptr;
    r->head = r;
  }
  if (WindowRecord* body = p->copy.body()) body->next = p->body_rest;
  pending = p->copy.release(std::move(pending));
  delete p;
  return pending;
}

template <class Draw>
Err with_picture(DocumentWindow* w, Draw draw) {
  WindowRecord* chain = nullptr;
  void* owner = nullptr;
  QB_TRY(picture_make(w, &chain, &owner));
  return picture_release(owner, draw(chain, static_cast<const Picture*>(owner)));
}

}  // namespace

Err recview_draw_picture(DocumentWindow* w, std::string* out) {
  return with_picture(w, [&](WindowRecord* chain, const Picture* p) {
    return layout_draw_export(chain, out, p->paged ? p->paper : nullptr);
  });
}

Err recview_metafile_picture(DocumentWindow* w, std::vector<uint8_t>* out) {
  return with_picture(w, [&](WindowRecord* chain, const Picture* p) {
    // A page is drawn at its printed size.
    return layout_record_metafile(chain, p->paged ? kLayoutScale100 : w->scale > 0 ? w->scale : kLayoutScale100, out);
  });
}

}  // namespace qb::dbwindows
