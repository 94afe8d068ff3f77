// Printing the records of a record window: the page format from the print
// settings and page set-up (a table of cases, the damaged words among
// them), five records one a page into a five-page PDF whose pages are kept
// as PNGs, three records a page, the refusal without the right to print,
// a window left as it was, and File > Print through a scripted dialogue.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/page_numbers.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/design/report_sections.h"
#include "dbwindows/views/window_chain.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "platform/modal_run.h"
#include "platform/qt/application.h"
#include "recordviews/queries/search_run.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/stock_database.h"
#include "render/graphics/desktop_services.h"
#include "shell/menus/appmenu.h"
#include "shell/printing/layout_print.h"
#include "shell/printing/print_preview.h"
#include "shell/printing/record_print.h"
#include "shell/printing/text_report.h"
#include "shell/printing/draft_print.h"
#include "platform/fault_fs.h"
#include "recordsets/cursors/query_cursor.h"
#include "storage/cursors/record_cursor.h"
#include "support/record_window_fixture.h"
#include "support/run_fill_fake.h"
#include "platform/program_runner.h"
#include "platform/screen.h"
#include "host/services/profile.h"
#include "storage/cursor_support.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

const std::string kTmp = QB_TEST_TMP;

// The stock database with three more records: five in all.
std::string five_records(const char* leaf) {
  const std::string path = make_stock_database(leaf);
  DatabaseHandle* h = nullptr;
  EXPECT_TRUE(dbfile_open(&h, path.c_str(), kKindDatabase).ok());
  TableDesc* table = nullptr;
  for (int32_t n = 0; n < 64 && !table; ++n) table = cat_find_table(h->catalogue, n);
  EXPECT_NE(table, nullptr);
  size_t fields = 0;
  for (FieldDesc* f = field_first(table); f; f = field_next(f)) ++fields;
  RecordCursor* c = nullptr;
  EXPECT_TRUE(cursor_open_on_table(table, nullptr, kLockNone, table_cursor_kind(table), &c).ok());
  const char* const rows[3][7] = {{"Sofa", "2", "300", "05.06.2022", "No", nullptr, "Green"},
                                  {"Rug", "4", "45", "10.10.2021", "Yes", nullptr, "Red"},
                                  {"Clock", "1", "19.5", "24.12.2020", "No", nullptr, "Blue"}};
  for (const auto& row : rows) {
    std::vector<const char*> texts(fields - 7, nullptr);
    texts.insert(texts.end(), row, row + 7);
    Err e = cursortest::add_record(c, texts);
    EXPECT_TRUE(e.ok()) << e.text();
  }
  EXPECT_TRUE(cursor_close(c, Err()).ok());
  EXPECT_TRUE(dbfile_close(h, dbfile_flush(h, Err())).ok());
  return path;
}

// How many pages pdfinfo counts (-1 when it cannot tell).
int pdf_pages(const std::string& pdf) {
  const ToolRun r = run_tool("pdfinfo '" + pdf + "'");
  const size_t at = r.out.find("Pages:");
  return r.status == 0 && at != std::string::npos ? std::atoi(r.out.c_str() + at + 6) : -1;
}

int pdf_to_pngs(const std::string& pdf, const std::string& stem) {
  for (int i = 1; i <= 9; ++i) std::remove((stem + "-" + std::to_string(i) + ".png").c_str());
  if (std::system(("pdftoppm -png -r 50 '" + pdf + "' '" + stem + "'").c_str()) != 0) return -1;
  int n = 0;
  while (QImage(QString::fromStdString(stem + "-" + std::to_string(n + 1) + ".png")).width() > 0) ++n;
  return n;
}

// Dark pixels in a band of rows of a page picture: something printed there.
int dark_in_rows(const QImage& page, int from, int to) {
  int dark = 0;
  for (int y = std::max(from, 0); y < std::min(to, page.height()); ++y)
    for (int x = 0; x < page.width(); ++x)
      if (qGray(page.pixel(x, y)) < 128) ++dark;
  return dark;
}

TEST(RecordPrintFormat, PlacesRecordsOnPagesAsTheSettingsSay) {
  // A4 without margins; a record cell 200000 wide, 232000 high.
  const int32_t printer[6] = {595276, 841890, 0, 0, 595276, 841890};
  const int32_t cell[4] = {0, -232000, 200000, 0};
  struct Case {
    const char* what;
    int32_t print[7];
    int32_t page[8];
    const int32_t* box;
    int32_t count, current;
    int32_t per_page, pages, records, first, scale;
  };
  const int32_t zero[4] = {0, 0, 0, 0};
  const int32_t page_tall[4] = {0, -841890, 595276, 0};
  const int32_t twice_by_four[4] = {0, -4 * 841890, 2 * 595276, 0};
  const Case cases[] = {
      {"three down", {1, 0, 0, 1, 100, 0, 0}, {0, 0, 0, 1, 0, 0, 0, 0}, cell, 5, 0, 3, 2, 5, 0, 100},
      {"two across", {1, 0, 0, 1, 100, 0, 0}, {0, 0, 0, 2, 0, 0, 0, 0}, cell, 5, 0, 6, 1, 5, 0, 100},
      {"a form as tall as the page", {1, 0, 0, 1, 100, 0, 0}, {}, page_tall, 5, 0, 1, 5, 5, 0, 100},
      {"half size", {1, 0, 0, 1, 50, 0, 0}, {}, page_tall, 5, 0, 2, 3, 5, 0, 50},
      {"records 3 to the end", {1, 0, 0, 1, 100, 3, 0}, {}, page_tall, 5, 0, 1, 3, 3, 2, 100},
      {"records 2 to 3", {1, 0, 0, 1, 100, 2, 3}, {}, page_tall, 5, 0, 1, 2, 2, 1, 100},
      {"current record only", {0x11, 0, 0, 1, 100, 0, 0}, {}, cell, 5, 3, 3, 1, 1, 3, 100},
      {"no records: one page", {1, 0, 0, 1, 100, 0, 0}, {}, cell, 0, -1, 3, 1, 0, 0, 100},
      {"zero height: all on one page", {1, 0, 0, 1, 100, 0, 0}, {}, zero, 5, 0, kPrintNoLimit, 1, 5, 0, 100},
      {"fitted: twice as wide, four times as high", {0x21, 0, 0, 1, 100, 0, 0}, {}, twice_by_four, 5, 0, 1, 5, 5,
       0, 25},
      {"damaged: scale 0", {1, 0, 0, 1, 0, 0, 0}, {}, page_tall, 5, 0, 100, 1, 5, 0, 1},
      {"damaged: negative records and across", {1, 0, 0, 1, 1500, -4, -9}, {0, 0, 0, -3, 0, 0, 0, 0}, cell, 5, 0, 1,
       5, 5, 0, 999},
      {"across two thousand million", {1, 0, 0, 1, 100, 0, 0}, {0, 0, 0, 2000000000, 0, 0, 0, 0}, cell, 5, 0,
       kPrintNoLimit, 1, 5, 0, 100},
  };
  for (const Case& c : cases) {
    RecordPrintFormat f;
    record_print_format(c.print, c.page, c.box, printer, c.count, c.current, &f);
    EXPECT_EQ(f.per_page, c.per_page) << c.what;
    EXPECT_EQ(f.pages, c.pages) << c.what;
    EXPECT_EQ(f.records, c.records) << c.what;
    EXPECT_EQ(f.first_record, c.first) << c.what;
    EXPECT_EQ(f.scale, c.scale) << c.what;
  }
}

TEST(RecordPrintFormat, SectionsTakeTheirRoomFromTheRecords) {
  const int32_t printer[6] = {595276, 841890, 0, 0, 595276, 841890};
  const int32_t cell[4] = {0, -232000, 200000, 0};
  const int32_t print[7] = {1, 0, 0, 1, 100, 0, 0};
  const int32_t page[8] = {0, 0, 0, 1, 0, 0, 0, 0};
  struct Case {
    const char* what;
    int32_t sections[4];  // title, page header, summary, footer
    int32_t count;
    int32_t first, later, pages;
    int32_t summary_page, summary_y;
  };
  const Case cases[] = {
      {"no sections", {0, 0, 0, 0}, 5, 3, 3, 2, 1, -464000},
      {"no records: one page with the summary", {0, 0, 100000, 0}, 0, 3, 3, 1, 0, 0},
      {"a title takes room on page 1 only", {300000, 0, 0, 0}, 5, 2, 3, 2, 1, -696000},
      {"a page header taller than the title", {100000, 200000, 0, 0}, 7, 3, 2, 3, 2, -664000},
      {"the summary fits on the last page", {0, 0, 300000, 0}, 5, 3, 3, 2, 1, -464000},
      {"no room for the summary: a page more", {0, 0, 300000, 0}, 6, 3, 3, 3, 2, 0},
      {"a footer on every page", {0, 0, 0, 200000}, 5, 2, 2, 3, 2, -232000},
  };
  for (const Case& c : cases) {
    RecordPrintFormat f;
    record_print_format(print, page, cell, printer, c.count, 0, &f, c.sections);
    EXPECT_EQ(f.first_page, c.first) << c.what;
    EXPECT_EQ(f.per_page, c.later) << c.what;
    EXPECT_EQ(f.pages, c.pages) << c.what;
    int32_t on = 0, y = 0;
    record_print_summary_place(f, &on, &y);
    EXPECT_EQ(on, c.summary_page) << c.what;
    EXPECT_EQ(y, c.summary_y) << c.what;
  }
  // Record 4 (from 0) with a title: page 2, second row below no header.
  RecordPrintFormat f;
  const int32_t title[4] = {300000, 0, 0, 0};
  record_print_format(print, page, cell, printer, 5, 0, &f, title);
  int32_t on = 0, x = 0, y = 0;
  record_print_place(f, 1, &on, &x, &y);
  EXPECT_EQ(on, 0);
  EXPECT_EQ(y, -532000);
  record_print_place(f, 4, &on, &x, &y);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(y, -464000);
}

TEST(RecordPrintFormat, TheHitTestFindsTheCellUnderAPoint) {
  // Two across, 300000 wide and high, on 600000 × 900000 pages; five
  // records: page 0 holds six cells, the last row half full.
  const int32_t printer[6] = {600000, 900000, 0, 0, 600000, 900000};
  const int32_t cell[4] = {0, -300000, 300000, 0};
  const int32_t print[7] = {1, 0, 0, 1, 100, 0, 0};
  struct Case {
    uint32_t page_flags;
    int32_t page, x, y, hit;
  };
  const Case cases[] = {
      {0, 0, 10, -10, 0},           {0, 0, 310000, -10, 1},        {0, 0, 10, -310000, 2},
      {0, 0, 900000, -310000, 3},   // right of the last column: the last column
      {0, 0, 310000, -610000, -1},  // past the last record
      {0, 0, 10, -950000, -1},      // below the records
      {0, 0, 10, 10, -1},           // above them
      {0, 1, 10, -10, -1},          // no second page
      {0x10, 0, 310000, -10, 3},    {0x10, 0, 10, -610000, 2},     {0x10, 0, 900000, -10, -1},
  };
  for (const Case& c : cases) {
    const int32_t page[8] = {int32_t(c.page_flags), 0, 0, 2, 0, 0, 0, 0};
    RecordPrintFormat f;
    record_print_format(print, page, cell, printer, 5, 0, &f);
    EXPECT_EQ(record_print_hit(f, c.page, c.x, c.y), c.hit) << c.page_flags << " " << c.x << " " << c.y;
  }
  // A record height of 0 hits nothing.
  const int32_t flat[4] = {0, 0, 300000, 0};
  const int32_t page[8] = {0, 0, 0, 1, 0, 0, 0, 0};
  RecordPrintFormat f;
  record_print_format(print, page, flat, printer, 5, 0, &f);
  EXPECT_EQ(record_print_hit(f, 0, 10, -10), -1);
}

TEST(RecordPrintFormat, PointsOutsideTheCellsHitTheirSection) {
  // A4, records 232000 high one across; title 100000, page header 150000,
  // summary 100000, footer 100000; five records: two on each page, the
  // fifth and the summary on page 3.
  const int32_t printer[6] = {595276, 841890, 0, 0, 595276, 841890};
  const int32_t cell[4] = {0, -232000, 200000, 0};
  const int32_t print[7] = {1, 0, 0, 1, 100, 0, 0};
  const int32_t page[8] = {0, 0, 0, 1, 0, 0, 0, 0};
  const int32_t sections[4] = {100000, 150000, 100000, 100000};
  RecordPrintFormat f;
  record_print_format(print, page, cell, printer, 5, 0, &f, sections);
  ASSERT_EQ(f.pages, 3);
  struct Case {
    const char* what;
    int32_t page, y, section;
  };
  const Case cases[] = {
      {"the title on page 1", 0, -50000, kPrintTitle},
      {"the page header later", 1, -50000, kPrintPageHeader},
      {"the summary below the last record", 2, -400000, kPrintSummary},
      {"below the summary", 2, -500000, -1},
      {"a record is no section", 2, -200000, -1},
      {"between the records and the footer", 0, -600000, -1},
      {"the footer", 1, -800000, kPrintFooter},
      {"the footer on the summary's page", 2, -841000, kPrintFooter},
      {"no such page", 3, -50000, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(record_print_section_hit(f, c.page, 10000, c.y), c.section) << c.what;
  // Sections of no height are never hit.
  RecordPrintFormat bare;
  record_print_format(print, page, cell, printer, 5, 0, &bare);
  EXPECT_EQ(record_print_section_hit(bare, 0, 10000, -5), -1);
  EXPECT_EQ(record_print_section_hit(bare, 1, 10000, -841000), -1);
}

TEST(RecordPrintFormat, FillsRowsAcrossOrColumnsDown) {
  const int32_t printer[6] = {600000, 900000, 0, 0, 600000, 900000};
  const int32_t cell[4] = {0, -300000, 300000, 0};
  const int32_t print[7] = {1, 0, 0, 1, 100, 0, 0};
  struct Case {
    uint32_t page_flags;
    int32_t k, x, y;
  };
  // Two across, three down: 300000 wide, 300000 high each.
  const Case cases[] = {{0, 0, 0, 0}, {0, 1, 300000, 0}, {0, 2, 0, -300000}, {0x10, 1, 0, -300000},
                        {0x10, 3, 300000, 0}, {0x10, 5, 300000, -600000}};
  for (const Case& c : cases) {
    const int32_t page[8] = {int32_t(c.page_flags), 0, 0, 2, 0, 0, 0, 0};
    RecordPrintFormat f;
    record_print_format(print, page, cell, printer, 6, 0, &f);
    int32_t on = 0, x = 0, y = 0;
    record_print_place(f, c.k, &on, &x, &y);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(x, c.x) << c.page_flags << " " << c.k;
    EXPECT_EQ(y, c.y) << c.page_flags << " " << c.k;
  }
  // A set-up margin wider than the printer's moves the cells in.
  const int32_t page[8] = {0, 0, 0, 1, 40000, 0, 0, 30000};
  RecordPrintFormat f;
  record_print_format(print, page, cell, printer, 6, 0, &f);
  int32_t on = 0, x = 0, y = 0;
  record_print_place(f, 0, &on, &x, &y);
  EXPECT_EQ(x, 40000);
  EXPECT_EQ(y, -30000);
}

TEST(PrintJob, AFailingPageEndsTheJob) {
  qt_application();
  render_install_desktop_services();
  QPrinter* printer = app_printer();
  printer->setFromTo(0, 0);
  printer_output_to_pdf(printer, kTmp + "/shell_print_failing.pdf");
  int drawn = 0;
  int32_t pages = 0;
  const Err e = layout_print_pages(
      printer, 3, 100,
      [&](int32_t page, RedrawBlock&, double) { return ++drawn, page == 1 ? err_make(0, "PrOpen") : Err(); },
      &pages);
  EXPECT_TRUE(e.is_error());
  EXPECT_EQ(drawn, 2) << "no page after the failing one";
  EXPECT_EQ(pages, 1);
}

class RecordPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    dbwin_cascade_reset();
    path_ = five_records("record_print.qb1");
    Err e = dbwin_open_file(-1, path_.c_str(), nullptr, true, &w_);
    ASSERT_TRUE(e.ok()) << e.text();
    ASSERT_TRUE(dbwin_refresh(w_, 1).ok());  // the second record
    printer_ = app_printer();
    printer_->setFromTo(0, 0);
  }
  void TearDown() override {
    set_modal_script({});
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    // A count or fill of a closed window ends at its next idle turn: run
    // here, none waits in the program's list for the next test's desktop.
    RecordWindowTest::run_idle_turns_while_filling().ignore();
    window_delete_all();
  }
  LayoutEntry* layout() { return view_current_layout(w_->view); }
  // Appends a section of `kind`, `height` high, holding one label.
  LayoutObject* add_labelled_section(uint32_t kind, int32_t height, const int32_t label_box[4],
                                     const std::string& text) {
    WindowRecord* r = nullptr;
    EXPECT_TRUE(dbwin_chain_append_record(w_->view->first_chain, &r).ok());
    if (!r) return nullptr;
    r->flags |= kind;
    const int32_t box[4] = {0, -height, 400000, 0};
    std::copy(box, box + 4, r->box);
    LayoutObject* label = nullptr;
    EXPECT_TRUE(dbwin_add_object(r, 0, nullptr, label_box, 0, &label, 0, kObjHidden).ok());
    if (!label) return nullptr;
    EXPECT_TRUE(frame_set_text(label->frame, 0xFFF, text.data(), long(text.size())).ok());
    return label;
  }
  std::string item_shown() {
    for (LayoutObject* o = w_->view->first_chain->objects; o; o = o->next)
      if (o->field && std::string(field_name(o->field)) == "Item") return o->frame->text;
    return "?";
  }

  std::string path_;
  DocumentWindow* w_ = nullptr;
  QPrinter* printer_ = nullptr;
};

TEST_F(RecordPrint, FiveFormsAsTallAsThePagePrintOneAPage) {
  // The form's record box is the page.
  WindowRecord* chain = w_->view->first_chain;
  const int32_t page[4] = {0, -841890, 595276, 0};
  std::copy(page, page + 4, chain->box);
  const std::string pdf = kTmp + "/shell_print_records.pdf";
  printer_output_to_pdf(printer_, pdf);
  int32_t pages = 0;
  const Err e = record_window_print(w_, printer_, &pages);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(pages, 5);
  EXPECT_EQ(pdf_pages(pdf), 5);
  const std::string stem = kTmp + "/shell_print_records";
  ASSERT_EQ(pdf_to_pngs(pdf, stem), 5);
  // Each page holds its record near the top and nothing far below.
  for (int i = 1; i <= 5; ++i) {
    const QImage shot(QString::fromStdString(stem + "-" + std::to_string(i) + ".png"));
    EXPECT_GT(dark_in_rows(shot, 0, shot.height() / 3), 100) << i;
    EXPECT_EQ(dark_in_rows(shot, shot.height() / 2, shot.height()), 0) << i;
  }
  // The window is where it was, showing its own record.
  int32_t at = 0, count = 0;
  RecordCursor* c = nullptr;
  ASSERT_TRUE(dbwin_view_cursor(w_->view, &c).ok());
  ASSERT_TRUE(dbwin_cursor_position(c, &at, &count).ok());
  EXPECT_EQ(at, 1);
  EXPECT_EQ(item_shown(), "Desk");
}

TEST_F(RecordPrint, ListRecordsStandThreeToAPage) {
  const std::string pdf = kTmp + "/shell_print_records_list.pdf";
  printer_output_to_pdf(printer_, pdf);
  int32_t pages = 0;
  ASSERT_TRUE(record_window_print(w_, printer_, &pages).ok());
  EXPECT_EQ(pages, 2);
  ASSERT_EQ(pdf_to_pngs(pdf, kTmp + "/shell_print_records_list"), 2);
  // Page two: two records, the lower third empty.
  const QImage second(QString::fromStdString(kTmp + "/shell_print_records_list-2.png"));
  EXPECT_GT(dark_in_rows(second, second.height() / 3, second.height() / 2), 100);
  EXPECT_EQ(dark_in_rows(second, second.height() * 2 / 3, second.height()), 0);
}

TEST_F(RecordPrint, AReportsSectionsPrintInTheirPlaces) {
  WindowRecord* chain = w_->view->first_chain;
  // A title, a summary and a page footer, each with a label.
  auto section = [&](uint32_t kind, int32_t height, const char* text) {
    WindowRecord* r = nullptr;
    ASSERT_TRUE(dbwin_chain_append_record(chain, &r).ok());
    r->flags |= kind;
    const int32_t box[4] = {0, -height, 400000, 0};
    std::copy(box, box + 4, r->box);
    const int32_t label_box[4] = {30000, -height + 10000, 300000, -10000};
    LayoutObject* label = nullptr;
    ASSERT_TRUE(dbwin_add_object(r, 0, nullptr, label_box, 0, &label, 0, kObjHidden).ok());
    ASSERT_TRUE(frame_set_text(label->frame, 0xFFF, text, long(std::strlen(text))).ok());
  };
  section(kSectionHeader, 60000, "Stock list");
  section(kSectionFooter, 60000, "End of the list");
  section(kSectionPageFooter, 40000, "Page foot");
  RecordPrintFormat f;
  ASSERT_TRUE(record_window_print_format(w_, printer_, &f).ok());
  EXPECT_EQ(f.sections[kPrintTitle], 60000);
  EXPECT_EQ(f.sections[kPrintSummary], 60000);
  EXPECT_EQ(f.sections[kPrintFooter], 40000);
  EXPECT_EQ(f.first_page, 3);
  EXPECT_EQ(f.pages, 2);
  const std::string pdf = kTmp + "/shell_print_report.pdf";
  printer_output_to_pdf(printer_, pdf);
  int32_t pages = 0;
  const Err e = record_window_print(w_, printer_, &pages);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(pages, 2);
  const std::string stem = kTmp + "/shell_print_report";
  ASSERT_EQ(pdf_to_pngs(pdf, stem), 2);
  const QImage first(QString::fromStdString(stem + "-1.png"));
  const QImage second(QString::fromStdString(stem + "-2.png"));
  const int h = first.height();
  // The title above the first record; the page foot at the bottom of both.
  EXPECT_GT(dark_in_rows(first, 0, h * 60 / 842), 20);
  EXPECT_GT(dark_in_rows(first, h - h * 40 / 842, h), 20);
  EXPECT_GT(dark_in_rows(second, h - h * 40 / 842, h), 20);
  // The summary below the second page's two records, then nothing until
  // the foot.
  EXPECT_GT(dark_in_rows(second, h * 464 / 842, h * 524 / 842), 20);
  EXPECT_EQ(dark_in_rows(second, h * 530 / 842, h - h * 40 / 842), 0);
  // The window's layout keeps its sections.
  int records = 0;
  for (WindowRecord* r = chain; r; r = r->next) ++records;
  EXPECT_EQ(records, 4);
}

TEST_F(RecordPrint, ASearchPrintsTheRecordsItFound) {
  // Forms as tall as the page, a search for the red ones (Lamp, Rug):
  // two pages, not five.
  WindowRecord* chain = w_->view->first_chain;
  const int32_t page[4] = {0, -841890, 595276, 0};
  std::copy(page, page + 4, chain->box);
  ASSERT_TRUE(dbview_search_begin(w_).ok());
  for (LayoutObject* o = chain->objects; o; o = o->next)
    if (o->field && std::string(field_name(o->field)) == "Colour") frame_set_text(o->frame, 0xFFF, "Red", 3).ignore();
  Err e = dbview_run_search(w_);
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_TRUE(dbwin_refresh(w_, 1).ok());
  EXPECT_EQ(item_shown(), "Rug");
  const std::string pdf = kTmp + "/shell_print_search.pdf";
  printer_output_to_pdf(printer_, pdf);
  int32_t pages = 0;
  e = record_window_print(w_, printer_, &pages);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(pages, 2);
  EXPECT_EQ(pdf_pages(pdf), 2);
  // The current record only: the search's second, Rug.
  layout()->page[1] |= 0x10;
  RecordPrintFormat f;
  ASSERT_TRUE(record_window_print_format(w_, printer_, &f).ok());
  EXPECT_EQ(f.records, 1);
  EXPECT_EQ(f.first_record, 1);
  ASSERT_EQ(pdf_to_pngs(pdf, kTmp + "/shell_print_search"), 2);
  EXPECT_EQ(item_shown(), "Rug") << "the window keeps its record";
}

// The window's count of the records a search found may still be being
// found between the user's own work (here: never, the steps are only
// kept): printing finds it whole first and prints every record found.
TEST_F(RecordPrint, ASearchStillBeingCountedPrintsEveryRecordItFound) {
  run_fill_fake::install(true);
  WindowRecord* chain = w_->view->first_chain;
  const int32_t page[4] = {0, -841890, 595276, 0};
  std::copy(page, page + 4, chain->box);
  ASSERT_TRUE(dbview_search_begin(w_).ok());
  for (LayoutObject* o = chain->objects; o; o = o->next)
    if (o->field && std::string(field_name(o->field)) == "Colour") frame_set_text(o->frame, 0xFFF, "Red", 3).ignore();
  Err e = dbview_run_search(w_);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(item_shown(), "Lamp");
  auto* cursor = static_cast<RecordCursor*>(w_->view->cursor);
  ASSERT_NE(cursor, nullptr);
  EXPECT_TRUE(recordset_count_partial(cursor)) << "the count is still being found";
  const std::string pdf = kTmp + "/shell_print_search_counting.pdf";
  printer_output_to_pdf(printer_, pdf);
  int32_t pages = 0;
  e = record_window_print(w_, printer_, &pages);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(pages, 2);
  EXPECT_EQ(pdf_pages(pdf), 2);
  EXPECT_FALSE(recordset_count_partial(cursor));
  EXPECT_EQ(item_shown(), "Lamp") << "the window keeps its record";
  run_fill_fake::uninstall();
}

TEST_F(RecordPrint, PageNumberFieldsShowTheirPageAndThePageCount) {
  // A page footer with "Page <number> of <count>" under the list's
  // records, three a page: two pages.  The codes are those the layout's
  // Insert menu types: "Page number" feeds key 528, "Page count" key 526.
  const int32_t label_box[4] = {30000, -30000, 300000, -10000};
  const char number_code = char(texted_special_code(528));
  const char count_code = char(texted_special_code(526));
  ASSERT_NE(number_code, 0);
  ASSERT_NE(count_code, 0);
  const std::string text = std::string("Page ") + number_code + " of " + count_code;
  ASSERT_NE(add_labelled_section(kSectionPageFooter, 40000, label_box, text), nullptr);
  const std::string pdf = kTmp + "/shell_print_page_numbers.pdf";
  printer_output_to_pdf(printer_, pdf);
  int32_t pages = 0;
  const Err e = record_window_print(w_, printer_, &pages);
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_EQ(pages, 2);
  for (int page = 1; page <= 2; ++page) {
    const ToolRun t = run_tool("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf +
                               "' -");
    ASSERT_EQ(t.status, 0) << t.out;
    EXPECT_NE(t.out.find("Page " + std::to_string(page) + " of 2"), std::string::npos) << t.out;
  }
  ASSERT_EQ(pdf_to_pngs(pdf, kTmp + "/shell_print_page_numbers"), 2);
  // Outside the pages the codes show nothing.
  EXPECT_STREQ(frame_code_text(kCodePageNumber), "");
  EXPECT_STREQ(frame_code_text(kCodePageCount), "");
}

TEST_F(RecordPrint, ATextReportPlacesTheFramesOnACharacterGrid) {
  // A page footer with the page number; three records a page, two pages.
  WindowRecord* chain = w_->view->first_chain;
  WindowRecord* r = nullptr;
  ASSERT_TRUE(dbwin_chain_append_record(chain, &r).ok());
  r->flags |= kSectionPageFooter;
  const int32_t box[4] = {0, -40000, 400000, 0};
  std::copy(box, box + 4, r->box);
  const int32_t label_box[4] = {30000, -30000, 300000, -10000};
  LayoutObject* label = nullptr;
  ASSERT_TRUE(dbwin_add_object(r, 0, nullptr, label_box, 0, &label, 0, kObjHidden).ok());
  const std::string foot = std::string("Page ") + char(kCodePageNumber) + " of " + char(kCodePageCount);
  ASSERT_TRUE(frame_set_text(label->frame, 0xFFF, foot.data(), long(foot.size())).ok());
  std::string text;
  int32_t pages = 0;
  Err e = record_window_text_report(w_, false, &text, &pages);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(pages, 2);
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  // A4 pages: (842000 + 7200) / 14400 lines each.
  const size_t per_page = size_t((view_current_layout(w_->view)->page[10] + 7200) / 14400);
  ASSERT_EQ(lines.size(), 2 * per_page);
  // The first frame's row: its label at column (30000 + 1600) / 7200 = 4,
  // the value at (140000 + 1600) / 7200 = 20 (each box less its inset).
  const std::string first = "    Item" + std::string(12, ' ') + "Lamp";
  EXPECT_NE(std::find(lines.begin(), lines.begin() + per_page, first), lines.begin() + per_page) << text;
  EXPECT_NE(text.find("Desk"), std::string::npos);
  EXPECT_NE(text.find("Clock"), std::string::npos);
  // The footer snapped to whole lines (40000 high: three lines and a
  // bit, so four), its label's inset top on the line above the last.
  EXPECT_EQ(lines[per_page - 2], "    Page 1 of 2");
  EXPECT_EQ(lines[2 * per_page - 2], "    Page 2 of 2");
  EXPECT_EQ(text.find('\f'), std::string::npos) << "a file has no form feeds";
  // The printer's stream: CR LF lines and one form feed a page.
  ASSERT_TRUE(record_window_text_report(w_, true, &text, &pages).ok());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 2);
  EXPECT_NE(text.find("Lamp\r\n"), std::string::npos);
  // To a file; without the right to print nothing is written.
  const std::string path = kTmp + "/shell_text_report.txt";
  std::remove(path.c_str());
  ASSERT_TRUE(record_window_text_report_file(w_, path.c_str(), &pages).ok());
  EXPECT_TRUE(QFile::exists(QString::fromStdString(path)));
  layout()->mask &= ~kMaskPrint;
  std::remove(path.c_str());
  EXPECT_TRUE(record_window_text_report_file(w_, path.c_str(), &pages).is_error());
  EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
}

// The fixture report as a whole, pinned: a title, a summary and a page
// footer with page numbers around the five records.  Set QB_UPDATE_GOLDEN=1
// to write the golden text again after a deliberate change.
TEST_F(RecordPrint, TheFixturesTextReportEqualsItsGoldenText) {
  WindowRecord* chain = w_->view->first_chain;
  struct Section {
    uint32_t kind;
    int32_t height;
    std::string text;
  };
  const Section sections[] = {
      {kSectionHeader, 40000, "Stock list"},
      {kSectionFooter, 40000, "End of the list"},
      {kSectionPageFooter, 40000, std::string("Page ") + char(kCodePageNumber) + " of " + char(kCodePageCount)},
  };
  for (const Section& s : sections) {
    WindowRecord* r = nullptr;
    ASSERT_TRUE(dbwin_chain_append_record(chain, &r).ok());
    r->flags |= s.kind;
    const int32_t box[4] = {0, -s.height, 400000, 0};
    std::copy(box, box + 4, r->box);
    const int32_t label_box[4] = {30000, -30000, 300000, -10000};
    LayoutObject* label = nullptr;
    ASSERT_TRUE(dbwin_add_object(r, 0, nullptr, label_box, 0, &label, 0, kObjHidden).ok());
    ASSERT_TRUE(frame_set_text(label->frame, 0xFFF, s.text.data(), long(s.text.size())).ok());
  }
  std::string text;
  int32_t pages = 0;
  const Err e = record_window_text_report(w_, false, &text, &pages);
  ASSERT_TRUE(e.ok()) << e.text();
  const std::string golden = std::string(QB_TEST_FIXTURES) + "/text_report/five_records.txt";
  if (std::getenv("QB_UPDATE_GOLDEN")) {
    FILE* f = std::fopen(golden.c_str(), "wb");
    ASSERT_NE(f, nullptr) << golden;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  QFile file(QString::fromStdString(golden));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << golden;
  const QByteArray expected = file.readAll();
  EXPECT_EQ(text, std::string(expected.constData(), size_t(expected.size())));
  EXPECT_EQ(text.find('\f'), std::string::npos);
  // The printer's stream of the same report: one form feed a page, and
  // plain text has no escapes.
  ASSERT_TRUE(record_window_text_report(w_, true, &text, &pages).ok());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), pages);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST_F(RecordPrint, ATextReportWritesEveryLineOfAFrameAndMarksBoldForPrinters) {
  // A page footer holding a bold frame of two paragraphs, right-aligned,
  // and a plain Boolean frame.
  WindowRecord* chain = w_->view->first_chain;
  WindowRecord* r = nullptr;
  ASSERT_TRUE(dbwin_chain_append_record(chain, &r).ok());
  r->flags |= kSectionPageFooter;
  const int32_t box[4] = {0, -60000, 400000, 0};
  std::copy(box, box + 4, r->box);
  const int32_t note_box[4] = {30000, -50000, 300000, -2000};
  LayoutObject* note = nullptr;
  ASSERT_TRUE(dbwin_add_object(r, 0, nullptr, note_box, 0, &note, 0, kObjHidden).ok());
  note->frame->style.flags |= kStyleBold;
  note->frame->style.align = 2;
  const std::string two = "First line\nSecond";
  ASSERT_TRUE(frame_set_text(note->frame, 0xFFF, two.data(), long(two.size())).ok());
  ASSERT_GT(note->frame->style.line_spacing, 0);
  ASSERT_GE(note->frame->line_total, 2);
  std::string text;
  int32_t pages = 0;
  ASSERT_TRUE(record_window_text_report(w_, false, &text, &pages).ok());
  ASSERT_EQ(pages, 2);
  // Both lines, right-aligned at (300000 - 1600 + 3600) / 7200 = 41.
  const size_t first = text.find("First line\n");
  ASSERT_NE(first, std::string::npos) << text;
  const size_t line_start = text.rfind('\n', first) + 1;
  EXPECT_EQ(first - line_start + 10, 41u);
  const size_t second = text.find("Second\n", first);
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_EQ(second - (first + 11) + 6, 41u);
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << "a file gets no attributes";
  // The printer's stream marks the bold lines and returns to plain.
  ASSERT_TRUE(record_window_text_report(w_, true, &text, &pages).ok());
  EXPECT_NE(text.find("\x1b\x81" "First line\r\n"), std::string::npos);
  EXPECT_NE(text.find("Second\x1b\x80\f"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 2);
  // Without the bold style the printer gets no escapes at all.
  note->frame->style.flags &= ~kStyleBold;
  ASSERT_TRUE(record_window_text_report(w_, true, &text, &pages).ok());
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST_F(RecordPrint, AFrameWithoutLineSpacingStillWritesItsLines) {
  // A damaged style: a line spacing of 0 (or below) would divide by zero
  // when the frame's height is turned into lines.  The report's own copy
  // of the layout measures the spacing again from the frame's font, and
  // the writer takes one line when it still has none.
  const int32_t note_box[4] = {30000, -50000, 300000, -2000};
  LayoutObject* note = add_labelled_section(kSectionPageFooter, 60000, note_box, "Upper note\nLower note");
  ASSERT_NE(note, nullptr);
  ASSERT_GE(note->frame->line_total, 2);
  for (const int32_t spacing : {0, -14400}) {
    note->frame->style.line_spacing = spacing;
    std::string text;
    int32_t pages = 0;
    const Err e = record_window_text_report(w_, false, &text, &pages);
    ASSERT_TRUE(e.ok()) << e.text();
    EXPECT_EQ(pages, 2) << spacing;
    EXPECT_NE(text.find("Upper note\n"), std::string::npos) << spacing;
    EXPECT_NE(text.find("Lower note\n"), std::string::npos) << spacing;
  }
}

TEST_F(RecordPrint, APageViewOfHugePaperOpensNoLargerThanTheScreen) {
  // Damaged page set-up words: paper two thousand million millipoints
  // each way.  The window would otherwise ask for an image of thousands of
  // millions of pixels.
  layout()->page[8] = 2;  // a custom size
  layout()->page[9] = 2000000000;
  layout()->page[10] = 2000000000;
  ASSERT_TRUE(dbwin_switch_show(w_, 3).ok());
  ASSERT_TRUE(dbwin_refresh(w_, 0).ok());
  QApplication::processEvents();
  WindowState st;
  st.handle = w_->handle;
  ASSERT_TRUE(wimp_get_window_state(w_->handle, &st).ok());
  const ScreenPixels screen = screen_pixels();
  EXPECT_GT(st.visible[2], st.visible[0]);
  EXPECT_LE(st.visible[2] - st.visible[0], screen.width * kPixelSizeX);
  EXPECT_LE(st.visible[3] - st.visible[1], screen.height * kPixelSizeY);
}

// What a folder holds, by name.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const QString& n : QDir(QString::fromStdString(dir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
    names.push_back(n.toStdString());
  std::sort(names.begin(), names.end());
  return names;
}

std::string bytes_of(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return "(none)";
  const QByteArray b = file.readAll();
  return std::string(b.constData(), size_t(b.size()));
}

TEST_F(RecordPrint, ATextReportThatFailsKeepsTheFileThatWasThere) {
  TestDir dir("shell_text_report_full_disc");
  const std::string path = dir.path("stock.txt");
  const std::string before = "An older report, kept to the byte\n";
  {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(before.data(), qint64(before.size()));
  }
  const std::vector<std::string> names = names_in(dir.root());
  FaultFs fault;
  FileSystem* old = fs_install(&fault);
  // The disc is full at the first byte, part way through the report, or
  // one byte short of it.
  std::string whole;
  ASSERT_TRUE(record_window_text_report(w_, false, &whole).ok());
  ASSERT_GT(whole.size(), 100u);
  for (const uint64_t room : {uint64_t(0), uint64_t(100), uint64_t(whole.size() - 1)}) {
    fault.set_space_left(room);
    int32_t pages = 0;
    const Err e = record_window_text_report_file(w_, path.c_str(), &pages);
    fault.clear_faults();
    EXPECT_TRUE(e.is_error()) << room;
    EXPECT_EQ(bytes_of(path), before) << room;
    EXPECT_EQ(names_in(dir.root()), names) << room << ": nothing left beside it";
  }
  // With room the report replaces it.
  int32_t pages = 0;
  const Err e = record_window_text_report_file(w_, path.c_str(), &pages);
  fs_install(old);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(bytes_of(path), whole);
}

// A runner that keeps what it was asked to run and the file it was given.
class DraftRunner : public ProgramRunner {
 public:
  int run(const ProgramStart& start, const std::function<bool()>&) override {
    started.push_back(start);
    if (!start.arguments.empty()) {
      FILE* f = std::fopen(start.arguments.back().c_str(), "rb");
      if (f) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) sent.append(buffer, n);
        std::fclose(f);
      }
    }
    return answer;
  }
  int open_document(const std::string&, const std::string&) override { return 0; }
  std::vector<ProgramStart> started;
  std::string sent;
  int answer = 0;
};

TEST_F(RecordPrint, DraftPrintingSendsTheTextReportToTheTextPrinter) {
  EXPECT_EQ(text_report_copies("a\fb\f", 2), "a\fa\fb\fb\f");
  EXPECT_EQ(text_report_copies("a\f", 0), "a\f");
  EXPECT_EQ(text_report_copies("a\fb\fc\f", 1, 2, 0), "b\fc\f");
  EXPECT_EQ(text_report_copies("a\fb\fc\f", 2, 0, 1), "a\fa\f");
  EXPECT_EQ(text_report_copies("a\fb\fc\f", 1, 2, 2), "b\f");
  layout()->page[1] |= int32_t(kPrintDraft);
  layout()->page[4] = 2;  // copies
  DraftRunner runner;
  ProgramRunner* before = program_runner_set(&runner);
  int asked = 0;
  set_modal_script([&](ModalSession& s) {
    ++asked;
    s.accept();
  });
  const Err e = appmenu_run_by_name(w_, "FDprint");
  program_runner_set(before);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(runner.started.size(), 1u);
  EXPECT_EQ(runner.started[0].program, "lp");
  ASSERT_EQ(runner.started[0].arguments.size(), 3u);
  EXPECT_EQ(runner.started[0].arguments[0], "-o");
  EXPECT_EQ(runner.started[0].arguments[1], "raw");
  EXPECT_TRUE(runner.started[0].wait);
  // Five records three a page: two pages, each twice.
  EXPECT_EQ(std::count(runner.sent.begin(), runner.sent.end(), '\f'), 4);
  EXPECT_NE(runner.sent.find("Lamp\r\n"), std::string::npos);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(runner.started[0].arguments[2]))) << "the file goes";
  // A command that cannot start.
  runner.answer = 2;
  before = program_runner_set(&runner);
  int32_t pages = 0;
  const Err refused = record_window_draft_print(w_, 1, &pages);
  program_runner_set(before);
  ASSERT_TRUE(refused.is_error());
  EXPECT_NE(std::string(refused.text()).find("lp"), std::string::npos) << refused.text();
}

TEST_F(RecordPrint, TheCommandLinesPrintPrintsEveryRecordWindow) {
  const std::string pdf = kTmp + "/shell_print_all.pdf";
  std::remove(pdf.c_str());
  printer_output_to_pdf(printer_, pdf);
  ASSERT_TRUE(record_windows_print_all().ok());
  EXPECT_EQ(pdf_pages(pdf), 2);  // five records, three a page
  // Without an output file: beside the database.
  printer_->setOutputFileName(QString());
  const std::string beside = kTmp + "/record_print.pdf";
  std::remove(beside.c_str());
  ASSERT_TRUE(record_windows_print_all().ok());
  EXPECT_EQ(pdf_pages(beside), 2);
  EXPECT_TRUE(printer_->outputFileName().isEmpty());
}

TEST_F(RecordPrint, ADesignWindowPrintsItsLayout) {
  ASSERT_TRUE(dbwin_switch_show(w_, 0).ok());
  ASSERT_EQ(w_->view_kind, 0);
  const std::string pdf = kTmp + "/shell_print_design.pdf";
  std::remove(pdf.c_str());
  printer_output_to_pdf(printer_, pdf);
  set_modal_script([](ModalSession& s) { s.accept(); });
  ASSERT_TRUE(appmenu_run_by_name(w_, "FDprint").ok());
  EXPECT_EQ(pdf_pages(pdf), 1);
  ASSERT_EQ(pdf_to_pngs(pdf, kTmp + "/shell_print_design"), 1);
}

TEST_F(RecordPrint, WithoutTheRightToPrintNothingIsPrinted) {
  layout()->mask &= ~kMaskPrint;
  const std::string pdf = kTmp + "/shell_print_refused.pdf";
  std::remove(pdf.c_str());
  printer_output_to_pdf(printer_, pdf);
  int32_t pages = 7;
  const Err e = record_window_print(w_, printer_, &pages);
  ASSERT_TRUE(e.is_error());
  EXPECT_NE(std::string(e.text()).find("permission to print"), std::string::npos) << e.text();
  EXPECT_EQ(pages, 0);
  EXPECT_EQ(std::fopen(pdf.c_str(), "rb"), nullptr);
}

TEST_F(RecordPrint, FilePrintRunsTheDialogueThenPrints) {
  layout()->page[1] |= 0x10;  // the current record only
  const std::string pdf = kTmp + "/shell_print_current.pdf";
  std::remove(pdf.c_str());
  printer_output_to_pdf(printer_, pdf);
  int asked = 0;
  set_modal_script([&](ModalSession& s) {
    ++asked;
    ASSERT_NE(qobject_cast<QPrintDialog*>(s.widget()), nullptr);
    s.accept();
  });
  ASSERT_TRUE(appmenu_run_by_name(w_, "FDprint").ok());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(pdf_pages(pdf), 1);
  // Landscape chosen in the dialogue stays with the layout.
  set_modal_script([&](ModalSession& s) {
    printer_->setPageOrientation(QPageLayout::Landscape);
    s.accept();
  });
  ASSERT_TRUE(appmenu_run_by_name(w_, "FDprint").ok());
  EXPECT_TRUE(layout()->page[1] & 0x2);
  EXPECT_EQ(w_->view->modified, 1);
  layout()->page[1] &= ~0x2;
  // Cancelled, nothing is printed.
  std::remove(pdf.c_str());
  set_modal_script([](ModalSession& s) { s.cancel(); });
  ASSERT_TRUE(appmenu_run_by_name(w_, "FDprint").ok());
  EXPECT_EQ(std::fopen(pdf.c_str(), "rb"), nullptr);
}

// The preview shows the pages printing would print (five forms as tall as
// the page: five pages), the first of them in its picture; nothing is
// printed and the window keeps its record.  Without the right to print
// there is no preview.
TEST_F(RecordPrint, ThePreviewShowsThePagesPrintingWould) {
  WindowRecord* chain = w_->view->first_chain;
  const int32_t page[4] = {0, -841890, 595276, 0};
  std::copy(page, page + 4, chain->box);
  const std::string pdf = kTmp + "/shell_print_preview.pdf";
  std::remove(pdf.c_str());
  printer_output_to_pdf(printer_, pdf);
  int shown_pages = -1, asked = 0;
  set_modal_script([&](ModalSession& s) {
    ++asked;
    auto* preview = s.widget()->findChild<QPrintPreviewWidget*>();
    ASSERT_NE(preview, nullptr);
    preview->updatePreview();
    QApplication::processEvents();
    shown_pages = preview->pageCount();
    s.widget()->resize(700, 900);
    QApplication::processEvents();
    EXPECT_TRUE(s.widget()->grab().save(QString::fromStdString(std::string(QB_WINSHOTS) + "/print_preview.png")));
    s.cancel();
  });
  const Err e = record_window_print_preview(w_);
  EXPECT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(shown_pages, 5);
  EXPECT_EQ(std::fopen(pdf.c_str(), "rb"), nullptr) << "a preview prints nothing";
  EXPECT_EQ(item_shown(), "Desk");
  layout()->mask &= ~kMaskPrint;
  asked = 0;
  EXPECT_STREQ(record_window_print_preview(w_).token(), "ErPrAcc");
  EXPECT_EQ(asked, 0);
}

}  // namespace QB_FILE_NS
