// The design view's boxes opened from its menus: "Grid" on the layout's
// grid, its OK writing the grid back; "OtherSz" the text size box;
// "Picture" the picture format box; nothing for a window without a layout.
#include <gtest/gtest.h>

#include <QApplication>

#include <string>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_chain.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "layouts/dialogues/grid_dialog.h"
#include "layouts/model/layout_coords.h"
#include "layouts/designer/layout_grid.h"
#include "layouts/dialogues/picformat_dialog.h"
#include "layouts/dialogues/textsize_dialog.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "shell/dialogues/design_dialogues.h"

namespace QB_FILE_NS {

// Drives design_dialogue_open by box name against a window assembled by hand. SetUp creates the
// window, gives it one chain and points its view at the fixture's own state_, so a test can read
// straight from that array what a box wrote. Boxes are worked through their icons and through
// clicks sent to the ordinary event dispatch. TearDown closes the open box first, then takes the
// borrowed chain and state off the view before deleting the chain and closing the window.
class DesignDialogues : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    // Templates stay loaded between tests in one process, so the store is read only when GridBox
    // is not there yet.
    Err loaded = template_find_block("GridBox") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    ASSERT_TRUE(dbwin_create(0, nullptr, true, nullptr, "/data/Dialogues.qb1", &w_).ok());
    const int32_t box[4] = {0, -300000, 595000, 0};
    ASSERT_TRUE(dbwin_chain_new(&chain_, nullptr, nullptr, box).ok());
    w_->view->first_chain = chain_;
    w_->scale = kLayoutScale100;
    grid_init(state_.state, nullptr);
    w_->view->layout_state = &state_;
  }
  void TearDown() override {
    framedlg_close().ignore();
    // state_ belongs to the fixture and the chain is deleted separately below, so the view must
    // point to neither when the window closes.
    w_->view->layout_state = nullptr;
    w_->view->first_chain = nullptr;
    EXPECT_TRUE(dbwin_delete_chain(chain_, Err()).ok());
    EXPECT_TRUE(dbwin_close(w_, Err()).ok());
    window_delete_all();
  }
  // Returns the claimed flag, so a caller can tell a click that a handler took from one that was
  // dispatched without effect.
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
  DocumentWindow* w_ = nullptr;
  WindowRecord* chain_ = nullptr;
  LayoutWindowState state_;
};

TEST_F(DesignDialogues, TheGridBoxShowsTheLayoutsGridAndWritesItBack) {
  WindowHandle box = 0;
  ASSERT_TRUE(design_dialogue_open("Grid", w_, &box).ok());
  ASSERT_NE(box, 0);
  EXPECT_STREQ(wimp_get_icon_text(box, kGdXSpacing), "10mm");
  ASSERT_TRUE(window_set_icon_text(box, kGdXSpacing, "2cm").ok());
  ASSERT_TRUE(wimp_set_icon_selected(box, kGdLock, true).ok());
  EXPECT_EQ(click(box, kGdOk), 1);
  // 2cm in units of 1/72000 inch: 2 / 2.54 * 72000 = 56692.9, rounded to 56693.
  EXPECT_EQ(state_.state[kGridSpacingX], 56693);
  // Integer division, so the step is 14173 and the remainder is dropped.
  EXPECT_EQ(state_.state[kGridStepX], 56693 / 4);
  EXPECT_EQ(state_.state[kGridLock], 1);
}

TEST_F(DesignDialogues, TheTextSizeAndPictureBoxesOpenOnTheLayout) {
  for (const char* name : {"OtherSz", "Picture"}) {
    SCOPED_TRACE(name);
    WindowHandle box = 0;
    Err e = design_dialogue_open(name, w_, &box);
    ASSERT_TRUE(e.ok()) << e.text();
    EXPECT_NE(box, 0);
    // Reading the state back shows that the handle names an existing window, beyond being nonzero.
    WindowState st;
    EXPECT_TRUE(wimp_get_window_state(box, &st).ok());
  }
  EXPECT_NE(framedlg_model(), nullptr);
}

TEST_F(DesignDialogues, NothingOpensWithoutALayoutOrForAnotherName) {
  // Starts nonzero so that the 0 expected below proves a refused open clears the handle.
  WindowHandle box = 7;
  EXPECT_EQ(design_dialogue_open("Grid", nullptr, &box).status_code(), 1);
  EXPECT_EQ(box, 0);
  EXPECT_EQ(design_dialogue_open("Zoom", w_, &box).status_code(), 1);
  // The same window is now refused for "Grid", so it is the layout state that decides, not the
  // window alone.
  w_->view->layout_state = nullptr;
  EXPECT_EQ(design_dialogue_open("Grid", w_, &box).status_code(), 1);
  EXPECT_EQ(box, 0);
}

}  // namespace
