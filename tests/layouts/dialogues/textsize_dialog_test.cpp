// The text size dialogue worked through its window: sizes typed, the
// spacing mode chosen, OK and Adjust-OK, the keys between the size icons,
// and a width that is not applied.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstring>
#include <string>

#include "desktop/core/caret.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "frame_support.h"
#include "layout_tree.h"
#include "layouts/designer/designer_select.h"
#include "layouts/dialogues/textsize_dialog.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"

namespace QB_FILE_NS {

// One selected frame stands in a section, and the dialogue is opened on that section. The tests
// type into its icons, send clicks and keys through the event dispatch, and then read the result
// from the frame's style.
class TextSizeDialogue : public frametest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    qt_application();
    set_host_window_factory(nullptr);
    Err loaded = template_find_block("textsize") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    top = t.chain(1);
    a = t.add(top, "a", {10000, -100000, 110000, -50000});
    a->flags |= kObjSelected;
  }
  // The windows are deleted first, while what FrameTest set up for them still stands.
  void TearDown() override {
    window_delete_all();
    FrameTest::TearDown();
  }
  WindowHandle open() {
    WindowHandle w = 0;
    Err e = textsize_dialog_open(0, nullptr, top, &w);
    EXPECT_TRUE(e.ok()) << e.text();
    return w;
  }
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
  // The key event names the window and the key code but no icon, so the caret is put into the icon
  // first to say which field the key is for.
  static int key(WindowHandle w, int icon, int32_t code) {
    EXPECT_TRUE(wimp_set_caret_position(int32_t(w), icon, -1, -1, -1, 0).ok());
    WimpEvent e;
    e.word[0] = wimp::kKeyPressed;
    e.word[1] = int32_t(w);
    e.word[7] = code;
    int claimed = 0;
    EXPECT_TRUE(wind_process_event(&e, &claimed).ok());
    return claimed;
  }
  static bool is_open(WindowHandle w) {
    WindowState st;
    return wimp_get_window_state(w, &st).ok();
  }
  static std::string text(WindowHandle w, int icon) {
    const char* s = wimp_get_icon_text(w, icon);
    return s ? s : "";
  }
  LayoutTree t;
  WindowRecord* top = nullptr;
  LayoutObject* a = nullptr;
};

TEST_F(TextSizeDialogue, ShowsTheSelectionAndAppliesTypedSizesClampedOrKeepsOpenWithAdjust) {
  WindowHandle w = open();
  EXPECT_EQ(text(w, kTsWidth), "12");
  EXPECT_EQ(text(w, kTsHeight), "12");
  QApplication::processEvents();
  WindowObject* o = window_lookup(w);
  ASSERT_NE(o, nullptr);
  ASSERT_NE(o->host(), nullptr);
  EXPECT_TRUE(o->host()->save_image((std::string(QB_TEST_TMP) + "/textsize-dialogue.png").c_str()));
  // Sizes are stored in sixteenths of a point: 7 becomes 112, 0.01 would be 0.16 and is raised to
  // 1, and 5000 would be 80000 and is cut to 16000. The cases depend on their order, because the
  // frame is not reset: the last one expects the sizes left by the second.
  struct Case {
    const char* width;
    const char* height;
    int32_t buttons;
    int32_t x, y;
    bool stays;
  } cases[] = {
      {"0.01", "", 4, 1, 1, false},       // the smallest size; no height: the width
      {"5000", "7", 1, 16000, 112, true},  // Adjust keeps it open
      {"", "20", 4, 16000, 112, true},    // no width: nothing applied, still open
  };
  for (const Case& c : cases) {
    // Only the first case closes the window, so it is opened again for the second, and the third
    // works in the window that Adjust left open.
    if (!is_open(w)) w = open();
    ASSERT_TRUE(window_set_icon_text(w, kTsWidth, c.width).ok());
    ASSERT_TRUE(window_set_icon_text(w, kTsHeight, c.height).ok());
    EXPECT_EQ(click(w, kTsOk, c.buttons), 1);
    EXPECT_EQ(a->frame->style.x_size, c.x) << c.width;
    EXPECT_EQ(a->frame->style.y_size, c.y) << c.width;
    EXPECT_EQ(is_open(w), c.stays) << c.width;
  }
  EXPECT_EQ(click(w, kTsCancel), 1);
  EXPECT_FALSE(is_open(w));
}

TEST_F(TextSizeDialogue, ExactSpacingChosenTypedAndAppliedWithReturn) {
  WindowHandle w = open();
  EXPECT_EQ(click(w, kTsExactRadio), 1);
  int32_t caret[6];
  // The caret block gives the window in word 0 and the icon in word 1; choosing the radio has
  // moved the caret into the field that belongs to it.
  ASSERT_TRUE(wimp_get_caret_position(caret).ok());
  EXPECT_EQ(caret[1], kTsExact);
  ASSERT_TRUE(window_set_icon_text(w, kTsExact, "20").ok());
  EXPECT_EQ(key(w, kTsExact, 13), 1);
  EXPECT_FALSE(is_open(w));
  EXPECT_EQ(a->frame->style.spacing_mode, 1u);
  // Line spacing is kept in millipoints, unlike the sizes, so 20 points are 20000.
  EXPECT_EQ(a->frame->style.line_spacing, 20000);
}

TEST_F(TextSizeDialogue, TabFromTheWidthCopiesItToTheHeightOtherKeysPassBy) {
  WindowHandle w = open();
  ASSERT_TRUE(window_set_icon_text(w, kTsWidth, "9").ok());
  // 394 is the code of the Tab key. It replaces the 12 in the height with the width's 9 and moves
  // the caret there.
  EXPECT_EQ(key(w, kTsWidth, 394), 1);
  EXPECT_EQ(text(w, kTsHeight), "9");
  int32_t caret[6];
  ASSERT_TRUE(wimp_get_caret_position(caret).ok());
  EXPECT_EQ(caret[1], kTsHeight);
  // A result of 0 means the dialogue did not claim the key, so an ordinary character is left for
  // others to handle and changes nothing about the window being open.
  EXPECT_EQ(key(w, kTsHeight, 'x'), 0);
  EXPECT_TRUE(is_open(w));
  EXPECT_EQ(click(w, kTsCancel), 1);
  EXPECT_FALSE(is_open(w));
}

}  // namespace
