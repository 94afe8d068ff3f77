// Drawing a small report's pages with any settings words: five records of
// three text fields under a title, a page header, a summary and a page
// footer holding page-number fields.  The bytes are the layout's seven
// print-settings words and eight page set-up words, then what to draw:
// pages of the printed job into a PDF on the application's printer (a page
// range of at most three pages starting anywhere), the page view drawn
// into the window's offscreen image after scrolling to a record and hit
// there, or the text report for a file or a printer.  Nothing may crash,
// leak or run away; a job prints no more pages than its range asks, a hit
// names a record listed or nothing, and a printer's text stream holds one
// form feed a page.
#include <QApplication>
#include <QPrinter>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_layout_db.h"
#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/page_numbers.h"
#include "dbwindows/records/record_list.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/design/report_sections.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_chain.h"
#include "desktop/core/window.h"
#include "layouts/model/layout_object.h"
#include "shell/printing/layout_print.h"
#include "shell/printing/record_print.h"
#include "shell/printing/text_report.h"

using namespace qb::shell;
using namespace qb::dbwindows;
using namespace qb::layouts;

namespace {

constexpr int kRecords = 5;
constexpr size_t kWords = 7 + 8 + 4;

DocumentWindow* g_window = nullptr;

int32_t word(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Appends a section of `height` holding one label of `text`.
bool add_section(WindowRecord* chain, uint32_t kind, int32_t height, const std::string& text) {
  WindowRecord* r = nullptr;
  if (dbwin_chain_append_record(chain, &r)) return false;
  r->flags |= kind;
  const int32_t box[4] = {0, -height, 400000, 0};
  std::copy(box, box + 4, r->box);
  const int32_t label_box[4] = {20000, -height + 8000, 300000, -8000};
  LayoutObject* label = nullptr;
  if (dbwin_add_object(r, 0, nullptr, label_box, 0, &label, 0, kObjHidden)) return false;
  return frame_set_text(label->frame, 0xFFF, text.data(), long(text.size())).ok();
}

bool open_report() {
  const char* step = "";
  if (bench_layout_db::start_windows(&step)) return false;
  const std::string path = "/tmp/quillbase-page-draw-" + std::to_string(getpid()) + ".qb1";
  bench_layout_db::Spec spec;
  spec.table = "Stock", spec.layout = "Report", spec.page_kind = 3;  // page view
  spec.fields = 3, spec.records = kRecords;
  spec.value = [](int record, int field) {
    static const char* const items[kRecords] = {"Lamp", "Desk", "Sofa", "Rug", "Clock"};
    return field == 0 ? std::string(items[record]) : std::to_string((record + 1) * (field * 7 + 3));
  };
  spec.frame_box = [](int i, int32_t box[4]) {
    box[0] = 20000 + i * 120000, box[1] = -30000, box[2] = box[0] + 110000, box[3] = -8000;
  };
  const bool built = bench_layout_db::build(path, spec, &step).ok();
  if (built && dbwin_open_file(-1, path.c_str(), nullptr, true, &g_window).ok()) {
    // The window holds the file open; its name can go now.
    std::remove(path.c_str());
  } else {
    std::remove(path.c_str());
    return false;
  }
  WindowRecord* chain = g_window->view->first_chain;
  const std::string numbers = std::string("Page ") + char(kCodePageNumber) + " of " + char(kCodePageCount);
  if (!add_section(chain, kSectionHeader, 60000, "Stock list") ||
      !add_section(chain, kSectionPageHeader, 30000, "Stock list, continued") ||
      !add_section(chain, kSectionFooter, 40000, "Five items") ||
      !add_section(chain, kSectionPageFooter, 30000, numbers))
    return false;
  if (dbwin_refresh(g_window, kMoveFirst)) return false;
  const int32_t asked[4] = {100, 100, 900, 700};
  if (dbwin_open_with_panes(g_window, asked, false)) return false;
  QApplication::processEvents();
  // Pages go into a PDF that nobody keeps.
  printer_output_to_pdf(app_printer(), "/dev/null");
  // The windows go before the application does (the window list's own
  // clean-up at exit would find the window system gone).
  std::atexit([] {
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    window_delete_all();
  });
  return true;
}

// Prints pages `from` to `from + span` of the job; the job never prints
// more than its range.
void print_range(int32_t from, int32_t span) {
  QPrinter* printer = app_printer();
  RecordPrintFormat f;
  if (record_window_print_format(g_window, printer, &f)) return;
  if (f.pages < 1) std::abort();
  const int32_t first = 1 + int32_t(uint32_t(from) % uint32_t(std::min(f.pages, 1000) + 1));
  printer->setFromTo(first, first + int32_t(uint32_t(span) % 3));
  int32_t pages = -1;
  const Err e = record_window_print(g_window, printer, &pages);
  printer->setFromTo(0, 0);
  if (e.ok() && (pages < 0 || pages > 3)) std::abort();
}

// The page view scrolled to a record's cell, drawn, and hit at a point.
void draw_page_view(int32_t row, int32_t x, int32_t y) {
  if (dbwin_refresh(g_window, int32_t(uint32_t(row) % kRecords))) return;
  if (!dbwin_shows_list(g_window)) return;
  int32_t box[4];
  dbwin_list_row_box(g_window, int32_t(uint32_t(row) % kRecords), box);
  dbwin_scroll_to_box(g_window, box).ignore();
  dbwin_force_redraw(g_window).ignore();
  QApplication::processEvents();
  const int32_t cell = dbwin_list_cell_at(g_window, x, y);
  if (cell < -1 || cell > kRecords) std::abort();
  int32_t page = 0;
  const int32_t section = dbwin_list_section_at(g_window, x, y, &page);
  if (section < -1 || section > kPrintFooter || (section >= 0 && page < 0)) std::abort();
}

void text_report(bool for_printer) {
  std::string text;
  int32_t pages = 0;
  if (record_window_text_report(g_window, for_printer, &text, &pages)) return;
  if (pages < 1) std::abort();
  if (for_printer && std::count(text.begin(), text.end(), '\f') != pages) std::abort();
  if (!for_printer && text.find('\f') != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (!open_report()) {
    std::fprintf(stderr, "page_draw: the fixture report could not be opened\n");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Missing words read as 0: every input is some settings.
  uint8_t bytes[kWords * 4] = {};
  std::memcpy(bytes, data, std::min(size, sizeof bytes));
  int32_t w[kWords];
  for (size_t i = 0; i < kWords; ++i) w[i] = word(bytes + 4 * i);
  LayoutEntry* entry = view_current_layout(g_window->view);
  if (!entry) std::abort();
  std::copy(w, w + 15, entry->page + 1);
  const uint32_t what = uint32_t(w[15]);
  switch (what % 4) {
    case 0:
      print_range(w[16], int32_t(what >> 8));
      break;
    case 1:
      draw_page_view(int32_t(what >> 8), w[16], w[17]);
      break;
    case 2:
      text_report((what >> 2) & 1);
      break;
    default:
      print_range(w[16], int32_t(what >> 8));
      draw_page_view(w[18], w[16], w[17]);
      text_report((what >> 2) & 1);
      break;
  }
  return 0;
}
