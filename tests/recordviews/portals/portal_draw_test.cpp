// How a portal's rows are drawn and coloured: each row stays inside its
// cell and off the scroll strip, and the settings dialogue's colour button
// picks the alternate colour through the colour picker.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <string>

#include "desktop/classes/colour_dialogue.h"
#include "layouts/designer/designer_select.h"
#include "layouts/model/layout_object_box.h"
#include "platform/modal_run.h"
#include "recordviews/portals/portal_dialogue.h"
#include "recordviews/portal_fixture.h"
#include "recordviews/portals/portal_scroll.h"

namespace QB_FILE_NS {

using portal_fixture::Portals;

constexpr uint32_t kRed = 0x0000FF00u;  // 0xBBGGRR00

// A row frame reaching below its row and past the frame's right edge
// paints only inside its own cell: its border leaves no line in the row
// after the last record, on the scroll strip or beside the portal.
TEST_F(Portals, RowsAreDrawnInsideTheirCellsAndOffTheStrip) {
  SubView* sv = object_subview(portal());
  ASSERT_NE(sv, nullptr);
  sv->words[1] |= 0x4;  // a scroll bar
  picture("portal_rows_unclipped.png");  // binds the row layout's frames
  LayoutObject* amount = nullptr;
  for (LayoutObject* o = sv->child->objects; o; o = o->next)
    if (o->field && std::strcmp(field_name(o->field), "Amount") == 0) amount = o;
  ASSERT_NE(amount, nullptr);
  // 18000 below the row's bottom, and 40000 past the portal's right edge
  // (the cells are 288000 wide beside the strip).
  amount->frame->style.flags &= ~3u;  // neither fitted to its width nor its height
  const int32_t wide[4] = {180000, -38000, 340000, -2000};
  ASSERT_FALSE(layout_object_store_box(amount, wide, false));
  // Painted afresh: the window's picture would otherwise still be the one
  // taken before the frame grew.
  ASSERT_TRUE(dbwin_force_redraw(w_).ok());
  const QImage image = picture("portal_rows_clipped.png");
  ASSERT_FALSE(image.isNull());
  // The grown frame is what was painted: its left edge now runs on to the
  // second row's bottom, where the old frame ended 2000 higher.
  int edge = 0;
  for (int32_t x = 299200; x <= 300800; x += 400)
    if ((colour_at(image, x, -159200) & 0xFF) < 0x80) ++edge;
  ASSERT_GT(edge, 0) << "the frame was not painted at its new size";
  // Smith's orders fill rows 0 and 1 (frame top -120000, rows of 20000);
  // the second order's frame would end at -178000, in row 2.
  int dark = 0;
  for (int32_t y = -174000; y >= -182000; y -= 400)
    for (int32_t x : {350000, 380000})
      if ((colour_at(image, x, y) & 0xFF) < 0x80) ++dark;
  EXPECT_EQ(dark, 0) << "no line below the last record's row";
  for (int32_t x = 409000; x < 418000; x += 400)
    EXPECT_NE(colour_at(image, x, -132000), 0x000000u) << "the strip is the strip's, at " << x;
  for (int32_t y = -124000; y > -160000; y -= 400)
    EXPECT_EQ(colour_at(image, 430000, y), 0xFFFFFFu) << "nothing beside the portal, at " << y;
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

// The colour button opens the colour picker on the alternate colour; the
// colour chosen is the portal's once OK applies; a cancelled picker
// changes nothing.  The swatch beside the button shows the colour.
TEST_F(Portals, TheColourButtonPicksTheAlternateColour) {
  struct Restore {
    ~Restore() { set_modal_script(nullptr); }
  } restore;
  ASSERT_TRUE(dbwin_switch_show(w_, 0).ok());
  LayoutObject* p = portal();
  ASSERT_FALSE(portaldlg_open(p));
  const WindowHandle d = WindowHandle(portaldlg_window());
  ASSERT_NE(d, 0);
  ASSERT_TRUE(wimp_icon_is_selected(d, 16));
  int runs = 0;
  uint32_t shown = 0;
  set_modal_script([&](ModalSession& session) {
    ++runs;
    ASSERT_EQ(session.kind(), ModalKind::kColourDialogue);
    EXPECT_EQ(session.widget()->windowTitle().toStdString(), "Alternate colour");
    shown = 1;
    session.cancel();
  });
  ASSERT_FALSE(portaldlg_click(17, kButtonSelect));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(shown, 1u);
  ASSERT_FALSE(portaldlg_click(1, kButtonAdjust));
  EXPECT_EQ(uint32_t(object_subview(p)->words[2]), 0xEEEEEE00u) << "cancelled: the colour stays";
  set_modal_script([&](ModalSession& session) {
    ++runs;
    session.set_colour(palette_to_host_colour(kRed));
    EXPECT_TRUE(session.accept());
  });
  // The swatch beside the button shows the pale grey, then the colour
  // picked.
  // Pixels of the colour near the button's right (the swatch's part of
  // the dialogue's picture, whatever its scale).
  const auto swatch = [&](const char* leaf, QRgb colour) {
    HostWindow* host = window_host(d);
    const std::string path = std::string(QB_WINSHOTS) + "/" + leaf;
    EXPECT_TRUE(host && host->save_image(path.c_str()));
    const QImage image(path.c_str());
    int n = 0;
    for (int y = image.height() * 6 / 10; y < image.height() * 9 / 10; ++y)
      for (int x = image.width() * 3 / 4; x < image.width(); ++x)
        if ((image.pixel(x, y) & 0xFFFFFF) == colour) ++n;
    return n;
  };
  const int patch = swatch("portal_dialogue_grey.png", 0xEEEEEEu);
  EXPECT_GT(patch, 200) << "the pale grey";
  EXPECT_LT(patch, 2000) << "only the swatch";
  ASSERT_FALSE(portaldlg_click(17, kButtonSelect));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(uint32_t(object_subview(p)->words[2]), 0xEEEEEE00u) << "nothing applied before OK";
  // Within 5%: the outline about each colour differs.
  EXPECT_NEAR(swatch("portal_dialogue_red.png", 0xFF0000u), patch, patch / 20) << "the colour picked, all over";
  // With the alternate colour off the button is shaded and opens nothing.
  ASSERT_FALSE(wimp_set_icon_selected(d, 16, false));
  ASSERT_FALSE(portaldlg_click(16, kButtonSelect));
  ASSERT_FALSE(portaldlg_click(17, kButtonSelect));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(swatch("portal_dialogue_off.png", 0xFF0000u), 0) << "no colour while it is off";
  ASSERT_FALSE(wimp_set_icon_selected(d, 16, true));
  ASSERT_FALSE(portaldlg_click(16, kButtonSelect));
  ASSERT_FALSE(portaldlg_click(1, kButtonSelect));
  EXPECT_EQ(portaldlg_window(), 0u);
  EXPECT_EQ(uint32_t(object_subview(p)->words[2]), kRed);
  // The record window paints every second row red.
  ASSERT_TRUE(dbwin_switch_show(w_, 1).ok());
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  const QImage image = picture("portal_rows_red.png");
  EXPECT_EQ(colour_at(image, 205000, -150000), 0xFF0000u);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

using portal_fixture::Portals;

// A portal left selected in the designer keeps its outline once the window
// browses: the designer's selection goes with the designer, so its
// exclusive-or box no longer cancels the portal's thin border.  The left
// and bottom edges are sampled (tolerance: any dark pixel within two
// pixels of the edge).
TEST_F(Portals, ASelectedPortalKeepsItsOutlineWhenBrowsing) {
  ASSERT_TRUE(dbwin_switch_show(w_, 0).ok());
  LayoutObject* p = portal();
  ASSERT_NE(p, nullptr);
  ASSERT_FALSE(layout_select_frame(p->owner, p, uint32_t(w_->handle)));
  picture("portal_selected_design.png");
  ASSERT_TRUE(dbwin_switch_show(w_, 1).ok());
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  const QImage image = picture("portal_selected_browse.png");
  EXPECT_EQ(p->frame->style.border.border, kBorderThin);
  EXPECT_FALSE(p->flags & kObjSelected) << "the designer's selection ends with the designer";
  const auto dark_near = [&](int32_t x0, int32_t y0, int32_t dx, int32_t dy) {
    int dark = 0;
    for (int k = -2; k <= 2; ++k)
      if ((colour_at(image, x0 + k * dx, y0 + k * dy) & 0xFF) < 0x80) ++dark;
    return dark;
  };
  EXPECT_GT(dark_near(120000, -190000, 400, 0), 0) << "the left edge, below the rows";
  EXPECT_GT(dark_near(300000, -200000, 0, 400), 0) << "the bottom edge";
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

}  // namespace QB_FILE_NS
