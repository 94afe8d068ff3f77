// Printing a layout on the application's printer into PDF: the page count at
// several scales, the pages turned into pictures by pdftoppm (kept in the
// test folder for people to look at), the print dialogue's page range and
// page set-up answered by scripts, and an output file that cannot be made.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QSpinBox>
#include <QPrinter>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../layouts/frame_support.h"
#include "../layouts/sample_layout.h"
#include "host/base/error.h"
#include "platform/qt/application.h"
#include "render/graphics/borders.h"
#include "render/graphics/desktop_services.h"
#include "shell/printing/layout_print.h"
#include "shell/printing/page_size.h"

namespace QB_FILE_NS {

const std::string kTmp = QB_TEST_TMP;

// The pages of a PDF as PNGs at 72 pixels an inch: how many were made.
int pdf_to_pngs(const std::string& pdf, const std::string& stem) {
  // Pages are counted by the files found, so pictures left by an earlier run would be counted too.
  for (int i = 1; i <= 9; ++i) std::remove((stem + "-" + std::to_string(i) + ".png").c_str());
  const std::string command = "pdftoppm -png -r 72 '" + pdf + "' '" + stem + "'";
  if (std::system(command.c_str()) != 0) return -1;
  // A missing file loads as a null image of width 0, which ends the count.
  int n = 0;
  while (QImage(QString::fromStdString(stem + "-" + std::to_string(n + 1) + ".png")).width() > 0) ++n;
  return n;
}

class LayoutPrint : public frametest::FrameTest {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    FrameTest::SetUp();
    sample::build(layout_);
    printer_ = app_printer();
    // The printer belongs to the application and outlives a test; the page set-up test leaves it
    // landscape, and the page counts below need portrait.
    printer_->setPageOrientation(QPageLayout::Portrait);
  }
  void TearDown() override {
    // Clears the script so that it cannot answer a dialogue opened by a later test.
    set_modal_script({});
    FrameTest::TearDown();
  }
  sample::Layout layout_;
  QPrinter* printer_ = nullptr;
};

// The first two words are the paper size in millipoints (210 / 25.4 * 72000 is 595275.6, hence the
// tolerance); the other four are the printable box, here the whole sheet.
TEST_F(LayoutPrint, WithoutASystemPrinterItIsAnA4PdfWithoutMargins) {
  int32_t d[6];
  printer_page_description(printer_, d);
  EXPECT_NEAR(d[0], 595276, 2);  // 210 mm
  EXPECT_NEAR(d[1], 841890, 2);  // 297 mm
  EXPECT_EQ(d[2], 0);
  EXPECT_EQ(d[3], 0);
  EXPECT_EQ(d[4], d[0]);
  EXPECT_EQ(d[5], d[1]);
}

// Pages are the scaled height over the page height, rounded up: at 400 %, 2496000 / 841890 is
// 2.96, so 3. A scale of 5000 would need 38 pages if taken as it is; 8 shows that it is held to a
// limit. A scale of 0 still gives one page.
TEST_F(LayoutPrint, PagesFollowTheScale) {
  // The sample is 624000 millipoints high; an A4 page 841890.
  struct Case {
    int32_t scale, pages;
  } cases[] = {{50, 1}, {100, 1}, {200, 2}, {400, 3}, {0, 1}, {5000, 8}};
  for (const Case& c : cases)
    EXPECT_EQ(layout_print_page_count(layout_.head, printer_, c.scale), c.pages) << c.scale;
}

TEST_F(LayoutPrint, TheSampleLayoutPrintsIntoAPdfThatLooksLikeIt) {
  const std::string pdf = kTmp + "/shell_print_layout.pdf";
  // Without this, a PDF from an earlier run could stand in for one that was never written.
  std::remove(pdf.c_str());
  printer_output_to_pdf(printer_, pdf);
  int32_t pages = 0;
  const Err e = layout_print(layout_.head, printer_, 70, &pages);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(pages, 1);
  const std::string stem = kTmp + "/shell_print_layout";
  ASSERT_EQ(pdf_to_pngs(pdf, stem), 1);
  const QImage page(QString::fromStdString(stem + "-1.png"));
  EXPECT_EQ(page.width(), 595);
  EXPECT_EQ(page.height(), 842);
  // At 70 % the layout (1600 x 1560 OS units) fills 448 x 437 points from
  // the top left: ink inside it, none below it.
  int inside = 0, below = 0;
  // The limits 440 and 450 leave two or three pixels of slack around the layout. `below` also
  // counts ink to the right of it, so it covers everything outside.
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) {
      if ((page.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) continue;
      (y < 440 && x < 450 ? inside : below)++;
    }
  EXPECT_GT(inside, 20000);
  EXPECT_EQ(below, 0);
}

TEST_F(LayoutPrint, TwiceTheSizeTakesTwoPagesThatMeet) {
  const std::string pdf = kTmp + "/shell_print_layout_200.pdf";
  printer_output_to_pdf(printer_, pdf);
  int32_t pages = 0;
  const Err e = layout_print(layout_.head, printer_, 200, &pages);
  ASSERT_TRUE(e.ok()) << e.text();
  // The layout is now 1280000 millipoints wide, more than twice the paper, yet there are two
  // pages: only the height adds pages.
  EXPECT_EQ(pages, 2);
  EXPECT_EQ(pdf_to_pngs(pdf, kTmp + "/shell_print_layout_200"), 2);
}

TEST_F(LayoutPrint, ThePrintDialoguesRangePrintsOnlyThosePages) {
  // The script runs while the dialogue is open and finds the controls by object name. A failed
  // ASSERT leaves only this lambda, not the test.
  set_modal_script([](ModalSession& s) {
    auto* dialogue = qobject_cast<QPrintDialog*>(s.widget());
    ASSERT_NE(dialogue, nullptr);
    auto* range = dialogue->findChild<QAbstractButton*>("printRange");
    ASSERT_NE(range, nullptr);
    range->click();
    auto* from = dialogue->findChild<QSpinBox*>("from");
    auto* to = dialogue->findChild<QSpinBox*>("to");
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    // The upper limit is the page count handed to print_dialogue_run, 2 at this scale.
    EXPECT_EQ(to->maximum(), 2);
    to->setValue(2);
    from->setValue(2);
    s.accept();
  });
  ASSERT_TRUE(print_dialogue_run(printer_, layout_print_page_count(layout_.head, printer_, 200), {}));
  const std::string pdf = kTmp + "/shell_print_layout_range.pdf";
  EXPECT_EQ(printer_->fromPage(), 2);
  EXPECT_EQ(printer_->toPage(), 2);
  printer_output_to_pdf(printer_, pdf);
  int32_t pages = 0;
  ASSERT_TRUE(layout_print(layout_.head, printer_, 200, &pages).ok());
  // The count is of pages printed, not of pages in the layout.
  EXPECT_EQ(pages, 1);
  const std::string stem = kTmp + "/shell_print_layout_range";
  ASSERT_EQ(pdf_to_pngs(pdf, stem), 1);
  // The second page: the repeated section's tick near its foot.
  const QImage page(QString::fromStdString(stem + "-1.png"));
  int ink = 0;
  for (int y = 300; y < 360; ++y)
    for (int x = 30; x < 80; ++x) ink += (page.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
  EXPECT_GT(ink, 100);
  printer_->setFromTo(5, 9);  // beyond the pages: the last one
  ASSERT_TRUE(layout_print(layout_.head, printer_, 200, &pages).ok());
  EXPECT_EQ(pages, 1);
  // SetUp resets only the orientation, so a range left on the shared printer would limit what
  // later tests print. In QPrinter 0, 0 means no range.
  printer_->setFromTo(0, 0);
  set_modal_script([](ModalSession& s) { s.cancel(); });
  EXPECT_FALSE(print_dialogue_run(printer_, 2, {}));
}

TEST_F(LayoutPrint, PageSetupTakesTheScriptsLandscapeAndCancelKeepsThePrinter) {
  set_modal_script([](ModalSession& s) {
    auto* landscape = s.widget()->findChild<QAbstractButton*>("landscape");
    ASSERT_NE(landscape, nullptr);
    landscape->click();
    s.accept();
  });
  ASSERT_TRUE(page_setup_dialogue_run(printer_, {}));
  EXPECT_EQ(printer_->pageLayout().orientation(), QPageLayout::Landscape);
  int32_t d[6];
  printer_page_description(printer_, d);
  EXPECT_GT(d[0], d[1]);
  // The layout's 624000 millipoints no longer fit one page, as they did in portrait.
  EXPECT_EQ(layout_print_page_count(layout_.head, printer_, 100), 2);  // 595276 high
  // The program's page size follows the paper chosen, oriented as asked.
  ASSERT_EQ(app_page_size(d, 0), 1);
  EXPECT_EQ(d[0], 595275);
  EXPECT_EQ(d[1], 841889);
  ASSERT_EQ(app_page_size(d, 1), 1);
  EXPECT_EQ(d[0], 841889);

  // Portrait is chosen before cancelling, so the landscape found afterwards shows that the choice
  // was dropped.
  set_modal_script([](ModalSession& s) {
    s.widget()->findChild<QAbstractButton*>("portrait")->click();
    s.cancel();
  });
  EXPECT_FALSE(page_setup_dialogue_run(printer_, {}));
  EXPECT_EQ(printer_->pageLayout().orientation(), QPageLayout::Landscape);
  set_printer_defaults_reader(nullptr);
}

TEST_F(LayoutPrint, AnOutputFileThatCannotBeMadeIsAnErrorWithoutPages) {
  printer_output_to_pdf(printer_, kTmp + "/no-such-folder/out.pdf");
  // Starting at 7 shows that the call itself stores 0, even when it fails.
  int32_t pages = 7;
  const Err e = layout_print(layout_.head, printer_, 100, &pages);
  EXPECT_FALSE(e.ok());
  EXPECT_NE(std::string(e.text()).find("cannot be opened"), std::string::npos) << e.text();
  EXPECT_EQ(pages, 0);
  pages = 7;
  // No layout is a success with no pages, although the output path set above still cannot be
  // opened.
  EXPECT_TRUE(layout_print(nullptr, printer_, 100, &pages).ok());
  EXPECT_EQ(pages, 0);
}

}  // namespace
