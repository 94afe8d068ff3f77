/*
 * Writes a record window's pages as plain text. record_window_text_report takes paper, scale and
 * placing from the same format as printing, then fills one CharPage grid for each page: title or
 * page header, records, summary, footer. put_chain turns the text frames of a chain into calls of
 * CharPage::put, which rounds millipoints to cells. Finished pages are appended to one string,
 * which the file variant saves in a single call.
 */
#include "shell/text_report.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "catalogue/layout_entry.h"
#include "dbwindows/document_window.h"
#include "dbwindows/page_numbers.h"
#include "dbwindows/record_frames.h"
#include "dbwindows/record_navigation.h"
#include "dbwindows/record_pages.h"
#include "dbwindows/view_state.h"
#include "layouts/frame_lines.h"
#include "layouts/frame_text.h"
#include "host/file_ops.h"
#include "layouts/layout_object.h"
#include "shell/record_print.h"
#include "storage/record_cursor.h"

namespace {

// Millipoints, portrait: 595.276 by 841.890 points.
constexpr int32_t kA4[2] = {595276, 841890};
constexpr uint32_t kPrintLandscape = 0x2;
constexpr int32_t kDefaultPrint[7] = {1, 0, 0, 1, 100, 0, 0};
constexpr int32_t kDefaultPage[8] = {0, 0, 0, 1, 0, 0, 0, 0};

// One page of character cells.
class CharPage {
 public:
  // A cell is a string, not a char, because one UTF-8 character can take several bytes. The grid
  // has at least one cell, whatever the sizes given.
  CharPage(int32_t columns, int32_t lines) : columns_(std::max(columns, 1)), lines_(std::max(lines, 1)) {
    rows_.assign(size_t(lines_), std::vector<std::string>(size_t(columns_), " "));
  }
  // Writes the text from the cell nearest (x, y) (millipoints from the
  // page's top left, y negative down), at most `width` characters.
  void put(int64_t x, int64_t y, const std::string& text, int64_t width) {
    const int64_t column = (x + kCharWidth / 2) / kCharWidth;
    const int64_t line = (-y + kCharHeight / 2) / kCharHeight;
    // Text starting left of, above or below the grid is dropped whole; text running off the right
    // is cut by the loop.
    if (line < 0 || line >= lines_ || column < 0) return;
    int64_t c = column;
    for (size_t i = 0; i < text.size() && c < columns_ && c - column < width;) {
      // One UTF-8 character a cell.
      size_t n = 1;
      // The lead byte tells the character's length in bytes.
      const unsigned char lead = static_cast<unsigned char>(text[i]);
      if (lead >= 0xF0) n = 4;
      else if (lead >= 0xE0) n = 3;
      else if (lead >= 0xC0) n = 2;
      // Keeps a character cut off at the end of the text from reaching past it.
      n = std::min(n, text.size() - i);
      // Replaces what the cell held, so where frames overlap the one put last shows.
      rows_[size_t(line)][size_t(c)] = text.substr(i, n);
      i += n;
      ++c;
    }
  }
  void write(std::string* out, bool for_printer) const {
    for (const auto& row : rows_) {
      std::string line;
      for (const std::string& cell : row) line += cell;
      // Drops trailing blanks; on an all-blank row the search gives npos, and npos + 1 is 0, so
      // the whole row is erased but its line end is still written.
      line.erase(line.find_last_not_of(' ') + 1);
      *out += line;
      *out += for_printer ? "\r\n" : "\n";
    }
    // The form feed ends the sheet; a file's pages simply follow one another.
    if (for_printer) *out += '\f';
  }

 private:
  int32_t columns_, lines_;
  std::vector<std::vector<std::string>> rows_;
};

// A frame's first line with its codes (page numbers, dates) shown.
std::string first_line(const LayoutFrame* f) {
  std::string s;
  // Read as unsigned, so bytes from 0x80 up reach frame_is_code as positive values.
  for (unsigned char c : f->text) {
    if (c == '\n' || c == '\r') break;
    if (frame_is_code(c))
      s += frame_code_text(c);
    else
      s += char(c);
  }
  return s;
}

// Every frame of a chain, its box's top left moved to (x, y) from the
// record box's top left.
void put_chain(CharPage* page, const WindowRecord* chain, const int32_t box[4], int64_t x, int64_t y) {
  for (const WindowRecord* r = chain; r; r = r->next)
    for (const LayoutObject* o = r->objects; o; o = o->next) {
      if (!o->frame || (o->flags & kObjNoOutput) || o->frame->style.kind != kKindText) continue;
      const std::string text = first_line(o->frame);
      if (text.empty()) continue;
      // Rounded to whole characters: a frame 30000 wide gets 33600 / 7200 = 4. A very narrow frame
      // still shows one.
      const int64_t width = (int64_t(o->box[2]) - o->box[0] + kCharWidth / 2) / kCharWidth;
      // Left and top edges are taken relative to the box's own: a frame 14400 in from the box's
      // left, with x = 7200, lands at 21600, column 3.
      page->put(x + o->box[0] - box[0], y + o->box[3] - box[3], text, std::max<int64_t>(width, 1));
    }
}

}  // namespace

// Pages are appended as they are finished, so after an error `out` can hold the earlier ones; the
// result must be checked before the text is used.
Err record_window_text_report(DocumentWindow* w, bool for_printer, std::string* out, int32_t* pages_out) {
  out->clear();
  if (pages_out) *pages_out = 0;
  WindowRecord* chain = w && w->view ? w->view->first_chain : nullptr;
  if (!chain) return Err();
  const LayoutEntry* entry = view_current_layout(w->view);
  if (entry && !(cat_layout_mask(entry) & kMaskPrint)) return err_make(0, "ErPrAcc");
  int32_t print[7], page[8];
  std::copy(entry ? entry->page + 1 : kDefaultPrint, (entry ? entry->page + 1 : kDefaultPrint) + 7, print);
  std::copy(entry ? entry->page + 8 : kDefaultPage, (entry ? entry->page + 8 : kDefaultPage) + 8, page);
  // Width and height fall back to A4 separately.
  int32_t paper[2] = {page[1] > 0 ? page[1] : kA4[0], page[2] > 0 ? page[2] : kA4[1]};
  // Swapped only when upright, so paper stored as wide already is not turned back.
  if ((uint32_t(print[0]) & kPrintLandscape) && paper[0] < paper[1]) std::swap(paper[0], paper[1]);
  // The whole sheet counts as printable, so the set-up's margins apply in full.
  const int32_t description[6] = {paper[0], paper[1], 0, 0, paper[0], paper[1]};
  PageLayoutCopy layout;
  QB_TRY(layout.make(chain));
  RecordCursor* view_cursor = nullptr;
  QB_TRY(dbwin_view_cursor(w->view, &view_cursor));
  int32_t current = -1, count = 0;
  if (view_cursor) QB_TRY(dbwin_cursor_position(view_cursor, &current, &count));
  int32_t cell[4];
  record_print_cell(layout.body(), cell);
  // In the order of PrintSection, which also numbers the layout's sections.
  const int32_t heights[4] = {layout.height(0), layout.height(1), layout.height(2), layout.height(3)};
  RecordPrintFormat f;
  record_print_format(print, page, cell, description, std::max(count, 0), current, &f, heights);
  // Lengths on the page at the scale: the page in layout units is the
  // paper × 100 / scale, as the format's printable area.
  const int64_t page_w = int64_t(paper[0]) * 100 / f.scale, page_h = int64_t(paper[1]) * 100 / f.scale;
  // A4 at 100 % gives 82 columns and 58 lines; at 50 % the page is twice as wide in layout units
  // and gives 165 columns. The cap bounds the grid at tiny scales: 1 % would ask for 8267 columns.
  const int32_t columns = int32_t(std::min<int64_t>(page_w / kCharWidth, 4096));
  const int32_t lines = int32_t(std::min<int64_t>((page_h + kCharHeight / 2) / kCharHeight, 4096));
  RecordCursor* cursor = nullptr;
  QB_TRY(dbwin_open_records_cursor(w->view, &cursor));
  int32_t summary_page = 0, summary_y = 0;
  record_print_summary_place(f, &summary_page, &summary_y);
  PageNumbersScope numbers;
  Err e;
  // From here errors stop the loops through e instead of returning, so the layout copy and the
  // cursor are still released below.
  for (int32_t p = 0; p < f.pages && !e; ++p) {
    CharPage sheet(columns, lines);
    // Has to precede the refresh, which brings the sections' page-number fields up to this page
    // before they are put on the sheet.
    page_numbers_set(p, f.pages);
    for (int slot = 0; slot < 4 && !e; ++slot) e = page_numbers_refresh(layout.section(slot));
    const int64_t x = f.margin[0], top = -int64_t(f.margin[1]);
    if (WindowRecord* head = layout.section(p == 0 ? kPrintTitle : kPrintPageHeader))
      put_chain(&sheet, head, head->box, x, top);
    int32_t from = 0, on_page = 0;
    record_print_page_records(f, p, &from, &on_page);
    // Here i counts through the whole job, and record_print_place is given that same number.
    for (int32_t i = from; i < from + on_page && !e; ++i) {
      int32_t at = int32_t(std::min<int64_t>(int64_t(f.first_record) + i, kPrintNoLimit)), total = 0;
      if (cursor) e = cursor_locate(cursor, &at, &total, nullptr);
      // The one body copy is reloaded for each record, so it must be put on the sheet before the
      // next is read.
      if (!e) e = dbwin_load_record_frames(layout.body(), cursor && at >= 0 ? cursor : nullptr);
      int32_t on = 0, rx = 0, ry = 0;
      record_print_place(f, i, &on, &rx, &ry);
      if (!e) put_chain(&sheet, layout.body(), f.record_box, rx, ry);
    }
    if (WindowRecord* summary = layout.section(kPrintSummary); summary && p == summary_page)
      put_chain(&sheet, summary, summary->box, x, summary_y);
    // The footer's top edge stands its own height above the bottom of the printable area: with top
    // -36000, height 700000 and a footer of 28800 it is at -707200.
    if (WindowRecord* footer = layout.section(kPrintFooter))
      put_chain(&sheet, footer, footer->box, x, top - (int64_t(f.printable[1]) - f.sections[kPrintFooter]));
    // Only a page completed without error is added.
    if (!e) sheet.write(out, for_printer);
  }
  // Stays 0 when a page failed.
  if (!e && pages_out) *pages_out = f.pages;
  // The error passes through both releases, the layout copy before the cursor.
  e = layout.release(std::move(e));
  return cursor ? cursor_close(cursor, std::move(e)) : e;
}

Err record_window_text_report_file(DocumentWindow* w, const char* path, int32_t* pages) {
  std::string text;
  // The report is built whole in memory first, so one that fails here returns before the file is
  // touched.
  QB_TRY(record_window_text_report(w, false, &text, pages));
  // The save takes a 32-bit length; a longer text would be cut by the cast below.
  if (text.size() > 0xFFFFFFFFu) return err_make(1, "flex2");
  Err e = windfile_save_typed(path, 0xFFF, text.data(), uint32_t(text.size()));
  // A report that fails leaves no partial file.
  if (e) std::remove(path);
  return e;
}
