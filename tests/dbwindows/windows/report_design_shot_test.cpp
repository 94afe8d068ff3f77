// A report layout in the designer: a header and a footer opened above and
// below the body, a label in each section, the window drawn as the user
// sees it (winshots/report_design.png, and with its rulers
// report_design_rulers.png) and each label found where its section stands.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dbwindows/views/layout_window_redraw.h"
#include "desktop/core/redraw.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/design/report_sections.h"
#include "dbwindows/views/view_kinds.h"
#include "desktop/core/window.h"
#include "platform/host_window.h"
#include "dbwindows/views/window_chain.h"
#include "engine_database.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_coords.h"
#include "support/record_window_fixture.h"

namespace QB_FILE_NS {

class ReportDesign : public RecordWindowTest {
 protected:
  void SetUp() override {
    start_desktop();
    // The program's start paints layouts into the windows the desktop
    // redraws.
    redraw_set_content_painter(dbwin_layout_auto_paint);
    open(make_engine_database("ReportDesign.qb1", {{300, "Report", 3}}));
    ASSERT_TRUE(dbwin_switch_show(w_, 0).ok());
    asked_[3] = 1300;
  }
  void TearDown() override {
    redraw_set_content_painter(nullptr);
    close_windows();
  }
  // A label frame in the section, its box in the section's own coordinates.
  static void label(WindowRecord* section, const int32_t box[4], const char* text) {
    LayoutObject* o = nullptr;
    ASSERT_TRUE(dbwin_add_object(section, 0, nullptr, box, 0, &o, 0, kObjHidden).ok());
    ASSERT_TRUE(frame_set_text(o->frame, 0xFFF, text, long(std::strlen(text))).ok());
  }
  // The window and its two rulers as they stand on the screen, in one
  // picture (two screen units a pixel, y downwards); the rulers' own
  // pictures are given back for checking.
  QImage with_rulers(const char* leaf, QImage* top, QImage* left) {
    struct Part {
      WindowHandle handle;
      QImage* out;
    } parts[] = {{w_->handle, nullptr},
                 {w_->panes[kPaneHRuler].pane, top},
                 {w_->panes[kPaneVRuler].pane, left}};
    int32_t box[4] = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    std::vector<std::pair<QImage, WindowState>> shots;
    for (const Part& p : parts) {
      EXPECT_NE(p.handle, 0u);
      HostWindow* host = p.handle ? window_host(p.handle) : nullptr;
      if (!host) continue;
      const std::string path = std::string(QB_TEST_TMP) + "/report_design_part.png";
      EXPECT_TRUE(host->save_image(path.c_str()));
      WindowState st;
      st.handle = p.handle;
      EXPECT_TRUE(wimp_get_window_state(p.handle, &st).ok());
      QImage image(path.c_str());
      if (p.out) *p.out = image;
      box[0] = std::min(box[0], st.visible[0]), box[1] = std::min(box[1], st.visible[1]);
      box[2] = std::max(box[2], st.visible[2]), box[3] = std::max(box[3], st.visible[3]);
      shots.emplace_back(image, st);
    }
    QImage all(std::max(1, (box[2] - box[0]) / 2), std::max(1, (box[3] - box[1]) / 2), QImage::Format_RGB32);
    all.fill(Qt::darkGray);
    QPainter painter(&all);
    for (const auto& [image, st] : shots)
      painter.drawImage((st.visible[0] - box[0]) / 2, (box[3] - st.visible[3]) / 2, image);
    painter.end();
    all.save(QString::fromStdString(std::string(QB_WINSHOTS) + "/" + leaf));
    return all;
  }
  // Pixels darker than mid grey in the picture between two heights of a
  // section (its own layout units), across the page's width.
  int dark_between(const QImage& image, WindowRecord* section, int32_t top, int32_t bottom) {
    const int32_t box[4] = {0, bottom, 595000, top};
    int32_t screen[4];
    EXPECT_TRUE(layout_box_to_screen(section, uint32_t(w_->handle), w_->scale, box, screen).ok());
    WindowState st;
    st.handle = w_->handle;
    EXPECT_TRUE(wimp_get_window_state(w_->handle, &st).ok());
    int dark = 0;
    const int x0 = std::max(0, (screen[0] - st.visible[0]) / 2), x1 = std::min(image.width(), (screen[2] - st.visible[0]) / 2);
    const int y0 = std::max(0, (st.visible[3] - screen[3]) / 2), y1 = std::min(image.height(), (st.visible[3] - screen[1]) / 2);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (qGray(image.pixel(x, y)) < 128) ++dark;
    return dark;
  }
};

TEST_F(ReportDesign, TheSectionsShowTheirLabelsInTheirPlaces) {
  WindowRecord* head = dbwin_shown_chain(w_);
  ASSERT_NE(head, nullptr);
  const int32_t body_label[4] = {30000, -50000, 250000, -30000};
  label(head, body_label, "Body: one record");
  ASSERT_TRUE(section_open(head, kSectionHeader, 0).ok());
  ASSERT_TRUE(section_open(head, kSectionFooter, 0).ok());
  WindowRecord* header = nullptr;
  WindowRecord* footer = nullptr;
  for (WindowRecord* r = head; r; r = r->next) {
    if (r->flags & kSectionHeader) header = r;
    if (r->flags & kSectionFooter) footer = r;
  }
  ASSERT_NE(header, nullptr);
  ASSERT_NE(footer, nullptr);
  const int32_t title[4] = {30000, -50000, 300000, -20000};
  label(header, title, "Stock report");
  label(footer, title, "End of the report");
  ASSERT_TRUE(dbwin_force_redraw(w_).ok());
  const QImage image = picture("report_design.png");
  ASSERT_FALSE(image.isNull());
  // Each section holds its label's text: dark pixels in its top 60000
  // millipoints (2000 off its top edge, a tolerance that keeps the divider
  // above out), and the sections stack header, body, footer.
  EXPECT_GT(section_top(header), section_top(head));
  EXPECT_GT(section_top(head), section_top(footer));
  for (WindowRecord* r : {header, head, footer}) {
    SCOPED_TRACE(section_title(section_kind_index(r->flags)));
    EXPECT_GT(dark_between(image, r, -2000, -60000), 30);
  }
  // Below the body's label the body is empty paper.
  EXPECT_EQ(dark_between(image, head, -56000, -84000), 0);
  // A dashed divider under every section, the body's too (the footer's
  // paper below it must not cover it): within two pixels (1600 mp) of each
  // section's bottom edge, dark dashes over about half the page's width.
  for (WindowRecord* r : {header, head, footer}) {
    SCOPED_TRACE(section_title(section_kind_index(r->flags)));
    const int32_t bottom = r->box[1];
    const int dashes = dark_between(image, r, bottom + 1600, bottom - 1600);
    EXPECT_GT(dashes, 100);
    EXPECT_LT(dashes, 400) << "dashed, not solid";
  }
  // The rulers stand along the top and the left: ticks and digits in black.
  QImage top, left;
  const QImage all = with_rulers("report_design_rulers.png", &top, &left);
  for (const QImage* ruler : {&top, &left}) {
    ASSERT_FALSE(ruler->isNull());
    int dark = 0;
    for (int y = 0; y < ruler->height(); ++y)
      for (int x = 0; x < ruler->width(); ++x) dark += qGray(ruler->pixel(x, y)) < 80;
    EXPECT_GT(dark, 40);
  }
  // The rulers stand inside the window's outline, over its top and left.
  EXPECT_EQ(all.size(), image.size());
  EXPECT_NE(all, image);
}

// A new design window shows its tool column, then the vertical ruler, then
// the page: the ruler stands over the band of the work area kept for it
// left of the page, never over the page itself, and the top ruler's 0
// stands over the page's left edge (winshots/report_design_left_edge.png).
TEST_F(ReportDesign, TheLeftRulerStandsBesideThePageNotOverIt) {
  WindowRecord* head = dbwin_shown_chain(w_);
  ASSERT_NE(head, nullptr);
  // A label near the page's left edge: 30 points (75 screen units) in.
  const int32_t near_edge[4] = {30000, -50000, 250000, -30000};
  label(head, near_edge, "Near the edge");
  ASSERT_TRUE(dbwin_force_redraw(w_).ok());
  (void)picture("report_design_left_edge_main.png");
  QImage top, left;
  const QImage all = with_rulers("report_design_left_edge.png", &top, &left);
  ASSERT_FALSE(all.isNull());
  WindowState main, vruler, hruler;
  ASSERT_TRUE(wimp_get_window_state(w_->handle, &main).ok());
  ASSERT_TRUE(wimp_get_window_state(w_->panes[kPaneVRuler].pane, &vruler).ok());
  ASSERT_TRUE(wimp_get_window_state(w_->panes[kPaneHRuler].pane, &hruler).ok());
  // Screen units: the page's left edge (work-area x 0) is the ruler's
  // right edge, to within one pixel (2 units).
  const int32_t page_left = main.visible[0] - main.scroll_x;
  EXPECT_GE(page_left, vruler.visible[2]);
  EXPECT_LE(page_left, vruler.visible[2] + 2);
  // The whole tool column is shown: the ruler starts where it ends.
  EXPECT_EQ(vruler.visible[0], main.visible[0] + w_->pane_offset);
  // The top ruler's origin is the page's left edge.
  EXPECT_EQ(hruler.visible[0] - hruler.scroll_x, page_left);
  // Pixels (two screen units each, the composite's origin at the main
  // window's top left): the label's first ink lies 75 units (37 pixels)
  // right of the page's edge, within 4 pixels, and right of the ruler.
  const int edge_px = (page_left - main.visible[0]) / 2;
  int32_t label_screen[4];
  ASSERT_TRUE(layout_box_to_screen(head, uint32_t(w_->handle), w_->scale, near_edge, label_screen).ok());
  const int y0 = (main.visible[3] - label_screen[3]) / 2, y1 = (main.visible[3] - label_screen[1]) / 2;
  int first_ink = all.width();
  for (int y = std::max(0, y0); y < std::min(all.height(), y1); ++y)
    for (int x = edge_px; x < all.width(); ++x)
      if (qGray(all.pixel(x, y)) < 100) {
        first_ink = std::min(first_ink, x);
        break;
      }
  EXPECT_NEAR(first_ink - edge_px, 37, 4);
  // Between the ruler and the label the page is blank paper: no ink in
  // the first 30 pixels of those rows.
  int ink_at_edge = 0;
  for (int y = std::max(0, y0); y < std::min(all.height(), y1); ++y)
    for (int x = edge_px + 1; x < edge_px + 30; ++x) ink_at_edge += qGray(all.pixel(x, y)) < 100;
  EXPECT_EQ(ink_at_edge, 0);
  // The top ruler shows its "0" over the page's edge: ink within 8 pixels
  // of that column in the ruler's own picture, above its tick line.
  ASSERT_FALSE(top.isNull());
  const int zero_px = (page_left - hruler.visible[0]) / 2;
  int zero_ink = 0;
  for (int y = 0; y < top.height() / 2; ++y)
    for (int x = std::max(0, zero_px - 8); x < std::min(top.width(), zero_px + 8); ++x)
      zero_ink += qGray(top.pixel(x, y)) < 80;
  EXPECT_GT(zero_ink, 5);
}

}  // namespace QB_FILE_NS
