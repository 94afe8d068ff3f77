// Rulers: the spacing of their ticks and labels by the unit's length, and
// pictures of the design window's two rulers at three unit lengths (in
// winshots/ruler_*.png).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <string>

#include "dbwindows/document_window.h"
#include "dbwindows/open_window.h"
#include "dbwindows/view_kinds.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "desktop/core/wimp_calls.h"
#include "engine_database.h"
#include "layouts/rulers.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "render/desktop_services.h"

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

}  // namespace
