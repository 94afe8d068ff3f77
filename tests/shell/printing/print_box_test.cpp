// The print settings box: the scale as typed (a table), the box made on a
// record window's settings with the template's extra icons left out,
// "Fit to page" shading the scale and showing the fitted value, and Set
// storing the words in the layout.  Picture shell_print_box.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPrinter>

#include <string>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_chain.h"
#include "desktop/core/dialog_registry.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "recordviews/stock_database.h"
#include "render/graphics/desktop_services.h"
#include "shell/printing/layout_print.h"
#include "shell/printing/print_box.h"

namespace QB_FILE_NS {

TEST(PrintBoxScale, TypedScalesReadOneTo999) {
  const struct {
    const char* text;
    int32_t read;
  } cases[] = {{"100", 100}, {"0", 1}, {"1500", 999}, {"-5", 1}, {"42 ", 42}, {"abc", 77}, {"", 77},
               {"12x", 77},  {"99999999999999999999", 999}};
  for (const auto& c : cases) EXPECT_EQ(print_box_scale_text(c.text, 77), c.read) << c.text;
}

class PrintBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    dbwin_cascade_reset();
    const std::string path = make_stock_database("print_box.qb1");
    Err e = dbwin_open_file(-1, path.c_str(), nullptr, true, &w_);
    ASSERT_TRUE(e.ok()) << e.text();
    ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  }
  void TearDown() override {
    if (print_box_window()) {
      WimpEvent cancel = click(4, kPrintBoxCancel);
      int claimed = 0;
      print_box_event(&cancel, nullptr, &claimed).ignore();
    }
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    window_delete_all();
  }
  static WimpEvent click(int32_t buttons, int32_t icon) {
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    e.word[3] = buttons;
    e.word[4] = static_cast<int32_t>(print_box_window());
    e.word[5] = icon;
    return e;
  }
  // A click as the box's window gets it: through its handlers (the box's
  // own, then its scale's).
  void press(int32_t buttons, int32_t icon) {
    WimpEvent e = click(buttons, icon);
    int claimed = 0;
    const Err err = wind_process_event(&e, &claimed);
    EXPECT_TRUE(err.ok()) << err.text();
    EXPECT_EQ(claimed, 1);
  }
  static bool flag(int32_t icon, uint32_t bit) {
    uint8_t block[32];
    EXPECT_TRUE(wimp_get_icon_state(print_box_window(), icon, block).ok());
    return (wimp::uword(block, wimp::kIconFlags) & bit) != 0;
  }
  LayoutEntry* layout() { return view_current_layout(w_->view); }

  DocumentWindow* w_ = nullptr;
};

TEST_F(PrintBoxTest, FitShadesTheScaleAndSetStoresTheSettings) {
  layout()->page[5] = 80;
  ASSERT_TRUE(print_box_open(w_, false, nullptr).ok());
  const WindowHandle box = print_box_window();
  ASSERT_NE(box, 0);
  EXPECT_STREQ(wimp_get_icon_text(box, kPrintBoxScale), "80");
  EXPECT_GE(print_box_pages(), 1);
  // The title names the printer and the pages measured.
  auto title = [&] { return std::string(wimp_window_title_text(box)); };
  auto ends_with = [](const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  };
  const int32_t pages = print_box_pages();
  EXPECT_EQ(title().rfind("Print to ", 0), 0u) << title();
  EXPECT_GT(title().size(), std::string("Print to : 1 page").size()) << "a printer is named: " << title();
  EXPECT_TRUE(ends_with(title(), pages == 1 ? ": 1 page" : ": " + std::to_string(pages) + " pages")) << title();
  // The page range, copies and draft icons are left out.
  for (int32_t icon : {2, 7, 14}) EXPECT_TRUE(flag(icon, wimp::kIconDeleted)) << icon;
  for (int32_t icon : {9, 11, 17, 18, 21, 22}) EXPECT_FALSE(flag(icon, wimp::kIconDeleted)) << icon;
  EXPECT_FALSE(flag(kPrintBoxScale, wimp::kIconShaded));
  // The arrows step the scale; a typed 1500 reads 999.
  press(4, kPrintBoxScaleUp);
  EXPECT_STREQ(wimp_get_icon_text(box, kPrintBoxScale), "81");
  press(1, kPrintBoxScaleUp);
  EXPECT_STREQ(wimp_get_icon_text(box, kPrintBoxScale), "80");
  // Fit to page: shaded, the fitted scale shown.
  press(4, kPrintBoxFit);
  EXPECT_TRUE(flag(kPrintBoxFit, wimp::kIconSelected));
  EXPECT_TRUE(flag(kPrintBoxScale, wimp::kIconShaded));
  EXPECT_TRUE(flag(kPrintBoxScaleLabel, wimp::kIconShaded));
  const int fitted = std::atoi(wimp_get_icon_text(box, kPrintBoxScale));
  EXPECT_GE(fitted, 1);
  EXPECT_LE(fitted, 999);
  EXPECT_EQ(print_box_settings()[4], fitted);
  press(4, kPrintBoxCurrentOnly);
  EXPECT_TRUE(flag(kPrintBoxCurrentOnly, wimp::kIconSelected));
  EXPECT_EQ(print_box_pages(), 1) << "the current record alone";
  EXPECT_TRUE(ends_with(title(), ": 1 page")) << "the title follows the count: " << title();
  {
    WindowState s;
    ASSERT_TRUE(wimp_get_window_state(box, &s).ok());
    const uint8_t* stored = template_find_block("PrintBox");
    ASSERT_NE(stored, nullptr);
    // 150 units of the template, as far as the box was scaled to the
    // dialogue font: Set and Cancel stay inside it.
    // (Outlines are kept to whole pixels: two units.)
    EXPECT_NEAR(s.visible[3] - s.visible[1], wimp::word(stored, wimp::kVisible + 12) -
                                                 wimp::word(stored, wimp::kVisible + 4) -
                                                 dialog_registry_length(stored, 150, true), 1)
        << "the box is 150 units shorter";
    for (int icon : {kPrintBoxSet, kPrintBoxCancel})
      EXPECT_GE(wimp::word(wimp::icon(window_definition(box), icon), 4) - s.scroll_y, -(s.visible[3] - s.visible[1]))
          << "icon " << icon << " lies below the box's bottom edge";
    WindowOpen open{box, {s.visible[0], s.visible[1], s.visible[2], s.visible[3]}, s.scroll_x, s.scroll_y, -1};
    ASSERT_TRUE(wimp_open_window(&open).ok());
    QApplication::processEvents();
    HostWindow* host = window_host(box);
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->save_image((std::string(QB_TEST_TMP) + "/shell_print_box.png").c_str()));
  }
  // Set with Adjust: stored, the box stays.
  press(1, kPrintBoxSet);
  EXPECT_EQ(print_box_window(), box);
  EXPECT_EQ(uint32_t(layout()->page[1]) & 0x30u, 0x30u);
  EXPECT_EQ(layout()->page[5], fitted);
  EXPECT_TRUE(w_->view->modified);
  // Fit off again, a typed 0 reads 1; Set with Select closes the box.
  press(4, kPrintBoxFit);
  EXPECT_FALSE(flag(kPrintBoxScale, wimp::kIconShaded));
  ASSERT_TRUE(window_set_icon_text(box, kPrintBoxScale, "0").ok());
  press(4, kPrintBoxSet);
  EXPECT_EQ(print_box_window(), 0);
  EXPECT_EQ(layout()->page[5], 1);
  EXPECT_EQ(uint32_t(layout()->page[1]) & 0x20u, 0u);
}

TEST_F(PrintBoxTest, TheTitleNamesThePrinterAndFollowsThePageCount) {
  // At the largest scale the records take several pages; the current
  // record alone one.
  layout()->page[5] = 999;
  ASSERT_TRUE(print_box_open(w_, false, nullptr).ok());
  const WindowHandle box = print_box_window();
  const int32_t pages = print_box_pages();
  ASSERT_GT(pages, 1);
  // Tests print into PDF files unless the machine has a printer of its own.
  QPrinter* printer = app_printer();
  const std::string name = printer->outputFormat() == QPrinter::NativeFormat && !printer->printerName().isEmpty()
                               ? printer->printerName().left(36).toStdString()
                               : std::string("PDF file");
  const std::string many = "Print to " + name + ": " + std::to_string(pages) + " pages";
  EXPECT_EQ(std::string(wimp_window_title_text(box)), many);
  press(4, kPrintBoxCurrentOnly);
  EXPECT_EQ(print_box_pages(), 1);
  EXPECT_EQ(std::string(wimp_window_title_text(box)), "Print to " + name + ": 1 page");
  press(4, kPrintBoxCurrentOnly);
  EXPECT_EQ(print_box_pages(), pages);
  EXPECT_EQ(std::string(wimp_window_title_text(box)), many);
}

TEST_F(PrintBoxTest, ADirectCommandStartsFromTheDefaultsAndCancelStoresNothing) {
  layout()->page[5] = 250;
  layout()->page[1] = 0x11;
  ASSERT_TRUE(print_box_open(w_, true, nullptr).ok());
  EXPECT_STREQ(wimp_get_icon_text(print_box_window(), kPrintBoxScale), "100");
  EXPECT_FALSE(flag(kPrintBoxCurrentOnly, wimp::kIconSelected));
  press(4, kPrintBoxCancel);
  EXPECT_EQ(print_box_window(), 0);
  EXPECT_EQ(layout()->page[5], 250);
  EXPECT_EQ(layout()->page[1], 0x11);
}

}  // namespace QB_FILE_NS
