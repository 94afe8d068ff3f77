// Rulers: the spacing of their ticks and labels by the unit's length,
// pictures of the design window's two rulers at three unit lengths (in
// winshots/ruler_*.png), and the pointer's marks on them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <string>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/design/ruler_marks.h"
#include "dbwindows/views/window_chain.h"
#include "dbwindows/views/view_kinds.h"
#include "desktop/core/pointer.h"
#include "desktop/core/redraw.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "desktop/core/wimp_calls.h"
#include "engine_database.h"
#include "layouts/designer/rulers.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"

namespace QB_FILE_NS {

TEST(RulerSpacing, StepsGrowByTenUntilSixtyFourUnits) {
  struct Case {
    int32_t unit;  // OS units times 4000
    int64_t step, label, os;
  } cases[] = {
      {71 * 4000, 71 * 4000, 1, 71},        // labels 0, 1, 2; half ticks
      {80 * 4000, 80 * 4000, 1, 80},        // tenths from here
      {7 * 4000, 70 * 4000, 10, 70},        // labels by 10
      {2 * 4000, 200 * 4000, 100, 200},     // by 100
      {0, 100000, 100000, 25},              // a unit below 1 counts as 1, and the loop ends
      {-5, 100000, 100000, 25},
  };
  for (const Case& c : cases) {
    const RulerSpacing s = ruler_spacing(c.unit, 1, 4000);
    if (c.unit >= 1) {
      EXPECT_EQ(s.step, c.step) << c.unit;
      EXPECT_EQ(s.label, c.label) << c.unit;
      EXPECT_EQ(s.os, c.os) << c.unit;
    } else {
      EXPECT_GE(s.step, 1);
      EXPECT_LE(s.label, int64_t(1000000000000));
    }
  }
}

TEST(RulerSpacing, TheVisibleRangeReachesEightUnitsBeyondTheRectangle) {
  int64_t first = 0, end = 0;
  ruler_visible_range(71 * 4000, 1, 4000, 0, 200, &first, &end);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(end, 3);  // (208 / 71) + 1
  ruler_visible_range(71 * 4000, 1, 4000, 150, 300, &first, &end);
  EXPECT_EQ(first, 2);  // 142 / 71
  EXPECT_EQ(end, 5);
}

double g_unit = 28346.456692913387;

class Rulers : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    ruler_set_unit_choice([] { return g_unit; });
  }
  void TearDown() override {
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    window_delete_all();
    ruler_set_unit_choice(nullptr);
  }
  // Saves the two rulers of a design window at the unit.
  void picture(const std::string& name, double millipoints) {
    g_unit = millipoints;
    const std::string path = make_engine_database(("Rulers_" + name + ".qb1").c_str());
    DocumentWindow* w = nullptr;
    Err e = dbwin_open_file(0, path.c_str(), nullptr, true, &w);
    ASSERT_TRUE(e.ok()) << e.text();
    const int32_t asked[4] = {100, 100, 1300, 900};
    ASSERT_TRUE(dbwin_open_with_panes(w, asked, false).ok());
    QApplication::processEvents();
    for (int slot : {kPaneHRuler, kPaneVRuler}) {
      ASSERT_NE(w->panes[slot].pane, 0u) << slot;
      HostWindow* host = window_host(w->panes[slot].pane);
      ASSERT_NE(host, nullptr);
      const std::string shot = std::string(QB_WINSHOTS) + "/ruler_" + name +
                               (slot == kPaneHRuler ? "_top.png" : "_left.png");
      ASSERT_TRUE(host->save_image(shot.c_str()));
      const QImage image(QString::fromStdString(shot));
      // Something was drawn in black: ticks and digits.
      int dark = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 80;
      EXPECT_GT(dark, 40) << shot;
    }
    ASSERT_TRUE(dbwin_close(w, Err()).ok());
  }
};

TEST_F(Rulers, PicturesAtThreeUnitLengths) {
  picture("cm", 28346.456692913387);  // 70 OS units: 0, 1, 2 with half ticks
  picture("80", 80 * 400.0);          // tenths
  picture("mm", 2834.645669291339);   // labels by 10
  picture("pt", 1000.0);              // labels by 100
}

// The pointer's marks: an inverted line on each ruler at the pointer,
// moved with it, painted again when a ruler is redrawn, and gone without a
// trace.
TEST_F(Rulers, PointerMarksFollowAndGoLeavingTheRulersAsTheyWere) {
  const std::string path = make_engine_database("Rulers_marks.qb1");
  DocumentWindow* w = nullptr;
  Err e = dbwin_open_file(0, path.c_str(), nullptr, true, &w);
  ASSERT_TRUE(e.ok()) << e.text();
  const int32_t asked[4] = {100, 100, 1300, 900};
  ASSERT_TRUE(dbwin_open_with_panes(w, asked, false).ok());
  QApplication::processEvents();
  WindowRecord* chain = dbwin_shown_chain(w);
  WindowRecord* own = nullptr;
  if (!chain) {
    const int32_t box[4] = {0, -400000, 400000, 0};
    ASSERT_TRUE(dbwin_chain_new(&own, nullptr, nullptr, box).ok());
    w->view->first_chain = chain = own;
  }
  const auto shot = [&](int slot, const char* name) {
    const std::string file = std::string(QB_WINSHOTS) + "/ruler_marks_" + name + ".png";
    EXPECT_TRUE(window_host(w->panes[slot].pane)->save_image(file.c_str()));
    return QImage(QString::fromStdString(file));
  };
  const QImage top = shot(kPaneHRuler, "top_before"), left = shot(kPaneVRuler, "left_before");
  WindowState main;
  ASSERT_TRUE(wimp_get_window_state(w->handle, &main).ok());
  WindowState hs, vs;
  ASSERT_TRUE(wimp_get_window_state(w->panes[kPaneHRuler].pane, &hs).ok());
  ASSERT_TRUE(wimp_get_window_state(w->panes[kPaneVRuler].pane, &vs).ok());
  const int32_t x = hs.visible[0] + 300, y = vs.visible[3] - 200;
  ASSERT_LT(x, main.visible[2]);
  ASSERT_GT(y, main.visible[1]);
  pointer_move_to(x, y);
  ruler_marks_show(chain);
  EXPECT_EQ(ruler_marks_at(w, true), x);
  EXPECT_EQ(ruler_marks_at(w, false), y);
  const QImage top_marked = shot(kPaneHRuler, "top"), left_marked = shot(kPaneVRuler, "left");
  // A column of the top ruler and a row of the left one are inverted.
  const int column = (x - hs.visible[0]) / 2, row = (vs.visible[3] - y) / 2;
  int changed = 0;
  for (int py = 0; py < top.height(); ++py) changed += top.pixel(column, py) != top_marked.pixel(column, py);
  EXPECT_GE(changed, top.height() - 2);
  int best = 0;
  for (int py = std::max(0, row - 3); py <= std::min(left.height() - 1, row + 3); ++py) {
    changed = 0;
    for (int px = 0; px < left.width(); ++px) changed += left.pixel(px, py) != left_marked.pixel(px, py);
    best = std::max(best, changed);
  }
  EXPECT_GE(best, left.width() - 2);
  // A ruler painted afresh paints its mark again.
  ASSERT_TRUE(wimp_force_redraw(w->panes[kPaneHRuler].pane, nullptr).ok());
  QApplication::processEvents();
  EXPECT_EQ(shot(kPaneHRuler, "top_redrawn"), top_marked);
  // Moved, then hidden: the rulers as they were.
  pointer_move_to(x + 40, y - 40);
  ruler_marks_show(chain);
  EXPECT_NE(shot(kPaneHRuler, "top_moved"), top_marked);
  ruler_marks_hide();
  EXPECT_EQ(ruler_marks_at(w, true), kNoRulerMark);
  EXPECT_EQ(shot(kPaneHRuler, "top_after"), top);
  EXPECT_EQ(shot(kPaneVRuler, "left_after"), left);
  if (own) {
    w->view->first_chain = nullptr;
    EXPECT_TRUE(dbwin_delete_chain(own, Err()).ok());
  }
  ASSERT_TRUE(dbwin_close(w, Err()).ok());
}

// Marks still shown when their window closes go with it: a window opened
// later (which may be given the closed one's address) has none.
TEST_F(Rulers, PointerMarksGoWithTheirWindow) {
  const std::string path = make_engine_database("Rulers_marks_gone.qb1");
  const int32_t asked[4] = {100, 100, 1300, 900};
  DocumentWindow* w = nullptr;
  Err e = dbwin_open_file(0, path.c_str(), nullptr, true, &w);
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_TRUE(dbwin_open_with_panes(w, asked, false).ok());
  QApplication::processEvents();
  WindowRecord* chain = dbwin_shown_chain(w);
  WindowRecord* own = nullptr;
  if (!chain) {
    const int32_t box[4] = {0, -400000, 400000, 0};
    ASSERT_TRUE(dbwin_chain_new(&own, nullptr, nullptr, box).ok());
    w->view->first_chain = chain = own;
  }
  WindowState hs, vs;
  ASSERT_TRUE(wimp_get_window_state(w->panes[kPaneHRuler].pane, &hs).ok());
  ASSERT_TRUE(wimp_get_window_state(w->panes[kPaneVRuler].pane, &vs).ok());
  pointer_move_to(hs.visible[0] + 300, vs.visible[3] - 200);
  ruler_marks_show(chain);
  ASSERT_NE(ruler_marks_at(w, true), kNoRulerMark);
  if (own) {
    w->view->first_chain = nullptr;
    EXPECT_TRUE(dbwin_delete_chain(own, Err()).ok());
  }
  const DocumentWindow* gone = w;
  ASSERT_TRUE(dbwin_close(w, Err()).ok());
  // Only the address is compared; nothing is read through it.
  EXPECT_EQ(ruler_marks_at(gone, true), kNoRulerMark);
  EXPECT_EQ(ruler_marks_at(gone, false), kNoRulerMark);
  DocumentWindow* next = nullptr;
  e = dbwin_open_file(0, path.c_str(), nullptr, true, &next);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(ruler_marks_at(next, true), kNoRulerMark);
  EXPECT_EQ(ruler_marks_at(next, false), kNoRulerMark);
  ASSERT_TRUE(dbwin_close(next, Err()).ok());
}

}  // namespace
