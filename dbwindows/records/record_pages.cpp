#include "dbwindows/records/record_pages.h"

#include <algorithm>

#include "dbwindows/records/record_list.h"
#include "dbwindows/design/report_sections.h"
#include "dbwindows/views/window_chain.h"
#include "dbwindows/views/window_modes.h"
#include "desktop/core/redraw.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "layouts/designer/designer_select.h"
#include "layouts/drawing/layout_redraw.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

constexpr uint32_t kPageColumnsDown = 0x10;

int32_t capped(int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, kPrintNoLimit)); }

// The record cell of a chain: its record box, or without one the frames'
// extent down from the top and a gap (as a list row).
void natural_cell(const WindowRecord* chain, int32_t box[4]) {
  if (chain->box[0] < chain->box[2] && chain->box[1] < chain->box[3]) {
    std::copy(chain->box, chain->box + 4, box);
    return;
  }
  int32_t bbox[4];
  layout_frames_bbox(chain, 0, 0, bbox);
  if (layout_box_empty(bbox)) {
    box[0] = box[1] = box[2] = box[3] = 0;
    return;
  }
  box[0] = std::min(0, bbox[0]);
  box[3] = std::max(0, bbox[3]);
  box[2] = bbox[2];
  box[1] = add32(bbox[1], -int64_t(kListRowGap));
}

// The cell at least as high as the record section's stored height (the
// pitch a fixed number of records down a page asks for).
void cell_of(const WindowRecord* chain, int32_t box[4]) {
  natural_cell(chain, box);
  const int32_t stored = chain->model_words[1];
  if (stored > 0 && int64_t(box[3]) - box[1] < stored) {
    if (box[2] <= box[0]) box[2] = box[0] + 1;
    box[1] = add32(box[3], -int64_t(stored));
  }
}

}  // namespace

void record_print_cell(const WindowRecord* chain, int32_t box[4]) { cell_of(chain, box); }

void record_print_format(const int32_t print[7], const int32_t page[8], const int32_t record_box[4],
                         const int32_t printer[6], int32_t count, int32_t current, RecordPrintFormat* f,
                         const int32_t* sections) {
  *f = RecordPrintFormat();
  std::copy(record_box, record_box + 4, f->record_box);
  for (int i = 0; i < 4; ++i) f->sections[i] = sections ? std::max(sections[i], 0) : 0;
  const int64_t record_w = std::max<int64_t>(0, int64_t(record_box[2]) - record_box[0]);
  const int64_t record_h = std::max<int64_t>(0, int64_t(record_box[3]) - record_box[1]);
  f->across = std::clamp(page[3], 1, kPrintNoLimit);
  // The printer's printable area, inside the set-up's margins where they
  // reach further in than the printer's own.
  const int64_t left = std::max<int64_t>(0, int64_t(page[4]) - printer[2]);
  const int64_t top = std::max<int64_t>(0, int64_t(page[7]) - printer[3]);
  const int64_t right = std::max<int64_t>(0, int64_t(page[6]) - (int64_t(printer[0]) - printer[4]));
  const int64_t bottom = std::max<int64_t>(0, int64_t(page[5]) - (int64_t(printer[1]) - printer[5]));
  const int64_t paper_w = std::max<int64_t>(1, int64_t(printer[4]) - printer[2] - left - right);
  const int64_t paper_h = std::max<int64_t>(1, int64_t(printer[5]) - printer[3] - top - bottom);
  // The scale: as set (clamped), or the record cells fitted to the page,
  // never below 1 %.
  int64_t scale = std::clamp(print[4], 1, 999);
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
  f->column_width = std::max(1, f->printable[0] / f->across);
  f->record_height = int32_t(std::min<int64_t>(record_h, kPrintNoLimit));
  // Records a page: on page 1 below the title, on later pages below the
  // page header, and on a last page that also holds the summary.
  const int64_t p = f->printable[1], t = f->sections[kPrintTitle], h = f->sections[kPrintPageHeader];
  const int64_t sum = f->sections[kPrintSummary], foot = f->sections[kPrintFooter];
  const int64_t a = f->across;
  auto fits = [&](int64_t room) { return record_h == 0 ? int64_t(kPrintNoLimit) : capped(room / record_h * a); };
  int64_t first = fits(p - t - foot), later = fits(p - h - foot), last = fits(p - h - foot - sum),
          single = fits(p - t - foot - sum);
  if (record_h != 0) {
    first = std::max<int64_t>(first, 0);
    if (later < 1) later = a;
    last = std::max<int64_t>(last, 0);
    if (h >= t && first < later) first = later;
    if (sum == 0 && later > last) last = later;
    if (h >= t && single < last) single = last;
    single = std::max<int64_t>(single, 0);
  }
  f->first_page = capped(first);
  f->per_page = capped(std::max<int64_t>(later, 1));
  f->last_page = capped(last);
  f->single_page = capped(single);
  f->down = std::max(1, capped(f->per_page / a));
  f->column_major = (uint32_t(page[0]) & kPageColumnsDown) && f->across > 1;
  // The records: a range of numbers from 1, or the current one only.
  int64_t n = std::max(count, 0);
  if (print[5] > 0) {
    const int64_t end = print[6] > 0 ? print[6] : n;
    f->first_record = print[5] - 1;
    n = std::max<int64_t>(0, std::min(end, n) + 1 - print[5]);
  }
  if (uint32_t(print[0]) & kPrintCurrentOnly) {
    n = current >= 0 && current < count ? 1 : 0;
    f->first_record = std::max(current, 0);
  }
  f->records = int32_t(n);
  int64_t pages = std::max<int64_t>(1, (n - f->first_page + f->per_page - 1) / f->per_page + 1);
  if (n <= f->first_page) pages = 1;
  // A page more when the last page has no room left for the summary.
  const int64_t free = (pages - 1) * f->per_page + f->first_page - n;
  const int64_t capacity = pages == 1 ? f->first_page : f->per_page;
  const int64_t last_capacity = pages == 1 ? f->single_page : f->last_page;
  if (capacity - free > last_capacity) ++pages;
  f->pages = capped(pages);
}

namespace {

// The page of printed record i and its place k on that page.
void page_of(const RecordPrintFormat& f, int64_t i, int64_t* page, int64_t* k) {
  if (i < f.first_page) {
    *page = 0;
    *k = i;
  } else {
    *page = (i - f.first_page) / std::max(f.per_page, 1) + 1;
    *k = (i - f.first_page) % std::max(f.per_page, 1);
  }
}

// The top of the records of a page, below its header (negative down).
int64_t records_top(const RecordPrintFormat& f, int64_t page) {
  return -(int64_t(f.margin[1]) + (page == 0 ? f.sections[kPrintTitle] : f.sections[kPrintPageHeader]));
}

int64_t in_column(const RecordPrintFormat& f, int64_t page) {
  return std::max<int64_t>(1, (page == 0 ? f.first_page : f.per_page) / std::max(f.across, 1));
}

}  // namespace

void record_print_place(const RecordPrintFormat& f, int32_t i, int32_t* page, int32_t* x, int32_t* y) {
  int64_t p = 0, k = 0;
  page_of(f, i, &p, &k);
  const int64_t across = std::max(f.across, 1);
  const int64_t down = in_column(f, p);
  const int64_t column = f.column_major ? k / down : k % across;
  const int64_t row = f.column_major ? k % down : k / across;
  *page = capped(p);
  *x = capped(f.margin[0] + column * f.column_width);
  *y = int32_t(std::max<int64_t>(records_top(f, p) - row * f.record_height, -kPrintNoLimit));
}

void record_print_summary_place(const RecordPrintFormat& f, int32_t* page, int32_t* y) {
  int64_t p = 0, rows = 0;
  if (f.records > 0) {
    int64_t k = 0;
    page_of(f, f.records - 1, &p, &k);
    const int64_t on_page = k + 1;
    rows = f.column_major ? std::min(on_page, in_column(f, p)) : (on_page + f.across - 1) / std::max(f.across, 1);
  }
  if (p < f.pages - 1) {
    // A page of its own.
    p = f.pages - 1;
    rows = 0;
  }
  *page = capped(p);
  *y = int32_t(std::max<int64_t>(records_top(f, p) - rows * f.record_height, -kPrintNoLimit));
}

int32_t record_print_hit(const RecordPrintFormat& f, int32_t page, int32_t x, int32_t y) {
  if (page < 0 || f.record_height <= 0) return -1;
  int32_t first = 0, count = 0;
  record_print_page_records(f, page, &first, &count);
  const int64_t rel_y = records_top(f, page) - int64_t(y);
  if (rel_y < 0 || count <= 0) return -1;
  const int64_t row = rel_y / f.record_height;
  const int64_t across = std::max(f.across, 1);
  int64_t column = (int64_t(x) - f.margin[0]) / std::max(f.column_width, 1);
  if (int64_t(x) < f.margin[0]) column = 0;
  int64_t k = 0;
  if (f.column_major) {
    const int64_t down = in_column(f, page);
    if (row >= down || column >= across) return -1;
    k = column * down + row;
  } else {
    k = row * across + std::min(column, across - 1);
  }
  return k < count ? int32_t(first + k) : -1;
}

int32_t record_print_section_hit(const RecordPrintFormat& f, int32_t page, int32_t x, int32_t y) {
  if (page < 0 || page >= f.pages) return -1;
  if (record_print_hit(f, page, x, y) >= 0) return -1;
  const int64_t py = y;
  // The page footer: its height up from the bottom of the printable area.
  const int64_t bottom = -(int64_t(f.margin[1]) + f.printable[1]);
  if (f.sections[kPrintFooter] > 0 && py >= bottom && py < bottom + f.sections[kPrintFooter]) return kPrintFooter;
  // The summary: its height down from below the last record.
  int32_t summary_page = 0, summary_y = 0;
  record_print_summary_place(f, &summary_page, &summary_y);
  if (page == summary_page && f.sections[kPrintSummary] > 0 && py <= summary_y &&
      py > int64_t(summary_y) - f.sections[kPrintSummary])
    return kPrintSummary;
  // The header above the records: the title on the first page.
  const int slot = page == 0 ? kPrintTitle : kPrintPageHeader;
  const int64_t top = -int64_t(f.margin[1]);
  if (f.sections[slot] > 0 && py <= top && py > top - f.sections[slot]) return slot;
  return -1;
}

void record_print_page_records(const RecordPrintFormat& f, int32_t page, int32_t* first, int32_t* count) {
  const int64_t from = page <= 0 ? 0 : int64_t(f.first_page) + int64_t(page - 1) * f.per_page;
  const int64_t to = std::min<int64_t>(f.records, from + (page <= 0 ? f.first_page : f.per_page));
  *first = capped(from);
  *count = capped(std::max<int64_t>(0, to - from));
}

uint32_t section_flags_as_body(uint32_t section_flags, uint32_t body_flags) {
  constexpr uint32_t kAsBody = uint32_t(kWinShowOutlines) | uint32_t(kModeEntry);
  return (section_flags & ~kAsBody) | (body_flags & kAsBody);
}

Err PageLayoutCopy::make(WindowRecord* chain) {
  QB_TRY(dbwin_chain_new(&body_, chain, nullptr, nullptr));
  WindowRecord* prev = body_;
  for (WindowRecord* r = body_; r;) {
    WindowRecord* next = r->next;
    r->flags &= ~0x300u;  // never in edit mode
    const int kind = r == body_ ? kKindBody : section_kind_index(r->flags);
    const int slot = kind == kKindHeader ? kPrintTitle : kind == kKindPageHeader ? kPrintPageHeader
                     : kind == kKindFooter ? kPrintSummary : kind == kKindPageFooter ? kPrintFooter : -1;
    if (slot >= 0 && !sections_[slot]) {
      prev->next = next;
      r->next = nullptr;
      r->head = r;
      r->flags = section_flags_as_body(r->flags, body_->flags);
      sections_[slot] = r;
    } else {
      prev = r;
    }
    r = next;
  }
  return Err();
}

Err PageLayoutCopy::release(Err pending) {
  for (WindowRecord*& r : sections_) {
    if (r) pending = dbwin_delete_chain(r, std::move(pending));
    r = nullptr;
  }
  if (body_) pending = dbwin_delete_chain(body_, std::move(pending));
  body_ = nullptr;
  return pending;
}

int32_t PageLayoutCopy::height(int slot) const {
  const WindowRecord* r = sections_[slot];
  return r && r->box[3] > r->box[1] ? int32_t(std::min<int64_t>(int64_t(r->box[3]) - r->box[1], kPrintNoLimit)) : 0;
}

Err record_print_draw_at(WindowRecord* r, const int32_t box[4], int32_t x, int32_t y, double scale, uint32_t window,
                         const RedrawBlock& block) {
  r->origin[0] = add32(x, -int64_t(box[0]));
  r->origin[1] = add32(y, -int64_t(box[3]));
  return layout_redraw(r, window, scale, nullptr, block);
}

}  // namespace qb::dbwindows
