/*
 * Measures the record cell of a layout under design and, when its size differs from an earlier
 * measurement, adjusts the layout's stored page words to suit. A designer move calls in twice: the
 * first call notes the window and its cell size, the second finds the window again and passes the
 * noted size on as the old one. The new size and the header and footer heights then go to a rule
 * that works on plain word arrays and reports whether it altered anything. Only then is the view
 * marked modified.
 */
#include "dbwindows/design/page_follow.h"

#include <algorithm>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/records/record_pages.h"
#include "dbwindows/design/report_sections.h"
#include "dbwindows/views/view_state.h"
#include "layouts/designer/designer_select.h"
#include "layouts/model/layout_object.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

constexpr uint32_t kFollowLandscape = 0x1, kFollowCustom = 0x2, kFollowPrinterSize = 0x4, kFollowFixedDown = 0x8;
constexpr uint32_t kFollowPrintFit = 0x20;
constexpr int32_t kFollowA4Width = 595275, kFollowA4Height = 841889;

int32_t follow_capped(int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, kPrintNoLimit)); }

}  // namespace

// The scale starts at 100 and can only fall, so a small layout is never enlarged. Division rounds
// down, which keeps the scaled layout inside the margins, and a page with no room left gives 1,
// not 0.
int32_t page_fit_scale(const int32_t page[8], const int32_t printer[2], int32_t width, int32_t height) {
  const bool landscape = uint32_t(page[0]) & kFollowLandscape;
  const int64_t pw = landscape ? printer[1] : printer[0], ph = landscape ? printer[0] : printer[1];
  const int64_t across = std::max(page[3], 1);
  const int64_t room_w = pw - std::max(page[4], 0) - std::max(page[6], 0);
  const int64_t room_h = ph - std::max(page[5], 0) - std::max(page[7], 0);
  const int64_t wide = int64_t(std::max(width, 0)) * across, high = std::max(height, 0);
  int64_t scale = 100;
  // Across first, then down in the same proportion; no width, no scaling.
  if (wide > 0 && room_w < wide) scale = std::max<int64_t>(1, std::max<int64_t>(room_w, 0) * 100 / wide);
  // Height is tested at the scale the width already forced. With A4, no margins and a 700000 by
  // 900000 cell, the width gives 85; the height then needs 76500000 against 84188900 available, so
  // 85 stands although 900000 alone would not fit.
  if (high > 0 && room_h * 100 < high * scale) scale = std::max<int64_t>(1, std::max<int64_t>(room_h, 0) * 100 / high);
  return int32_t(std::clamp<int64_t>(scale, 1, 999));
}

// Edits both arrays in place. Of the print words only the scale, word 4, is written, so comparing
// it and the eight page words catches every change.
bool page_layout_changed(int32_t page[8], int32_t print[7], const int32_t printer[2], const PageFollowLayout& l) {
  int32_t before[8];
  std::copy(page, page + 8, before);
  const int32_t scale_before = print[4];
  uint32_t flags = uint32_t(page[0]);
  if (flags & kFollowPrinterSize) {
    if (!(uint32_t(print[0]) & kFollowPrintFit)) print[4] = page_fit_scale(page, printer, l.width, l.height);
  } else {
    const int64_t sides = int64_t(page[4]) + page[6];
    const int64_t across = std::max(page[3], 1);
    // Only a layout the page no longer holds changes the paper: a
    // narrower one keeps the paper chosen.
    const int64_t needed = int64_t(std::max(l.width, 0)) * across + sides;
    if (needed > page[1]) {
      flags = (flags | kFollowCustom) & ~kFollowPrinterSize;
      page[1] = follow_capped(needed);
    }
    if (l.height_changed) {
      flags &= ~kFollowFixedDown;
      // What remains of the page after one record, negative when it overflows. A page of 841889
      // without margins, header or footer and a record of 900000 leave -58111, so the height grows
      // to 900000.
      const int64_t left = int64_t(page[2]) - page[5] - page[7] - l.header - l.footer - std::max(l.height, 0);
      if (left < 0) {
        flags = (flags | kFollowCustom) & ~kFollowPrinterSize;
        page[2] = follow_capped(int64_t(page[2]) - left);
      }
    }
  }
  if (!(flags & kFollowPrinterSize) && page[1] <= 0) page[1] = kFollowA4Width;
  page[0] = int32_t(flags);
  return !std::equal(page, page + 8, before) || print[4] != scale_before;
}

// Both sizes are zeroed first, so a null window or one without a chain still gives defined
// results.
void dbwin_page_cell_size(DocumentWindow* w, int32_t* width, int32_t* height) {
  *width = *height = 0;
  WindowRecord* chain = w && w->view ? w->view->first_chain : nullptr;
  if (!chain) return;
  int32_t cell[4];
  record_print_cell(chain, cell);
  // Frames moved past the record's right or top edge widen or heighten
  // the layout the page must hold.
  int32_t frames[4];
  layout_frames_bbox(chain, 0, 0, frames);
  if (!layout_box_empty(frames)) {
    cell[2] = std::max(cell[2], frames[2]);
    cell[3] = std::max(cell[3], frames[3]);
  }
  *width = follow_capped(int64_t(cell[2]) - cell[0]);
  *height = follow_capped(int64_t(cell[3]) - cell[1]);
}

namespace {

// The window and its layout's size as a designer move began (the move
// runs inside one call: nothing else moves meanwhile).
struct MoveWatch {
  // Kept between the two calls only to be compared with the window found afterwards; it is not
  // dereferenced.
  DocumentWindow* window = nullptr;
  int32_t width = 0, height = 0;
};
MoveWatch& move_watch() {
  static MoveWatch watch;
  return watch;
}

// The record may lie in a section or sub-view, so the search goes by the top of its tree, matched
// against the view's first chain or its current layout's chain.
DocumentWindow* window_designing(WindowRecord* record) {
  WindowRecord* top = layout_tree_top(record);
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    if (!w->view || w->view_kind != 0) continue;
    const LayoutEntry* e = view_current_layout(w->view);
    if (w->view->first_chain == top || (e && e->chain && static_cast<WindowRecord*>(e->chain) == top)) return w;
  }
  return nullptr;
}

}  // namespace

Err dbwin_page_follow_move(WindowRecord* record, bool done) {
  MoveWatch& watch = move_watch();
  if (!done) {
    watch = MoveWatch();
    watch.window = record ? window_designing(record) : nullptr;
    dbwin_page_cell_size(watch.window, &watch.width, &watch.height);
    return Err();
  }
  const MoveWatch was = watch;
  // Cleared before anything else, so an end without a matching beginning finds a null window and
  // changes nothing.
  watch = MoveWatch();
  DocumentWindow* w = record ? window_designing(record) : nullptr;
  if (!w || w != was.window) return Err();
  return dbwin_page_follow_layout(w, was.width, was.height);
}

Err dbwin_page_follow_layout(DocumentWindow* w, int32_t old_width, int32_t old_height) {
  LayoutEntry* entry = w && w->view ? view_current_layout(w->view) : nullptr;
  WindowRecord* chain = w && w->view ? w->view->first_chain : nullptr;
  if (!entry || !chain) return Err();
  PageFollowLayout l;
  dbwin_page_cell_size(w, &l.width, &l.height);
  l.width_changed = l.width != old_width;
  l.height_changed = l.height != old_height;
  if (!l.width_changed && !l.height_changed) return Err();
  // Starts after the head record, whose height the cell size already covers.
  for (const WindowRecord* r = chain->next; r; r = r->next) {
    const int kind = section_kind_index(r->flags);
    const int32_t h = r->box[3] > r->box[1] ? r->box[3] - r->box[1] : 0;
    // A page header overrides a title found earlier, and a title counts only while no height has
    // been set, so the order of the sections does not matter.
    if (kind == kKindPageHeader || (kind == kKindHeader && !l.header)) l.header = h;
    if (kind == kKindPageFooter) l.footer = h;
  }
  static constexpr int32_t kA4[2] = {kFollowA4Width, kFollowA4Height};
  const bool was_fixed = uint32_t(entry->page[8]) & kFollowFixedDown;
  // The print words start at word 1 of the page block, so the scale being fitted is the block's
  // word 5.
  if (!page_layout_changed(entry->page + 8, entry->page + 1, kA4, l)) return Err();
  // No longer a fixed number down: the record takes its own height again.
  if (was_fixed && !(uint32_t(entry->page[8]) & kFollowFixedDown)) chain->model_words[1] = 0;
  view_mark_modified(w);
  return Err();
}

}  // namespace qb::dbwindows
