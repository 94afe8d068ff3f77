// The grid dialogue worked through its window: the grid shown, values
// typed and stepped with the arrows, OK, Adjust-OK and Return handing the
// new grid over, values below 1 keeping the old ones, Cancel.
#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <vector>

#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "layouts/dialogues/grid_dialog.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"

namespace QB_FILE_NS {

// The callback given to griddlg_open captures nothing, so it can't reach the fixture and leaves
// its grids in this function's static list instead. The list outlives a test, so SetUp empties it.
std::vector<std::vector<int32_t>>& received() {
  static std::vector<std::vector<int32_t>> r;
  return r;
}

class GridDialogue : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    set_host_window_factory(nullptr);
    // The template store is loaded only if the block is not there yet, since an earlier test in
    // the same run may have loaded it.
    Err loaded = template_find_block("GridBox") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    received().clear();
  }
  // Runs after a failed assertion too, so a dialogue left open does not reach the next test.
  void TearDown() override { window_delete_all(); }
  WindowHandle open(const int32_t* grid) {
    WindowHandle w = 0;
    Err e = griddlg_open(
        grid, 0,
        [](void*, const int32_t* g) {
          // Copies the words out, so nothing depends on the dialogue's pointer after the callback
          // returns.
          received().emplace_back(g, g + kGridWords);
          return Err();
        },
        nullptr, &w);
    EXPECT_TRUE(e.ok()) << e.text();
    return w;
  }
  // Sends a mouse click through the normal event dispatch: word 3 holds the buttons (4 Select, 1
  // Adjust), word 4 the window and word 5 the icon. The result is 1 when a handler claimed it.
  static int click(WindowHandle w, int icon, int32_t buttons = 4) {
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    e.word[3] = buttons;
    e.word[4] = int32_t(w);
    e.word[5] = icon;
    int claimed = 0;
    EXPECT_TRUE(wind_process_event(&e, &claimed).ok());
    return claimed;
  }
  static std::string text(WindowHandle w, int icon) {
    const char* s = wimp_get_icon_text(w, icon);
    return s ? s : "";
  }
  // A deleted window has no state to give, so an error from the call is taken as closed.
  static bool is_open(WindowHandle w) {
    WindowState st;
    return wimp_get_window_state(w, &st).ok();
  }
};

TEST_F(GridDialogue, ShowsTheGridAndHandsOverTypedValuesKeepingOldOnesBelowOne) {
  int32_t grid[kGridWords];
  grid_init(grid, nullptr);
  WindowHandle w = open(grid);
  EXPECT_EQ(text(w, kGdXSpacing), "10mm");  // 1 cm
  EXPECT_EQ(text(w, kGdXDivisions), "4");
  EXPECT_FALSE(wimp_icon_is_selected(w, kGdShow));
  // Lets Qt deal with its pending events before the picture is saved.
  QApplication::processEvents();
  WindowObject* o = window_lookup(w);
  ASSERT_NE(o, nullptr);
  ASSERT_NE(o->host(), nullptr);
  EXPECT_TRUE(o->host()->save_image((std::string(QB_TEST_TMP) + "/grid-dialogue.png").c_str()));

  ASSERT_TRUE(window_set_icon_text(w, kGdXSpacing, "2cm").ok());
  ASSERT_TRUE(window_set_icon_text(w, kGdXDivisions, "5").ok());
  ASSERT_TRUE(window_set_icon_text(w, kGdYSpacing, "").ok());    // keeps 28346
  ASSERT_TRUE(window_set_icon_text(w, kGdYDivisions, "0").ok());  // keeps 4
  ASSERT_TRUE(wimp_set_icon_selected(w, kGdShow, true).ok());
  EXPECT_EQ(click(w, kGdOk, 1), 1);  // Adjust: stays open
  ASSERT_EQ(received().size(), 1u);
  const std::vector<int32_t>& g = received()[0];
  EXPECT_EQ(g[kGridShow], 1);
  EXPECT_EQ(g[kGridLock], 0);
  EXPECT_EQ(g[kGridSpacingX], 56693);
  EXPECT_EQ(g[kGridDivisionsX], 5);
  // The step is the spacing divided by the divisions in whole millipoints: 56693 / 5 = 11338, the
  // remainder dropped.
  EXPECT_EQ(g[kGridStepX], 56693 / 5);
  EXPECT_EQ(g[kGridSpacingY], kGridDefaultSpacing);
  EXPECT_EQ(g[kGridDivisionsY], kGridDefaultDivisions);
  EXPECT_TRUE(is_open(w));
  // The arrows step by a division and a millimetre; Return is OK.
  EXPECT_EQ(click(w, kGdXDivisions + 1), 1);
  EXPECT_EQ(text(w, kGdXDivisions), "6");
  EXPECT_EQ(click(w, kGdYSpacing - 1), 1);
  // The field was emptied before OK, so the 9mm shows that the arrow steps down from the 10 mm
  // that was kept.
  EXPECT_EQ(text(w, kGdYSpacing), "9mm");
  WimpEvent key;
  key.word[0] = wimp::kKeyPressed;
  key.word[1] = int32_t(w);
  key.word[7] = 13;
  int claimed = 0;
  ASSERT_TRUE(wind_process_event(&key, &claimed).ok());
  EXPECT_EQ(claimed, 1);
  // The two arrow clicks handed nothing over by themselves; only OK and Return add a grid.
  ASSERT_EQ(received().size(), 2u);
  EXPECT_EQ(received()[1][kGridDivisionsX], 6);
  // 9 mm is 25511.8 millipoints, rounded to the nearest.
  EXPECT_EQ(received()[1][kGridSpacingY], 25512);
  EXPECT_FALSE(is_open(w));
}

TEST_F(GridDialogue, CancelHandsNothingOverAndMillimetresParse) {
  WindowHandle w = open(nullptr);
  EXPECT_EQ(click(w, kGdCancel), 1);
  EXPECT_FALSE(is_open(w));
  EXPECT_TRUE(received().empty());
  // A bare number is read as millimetres. Text that can't be used and negative values give 0, a
  // tiny positive length is raised to 10 (0.001 mm would be about 3), and a huge one stops at
  // 1999999999.
  struct Case {
    const char* text;
    int32_t mp;
  } cases[] = {{"10", 28346}, {"1cm", 28346}, {"1in", 72000}, {"12pt", 12000}, {"2 furlongs", 0},
                 {"", 0}, {"x", 0}, {"-3", 0}, {"0.001", 10}, {"1e30", 1999999999}};
  for (const Case& c : cases) EXPECT_EQ(griddlg_parse_mm(c.text), c.mp) << c.text;
}

}  // namespace
