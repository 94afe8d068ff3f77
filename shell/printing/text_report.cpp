#include "shell/printing/text_report.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/files/db_save.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/records/page_numbers.h"
#include "dbwindows/records/record_frames.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/records/record_pages.h"
#include "dbwindows/views/view_state.h"
#include "layouts/frames/frame_lines.h"
#include "layouts/frames/frame_text.h"
#include "host/files/file_ops.h"
#include "host/files/riscos_names.h"
#include "layouts/model/layout_object.h"
#include "recordviews/portals/portal_rows.h"
#include "shell/printing/char_stream.h"
#include "shell/printing/record_print.h"
#include "storage/cursors/record_cursor.h"
#include "recordsets/cursors/query_cursor.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

constexpr int32_t kA4[2] = {595276, 841890};
constexpr uint32_t kPrintLandscape = 0x2;
constexpr int32_t kDefaultPrint[7] = {1, 0, 0, 1, 100, 0, 0};
constexpr int32_t kDefaultPage[8] = {0, 0, 0, 1, 0, 0, 0, 0};

// The text of a frame's line as the report shows it: codes (page numbers,
// dates) as their text.
std::string paragraph_text(const std::string& value, size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to; ++i) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    if (frame_is_code(c))
      s += frame_code_text(c);
    else
      s += char(c);
  }
  return s;
}

// The lines a text frame shows: its line table, or (a frame never laid
// out) its paragraphs.
std::vector<std::string> frame_text_lines(const LayoutFrame* f) {
  std::vector<std::string> out;
  if (f->line_total > 0 && size_t(f->line_total) <= f->lines.size()) {
    for (int32_t j = 0; j < f->line_total; ++j) out.push_back(frame_shown_line(f, f->lines[size_t(j)]));
    return out;
  }
  for (size_t at = 0; at <= f->text.size();) {
    const size_t nl = std::min(f->text.find('\n', at), f->text.size());
    out.push_back(paragraph_text(f->text, at, nl));
    at = nl + 1;
  }
  return out;
}

// Writes one frame into the stream.  `x` and `top` place the object's box
// on the page (millipoints from the page's top left, y negative down);
// `page_lines` is the page's line count (the stream's line 0 is its
// bottom line).
Err write_frame(CharStream* s, const LayoutObject* o, int64_t x, int64_t top, int32_t page_lines) {
  const LayoutFrame* f = o->frame;
  const TextStyle& style = f->style;
  uint8_t attribute = kStreamPlain;
  if (s->type == kCharStreamPrinter) {
    if (style.flags & kStyleBold) attribute |= kStreamBold;
    if (style.flags & kStyleItalic) attribute |= kStreamItalic;
  }
  // The box less the style's insets, on the page.
  const int64_t left = x + int64_t(style.line_box[0]) * -1;
  const int64_t right = x + (int64_t(o->box[2]) - o->box[0]) - style.line_box[2];
  const int64_t y_top = top - style.line_box[3];
  const int64_t y_bottom = top - (int64_t(o->box[3]) - o->box[1]) - style.line_box[1];
  const int64_t w = kCharWidth, h = kCharHeight;
  const int64_t row = (-y_top + h / 2) / h;  // from the page's top line
  auto put = [&](int64_t column, int64_t r, const std::string& text) -> Err {
    if (r < 0 || r >= page_lines || text.empty()) return Err();
    const int64_t line = page_lines - 1 - r;
    column = std::clamp<int64_t>(column, 0, INT32_MAX);
    return charstream_put(s, int32_t(column), int32_t(line), attribute, text.data(), text.size());
  };
  if (f->style.kind == kKindBoolean) {
    if (f->text.empty()) return Err();
    return put((left + w / 2) / w, row, f->text.substr(0, 1));
  }
  if (f->style.kind != kKindText) return Err();
  // As many lines as the frame's height holds at its line spacing (one
  // when the spacing is unknown).
  const int64_t spacing = style.line_spacing;
  const int64_t height = std::max<int64_t>(y_top - y_bottom, 0);
  const int64_t shown = spacing > 0 ? (height + spacing / 2) / spacing : 1;
  const std::vector<std::string> lines = frame_text_lines(f);
  for (int64_t j = 0; j < std::max<int64_t>(shown, 1) && j < int64_t(lines.size()); ++j) {
    const std::string& text = lines[size_t(j)];
    if (text.empty()) continue;
    const int64_t length = int64_t(text.size());
    int64_t column;
    if (style.align == 0 || style.align == 3)
      column = (left + w / 2) / w;
    else if (style.align == 2)
      column = (right + w / 2) / w - length;
    else
      column = (left + right - w * length + w) / (2 * w);
    QB_TRY(put(column, row + j, text));
  }
  return Err();
}

// Every frame of a chain, its box's top left moved to (x, y) from the
// record box's top left.  A portal writes the related records its frame
// shows, each row's frames at its cell.
Err put_chain(CharStream* s, const WindowRecord* chain, const int32_t box[4], int64_t x, int64_t y,
              int32_t page_lines) {
  for (const WindowRecord* r = chain; r; r = r->next)
    for (const LayoutObject* o = r->objects; o; o = o->next) {
      if (!o->frame || (o->flags & kObjNoOutput)) continue;
      if (SubView* sv = object_subview(o); sv && o->frame->style.kind == kKindPortal) {
        QB_TRY(portal_visit_rows(sv, [&](WindowRecord* row, const int32_t cell[4]) {
          // The row layout's own box has its top left at (0, 0).
          const int32_t origin[4] = {0, 0, 0, 0};
          return put_chain(s, row, origin, x + int64_t(cell[0]) - box[0], y + int64_t(cell[3]) - box[3], page_lines);
        }));
        continue;
      }
      QB_TRY(write_frame(s, o, x + o->box[0] - box[0], y + o->box[3] - box[3], page_lines));
    }
  return Err();
}

}  // namespace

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
  int32_t paper[2] = {page[1] > 0 ? page[1] : kA4[0], page[2] > 0 ? page[2] : kA4[1]};
  if ((uint32_t(print[0]) & kPrintLandscape) && paper[0] < paper[1]) std::swap(paper[0], paper[1]);
  // On the character grid: the paper's far corner to the nearest cell.
  paper[0] = int32_t(std::max<int64_t>(kCharWidth, (int64_t(paper[0]) + kCharWidth / 2) / kCharWidth * kCharWidth));
  paper[1] = int32_t(std::max<int64_t>(kCharHeight, (int64_t(paper[1]) + kCharHeight / 2) / kCharHeight * kCharHeight));
  const int32_t description[6] = {paper[0], paper[1], 0, 0, paper[0], paper[1]};
  PageLayoutCopy layout;
  QB_TRY(layout.make(chain));
  RecordCursor* view_cursor = nullptr;
  QB_TRY(dbwin_view_cursor(w->view, &view_cursor));
  int32_t current = -1, count = 0;
  // Every record is printed: a count still being found is finished first.
  if (view_cursor) QB_TRY(recordset_finish_count(view_cursor));
  if (view_cursor) QB_TRY(dbwin_cursor_position(view_cursor, &current, &count));
  // The record cell and the sections on the grid: the cell's left edge to
  // the nearest column, its top and bottom a line down from the nearest
  // lines; each section as the grid snaps its box.
  int32_t cell[4];
  record_print_cell(layout.body(), cell);
  {
    const int32_t x1 = cell[2];
    box_snap_to_grid(cell, kCharWidth, kCharHeight);
    cell[2] = x1;  // the column width comes from the page
  }
  int32_t heights[4] = {};
  for (int slot = 0; slot < 4; ++slot)
    if (const WindowRecord* r = layout.section(slot); r && layout.height(slot) > 0) {
      int32_t box[4] = {r->box[0], r->box[1], r->box[2], r->box[3]};
      box_snap_to_grid(box, kCharWidth, kCharHeight);
      heights[slot] = std::max(box[3] - box[1], 0);
    }
  RecordPrintFormat f;
  record_print_format(print, page, cell, description, std::max(count, 0), current, &f, heights);
  // Lengths on the page at the scale: the page in layout units is the
  // paper × 100 / scale, as the format's printable area.
  const int64_t page_h = int64_t(paper[1]) * 100 / f.scale;
  // The page's lines; the stream keeps a few more for frames reaching
  // below the page.
  const int32_t lines = int32_t(std::min<int64_t>((page_h + kCharHeight / 2) / kCharHeight, 4096));
  const int32_t stream_lines = int32_t(std::min<int64_t>(page_h / kCharHeight + 20, 4116));
  std::unique_ptr<CharStream> stream;
  QB_TRY(charstream_open(&stream, stream_lines, for_printer ? kCharStreamPrinter : kCharStreamText,
                         [out](const char* bytes, size_t size) -> Err {
                           try {
                             out->append(bytes, size);
                           } catch (const std::bad_alloc&) {
                             return err_make(0, "flex2");
                           }
                           return Err();
                         }));
  RecordCursor* cursor = nullptr;
  Err e = dbwin_open_records_cursor(w->view, &cursor);
  int32_t summary_page = 0, summary_y = 0;
  record_print_summary_place(f, &summary_page, &summary_y);
  PageNumbersScope numbers;
  CharStream* s = stream.get();
  for (int32_t p = 0; p < f.pages && !e; ++p) {
    page_numbers_set(p, f.pages);
    for (int slot = 0; slot < 4 && !e; ++slot) e = page_numbers_refresh(layout.section(slot));
    const int64_t x = f.margin[0], top = -int64_t(f.margin[1]);
    if (WindowRecord* head = layout.section(p == 0 ? kPrintTitle : kPrintPageHeader); head && !e)
      e = put_chain(s, head, head->box, x, top, lines);
    int32_t from = 0, on_page = 0;
    record_print_page_records(f, p, &from, &on_page);
    for (int32_t i = from; i < from + on_page && !e; ++i) {
      int32_t at = int32_t(std::min<int64_t>(int64_t(f.first_record) + i, kPrintNoLimit)), total = 0;
      if (cursor) e = cursor_locate(cursor, &at, &total, nullptr);
      if (!e) e = dbwin_load_record_frames(layout.body(), cursor && at >= 0 ? cursor : nullptr);
      int32_t on = 0, rx = 0, ry = 0;
      record_print_place(f, i, &on, &rx, &ry);
      if (!e) e = put_chain(s, layout.body(), f.record_box, rx, ry, lines);
    }
    if (WindowRecord* summary = layout.section(kPrintSummary); summary && p == summary_page && !e)
      e = put_chain(s, summary, summary->box, x, summary_y, lines);
    if (WindowRecord* footer = layout.section(kPrintFooter); footer && !e)
      e = put_chain(s, footer, footer->box, x, top - (int64_t(f.printable[1]) - f.sections[kPrintFooter]), lines);
    if (!e) e = charstream_flush_page(s, lines);
  }
  e = charstream_close(&stream, std::move(e));
  if (!e && pages_out) *pages_out = f.pages;
  e = layout.release(std::move(e));
  return cursor ? cursor_close(cursor, std::move(e)) : e;
}

Err record_window_text_report_file(DocumentWindow* w, const char* path, int32_t* pages) {
  std::string text;
  QB_TRY(record_window_text_report(w, false, &text, pages));
  if (text.size() > 0xFFFFFFFFu) return err_make(1, "flex2");
  // The report is written beside the file and renamed over it only when
  // whole: a report that fails leaves no partial file, and the file that
  // stood under the name before stays as it was.
  return windfile_save_typed(path, 0xFFF, text.data(), uint32_t(text.size()));
}

Err text_report_save(const char* path, DocumentWindow* window, int32_t) {
  if (!window || !window->view) return err_make(1, "ErNoDB");
  char name[256];
  QB_TRY(path_expand(path, name, sizeof name));
  // A file already there is replaced only when the user says so.
  QB_TRY(db_save_confirm_replace(name));
  return record_window_text_report_file(window, name);
}

}  // namespace qb::shell
