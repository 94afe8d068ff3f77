// The picture format dialogue worked through its window: the selection's
// placement shown, a radio chosen, the scale stepped, OK applying only
// what changed, Fit to frame shading the scale, the limits of scale and
// aspect, Cancel and the window going away.
#include <gtest/gtest.h>

#include <QApplication>

#include <string>

#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "frame_support.h"
#include "layout_tree.h"
#include "layouts/designer/designer_select.h"
#include "layouts/designer/designer_style.h"
#include "layouts/dialogues/picformat_dialog.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"

namespace QB_FILE_NS {

class PicFormatDialogue : public frametest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    qt_application();
    set_host_window_factory(nullptr);
    Err loaded = template_find_block("PicFormat") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    top = t.chain(1);
    a = t.add(top, "a", {10000, -100000, 110000, -50000});
    a->flags |= kObjSelected;
    a->frame->style.kind = kKindPicture;
    a->frame->style.ext_a = 2835;  // 1 mm
    a->frame->style.ext_flags = kPicXOffset | kPicBottom;
  }
  void TearDown() override {
    framedlg_close().ignore();
    window_delete_all();
    FrameTest::TearDown();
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
  static bool shaded(WindowHandle w, int icon) {
    uint8_t block[32] = {};
    EXPECT_TRUE(wimp_get_icon_state(w, icon, block).ok());
    return (wimp::uword(block, 16) & wimp::kIconShaded) != 0;
  }
  static std::string text(WindowHandle w, int icon) {
    const char* s = wimp_get_icon_text(w, icon);
    return s ? s : "";
  }
  LayoutTree t;
  WindowRecord* top = nullptr;
  LayoutObject* a = nullptr;
};

TEST_F(PicFormatDialogue, ARadioAndAStepAppliedOnlyWhatChanged) {
  WindowHandle w = 0;
  ASSERT_TRUE(framedlg_open(top, &w).ok());
  EXPECT_EQ(text(w, kPfXOffset), "1mm");
  EXPECT_EQ(text(w, kPfScale), "100");
  EXPECT_TRUE(wimp_icon_is_selected(w, kPfXOffsetRadio));
  EXPECT_FALSE(shaded(w, kPfXOffset));
  QApplication::processEvents();
  WindowObject* o = window_lookup(w);
  ASSERT_NE(o, nullptr);
  ASSERT_NE(o->host(), nullptr);
  EXPECT_TRUE(o->host()->save_image((std::string(QB_TEST_TMP) + "/picformat-dialogue.png").c_str()));

  EXPECT_EQ(click(w, 17), 1);  // Top
  EXPECT_EQ(click(w, 20), 1);  // scale + 1
  EXPECT_EQ(text(w, kPfScale), "101");
  ASSERT_TRUE(window_set_icon_text(w, kPfXOffset, "9mm").ok());  // typed, not marked changed
  EXPECT_EQ(click(w, kPfOk, 1), 1);  // Adjust: stays open
  EXPECT_EQ(a->frame->style.ext_flags & 0xF0u, uint32_t(kPicTop));
  EXPECT_EQ(a->frame->style.ext_c, 101000);
  EXPECT_EQ(a->frame->style.ext_a, 2835);
  EXPECT_NE(framedlg_model(), nullptr);
  // Fit to frame shades the scale; Cancel closes.
  EXPECT_EQ(click(w, kPfFit), 1);
  EXPECT_TRUE(shaded(w, kPfScale));
  EXPECT_FALSE(shaded(w, kPfLock));
  EXPECT_EQ(click(w, kPfCancel), 1);
  EXPECT_EQ(framedlg_model(), nullptr);
  EXPECT_EQ(a->frame->style.ext_flags & kPicFit, 0u);
}

// Scale and aspect are up/down number fields from 0 to 10000 per cent: the
// arrows step within the limits (Adjust the other way), and a typed text
// that is not wholly a number reads as 0 and is marked changed.
TEST_F(PicFormatDialogue, ScaleAndAspectStepAndReadWithinTheirLimits) {
  a->frame->style.ext_c = 9999500;  // 9999.5 %
  a->frame->style.ext_d = 150000;
  WindowHandle w = 0;
  ASSERT_TRUE(framedlg_open(top, &w).ok());
  EXPECT_EQ(text(w, kPfScale), "9999.5");
  EXPECT_EQ(text(w, kPfAspect), "150");
  const struct {
    int icon;
    int32_t buttons;
    const char* scale;
    const char* aspect;
  } steps[] = {{20, 4, "10000", "150"}, {20, 4, "10000", "150"}, {20, 1, "9999", "150"},
               {19, 4, "9998", "150"},  {24, 4, "9998", "151"},  {23, 1, "9998", "152"}};
  for (const auto& step : steps) {
    EXPECT_EQ(click(w, step.icon, step.buttons), 1) << step.icon;
    EXPECT_EQ(text(w, kPfScale), step.scale) << step.icon;
    EXPECT_EQ(text(w, kPfAspect), step.aspect) << step.icon;
  }
  ASSERT_TRUE(window_set_icon_text(w, kPfAspect, "1.2.3").ok());
  EXPECT_EQ(click(w, kPfOk, 1), 1);
  EXPECT_EQ(text(w, kPfAspect), "0");
  EXPECT_EQ(a->frame->style.ext_c, 9998000);
  EXPECT_EQ(a->frame->style.ext_d, 0);
}

TEST_F(PicFormatDialogue, TheWindowGoingEndsItAndLengthsParse) {
  WindowHandle w = 0;
  ASSERT_TRUE(framedlg_open(top, &w).ok());
  ASSERT_TRUE(wind_delete_window(w).ok());
  EXPECT_EQ(framedlg_model(), nullptr);
  EXPECT_EQ(layout_focus().picture_dialogue_window, nullptr);
  struct Case {
    const char* text;
    bool ok;
    int32_t mp;
  } cases[] = {{"1in", true, 72000}, {"-2pt", true, -2000}, {"10", true, 28346}, {"", false, 0}, {"3 ft", false, 0}};
  for (const Case& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(framedlg_parse_length(c.text, &v), c.ok) << c.text;
    if (c.ok) { EXPECT_EQ(v, c.mp) << c.text; }
  }
}

}  // namespace
