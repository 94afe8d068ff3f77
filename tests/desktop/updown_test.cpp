// Up/down number icons: reading, clamping and stepping, the keys that move
// the caret, the guarded arithmetic and the zoom box.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "desktop/core/caret.h"
#include "desktop/core/shell_services.h"
#include "desktop/widgets/updown.h"
#include "widget_support.h"

namespace QB_FILE_NS {

// The widgets report changes through a plain function and a handle. The handle is the fixture
// itself, and the two static functions append each value, so a test can check both the values and
// how often the owner was called.
class UpDownTest : public testsupport::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    w_ = make_open("widgets");
  }
  static Err note_int(void* handle, int32_t value, int32_t reason) {
    static_cast<UpDownTest*>(handle)->ints_.push_back(value);
    return Err();
  }
  static Err note_double(void* handle, double value, int32_t reason) {
    static_cast<UpDownTest*>(handle)->doubles_.push_back(value);
    return Err();
  }
  std::string text(int32_t icon) { return wimp_get_icon_text(w_, icon); }

  WindowHandle w_ = 0;
  std::vector<int32_t> ints_;
  std::vector<double> doubles_;
};

// The field runs from 1 to 10 in steps of 0.5. "12ab" is not read as 12: the decimal reader wants
// the whole text to be a number and otherwise takes 0, which the minimum raises to 1.
TEST_F(UpDownTest, TextThatIsNotWhollyANumberReadsAsZeroClampedWhenTabIsPressed) {
  DUpDown d;
  ASSERT_FALSE(widdupdown_create(&d, w_, 13, 14, 15, CaretRing{6, 6, 6, 6}, note_double, this, 2.5, 1, 10, 0.5, 0));
  EXPECT_EQ(text(13), "2.5");
  ASSERT_FALSE(window_set_icon_text(w_, 13, "12ab"));
  // The key result tells whether the event was used up. Tab gives 1 and Return gives 0, although
  // both move the caret.
  EXPECT_EQ(process(key(w_, 13, 0x18A)), 1) << "Tab is claimed";
  EXPECT_EQ(d.current, 1.0) << "0, clamped to the minimum";
  EXPECT_EQ(text(13), "1") << "and the text rewritten";
  int32_t caret[6];
  ASSERT_FALSE(wimp_get_caret_position(caret));
  EXPECT_EQ(caret[1], 6) << "the caret moved to the next icon";
  EXPECT_EQ(process(key(w_, 13, 13)), 0) << "Return moves too, but the dialogue still sees it";
  ASSERT_FALSE(window_set_icon_text(w_, 13, "1e999"));
  double v = 0;
  ASSERT_FALSE(widdupdown_read(&d, &v));
  EXPECT_EQ(v, 10.0) << "out of range reads as the largest number, clamped";
}

TEST_F(UpDownTest, ArrowsStepAndAdjustReversesThem) {
  DUpDown d;
  ASSERT_FALSE(widdupdown_create(&d, w_, 13, 14, 15, CaretRing{}, note_double, this, 5, 0, 10, 0.5, -1));
  EXPECT_TRUE(doubles_.empty()) << "reason -1 never reaches the owner";
  // The last argument is the mouse button, 4 for Select and 1 for Adjust. From 5 the up arrow
  // gives 5.5 with Select, then 5.0 and 4.5 with two Adjust clicks.
  process(click(w_, 14, 810, -230, 4));
  EXPECT_EQ(d.current, 5.5);
  process(click(w_, 14, 810, -230, 1));
  process(click(w_, 14, 810, -230, 1));
  EXPECT_EQ(d.current, 4.5) << "Adjust on the up arrow steps down";
  EXPECT_EQ(doubles_, (std::vector<double>{5.5, 5.0, 4.5}));

  UpDown u;
  ASSERT_FALSE(widupdown_create(&u, w_, 6, 4, 5, CaretRing{}, note_int, this, 7, 0, 9, 0));
  // Select on the down arrow takes 7 to 6, and Adjust on the up arrow takes it to 5.
  process(click(w_, 5, 810, -150, 4));
  process(click(w_, 4, 810, -130, 1));
  EXPECT_EQ(u.current, 5);
}

TEST_F(UpDownTest, SettingTheCurrentValueDoesNothingAtAll) {
  UpDown u;
  ASSERT_FALSE(widupdown_create(&u, w_, 6, 4, 5, CaretRing{}, note_int, this, 7, 0, 9, 0));
  // Creating with reason 0 tells the owner once, so the count starts at 1.
  ASSERT_EQ(ints_.size(), 1u);
  ASSERT_FALSE(window_set_icon_text(w_, 6, "typed"));
  // The new value equals the stored one, so the call stops before the icon is touched and the
  // typed text survives. Setting 99 is clamped to 9, which differs from 7, and so the text is
  // rewritten.
  ASSERT_FALSE(widupdown_set(&u, 7, 0));
  EXPECT_EQ(ints_.size(), 1u) << "no call";
  EXPECT_EQ(text(6), "typed") << "and no new text";
  ASSERT_FALSE(widupdown_set(&u, 99, 0));
  EXPECT_EQ(u.current, 9);
  EXPECT_EQ(text(6), "9");
}

TEST_F(UpDownTest, IntegerTextBeyondThirtyTwoBitsSaturatesBeforeItIsClamped) {
  UpDown u;
  ASSERT_FALSE(widupdown_create(&u, w_, 6, -1, -1, CaretRing{}, note_int, this, 0, -100, 100, -1));
  // -4294967296 is minus 2 to the power 32. Cut to 32 bits it would be 0, which is within the
  // range, so only saturating first gives -100. Unlike the decimal reader, the integer one keeps
  // leading digits: "42x" is 42.
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {{"99999999999999999999", 100}, {"-4294967296", -100}, {"42x", 42}, {"x", 0}};
  for (const auto& c : cases) {
    ASSERT_FALSE(window_set_icon_text(w_, 6, c.text));
    int32_t v = 0;
    ASSERT_FALSE(widupdown_read(&u, &v));
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST_F(UpDownTest, IconsThatAreNotIndirectedAreRefused) {
  UpDown u;
  Err e = widupdown_create(&u, w_, 4, -1, -1, CaretRing{}, note_int, this, 0, 0, 1, 0);
  EXPECT_STREQ(e.text(), "widupdown: Text icon must be indirected");
  DUpDown d;
  e = widdupdown_create(&d, w_, 4, -1, -1, CaretRing{}, note_double, this, 0, 0, 1, 1, 0);
  EXPECT_STREQ(e.text(), "widdupdown: Text icon must be indirected");
}

TEST(GuardedArithmetic, SumsThatOverflowGiveTheLimitOnTheSideOfTheIncrement) {
  // The sum 2e308 is beyond the largest double, about 1.8e308, and becomes infinite. The sign of
  // the increment then picks the limit.
  EXPECT_EQ(fp_add_clamped(1e308, 1e308, -5, 5), 5);
  EXPECT_EQ(fp_add_clamped(-1e308, -1e308, -5, 5), -5);
  EXPECT_EQ(fp_add_clamped(1, NAN, -5, 5), -5) << "not a number: the increment is not >= 0";
  EXPECT_EQ(fp_add_clamped(1, 2, -5, 5), 3);
  const char* end = nullptr;
  const char* big = " -1e400x";
  // The leading space is skipped, and the end pointer stops at the "x" even though the value
  // overflowed.
  EXPECT_EQ(fp_strtod_guarded(big, &end), -HUGE_VAL);
  EXPECT_STREQ(end, "x");
  EXPECT_EQ(fp_strtod_guarded("2.5", &end), 2.5);
}

TEST_F(UpDownTest, AZoomScaleOfZeroBecomesOne) {
  const WindowHandle z = make_open("magnifier");
  int32_t scale = 0;
  int told = 0;
  ZoomBox box{z, &scale, 400, [](void* h) {
                ++*static_cast<int*>(h);
                return Err();
              },
              &told};
  // The count is shared with other tests, so only its growth is compared. The two applies together
  // close the menu once.
  const int closes = shell_standin::record().close_menu_calls;
  ASSERT_FALSE(window_set_icon_text(z, 3, "0"));
  ASSERT_FALSE(zoombox_apply(&box, 0));
  EXPECT_EQ(scale, 1);
  ASSERT_FALSE(window_set_icon_text(z, 3, "9999"));
  ASSERT_FALSE(zoombox_apply(&box, 1));
  EXPECT_EQ(scale, 400);
  EXPECT_EQ(told, 2);
  EXPECT_EQ(shell_standin::record().close_menu_calls, closes + 1);
}

}  // namespace
