#include "dbwindows/records/record_list.h"

#include <algorithm>
#include <array>
#include <vector>
#include <utility>
#include <vector>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/records/page_numbers.h"
#include "dbwindows/views/pointer_events.h"
#include "dbwindows/records/record_frames.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/design/report_sections.h"
#include "dbwindows/design/section_summaries.h"
#include "dbwindows/records/page_strips.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_chain.h"
#include "desktop/core/redraw.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "layouts/model/layout_coords.h"
#include "layouts/frames/frame_paint.h"
#include "layouts/drawing/layout_redraw.h"
#include "render/graphics/graphics.h"
#include "storage/cursors/cursor_states.h"
#include "storage/cursors/record_cursor.h"
#include "storage/remote/request_link.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

constexpr uint32_t kRowLineColour = 0xBBBBBB00;
constexpr uint32_t kRowColour = 0xFFFFFF00;        // white
constexpr uint32_t kHighlightColour = 0xFFE8D800;  // pale blue (0xBBGGRR00)
constexpr uint32_t kGapColour = 0x99999900;        // around the pages
constexpr int32_t kRowRedrawSlack = 4;             // OS units: two pixels at the usual two a pixel
constexpr int32_t kA4[2] = {595276, 841890};
constexpr uint32_t kPrintLandscape = 0x2;
constexpr int32_t kDefaultPrint[7] = {1, 0, 0, 1, 100, 0, 0};
constexpr int32_t kDefaultPage[8] = {0, 0, 0, 1, 0, 0, 0, 0};

WindowRecord* chain_of(const DocumentWindow* w) { return w->view ? w->view->first_chain : nullptr; }

double scale_of(const DocumentWindow* w) { return w->scale > 0 ? w->scale : 0.0025; }

// Puts the first chain back at the top of the list for a conversion while
// an event has it moved down onto the edit row.
class Unshifted {
 public:
  explicit Unshifted(const DocumentWindow* w)
      : chain_(chain_of(w)), by_(chain_ ? w->list.shifted : 0), by_x_(chain_ ? w->list.shifted_x : 0) {
    if (by_) chain_->origin[1] = add32(chain_->origin[1], by_);
    if (by_x_) chain_->origin[0] = add32(chain_->origin[0], -int64_t(by_x_));
  }
  ~Unshifted() {
    if (by_) chain_->origin[1] = add32(chain_->origin[1], -int64_t(by_));
    if (by_x_) chain_->origin[0] = add32(chain_->origin[0], by_x_);
  }
  Unshifted(const Unshifted&) = delete;
  Unshifted& operator=(const Unshifted&) = delete;

 private:
  WindowRecord* chain_;
  int32_t by_;
  int32_t by_x_;
};

// The page view's pitch down: a page and the gap below it.
int64_t page_pitch(const RecordList& l) { return int64_t(l.paper[1]) + kPageViewGap; }
// The top of the first page in the body's own coordinates: a gap below the
// window's top.  The body stands lower in its chain by the sections above
// it (l.lift, negative), and the pages do not: they start at the top.
int64_t first_page_top(const RecordList& l) { return -int64_t(kPageViewGap) - l.lift; }
// The top of page p (the body's own coordinates).
int64_t page_top(const RecordList& l, int64_t p) { return first_page_top(l) - p * page_pitch(l); }

// A list's rows are its body alone, and the page header, which stands
// between the report's header and the body in the layout, has no place in
// a list: the rows rise by its height, so that the first stands right under
// the report's header (its strip) rather than below an empty band.
int64_t list_rise(const DocumentWindow* w) {
  WindowRecord* chain = chain_of(w);
  return w->list.paged || !chain ? 0 : window_pane_of_kind(chain, kKindPageHeader);
}

// How far a row's cell lies from the chain's own place: down by whole
// rows in a list, onto its page's cell in the page view.
void row_offset(const DocumentWindow* w, int32_t row, int64_t* dx, int64_t* dy) {
  const RecordList& l = w->list;
  *dx = 0;
  *dy = list_rise(w) - int64_t(row) * std::max(l.row_height, kListMinRow);
  if (!l.paged || row < 0) return;
  int32_t page = 0, x = 0, y = 0;
  record_print_place(l.format, row, &page, &x, &y);
  *dx = int64_t(kPageViewGap) + x - l.format.record_box[0];
  *dy = page_top(l, page) + y - l.format.record_box[3];
}

int32_t clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, -2000000000, 2000000000)); }

// Draws only the head record of a chain (a page view draws the sections
// of its own copy elsewhere).
class HeadOnly {
 public:
  explicit HeadOnly(WindowRecord* chain, bool on) : chain_(on ? chain : nullptr), next_(chain_ ? chain_->next : nullptr) {
    if (chain_) chain_->next = nullptr;
  }
  ~HeadOnly() {
    if (chain_) chain_->next = next_;
  }
  HeadOnly(const HeadOnly&) = delete;
  HeadOnly& operator=(const HeadOnly&) = delete;

 private:
  WindowRecord* chain_;
  WindowRecord* next_;
};

int32_t listed_rows(const RecordList& l) { return l.rows + (l.new_row >= 0 ? 1 : 0); }

// The list's own cursor on the records the view shows (the active query's
// result while a search or sort is in force, else the table's).
Err list_cursor(DocumentWindow* w, RecordCursor** out) {
  auto* query = static_cast<TableDesc*>(view_subset_source(w->view));
  TableDesc* table = query ? query : view_current_table_def(w->view);
  // A list cursor left on another table (the view changed its table) goes.
  if (w->list.cursor && cursor_table(w->list.cursor) != table) QB_TRY(dbwin_list_close_cursor(w, Err()));
  *out = w->list.cursor;
  if (*out) return Err();
  QB_TRY(dbwin_open_records_cursor(w->view, &w->list.cursor));
  *out = w->list.cursor;
  return Err();
}

// Loads the layout copy with the record of a row other than the edit row
// (rows after a new record's row stand one record further on).
Err load_row(DocumentWindow* w, WindowRecord* copy, int32_t row) {
  const RecordList& l = w->list;
  const int32_t record = l.new_row >= 0 && row > l.new_row ? row - 1 : row;
  RecordCursor* c = nullptr;
  QB_TRY(list_cursor(w, &c));
  if (!c) return dbwin_load_record_frames(copy, nullptr);
  int32_t at = record, count = 0;
  QB_TRY(cursor_locate(c, &at, &count, nullptr));
  return dbwin_load_record_frames(copy, at >= 0 ? c : nullptr);
}

// The pass's copy of the layout, made on first use: frames as the view's,
// never in edit mode, bound to the same fields.
Err row_layout(DocumentWindow* w, WindowRecord* chain, WindowRecord** out) {
  if (w->list.paged) {
    if (!w->list.sections) {
      auto* copy = new PageLayoutCopy;
      Err e = copy->make(chain);
      if (e) {
        delete copy;
        return e;
      }
      w->list.sections = copy;
    }
    *out = w->list.sections->body();
    return Err();
  }
  if (!w->list.copy) {
    QB_TRY(dbwin_chain_new(&w->list.copy, chain, nullptr, nullptr));
    for (WindowRecord* r = w->list.copy; r; r = r->next) r->flags &= ~0x300u;
  }
  *out = w->list.copy;
  return Err();
}

bool empty_box(const int32_t b[4]) { return b[0] >= b[2] || b[1] >= b[3]; }

// The redraw block with its clip cut down to a screen box.
RedrawBlock clipped(const RedrawBlock& b, const int32_t screen[4]) {
  RedrawBlock inside = b;
  inside.clip[0] = std::max(b.clip[0], screen[0]);
  inside.clip[1] = std::max(b.clip[1], screen[1]);
  inside.clip[2] = std::min(b.clip[2], screen[2]);
  inside.clip[3] = std::min(b.clip[3], screen[3]);
  return inside;
}

// A narrowed block's painting leaves the graphics clip on the narrowed
// area (a frame cut by it puts back the block it was given): the pass's
// own clip is set again on leaving, or the fills of the next cell would be
// cut away.
class ClipBack {
 public:
  explicit ClipBack(const RedrawBlock& b) : b_(b) {}
  ~ClipBack() { bbc_set_clip(b_.clip[0], b_.clip[1], b_.clip[2], b_.clip[3]).ignore(); }
  ClipBack(const ClipBack&) = delete;
  ClipBack& operator=(const ClipBack&) = delete;

 private:
  const RedrawBlock& b_;
};

// One row: its ground (pale blue for the current record), the record's
// frames over it, and in a list a line below it.  The edit row is the
// view's own frames; the others a copy loaded with their records.
Err paint_row(DocumentWindow* w, WindowRecord* chain, const RedrawBlock& b, int32_t row, int32_t base_x,
              int32_t base_y) {
  const RecordList& l = w->list;
  const double scale = scale_of(w);
  const int32_t saved[2] = {chain->origin[0], chain->origin[1]};
  int32_t box[4], screen[4];
  chain->origin[0] = base_x;
  chain->origin[1] = base_y;
  dbwin_list_row_box(w, row, box);
  frame_layout_to_screen(chain, scale, b, box, screen);
  chain->origin[0] = saved[0];
  chain->origin[1] = saved[1];
  const int32_t edit_row = dbwin_list_edit_row(w);
  if (l.paged) {
    const RedrawBlock on = clipped(b, screen);
    if (!empty_box(on.clip)) QB_TRY(frame_fill_box(on.clip, row == edit_row ? kHighlightColour : kRowColour));
  } else {
    QB_TRY(frame_fill_box(screen, row == edit_row ? kHighlightColour : kRowColour));
  }
  WindowRecord* drawn = chain;
  if (row != edit_row) QB_TRY(row_layout(w, chain, &drawn));
  int64_t dx = 0, dy = 0;
  row_offset(w, row, &dx, &dy);
  const int32_t drawn_saved[2] = {drawn->origin[0], drawn->origin[1]};
  Err e;
  if (drawn != chain) e = load_row(w, drawn, row);
  drawn->origin[0] = clamp32(int64_t(base_x) + dx);
  drawn->origin[1] = clamp32(int64_t(base_y) + dy);
  if (!e) {
    // A list row is the body alone: the header and footer sections stand
    // in the window's strips, and on a page the page view draws them.
    HeadOnly head(drawn, !l.paged || drawn == chain);
    // On a page the record paints inside its cell only (a layout fills
    // the area below its end).  The current record's ground is the
    // highlight, not the record's own paper, which would cover it (the
    // highlight then showed only right of the page's width).
    const RedrawBlock inside = l.paged ? clipped(b, screen) : b;
    ClipBack back(b);
    const uint32_t paper = drawn->background;
    if (row == edit_row) drawn->background = kHighlightColour;
    if (!empty_box(inside.clip)) e = layout_redraw(drawn, uint32_t(w->handle), scale, nullptr, inside);
    drawn->background = paper;
  }
  drawn->origin[0] = drawn_saved[0];
  drawn->origin[1] = drawn_saved[1];
  QB_TRY(e);
  if (l.paged) return Err();
  const int32_t line[4] = {screen[0], screen[1], screen[2], screen[1] + 2};
  return frame_fill_box(line, kRowLineColour);
}

Err paint_rows(DocumentWindow* w, WindowRecord* chain, const RedrawBlock& b) {
  const RecordList& l = w->list;
  const double scale = scale_of(w);
  // The first chain may be moved onto the edit row just now.
  const int32_t base_x = add32(chain->origin[0], -int64_t(l.shifted_x));
  const int32_t base = add32(chain->origin[1], l.shifted);
  const int32_t saved = chain->origin[1];
  chain->origin[1] = base;
  int32_t clip[4];
  frame_clip_to_layout(chain, scale, b, 2, clip);
  chain->origin[1] = saved;
  const int32_t h = std::max(l.row_height, kListMinRow);
  const int32_t top = add32(chain->box[3], list_rise(w));
  const int32_t rows = listed_rows(l);
  const int32_t first = std::max<int64_t>(0, (int64_t(top) - clip[3]) / h);
  const int32_t last = int32_t(std::min<int64_t>(rows - 1, (int64_t(top) - clip[1]) / h));
  Err remembered;
  for (int32_t row = first; row <= last; ++row) {
    Err e = paint_row(w, chain, b, row, base_x, base);
    if (e && !remembered) remembered = e;
  }
  return remembered;
}

// Draws a section of the pass's copy with its top left corner at (x, y),
// inside its own box.
Err paint_section(DocumentWindow* w, int slot, int64_t x, int64_t y, const RedrawBlock& b) {
  WindowRecord* r = w->list.sections ? w->list.sections->section(slot) : nullptr;
  if (!r) return Err();
  QB_TRY(page_numbers_refresh(r));
  // The report's footer totals the records the report lists, worked out
  // again only when they changed, not on every redraw.
  if (slot == kPrintSummary) {
    WindowRecord* summary[2] = {r, nullptr};
    QB_TRY(dbwin_kept_totals_show(w, &w->list.totals, summary));
  }
  r->origin[0] = clamp32(x - r->box[0]);
  r->origin[1] = clamp32(y - r->box[3]);
  int32_t screen[4];
  frame_layout_to_screen(r, scale_of(w), b, r->box, screen);
  const RedrawBlock inside = clipped(b, screen);
  if (empty_box(inside.clip)) return Err();
  ClipBack back(b);
  return record_print_draw_at(r, r->box, clamp32(x), clamp32(y), scale_of(w), uint32_t(w->handle), inside);
}

// The page view: grey around white pages, each with its sections and the
// cells of its records.
Err paint_pages(DocumentWindow* w, WindowRecord* chain, const RedrawBlock& b) {
  const RecordList& l = w->list;
  const RecordPrintFormat& f = l.format;
  const double scale = scale_of(w);
  const int32_t base_x = add32(chain->origin[0], -int64_t(l.shifted_x));
  const int32_t base = add32(chain->origin[1], l.shifted);
  const int32_t saved[2] = {chain->origin[0], chain->origin[1]};
  chain->origin[0] = base_x;
  chain->origin[1] = base;
  // The boxes are worked out with the chain at its own place; the fills
  // follow once it is back.
  int32_t clip[4], area[4];
  frame_clip_to_layout(chain, scale, b, 2, clip);
  // The grey from the window's top down (the page box is the window's,
  // the chain's own place lower by l.lift).
  const int32_t view_box[4] = {w->page_box[0], clamp32(int64_t(w->page_box[1]) - l.lift), w->page_box[2],
                               clamp32(int64_t(w->page_box[3]) - l.lift)};
  frame_layout_to_screen(chain, scale, b, view_box, area);
  const int64_t pitch = std::max<int64_t>(page_pitch(l), 1);
  const int64_t first = std::max<int64_t>(0, (first_page_top(l) - clip[3]) / pitch);
  const int64_t last = std::min<int64_t>(f.pages - 1, (first_page_top(l) + kPageViewGap - clip[1]) / pitch);
  std::vector<std::array<int32_t, 4>> papers;
  for (int64_t p = first; p <= last; ++p) {
    const int64_t top = page_top(l, p);
    const int32_t paper[4] = {kPageViewGap, clamp32(top - l.paper[1]), clamp32(int64_t(kPageViewGap) + l.paper[0]),
                              clamp32(top)};
    std::array<int32_t, 4> screen;
    frame_layout_to_screen(chain, scale, b, paper, screen.data());
    papers.push_back(screen);
  }
  chain->origin[0] = saved[0];
  chain->origin[1] = saved[1];
  // Grey around the pages, on the pages' own area only (the tool column
  // beside it has its own icons), then the white pages.
  const RedrawBlock around = clipped(b, area);
  if (!empty_box(around.clip)) QB_TRY(frame_fill_box(around.clip, kGapColour));
  for (const auto& paper : papers) {
    const RedrawBlock on = clipped(b, paper.data());
    if (!empty_box(on.clip)) QB_TRY(frame_fill_box(on.clip, kRowColour));
  }
  // The copy's sections and body, made on first use in the pass.
  if (!l.sections) {
    WindowRecord* body = nullptr;
    QB_TRY(row_layout(w, chain, &body));
  }
  PageNumbersScope numbers;
  int32_t summary_page = 0, summary_y = 0;
  record_print_summary_place(f, &summary_page, &summary_y);
  Err remembered;
  auto keep = [&](Err e) {
    if (e && !remembered) remembered = std::move(e);
  };
  for (int64_t p = first; p <= last; ++p) {
    page_numbers_set(int32_t(p), f.pages);
    // Coordinates below are the chain's own, moved by its origin.
    const int64_t ox = base_x, oy = base;
    const int64_t left = ox + kPageViewGap + f.margin[0], top = oy + page_top(l, p) - f.margin[1];
    keep(paint_section(w, p == 0 ? kPrintTitle : kPrintPageHeader, left, top, b));
    int32_t from = 0, count = 0;
    record_print_page_records(f, int32_t(p), &from, &count);
    for (int32_t i = from; i < from + count; ++i) {
      // Only the cells the clip meets are loaded and drawn.
      int32_t cell[4];
      dbwin_list_row_box(w, i, cell);
      if (cell[1] > clip[3] || cell[3] < clip[1]) continue;
      keep(paint_row(w, chain, b, i, base_x, base));
    }
    if (p == summary_page) keep(paint_section(w, kPrintSummary, left, oy + page_top(l, p) + summary_y, b));
    keep(paint_section(w, kPrintFooter, left, top - (int64_t(f.printable[1]) - f.sections[kPrintFooter]), b));
  }
  return remembered;
}

// Moves the first chain so that it lies on the edit row.
void follow_edit_row(DocumentWindow* w, WindowRecord* chain) {
  const int32_t row = dbwin_list_edit_row(w);
  int64_t dx = 0, dy = 0;
  if (row >= 0) row_offset(w, row, &dx, &dy);
  const int32_t by = clamp32(-dy), by_x = clamp32(dx);
  chain->origin[1] = add32(chain->origin[1], int64_t(w->list.shifted) - by);
  chain->origin[0] = add32(chain->origin[0], int64_t(by_x) - w->list.shifted_x);
  w->list.shifted = by;
  w->list.shifted_x = by_x;
}

// The page view's format for the rows listed now: the layout's page
// set-up at 100 %, every record.
void build_pages(DocumentWindow* w, WindowRecord* chain) {
  RecordList& l = w->list;
  dbwin_report_format(w, chain, listed_rows(l), &l.format, l.paper);
}

}  // namespace

void dbwin_report_format(const DocumentWindow* w, const WindowRecord* chain, int32_t records, RecordPrintFormat* format,
                         int32_t paper_out[2]) {
  const LayoutEntry* entry = view_current_layout(w->view);
  int32_t print[7], page[8];
  std::copy(entry ? entry->page + 1 : kDefaultPrint, (entry ? entry->page + 1 : kDefaultPrint) + 7, print);
  std::copy(entry ? entry->page + 8 : kDefaultPage, (entry ? entry->page + 8 : kDefaultPage) + 8, page);
  print[0] = int32_t(uint32_t(print[0]) & ~(kPrintFit | kPrintCurrentOnly));
  print[4] = 100;
  print[5] = print[6] = 0;
  paper_out[0] = page[1] > 0 ? page[1] : kA4[0];
  paper_out[1] = page[2] > 0 ? page[2] : kA4[1];
  if ((uint32_t(print[0]) & kPrintLandscape) && paper_out[0] < paper_out[1]) std::swap(paper_out[0], paper_out[1]);
  const int32_t paper[6] = {paper_out[0], paper_out[1], 0, 0, paper_out[0], paper_out[1]};
  int32_t cell[4] = {}, heights[4] = {};
  if (chain) {
    record_print_cell(chain, cell);
    for (const WindowRecord* r = chain->next; r; r = r->next) {
      const int kind = section_kind_index(r->flags);
      const int slot = kind == kKindHeader ? kPrintTitle : kind == kKindPageHeader ? kPrintPageHeader
                       : kind == kKindFooter ? kPrintSummary : kind == kKindPageFooter ? kPrintFooter : -1;
      if (slot >= 0 && !heights[slot] && r->box[3] > r->box[1])
        heights[slot] = int32_t(std::min<int64_t>(int64_t(r->box[3]) - r->box[1], kPrintNoLimit));
    }
  }
  record_print_format(print, page, cell, paper, records, -1, format, heights);
}

bool dbwin_shows_list(const DocumentWindow* w) {
  return w && w->view && (w->view_kind == 2 || w->view_kind == 3 || w->view_kind == 10);
}

int32_t dbwin_list_row_height(const WindowRecord* chain) {
  if (!chain) return kListMinRow;
  int32_t bbox[4];
  layout_frames_bbox(chain, 0, 0, bbox);
  int64_t h = layout_box_empty(bbox) ? int64_t(chain->box[3]) - chain->box[1]
                                     : int64_t(chain->box[3]) - bbox[1] + kListRowGap;
  return int32_t(std::clamp<int64_t>(h, kListMinRow, 2000000000));
}

void dbwin_list_row_box(const DocumentWindow* w, int32_t row, int32_t box[4]) {
  const WindowRecord* chain = chain_of(w);
  if (w->list.paged) {
    // The record's cell on its page.
    const int32_t* cell = w->list.format.record_box;
    int64_t dx = 0, dy = 0;
    row_offset(w, row, &dx, &dy);
    const int64_t width = std::min<int64_t>(int64_t(cell[2]) - cell[0], std::max(w->list.format.column_width, 1));
    box[0] = clamp32(cell[0] + dx);
    box[2] = clamp32(cell[0] + dx + std::max<int64_t>(width, 0));
    box[1] = clamp32(cell[1] + dy);
    box[3] = clamp32(cell[3] + dy);
    return;
  }
  const int32_t h = std::max(w->list.row_height, kListMinRow);
  const int32_t top = add32(chain ? chain->box[3] : 0, list_rise(w));
  // As wide as the record, as the record window and the header and footer
  // strips above and below the rows show it; as wide as the page when the
  // record box is empty (a layout without sections may have none).
  const bool boxed = chain && chain->box[0] < chain->box[2];
  box[0] = boxed ? chain->box[0] : w->page_box[0];
  box[2] = boxed ? chain->box[2] : w->page_box[2];
  box[3] = add32(top, -int64_t(row) * h);
  box[1] = add32(box[3], -int64_t(h));
}

int32_t dbwin_list_row_at(const DocumentWindow* w, int32_t y) {
  const WindowRecord* chain = chain_of(w);
  const int64_t below = int64_t(chain ? chain->box[3] : 0) + list_rise(w) - y;
  if (below < 0) return -1;
  const int64_t row = below / std::max(w->list.row_height, kListMinRow);
  return int32_t(std::min<int64_t>(row, listed_rows(w->list)));
}

int32_t dbwin_list_cell_at(const DocumentWindow* w, int32_t x, int32_t y) {
  const RecordList& l = w->list;
  if (!l.paged) return dbwin_list_row_at(w, y);
  const int64_t below = first_page_top(l) - y;
  if (below < 0) return -1;
  const int64_t page = below / std::max<int64_t>(page_pitch(l), 1);
  if (page >= l.format.pages || below - page * page_pitch(l) >= l.paper[1]) return -1;
  return record_print_hit(l.format, int32_t(page), clamp32(int64_t(x) - kPageViewGap),
                          clamp32(int64_t(y) - page_top(l, page)));
}

int32_t dbwin_list_section_at(const DocumentWindow* w, int32_t x, int32_t y, int32_t* page_out) {
  if (page_out) *page_out = -1;
  const RecordList& l = w->list;
  if (!l.paged) return -1;
  const int64_t below = first_page_top(l) - y;
  if (below < 0) return -1;
  const int64_t page = below / std::max<int64_t>(page_pitch(l), 1);
  if (page >= l.format.pages || below - page * page_pitch(l) >= l.paper[1]) return -1;
  const int32_t section = record_print_section_hit(l.format, int32_t(page), clamp32(int64_t(x) - kPageViewGap),
                                                   clamp32(int64_t(y) - page_top(l, page)));
  if (section >= 0 && page_out) *page_out = int32_t(page);
  return section;
}

Err dbwin_list_update(DocumentWindow* w, int32_t current, int32_t count) {
  if (!dbwin_shows_list(w)) return Err();
  RecordList& l = w->list;
  const RecordList before = l;
  {
    // A list's row is as tall as the body alone (the other sections stand
    // in the strips).
    WindowRecord* chain = chain_of(w);
    HeadOnly body(chain, chain && w->view_kind != 3);
    l.row_height = dbwin_list_row_height(chain);
  }
  l.rows = std::max(count, 0);
  // A new record's row stands where the current record stood when it was
  // added (at the end when past the end).
  if (!w->view->new_record) l.new_at = -1;
  l.new_row = w->view->new_record ? std::clamp(l.new_at >= 0 ? l.new_at : l.rows, 0, l.rows) : -1;
  l.highlighted = l.new_row >= 0 ? -1 : (current >= 0 && current < l.rows ? current : -1);
  l.paged = w->view_kind == 3;
  // The body's own place in its chain, while an event may have it moved.
  l.lift = chain_of(w) ? add32(chain_of(w)->origin[1], l.shifted) : 0;
  if (l.paged) build_pages(w, chain_of(w));
  if (l.shifting && chain_of(w)) follow_edit_row(w, chain_of(w));
  if (!w->handle) return Err();
  if (l.paged) {
    // The pages one below the other, a gap around each; the window may
    // have been given another extent meanwhile (a new kind, a layout).
    const int64_t width = int64_t(l.paper[0]) + 2 * kPageViewGap;
    const int64_t height = int64_t(l.format.pages) * page_pitch(l) + kPageViewGap;
    int32_t page[4] = {0, clamp32(-height), clamp32(width), 0};
    if (!std::equal(page, page + 4, w->page_box) || l.rows != before.rows || l.new_row != before.new_row) {
      QB_TRY(dbwin_fit(w, page));
      return dbwin_force_redraw(w);
    }
  }
  if (!l.paged && (l.rows != before.rows || l.row_height != before.row_height || l.new_row != before.new_row)) {
    // The page is as long as the rows.
    const WindowRecord* chain = chain_of(w);
    int32_t page[4] = {w->page_box[0], w->page_box[1], w->page_box[2], w->page_box[3]};
    const int32_t top = chain ? chain->box[3] : page[3];
    page[3] = top;
    // As long as the rows, and never shorter than the tool column beside them.
    const int64_t rows_height = int64_t(std::max(listed_rows(l), 1)) * l.row_height;
    const int64_t column = int64_t(double(w->main_size[1]) / scale_of(w));
    page[1] = add32(top, -std::max(rows_height, column));
    QB_TRY(dbwin_fit(w, page));
    return dbwin_force_redraw(w);
  }
  // The rows that changed their highlight, and the edit row, whose values
  // may have changed without a move.
  const int32_t edit_row = dbwin_list_edit_row(w);
  for (int32_t row : {before.highlighted, l.highlighted, edit_row}) {
    if (row < 0 || (row != edit_row && before.highlighted == l.highlighted)) continue;
    QB_TRY(dbwin_list_redraw_row(w, row));
  }
  return Err();
}

ListEditRowLook::ListEditRowLook(DocumentWindow* w, WindowRecord* chain) {
  if (!dbwin_shows_list(w) || !chain || chain != chain_of(w) || dbwin_list_edit_row(w) < 0) return;
  chain_ = chain;
  next_ = chain->next;
  background_ = chain->background;
  chain->next = nullptr;
  chain->background = kHighlightColour;
}

ListEditRowLook::~ListEditRowLook() {
  if (!chain_) return;
  chain_->next = next_;
  chain_->background = background_;
}

Err dbwin_list_redraw_row(DocumentWindow* w, int32_t row) {
  WindowRecord* chain = chain_of(w);
  if (!dbwin_shows_list(w) || !chain || !w->handle || row < 0) return Err();
  int32_t box[4], os[4];
  dbwin_list_row_box(w, row, box);
  Unshifted top(w);
  layout_box_to_window(chain, box, scale_of(w), os);
  // The row's ground is filled on whole pixels, which may reach a pixel
  // past the rounded box: the area grows by one pixel each way so that no
  // strip of an old highlight stays behind.
  os[0] -= kRowRedrawSlack;
  os[1] -= kRowRedrawSlack;
  os[2] += kRowRedrawSlack;
  os[3] += kRowRedrawSlack;
  return wimp_force_redraw(w->handle, os);
}

Err dbwin_list_click(DocumentWindow* w, int32_t x, int32_t y, bool* taken) {
  *taken = false;
  WindowRecord* chain = chain_of(w);
  if (!dbwin_shows_list(w) || !chain || !w->handle) return Err();
  WindowRecord* at = chain;
  int32_t lx = 0, ly = 0;
  {
    Unshifted top(w);
    QB_TRY(layout_window_to_layout(&at, uint32_t(w->handle), scale_of(w), x, y, &lx, &ly));
  }
  const int32_t row = dbwin_list_cell_at(w, lx, ly);
  const RecordList& l = w->list;
  if (row < 0 || row >= listed_rows(l) || row == l.highlighted || row == l.new_row) return Err();
  *taken = true;
  // Rows after a new record's row stand one record further on.
  return dbwin_refresh(w, l.new_row >= 0 && row > l.new_row ? row - 1 : row);
}

namespace {

constexpr int kMenuClick = 2;  // Menu is the window's

// The live section record of the chain that a page view's section shows.
WindowRecord* section_record(WindowRecord* chain, int32_t slot) {
  const int kind = slot == kPrintTitle ? kKindHeader : slot == kPrintPageHeader ? kKindPageHeader
                   : slot == kPrintSummary ? kKindFooter : slot == kPrintFooter ? kKindPageFooter : -1;
  for (WindowRecord* r = chain ? chain->next : nullptr; r; r = r->next)
    if (section_kind_index(r->flags) == kind) return r;
  return nullptr;
}

// Where the page view puts a section's top left on a page, in the chain's
// own coordinates (as the pages are painted).
void section_place(const RecordList& l, int32_t slot, int32_t page, int64_t* x, int64_t* y) {
  const RecordPrintFormat& f = l.format;
  *x = int64_t(kPageViewGap) + f.margin[0];
  const int64_t top = page_top(l, page) - f.margin[1];
  if (slot == kPrintSummary) {
    int32_t summary_page = 0, summary_y = 0;
    record_print_summary_place(f, &summary_page, &summary_y);
    *y = page_top(l, page) + summary_y;
  } else if (slot == kPrintFooter) {
    *y = top - (int64_t(f.printable[1]) - f.sections[kPrintFooter]);
  } else {
    *y = top;
  }
}

}  // namespace

Err dbwin_list_section_click(DocumentWindow* w, int32_t x, int32_t y, int buttons, bool* taken) {
  *taken = false;
  WindowRecord* chain = chain_of(w);
  if (!dbwin_shows_list(w) || !chain || !w->handle || !w->list.paged) return Err();
  WindowRecord* at = chain;
  int32_t lx = 0, ly = 0;
  {
    Unshifted top(w);
    QB_TRY(layout_window_to_layout(&at, uint32_t(w->handle), scale_of(w), x, y, &lx, &ly));
  }
  int32_t page = -1;
  const int32_t slot = dbwin_list_section_at(w, lx, ly, &page);
  if (slot < 0) return Err();
  // The click is the section's: the record's frames never see it.
  *taken = true;
  WindowRecord* r = section_record(chain, slot);
  if (!r) return Err();
  int64_t sx = 0, sy = 0;
  section_place(w->list, slot, page, &sx, &sy);
  const int32_t px = clamp32(int64_t(lx) - sx + r->box[0]), py = clamp32(int64_t(ly) - sy + r->box[3]);
  const PointerCalls& calls = pointer_calls();
  if (buttons == kMenuClick) return Err();
  LayoutObject* object = nullptr;
  for (LayoutObject* o = r->objects; o; o = o->next)
    if (o->frame && !(o->flags & kObjHidden) && frame_contains(o->frame, px, py)) object = o;
  // A portal in the section takes its own clicks (its rows), as on a
  // record; then its objects' mouse-event actions, else the section's own.
  if (object && object_subview(object) && calls.subview_click && calls.subview_click(object, buttons, px, py, uint32_t(w->handle)))
    return Err();
  if (!calls.action_dispatch) return Err();
  if (object && object->actions && calls.action_dispatch(r, object, buttons)) return Err();
  if (r->action) calls.action_dispatch(r, nullptr, buttons);
  return Err();
}

Err dbwin_scroll_to_box(DocumentWindow* w, const int32_t box[4]) {
  WindowRecord* chain = chain_of(w);
  if (!w->handle || !chain) return Err();
  WindowState st;
  QB_TRY(wimp_get_window_state(w->handle, &st));
  int32_t os[4];
  {
    Unshifted top(w);
    layout_box_to_window(chain, box, scale_of(w), os);
  }
  const int32_t top_margin = w->margins[2] + w->margins[3] + w->margins[4] + w->margins[5];
  const int32_t top = st.scroll_y - top_margin;
  const int32_t bottom = st.scroll_y - (st.visible[3] - st.visible[1]) + w->margins[1];
  int32_t scroll_y = st.scroll_y;
  if (os[3] > top) scroll_y += os[3] - top;
  else if (os[1] < bottom) scroll_y -= std::min(bottom - os[1], top - os[3]);
  if (scroll_y == st.scroll_y) return Err();
  WindowOpen open{w->handle, {st.visible[0], st.visible[1], st.visible[2], st.visible[3]}, st.scroll_x, scroll_y, -1};
  QB_TRY(wimp_open_window(&open));
  w->scroll[0] = open.scroll_x;
  w->scroll[1] = open.scroll_y;
  return Err();
}

Err dbwin_list_bar_show(DocumentWindow* w, int32_t row) {
  if (!w->list_bar.window) return Err();
  const int32_t rows = listed_rows(w->list);
  if (rows < 2) return vslider_set(&w->list_bar, 1, 0, -1);
  return vslider_set(&w->list_bar, std::clamp(rows - 1 - row, 0, rows - 1), rows - 1, -1);
}

Err dbwin_list_paint(DocumentWindow* w, const RedrawBlock& b) {
  WindowRecord* chain = chain_of(w);
  if (!chain) return Err();
  return w->list.paged ? paint_pages(w, chain, b) : paint_rows(w, chain, b);
}

Err dbwin_list_painted(DocumentWindow* w) {
  WindowRecord* copy = w->list.copy;
  PageLayoutCopy* sections = w->list.sections;
  w->list.copy = nullptr;
  w->list.sections = nullptr;
  Err e = sections ? sections->release(Err()) : Err();
  delete sections;
  return copy ? dbwin_delete_chain(copy, std::move(e)) : e;
}

Err dbwin_list_close_cursor(DocumentWindow* w, Err pending) {
  RecordCursor* c = w->list.cursor;
  if (!c) return pending;
  w->list.cursor = nullptr;
  pending = cursor_close(c, std::move(pending));
  // Every row may show another record now, not only those whose highlight
  // changes.
  if (w->handle && dbwin_shows_list(w)) {
    Err e = dbwin_force_redraw(w);
    if (e && !pending) pending = std::move(e);
  }
  return pending;
}

Err dbwin_list_release(DocumentWindow* w, Err pending) {
  RecordCursor* c = w->list.cursor;
  WindowRecord* copy = w->list.copy;
  PageLayoutCopy* sections = w->list.sections;
  w->list = RecordList();
  if (sections) pending = sections->release(std::move(pending));
  delete sections;
  if (copy) pending = dbwin_delete_chain(copy, std::move(pending));
  return c ? cursor_close(c, std::move(pending)) : pending;
}

int32_t dbwin_list_edit_row(const DocumentWindow* w) {
  if (!dbwin_shows_list(w)) return -1;
  return w->list.new_row >= 0 ? w->list.new_row : w->list.highlighted;
}

ListRowShift::ListRowShift(DocumentWindow* w) {
  WindowRecord* chain = dbwin_shows_list(w) ? chain_of(w) : nullptr;
  if (!chain || w->list.shifting) return;
  window_ = w;
  chain_ = chain;
  w->list.shifting = true;
  follow_edit_row(w, chain);
}

ListRowShift::~ListRowShift() {
  if (!window_ || !dbwin_is_window(window_)) return;
  RecordList& l = window_->list;
  if (window_->view && window_->view->first_chain == chain_) {
    chain_->origin[1] = add32(chain_->origin[1], l.shifted);
    chain_->origin[0] = add32(chain_->origin[0], -int64_t(l.shifted_x));
  }
  l.shifted = 0;
  l.shifted_x = 0;
  l.shifting = false;
}

}  // namespace qb::dbwindows
