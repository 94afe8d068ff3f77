#include "shell/printing/record_print.h"

#include <algorithm>
#include <string>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/records/page_numbers.h"
#include "dbwindows/records/record_frames.h"
#include "dbwindows/records/record_list.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/design/report_sections.h"
#include "dbwindows/design/section_summaries.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_chain.h"
#include "layouts/model/layout_object.h"
#include "layouts/drawing/layout_redraw.h"
#include "shell/printing/draft_print.h"
#include "shell/printing/layout_print.h"
#include "shell/printing/text_report.h"
#include "storage/cursors/cursor_states.h"
#include "storage/cursors/record_cursor.h"
#include "recordsets/cursors/query_cursor.h"

// Qt's own words ("slots") would clash with the storage headers above.
#include <QPageLayout>
#include <QPrinter>
#include "shell/layer.h"

namespace qb::shell {

namespace {

constexpr uint32_t kPrintLandscape = 0x2;
// The print settings and page set-up of a layout that has none.
constexpr int32_t kDefaultPrint[7] = {1, 0, 0, 1, 100, 0, 0};
constexpr int32_t kDefaultPage[8] = {0, 0, 0, 1, 0, 0, 0, 0};

Err format_of(DocumentWindow* w, QPrinter* printer, const PageLayoutCopy& layout, RecordPrintFormat* out) {
  const LayoutEntry* entry = view_current_layout(w->view);
  const int32_t* print = entry ? entry->page + 1 : kDefaultPrint;
  const int32_t* page = entry ? entry->page + 8 : kDefaultPage;
  printer->setPageOrientation((uint32_t(print[0]) & kPrintLandscape) ? QPageLayout::Landscape
                                                                       : QPageLayout::Portrait);
  int32_t description[6];
  printer_page_description(printer, description);
  RecordCursor* c = nullptr;
  QB_TRY(dbwin_view_cursor(w->view, &c));
  int32_t current = -1, count = 0;
  // Every record is printed: a count still being found is finished first.
  if (c) QB_TRY(recordset_finish_count(c));
  if (c) QB_TRY(dbwin_cursor_position(c, &current, &count));
  int32_t cell[4];
  record_print_cell(layout.body(), cell);
  const int32_t heights[4] = {layout.height(0), layout.height(1), layout.height(2), layout.height(3)};
  record_print_format(print, page, cell, description, std::max(count, 0), current, out, heights);
  return Err();
}

}  // namespace

Err record_window_print_format(DocumentWindow* w, QPrinter* printer, RecordPrintFormat* out) {
  *out = RecordPrintFormat();
  WindowRecord* chain = w && w->view ? w->view->first_chain : nullptr;
  if (!chain) return Err();
  PageLayoutCopy layout;
  QB_TRY(layout.make(chain));
  return format_of(w, printer, layout, out);
}

Err record_window_print(DocumentWindow* w, QPrinter* printer, int32_t* pages) {
  if (pages) *pages = 0;
  WindowRecord* chain = w && w->view ? w->view->first_chain : nullptr;
  if (!chain) return Err();
  if (const LayoutEntry* entry = view_current_layout(w->view); entry && !(cat_layout_mask(entry) & kMaskPrint))
    return err_make(0, "ErPrAcc");
  // The records are read through a cursor of the job's own into a copy of
  // the layout, both gone when the job ends.
  PageLayoutCopy layout;
  QB_TRY(layout.make(chain));
  RecordPrintFormat f;
  QB_TRY(format_of(w, printer, layout, &f));
  // The records the window shows: a search's or sort's result while one is
  // in force.
  RecordCursor* cursor = nullptr;
  QB_TRY(dbwin_open_records_cursor(w->view, &cursor));
  int32_t summary_page = 0, summary_y = 0;
  record_print_summary_place(f, &summary_page, &summary_y);
  WindowRecord* body = layout.body();
  PageNumbersScope numbers;
  Err e = layout_print_pages(
      printer, f.pages, f.scale,
      [&](int32_t page, RedrawBlock& block, double scale) -> Err {
        const int32_t x = f.margin[0], top = -f.margin[1];
        // Page-number fields show this page.
        page_numbers_set(page, f.pages);
        QB_TRY(page_numbers_refresh(body));
        for (int slot = 0; slot < 4; ++slot) QB_TRY(page_numbers_refresh(layout.section(slot)));
        // The title on page 1, the page header on the others.
        if (WindowRecord* head = layout.section(page == 0 ? kPrintTitle : kPrintPageHeader))
          QB_TRY(record_print_draw_at(head, head->box, x, top, scale, 0, block));
        // This page's records.
        const int64_t from = page == 0 ? 0 : int64_t(f.first_page) + int64_t(page - 1) * f.per_page;
        const int64_t to = std::min<int64_t>(f.records, from + (page == 0 ? f.first_page : f.per_page));
        for (int64_t i = from; i < to; ++i) {
          int32_t at = int32_t(std::min<int64_t>(f.first_record + i, kPrintNoLimit)), total = 0;
          if (cursor) QB_TRY(cursor_locate(cursor, &at, &total, nullptr));
          QB_TRY(dbwin_load_record_frames(body, cursor && at >= 0 ? cursor : nullptr));
          int32_t on = 0, rx = 0, ry = 0;
          record_print_place(f, int32_t(i), &on, &rx, &ry);
          QB_TRY(record_print_draw_at(body, f.record_box, rx, ry, scale, 0, block));
        }
        if (WindowRecord* summary = layout.section(kPrintSummary); summary && page == summary_page) {
          // Its summary frames total every record printed.
          QB_TRY(section_summaries_show(summary, cursor));
          QB_TRY(record_print_draw_at(summary, summary->box, x, summary_y, scale, 0, block));
        }
        // The page footer at the foot of every page.
        if (WindowRecord* footer = layout.section(kPrintFooter))
          QB_TRY(record_print_draw_at(footer, footer->box, x,
                                      add32(top, -(int64_t(f.printable[1]) - f.sections[kPrintFooter])), scale, 0,
                                      block));
        return Err();
      },
      pages);
  e = layout.release(std::move(e));
  return cursor ? cursor_close(cursor, std::move(e)) : e;
}

Err record_window_print_command(DocumentWindow* w) {
  if (!w || !w->view || !w->view->first_chain) return Err();
  if (const LayoutEntry* entry = view_current_layout(w->view); entry && !(cat_layout_mask(entry) & kMaskPrint))
    return err_make(0, "ErPrAcc");
  QPrinter* printer = app_printer();
  printer_propose_pdf_beside(printer, w->view->file_name);
  LayoutEntry* entry = view_current_layout(w->view);
  if (w->view_kind == 0) {
    // A design window prints its layout as it shows, at the settings' scale.
    const int32_t scale = entry ? std::clamp(entry->page[5], 1, 999) : 100;
    if (!print_dialogue_run(printer, layout_print_page_count(w->view->first_chain, printer, scale), {})) return Err();
    return layout_print(w->view->first_chain, printer, scale, nullptr);
  }
  if (entry && (uint32_t(entry->page[1]) & kPrintDraft)) {
    // Draft: the pages counted on the character grid, then the text
    // report goes to the text printer.
    std::string text;
    int32_t pages = 0;
    QB_TRY(record_window_text_report(w, true, &text, &pages));
    if (!print_dialogue_run(printer, pages, {})) return Err();
    return record_window_draft_print(w, entry->page[4], nullptr);
  }
  RecordPrintFormat f;
  QB_TRY(record_window_print_format(w, printer, &f));
  if (entry) printer->setCopyCount(std::clamp(entry->page[4], 1, 999));
  if (!print_dialogue_run(printer, f.pages, {})) return Err();
  // The orientation chosen in the dialogue is the layout's from now on.
  const bool landscape = printer->pageLayout().orientation() == QPageLayout::Landscape;
  if (entry && landscape != ((uint32_t(entry->page[1]) & kPrintLandscape) != 0)) {
    entry->page[1] = int32_t(uint32_t(entry->page[1]) ^ kPrintLandscape);
    view_mark_modified(w);
  }
  return record_window_print(w, printer, nullptr);
}

Err record_windows_print_all() {
  Err first;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    const int32_t k = w->view_kind;
    if (k != 1 && k != 2 && k != 3 && k != 10) continue;
    // Without a printer and without an output file named, the pages go
    // into a PDF beside the database ("Stock.qb1" gives "Stock.pdf").
    QPrinter* printer = app_printer();
    const bool to_file = printer->outputFormat() == QPrinter::PdfFormat && printer->outputFileName().isEmpty();
    if (to_file) printer_propose_pdf_beside(printer, w->view->file_name);
    Err e = printer_may_replace_file(printer) ? record_window_print(w, printer, nullptr) : Err();
    if (to_file) printer->setOutputFileName(QString());
    if (e && !first) first = std::move(e);
  }
  return first;
}

}  // namespace qb::shell
