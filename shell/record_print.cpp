/*
 * Works out how a window's records tile onto the printer's pages, and prints them.
 * record_window_print_format gathers the layout's print words, the printer's page and the cursor's
 * count, and hands them to record_print_format, which is plain arithmetic. record_window_print
 * then walks the pages, asking record_print_place for each cell's corner and drawing a private
 * copy of the layout there. y grows upwards throughout, so places down the page are negative. The
 * menu command shows the dialogue with the page count before it runs the job.
 */
#include "shell/record_print.h"

#include <algorithm>

#include "catalogue/layout_entry.h"
#include "dbwindows/document_window.h"
#include "dbwindows/record_frames.h"
#include "dbwindows/record_list.h"
#include "dbwindows/record_navigation.h"
#include "dbwindows/view_state.h"
#include "dbwindows/window_chain.h"
#include "layouts/layout_object.h"
#include "layouts/layout_redraw.h"
#include "shell/layout_print.h"
#include "storage/cursor_states.h"
#include "storage/record_cursor.h"

// Qt's own words ("slots") would clash with the storage headers above.
#include <QPageLayout>
#include <QPrinter>

namespace {

// These are bits of print[0], while kPageColumnsDown is a bit of page[0]: 0x10 means something
// different in each block.
constexpr uint32_t kPrintCurrentOnly = 0x10, kPrintFit = 0x20, kPrintLandscape = 0x2;
constexpr uint32_t kPageColumnsDown = 0x10;
// The print settings and page set-up of a layout that has none.
constexpr int32_t kDefaultPrint[7] = {1, 0, 0, 1, 100, 0, 0};
constexpr int32_t kDefaultPage[8] = {0, 0, 0, 1, 0, 0, 0, 0};

// Also lifts negatives to 0, so the narrowing to 32 bits cannot lose anything.
int32_t capped(int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, kPrintNoLimit)); }

// The record cell of a chain: its record box, or without one the frames'
// extent down from the top and a gap (as a list row).
void record_cell(const WindowRecord* chain, int32_t box[4]) {
  // Boxes are left, bottom, right, top; one without width or height counts as no record box.
  if (chain->box[0] < chain->box[2] && chain->box[1] < chain->box[3]) {
    std::copy(chain->box, chain->box + 4, box);
    return;
  }
  int32_t bbox[4];
  layout_frames_bbox(chain, 0, 0, bbox);
  // The empty cell gives a record height of 0, which record_print_format treats as no limit on
  // records a page.
  if (layout_box_empty(bbox)) {
    box[0] = box[1] = box[2] = box[3] = 0;
    return;
  }
  // The cell is stretched to take in the origin, so frames keep their distance from it: a left
  // edge of 500 and a top of -1000 give a cell starting at 0, 0.
  box[0] = std::min(0, bbox[0]);
  box[3] = std::max(0, bbox[3]);
  box[2] = bbox[2];
  box[1] = add32(bbox[1], -int64_t(kListRowGap));
}

}  // namespace

void record_print_format(const int32_t print[7], const int32_t page[8], const int32_t record_box[4],
                         const int32_t printer[6], int32_t count, int32_t current, RecordPrintFormat* f) {
  *f = RecordPrintFormat();
  std::copy(record_box, record_box + 4, f->record_box);
  // Subtracted in 64 bits, as two 32-bit edges can differ by more than 32 bits hold; an inverted
  // box counts as 0.
  const int64_t record_w = std::max<int64_t>(0, int64_t(record_box[2]) - record_box[0]);
  const int64_t record_h = std::max<int64_t>(0, int64_t(record_box[3]) - record_box[1]);
  f->across = std::clamp(page[3], 1, kPrintNoLimit);
  // The printer's printable area, inside the set-up's margins where they
  // reach further in than the printer's own.
  const int64_t left = std::max<int64_t>(0, int64_t(page[4]) - printer[2]);
  const int64_t top = std::max<int64_t>(0, int64_t(page[7]) - printer[3]);
  // The printer's own right margin is its paper width less its printable right edge. If that is
  // 18000, a set-up margin of 36000 takes 18000 more and one of 10000 takes nothing.
  const int64_t right = std::max<int64_t>(0, int64_t(page[6]) - (int64_t(printer[0]) - printer[4]));
  const int64_t bottom = std::max<int64_t>(0, int64_t(page[5]) - (int64_t(printer[1]) - printer[5]));
  // Margins wider than the paper still leave 1, so the sizes below stay positive.
  const int64_t paper_w = std::max<int64_t>(1, int64_t(printer[4]) - printer[2] - left - right);
  const int64_t paper_h = std::max<int64_t>(1, int64_t(printer[5]) - printer[3] - top - bottom);
  // The scale: as set (clamped), or the record cells fitted to the page,
  // never below 1 %.
  int64_t scale = std::clamp(print[4], 1, 999);
  // Fits all the columns in the width and one record in the height, taking the smaller scale. Two
  // columns of 400000 on a width of 560000 give 56000000 / 800000 = 70 %. Small records are
  // enlarged, up to 999 %.
  if (uint32_t(print[0]) & kPrintFit) {
    const int64_t wide = record_w * f->across;
    int64_t fit = 999;
    if (wide > 0) fit = std::min<int64_t>(fit, paper_w * 100 / wide);
    if (record_h > 0) fit = std::min<int64_t>(fit, paper_h * 100 / record_h);
    scale = std::clamp<int64_t>(fit, 1, 999);
  }
  f->scale = int32_t(scale);
  // Lengths on the paper at the scale are layout lengths × scale / 100.
  f->printable[0] = capped(paper_w * 100 / scale);
  f->printable[1] = capped(paper_h * 100 / scale);
  f->margin[0] = capped(left * 100 / scale);
  f->margin[1] = capped(top * 100 / scale);
  // Columns share the page's width evenly, whatever the record's own width.
  f->column_width = std::max(1, f->printable[0] / f->across);
  f->record_height = int32_t(std::min<int64_t>(record_h, kPrintNoLimit));
  // Kept apart because the height is the divisor below; every record then falls on one page.
  if (record_h == 0) {
    f->down = kPrintNoLimit;
    f->per_page = kPrintNoLimit;
  } else {
    // A record taller than the page still gets one row. A height of 800000 with records of 300000
    // gives 2 down, and 3 across makes 6 a page.
    f->down = std::max(1, capped(f->printable[1] / record_h));
    f->per_page = capped(int64_t(f->down) * f->across);
  }
  f->column_major = (uint32_t(page[0]) & kPageColumnsDown) && f->across > 1;
  // The records: a range of numbers from 1, or the current one only.
  int64_t n = std::max(count, 0);
  // Record numbers start at 1, indexes at 0. Range 3 to 5 of 10 records gives first_record 2 and 5
  // + 1 - 3 = 3 records; a range starting past the end gives none.
  if (print[5] > 0) {
    const int64_t last = print[6] > 0 ? print[6] : n;
    f->first_record = print[5] - 1;
    n = std::max<int64_t>(0, std::min(last, n) + 1 - print[5]);
  }
  // Comes after the range so that it overrides it; without a valid current record nothing is
  // selected.
  if (uint32_t(print[0]) & kPrintCurrentOnly) {
    n = current >= 0 && current < count ? 1 : 0;
    f->first_record = std::max(current, 0);
  }
  f->records = int32_t(n);
  // Rounds up: with 6 a page, 6 records take one page and 7 take two. No records still count as
  // one page.
  f->pages = capped(n <= 0 ? 1 : (n - 1) / f->per_page + 1);
}

// k counts from 0 within its page, not through the job. With 2 across and 3 down, k = 4 is column
// 0, row 2 when filling rows, but column 1, row 1 when filling columns.
void record_print_place(const RecordPrintFormat& f, int32_t k, int32_t* x, int32_t* y) {
  const int64_t across = std::max(f.across, 1);
  const int64_t down = std::max(f.down, 1);
  const int64_t column = f.column_major ? k / down : k % across;
  const int64_t row = f.column_major ? k % down : k / across;
  *x = capped(f.margin[0] + column * f.column_width);
  *y = int32_t(-std::min<int64_t>(int64_t(f.margin[1]) + row * f.record_height, kPrintNoLimit));
}

Err record_window_print_format(DocumentWindow* w, QPrinter* printer, RecordPrintFormat* out) {
  *out = RecordPrintFormat();
  // A window without a layout chain is no error: the caller gets the default format, which has no
  // records.
  WindowRecord* chain = w && w->view ? w->view->first_chain : nullptr;
  if (!chain) return Err();
  const LayoutEntry* entry = view_current_layout(w->view);
  // The entry's page block holds the seven print words from index 1 and the eight set-up words
  // from index 8.
  const int32_t* print = entry ? entry->page + 1 : kDefaultPrint;
  const int32_t* page = entry ? entry->page + 8 : kDefaultPage;
  // Must come before the page description is read, as turning the paper changes its width, height
  // and printable edges.
  printer->setPageOrientation((uint32_t(print[0]) & kPrintLandscape) ? QPageLayout::Landscape
                                                                       : QPageLayout::Portrait);
  int32_t description[6];
  printer_page_description(printer, description);
  RecordCursor* c = nullptr;
  QB_TRY(dbwin_view_cursor(w->view, &c));
  // Stays at no records and no current one when the view has no cursor.
  int32_t current = -1, count = 0;
  if (c) QB_TRY(dbwin_cursor_position(c, &current, &count));
  int32_t cell[4];
  record_cell(chain, cell);
  record_print_format(print, page, cell, description, std::max(count, 0), current, out);
  return Err();
}

Err record_window_print(DocumentWindow* w, QPrinter* printer, int32_t* pages) {
  // Set before the early returns, so the caller reads 0 when nothing was printed.
  if (pages) *pages = 0;
  WindowRecord* chain = w && w->view ? w->view->first_chain : nullptr;
  if (!chain) return Err();
  if (const LayoutEntry* entry = view_current_layout(w->view); entry && !(cat_layout_mask(entry) & kMaskPrint))
    return err_make(0, "ErPrAcc");
  RecordPrintFormat f;
  QB_TRY(record_window_print_format(w, printer, &f));
  // The records are read through a cursor of the job's own into a copy of
  // the layout (never in edit mode), both gone when the job ends.
  TableDesc* table = view_current_table_def(w->view);
  RecordCursor* cursor = nullptr;
  if (table) QB_TRY(cursor_open_on_table(table, nullptr, kLockNone, table_cursor_kind(table), &cursor));
  WindowRecord* copy = nullptr;
  // From here on a plain return would leave the cursor open, so this failure closes it first.
  if (Err e = dbwin_chain_new(&copy, chain, nullptr, nullptr)) return cursor ? cursor_close(cursor, e) : e;
  for (WindowRecord* r = copy; r; r = r->next) r->flags &= ~0x300u;
  // Drawing moves the copy's origin for each cell; the first value is put back before the copy is
  // deleted.
  const int32_t origin[2] = {copy->origin[0], copy->origin[1]};
  // An error inside the callback only leaves the callback; it arrives in e, so the clean-up below
  // still runs.
  Err e = layout_print_pages(
      printer, f.pages, f.scale,
      [&](int32_t page, RedrawBlock& block, double scale) -> Err {
        // With 6 a page, page 2 starts at record 12 of the job. The test against f.records ends a
        // short last page, and the only page when per_page has no limit.
        const int64_t start = int64_t(page) * f.per_page;
        for (int64_t k = 0; k < f.per_page && start + k < f.records; ++k) {
          int32_t at = int32_t(std::min<int64_t>(f.first_record + start + k, kPrintNoLimit)), total = 0;
          if (cursor) QB_TRY(cursor_locate(cursor, &at, &total, nullptr));
          // cursor_locate gets at by address, so its sign is tested only after the call; a
          // negative one loads the frames without a cursor.
          QB_TRY(dbwin_load_record_frames(copy, cursor && at >= 0 ? cursor : nullptr));
          // The cell's top left corner on its place of the page.
          int32_t x = 0, y = 0;
          record_print_place(f, int32_t(k), &x, &y);
          copy->origin[0] = add32(x, -int64_t(f.record_box[0]));
          // Subtracting the box's own top puts that edge on y: a top of 5000 placed at -300000
          // needs an origin of -305000.
          copy->origin[1] = add32(y, -int64_t(f.record_box[3]));
          QB_TRY(layout_redraw(copy, 0, scale, nullptr, block));
        }
        return Err();
      },
      pages);
  copy->origin[0] = origin[0];
  copy->origin[1] = origin[1];
  // The copy goes before the cursor, with e handed through both calls.
  e = dbwin_delete_chain(copy, e);
  return cursor ? cursor_close(cursor, e) : e;
}

Err record_window_print_command(DocumentWindow* w) {
  if (!w || !w->view || !w->view->first_chain) return Err();
  // Asked here as well as in the job, so a layout that refuses printing never brings up the
  // dialogue.
  if (const LayoutEntry* entry = view_current_layout(w->view); entry && !(cat_layout_mask(entry) & kMaskPrint))
    return err_make(0, "ErPrAcc");
  QPrinter* printer = app_printer();
  RecordPrintFormat f;
  // Needed for the dialogue's page count only; the job works out its own format afterwards, from
  // the printer as the dialogue leaves it.
  QB_TRY(record_window_print_format(w, printer, &f));
  if (!print_dialogue_run(printer, f.pages, {})) return Err();
  return record_window_print(w, printer, nullptr);
}
