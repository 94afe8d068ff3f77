// Pictures of the widgets for people to look at (winshots/widgets.png and
// winshots/borders.png in the build tree), checked at a few pixels (exact
// colours: tolerance 0).
#include <gtest/gtest.h>

#include <QPainter>
#include <QWidget>

#include <cstdio>

#include "desktop/core/dynamic_menu.h"
#include "desktop/widgets/colour_patch.h"
#include "desktop/widgets/icon_list.h"
#include "desktop/widgets/label_column.h"
#include "desktop/widgets/page_preview.h"
#include "desktop/widgets/pane_window.h"
#include "desktop/widgets/slider.h"
#include "render/fonts/fonts.h"
#include "widget_support.h"

namespace QB_FILE_NS {

// Builds real widgets in windows made from the program's templates, paints them to image files and
// compares single pixels with the desktop palette. The objects that need explicit deletion are
// members, so TearDown frees them even when an assertion ends a test early. Positions are given in
// OS units of the work area, and the base class turns them into pixels at two units each. Panes
// are windows of their own, so whole() has to paint them over the picture of the main window.
class WidgetPictureTest : public testsupport::WidgetTest {
 protected:
  void TearDown() override {
    // Users go before what they use: the list before the menu whose block it shows, and the label
    // column before its font. The windows go last, with the base class.
    if (list_.window) iconlist_delete(&list_, Err()).ignore();
    if (menu_) menu_delete(menu_, Err()).ignore();
    vlab_delete(&column_, Err()).ignore();
    if (font_) font_delete(font_).ignore();
    WidgetTest::TearDown();
  }
  // The window with its panes drawn over it where they stand.
  static QImage whole(WindowHandle w, const std::vector<WindowHandle>& panes, const std::string& path) {
    // picture() goes through a file, so path first holds the window alone and is overwritten at
    // the end with the combined image.
    QImage image = picture(w, path);
    if (image.isNull()) return image;
    // Both client rectangles are in the same pixel coordinates, so their difference is the pane's
    // place inside the image.
    const PixelRect at = window_host(w)->client_rect();
    QPainter painter(&image);
    for (WindowHandle p : panes) {
      const QImage pane = picture(p, path + ".pane.png");
      const PixelRect r = window_host(p)->client_rect();
      painter.drawImage(QPoint(r.left - at.left, r.top - at.top), pane);
    }
    painter.end();
    // The panes share one scratch file, written anew for each, so a single removal is enough.
    std::remove((path + ".pane.png").c_str());
    image.save(QString::fromStdString(path));
    return image;
  }
  DynamicMenu* menu_ = nullptr;
  IconList list_;
  LabelColumn column_;
  FontHandle font_ = 0;
};

TEST_F(WidgetPictureTest, OneWindowOfEveryWidget) {
  const WindowHandle w = make_open("widgets");
  // A list of two columns: a plain, a ticked, a selected and a short row.
  ASSERT_FALSE(menu_new(&menu_));
  // The same rows are given in both passes, with build 0 and then 1.
  for (int build = 0; build < 2; ++build) {
    ASSERT_FALSE(menu_begin(menu_, "People", build));
    // The tab parts the two columns; "Dora" below has none and is the short row.
    ASSERT_FALSE(menu_add_item(menu_, "Ann\tSmith", 0, 0, build));
    ASSERT_FALSE(menu_add_item(menu_, "Bob\tJones", 1, 0, build));
    ASSERT_FALSE(menu_add_item(menu_, "Cyril\tBrown", 0, wimp::kIconSelected, build));
    ASSERT_FALSE(menu_add_item(menu_, "Dora", 0, 0, build));
  }
  ASSERT_FALSE(iconlist_create(&list_, w, 0, template_find_block("scrollv2"), 0, nullptr, nullptr,
                               menu_block_or_null(menu_), iconlist_pack(0, 2, 0, 0)));
  WindowState s;
  ASSERT_FALSE(wimp_get_window_state(w, &s));
  // The list is placed from the window's visible top left corner, 22 units in from the left and
  // from the top. Screen y grows upwards, so the offsets from the top are subtracted; the result
  // is 496 by 316 units.
  WindowOpen lo{list_.window, {s.visible[0] + 22, s.visible[3] - 338, s.visible[0] + 518, s.visible[3] - 22}, 0, 0, -1};
  ASSERT_FALSE(wimp_open_window_nested(&lo, w));

  Slider across, up;
  RangeBar range;
  SliderNumber pair;
  ASSERT_FALSE(slider_create(&across, w, 1, pieces(10), nullptr, nullptr, 30, 100, -1));
  ASSERT_FALSE(vslider_create(&up, w, 2, pieces(20), nullptr, nullptr, 75, 100, -1));
  ASSERT_FALSE(rangebar_create(&range, w, 3, pieces(26), nullptr, nullptr, -280, -160, -1));
  const int32_t icons[4] = {4, 5, 6, 7};
  ASSERT_FALSE(slidernum_create(&pair, w, icons, pieces(44), CaretRing{}, nullptr, nullptr, 40, 0, 100, -1));
  ASSERT_TRUE(font_create("Homerton.Medium", 192, 192, 0, 0, &font_).ok());
  ASSERT_FALSE(
      vlab_create(&column_, w, 8, wimp::icon(template_find_block("Sliders"), 33), nullptr, nullptr, font_, 0, 1));
  static int header = 0, body = 0, footer = 0;
  ASSERT_FALSE(vlab_add(&column_, nullptr, &header, "Header", 0, 80));
  ASSERT_FALSE(vlab_add(&column_, nullptr, &body, "Body", 1, 240));
  ASSERT_FALSE(vlab_add(&column_, nullptr, &footer, "Footer", 0, 80));
  ColourPatch red, none;
  ASSERT_FALSE(iconredraw_create(&red, w, 9, nullptr, nullptr, 0x0000DD00, kPatchOutline, -1));
  ASSERT_FALSE(iconredraw_create(&none, w, 10, nullptr, nullptr, 0, kPatchNoColour, -1));
  PagePreview page;
  const int32_t paper[4] = {0, 0, 2100, 2970}, margins[4] = {150, 200, 150, 200};
  ASSERT_FALSE(pageview_create(&page, w, 11, 12, nullptr, nullptr, paper, margins, 3, 150, 120, 150, -1));

  const QImage image = whole(w, {list_.window}, shots() + "/widgets.png");
  ASSERT_FALSE(image.isNull());
  // A second picture without the panes, so the pixels below come from the main window's own
  // painting.
  const QImage client = picture(w, shots() + "/widgets_client.png");
  // The horizontal knob at 30 of 100, the vertical one at 75.
  EXPECT_EQ(rgb(client, (across.knob[0] + across.knob[2]) / 2, -44), desktop(2)) << "inside the knob";
  EXPECT_EQ(rgb(client, across.knob[0], -44), desktop(7)) << "its edge";
  // 8 units are 4 pixels, enough to clear the end of the track. With the knob at 30 of 100, the
  // left end lies before it and the right end after it.
  EXPECT_EQ(rgb(client, across.track[0] + 8, -44), desktop(10)) << "green before it";
  EXPECT_EQ(rgb(client, across.track[2] - 8, -44), desktop(0)) << "empty after it";
  EXPECT_EQ(rgb(client, 576, (up.knob[1] + up.knob[3]) / 2), desktop(2));
  // The bar runs from -280 to -160, so -220 falls inside it and -300 just below.
  EXPECT_EQ(rgb(client, 632, -220), desktop(15)) << "the range";
  EXPECT_EQ(rgb(client, 632, -300), desktop(3)) << "below it";
  EXPECT_EQ(rgb(client, 140, -420), 0xFFFFFFu) << "a white outline about dark red";
  EXPECT_EQ(rgb(client, 360, -420), desktop(1)) << "no colour";
  int32_t sheet[4];
  pageview_sheet(&page, sheet);
  // Compares the gap on the left, from 520, with the gap on the right, up to 940. The 2 units
  // allowed are one pixel, which halving an odd space can cost.
  EXPECT_LE(std::abs((sheet[0] - 520) - (940 - sheet[2])), 2) << "the sheet centred";
  // 4 units below the top edge is 2 pixels, inside the sheet but still within its top margin.
  EXPECT_EQ(rgb(client, (sheet[0] + sheet[2]) / 2, sheet[3] - 4), desktop(0)) << "paper above the text area";
}

TEST_F(WidgetPictureTest, TheFrameStyleDialogueWithItsTabs) {
  PaneWindow* p = frame_style();
  ASSERT_NE(p, nullptr);
  // Three pages exist, but only the first is drawn over the window.
  const QImage image = whole(p->window, {p->pages[0]}, shots() + "/borders.png");
  EXPECT_FALSE(image.isNull());
  // The dialogue is held by the test body alone, so it is deleted here before the fixture takes
  // down its windows and sprites.
  panewin_delete(p).ignore();
}

}  // namespace
