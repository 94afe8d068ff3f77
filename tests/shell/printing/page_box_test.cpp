// The page set-up box: the paper icon of a size (table), records down
// (table), and the box on a record window's layout: landscape A4 selects
// A4 and Landscape, a paper size turned with the orientation, records
// across with "down then across", a custom width typed in inches, and Set
// storing the eight words.  Picture shell_page_box.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <string>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_pages.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_state.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "recordviews/stock_database.h"
#include "render/graphics/desktop_services.h"
#include "shell/printing/page_box.h"

namespace QB_FILE_NS {

TEST(PageBoxRules, PaperIconsAndRecordsDown) {
  EXPECT_EQ(page_box_paper_icon(595275, 841889), 6);
  EXPECT_EQ(page_box_paper_icon(841889, 595275), 6) << "landscape A4";
  EXPECT_EQ(page_box_paper_icon(2381102, 3367559), 2);
  EXPECT_EQ(page_box_paper_icon(297637, 419527), 8);
  EXPECT_EQ(page_box_paper_icon(595000, 842000), -1);
  const int32_t a4[8] = {0, 595275, 841889, 1, 10000, 20000, 10000, 30000};
  EXPECT_EQ(page_box_records_down(a4, 0, 0, 0), 1) << "no record height";
  EXPECT_EQ(page_box_records_down(a4, 0, 0, 100000), 7);
  EXPECT_EQ(page_box_records_down(a4, 100000, 91889, 100000), 6);
  EXPECT_EQ(page_box_records_down(a4, 0, 0, 900000), 1) << "at least one";
}

class PageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    dbwin_cascade_reset();
    const std::string path = make_stock_database("page_box.qb1");
    Err e = dbwin_open_file(-1, path.c_str(), nullptr, true, &w_);
    ASSERT_TRUE(e.ok()) << e.text();
    ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  }
  void TearDown() override {
    if (page_box_window()) press(4, kPageBoxCancel);
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    window_delete_all();
  }
  void press(int32_t buttons, int32_t icon) {
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    e.word[3] = buttons;
    e.word[4] = static_cast<int32_t>(page_box_window());
    e.word[5] = icon;
    int claimed = 0;
    // As the window's click comes: its handlers in turn (the box's own and
    // its number fields').
    const Err err = wind_process_event(&e, &claimed);
    EXPECT_TRUE(err.ok()) << err.text();
    EXPECT_EQ(claimed, 1);
  }
  static bool flag(int32_t icon, uint32_t bit) {
    uint8_t block[32];
    EXPECT_TRUE(wimp_get_icon_state(page_box_window(), icon, block).ok());
    return (wimp::uword(block, wimp::kIconFlags) & bit) != 0;
  }
  LayoutEntry* layout() { return view_current_layout(w_->view); }

  DocumentWindow* w_ = nullptr;
};

TEST_F(PageBoxTest, SizesTurnWithTheOrientationAndSetStoresTheWords) {
  const int32_t landscape_a4[8] = {1, 841889, 595275, 1, 10000, 20000, 10000, 30000};
  std::copy(landscape_a4, landscape_a4 + 8, layout()->page + 8);
  ASSERT_TRUE(page_box_open(w_, nullptr).ok());
  const WindowHandle box = page_box_window();
  ASSERT_NE(box, 0);
  EXPECT_TRUE(flag(6, wimp::kIconSelected)) << "landscape A4 selects A4";
  EXPECT_TRUE(flag(kPageBoxLandscape, wimp::kIconSelected));
  EXPECT_TRUE(flag(kPageBoxWidth, wimp::kIconShaded)) << "not a custom size";
  EXPECT_TRUE(flag(kPageBoxColumnsDown, wimp::kIconShaded)) << "one across";
  // The preview shows the sheet turned, its text area inside the margins.
  int32_t sheet[4], text[4];
  page_box_preview_boxes(sheet, text);
  EXPECT_GT(sheet[2] - sheet[0], sheet[3] - sheet[1]) << "landscape";
  EXPECT_GT(text[0], sheet[0]);
  EXPECT_LT(text[3], sheet[3]);
  {
    WindowState s;
    ASSERT_TRUE(wimp_get_window_state(box, &s).ok());
    WindowOpen open{box, {s.visible[0], s.visible[1], s.visible[2], s.visible[3]}, s.scroll_x, s.scroll_y, -1};
    ASSERT_TRUE(wimp_open_window(&open).ok());
    QApplication::processEvents();
    ASSERT_TRUE(window_host(box)->save_image((std::string(QB_TEST_TMP) + "/shell_page_box_landscape.png").c_str()));
  }
  // A5, landscape: turned.
  press(4, 7);
  EXPECT_EQ(page_box_words()[1], 595275);
  EXPECT_EQ(page_box_words()[2], 419527);
  press(4, kPageBoxPortrait);
  EXPECT_EQ(page_box_words()[1], 419527);
  EXPECT_EQ(page_box_words()[2], 595275);
  page_box_preview_boxes(sheet, text);
  EXPECT_LT(sheet[2] - sheet[0], sheet[3] - sheet[1]) << "portrait";
  EXPECT_TRUE(flag(7, wimp::kIconSelected));
  EXPECT_TRUE(flag(kPageBoxPortrait, wimp::kIconSelected));
  // Two across: down then across may be chosen.
  press(4, kPageBoxAcrossUp);
  EXPECT_STREQ(wimp_get_icon_text(box, kPageBoxAcross), "2");
  EXPECT_FALSE(flag(kPageBoxColumnsDown, wimp::kIconShaded));
  // The preview's path through the records runs along each row, then
  // down each column once that is chosen.
  auto preview_shot = [&](const char* leaf) {
    const std::string path = std::string(QB_TEST_TMP) + "/" + leaf;
    QApplication::processEvents();
    EXPECT_TRUE(window_host(box)->save_image(path.c_str()));
    return QImage(path.c_str());
  };
  const QImage across = preview_shot("shell_page_box_across.png");
  press(4, kPageBoxColumnsDown);
  EXPECT_EQ(uint32_t(page_box_words()[0]) & 0x10u, 0x10u);
  const QImage down = preview_shot("shell_page_box_down.png");
  ASSERT_FALSE(across.isNull());
  ASSERT_EQ(across.size(), down.size());
  EXPECT_NE(across, down) << "the path changes with the order";
  // A custom size: "2in" typed as the width.
  press(4, kPageBoxCustom);
  EXPECT_FALSE(flag(kPageBoxWidth, wimp::kIconShaded));
  EXPECT_FALSE(flag(7, wimp::kIconSelected));
  ASSERT_TRUE(window_set_icon_text(box, kPageBoxWidth, "2in").ok());
  {
    WindowState s;
    ASSERT_TRUE(wimp_get_window_state(box, &s).ok());
    WindowOpen open{box, {s.visible[0], s.visible[1], s.visible[2], s.visible[3]}, s.scroll_x, s.scroll_y, -1};
    ASSERT_TRUE(wimp_open_window(&open).ok());
    QApplication::processEvents();
    ASSERT_TRUE(window_host(box)->save_image((std::string(QB_TEST_TMP) + "/shell_page_box.png").c_str()));
  }
  press(4, kPageBoxSet);
  EXPECT_EQ(page_box_window(), 0);
  const int32_t* stored = layout()->page + 8;
  EXPECT_EQ(uint32_t(stored[0]), 0x12u) << "custom, down then across, portrait";
  EXPECT_EQ(stored[1], 144000);
  EXPECT_EQ(stored[2], 595275);
  EXPECT_EQ(stored[3], 2);
  EXPECT_EQ(stored[4], 10000);
  EXPECT_EQ(stored[7], 30000);
  EXPECT_TRUE(w_->view->modified);
}

TEST_F(PageBoxTest, AFixedNumberDownIsKeptAsTheRecordPitch) {
  const int32_t a4[8] = {0, 595275, 841889, 1, 0, 20000, 0, 21889};
  std::copy(a4, a4 + 8, layout()->page + 8);
  WindowRecord* chain = w_->view->first_chain;
  int32_t cell[4];
  record_print_cell(chain, cell);
  const int32_t natural = cell[3] - cell[1];
  ASSERT_GT(natural, 0);
  ASSERT_LT(natural, 800000 / 3) << "three records fit";
  // Three down, fixed: each record 800000 / 3 high.
  ASSERT_TRUE(page_box_open(w_, nullptr).ok());
  press(4, kPageBoxFixedDown);
  EXPECT_FALSE(flag(kPageBoxDown, wimp::kIconShaded));
  ASSERT_TRUE(window_set_icon_text(page_box_window(), kPageBoxDown, "3").ok());
  press(4, kPageBoxSet);
  ASSERT_EQ(page_box_window(), 0);
  EXPECT_EQ(uint32_t(layout()->page[8]) & 0x8u, 0x8u);
  record_print_cell(chain, cell);
  EXPECT_EQ(cell[3] - cell[1], 800000 / 3);
  // The page format places three records a page.
  RecordPrintFormat f;
  const int32_t print[7] = {1, 0, 0, 1, 100, 0, 0};
  const int32_t printer[6] = {595275, 841889, 0, 0, 595275, 841889};
  record_print_format(print, layout()->page + 8, cell, printer, 7, 0, &f);
  EXPECT_EQ(f.per_page, 3);
  // Opened again, the box shows the count it was given.
  ASSERT_TRUE(page_box_open(w_, nullptr).ok());
  EXPECT_STREQ(wimp_get_icon_text(page_box_window(), kPageBoxDown), "3");
  // No longer fixed: the record section loses its stored height.
  press(4, kPageBoxFixedDown);
  EXPECT_TRUE(flag(kPageBoxDown, wimp::kIconShaded));
  press(4, kPageBoxSet);
  EXPECT_EQ(uint32_t(layout()->page[8]) & 0x8u, 0u);
  EXPECT_EQ(chain->model_words[1], 0);
}

TEST_F(PageBoxTest, CancelStoresNothing) {
  const int32_t before[8] = {0, 595275, 841889, 1, 0, 0, 0, 0};
  std::copy(before, before + 8, layout()->page + 8);
  ASSERT_TRUE(page_box_open(w_, nullptr).ok());
  press(4, kPageBoxLandscape);
  press(4, kPageBoxCancel);
  EXPECT_EQ(page_box_window(), 0);
  EXPECT_TRUE(std::equal(before, before + 8, layout()->page + 8));
}

// Records across and down are up/down number fields from 1 to 2000000000:
// the arrows stop at the limits, Adjust reverses them, a number typed
// beyond them is held to them, and what else was typed is kept when an
// arrow redraws the box.
TEST_F(PageBoxTest, RecordsAcrossAndDownStepWithinTheirLimits) {
  ASSERT_TRUE(page_box_open(w_, nullptr).ok());
  const WindowHandle box = page_box_window();
  ASSERT_TRUE(window_set_icon_text(box, kPageBoxAcross, "1999999999").ok());
  ASSERT_TRUE(window_set_icon_text(box, kPageBoxLeft, "1cm").ok());
  const struct {
    int32_t buttons, icon;
    const char* across;
  } steps[] = {{4, kPageBoxAcrossUp, "2000000000"}, {4, kPageBoxAcrossUp, "2000000000"},
               {1, kPageBoxAcrossUp, "1999999999"}, {4, kPageBoxAcrossDown, "1999999998"}};
  for (const auto& step : steps) {
    press(step.buttons, step.icon);
    EXPECT_STREQ(wimp_get_icon_text(box, kPageBoxAcross), step.across);
  }
  EXPECT_EQ(page_box_words()[3], 1999999998);
  EXPECT_EQ(page_box_words()[4], 28346) << "the margin typed before the arrows";
  // A fixed number down.
  press(4, kPageBoxFixedDown);
  EXPECT_FALSE(flag(kPageBoxDown, wimp::kIconShaded));
  ASSERT_TRUE(window_set_icon_text(box, kPageBoxDown, "3").ok());
  press(4, kPageBoxDownUp);
  EXPECT_STREQ(wimp_get_icon_text(box, kPageBoxDown), "4");
  press(1, kPageBoxDownDown);
  EXPECT_STREQ(wimp_get_icon_text(box, kPageBoxDown), "5");
  ASSERT_TRUE(window_set_icon_text(box, kPageBoxAcross, "0").ok());
  press(4, kPageBoxSet);
  EXPECT_EQ(page_box_window(), 0);
  EXPECT_EQ(layout()->page[8 + 3], 1) << "none across is one";
  EXPECT_EQ(uint32_t(layout()->page[8]) & 0x8u, 0x8u) << "a fixed number down";
}

}  // namespace QB_FILE_NS
