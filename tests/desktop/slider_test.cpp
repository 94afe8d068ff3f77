// Sliders and the range bar: knob placement by whole pixels, clamping,
// clicks on and off the knob, drags holding the icon focus, tracks with no
// travel, the range bar's strips, and the slider joined to a number.
#include <gtest/gtest.h>

#include <vector>

#include "desktop/widgets/slider.h"
#include "desktop/widgets/widevent.h"
#include "shell/app/widget_focus.h"
#include "widget_support.h"

namespace QB_FILE_NS {

// Builds sliders on the icons of one open window and compares their fields with figures worked out
// by hand. Input goes in as made-up Wimp events through process(), and results come back through
// the callback and the slider's own fields. note() gathers reported values in values_, so a test
// that passes it must also pass this as the handle. Creating or setting a slider with a last
// argument of -1 reports nothing, which keeps values_ empty until the step under test.
class SliderTest : public testsupport::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    w_ = make_open("widgets");
  }
  // Runs even when an ASSERT ends a test early, so a focus or drag left behind by a half-finished
  // test is dropped here, before the base class takes its own set-up down.
  void TearDown() override {
    widevent_set_focus(0, 0, 0);
    wimp_drag_box(nullptr).ignore();
    WidgetTest::TearDown();
  }
  static Err note(void* handle, int32_t value, int32_t range, int32_t reason) {
    static_cast<SliderTest*>(handle)->values_.push_back(value);
    return Err();
  }
  WindowHandle w_ = 0;
  std::vector<int32_t> values_;
};

TEST_F(SliderTest, AVerticalKnobMovesByWholePixels) {
  Slider s;
  ASSERT_FALSE(vslider_create(&s, w_, 2, pieces(20), note, this, 0, 100, -1));
  EXPECT_EQ(s.track[3] - s.track[1], 200) << "the icon less its caps";
  EXPECT_EQ(s.length, 180) << "less the knob";
  const int32_t at_zero = s.knob[1];
  // 180 units of travel over a range of 100 gives 1.8 units a step. Value 1 lands at 1.8, which
  // falls back to the even unit 0; value 2 lands at 3.6 and falls back to 2. A pixel is 2 units.
  ASSERT_FALSE(vslider_set(&s, 1, 100, -1));
  EXPECT_EQ(s.knob[1], at_zero) << "values 0 and 1 fall into one pixel";
  ASSERT_FALSE(vslider_set(&s, 2, 100, -1));
  EXPECT_EQ(s.knob[1], at_zero + 2);
  EXPECT_EQ(s.knob[1] % 2, 0);
  EXPECT_EQ(s.knob[3] - s.knob[1], 20);
  // The last argument is 0 here, so this set is reported, and with the clamped 100 instead of the
  // 150 asked for.
  ASSERT_FALSE(vslider_set(&s, 150, 100, 0));
  EXPECT_EQ(s.value, 100) << "a value above the range is the range";
  EXPECT_EQ(values_, (std::vector<int32_t>{100}));
  // The way back from position to value: 90 * 100 / 180 is 50, and 89 * 100 / 180 is 49.4, which
  // gives 49.
  EXPECT_EQ(slider_value_at(&s, s.start + 90), 50);
  EXPECT_EQ(slider_value_at(&s, s.start + 89), 49) << "rounded to the nearest";
}

TEST_F(SliderTest, RangeZeroLeavesTheValueUnclampedOverADivisorOfOne) {
  Slider s;
  ASSERT_FALSE(slider_create(&s, w_, 1, pieces(0), note, this, 0, 0, -1));
  // start is where the knob's centre stands at value 0, so its left edge lies half of the 24-unit
  // knob further left, on an even unit.
  EXPECT_EQ(s.knob[0], (s.start - 12) & ~1) << "value 0 at the track's start";
  ASSERT_FALSE(slider_set(&s, 7, 0, -1));
  EXPECT_EQ(s.value, 7);
  EXPECT_EQ(slider_value_at(&s, s.start + s.length / 2), 0) << "the horizontal slider truncates (range 0)";
}

TEST_F(SliderTest, AClickOnTheKnobChangesNothingAndOneBesideItMovesIt) {
  Slider s;
  ASSERT_FALSE(slider_create(&s, w_, 1, pieces(0), note, this, 50, 100, -1));
  const int32_t knob_x = (s.knob[0] + s.knob[2]) / 2;
  EXPECT_EQ(process(click(w_, 1, knob_x, -44, 4)), 1);
  EXPECT_TRUE(values_.empty());
  // This point lies left of where the knob's centre can go, so the value stops at 0.
  process(click(w_, 1, s.track[0] + 2, -44, 4));
  ASSERT_EQ(values_.size(), 1u);
  EXPECT_EQ(values_[0], 0);
}

TEST_F(SliderTest, ADragHoldsTheIconFocusUntilItEnds) {
  // Static because the lambda below captures nothing; cleared first because it outlives a single
  // run of the test.
  static std::vector<int> focus;
  focus.clear();
  ASSERT_FALSE(widevent_init(nullptr, [](WindowHandle, int32_t icon, int on) { focus.push_back(on ? icon : -1); }));
  Slider s;
  ASSERT_FALSE(slider_create(&s, w_, 1, pieces(0), note, this, 50, 100, -1));
  // 64 is button 4 times 16, the Wimp's code for a drag with Select. Pressing 4 units in from the
  // knob's left edge is what offset must remember.
  process(click(w_, 1, s.knob[0] + 4, -44, 64));
  EXPECT_EQ(s.dragging, 1);
  EXPECT_EQ(s.offset, 4);
  WimpEvent end;
  end.word[0] = wimp::kUserDragBox;
  WindowState st;
  ASSERT_FALSE(wimp_get_window_state(w_, &st));
  // The end of a drag carries screen coordinates, so the window's left edge is added to the
  // track's position. Being 100 past the track's end, it must clamp to the full range.
  end.word[1] = st.visible[0] + s.track[2] + 100;  // far to the right
  process(end);
  EXPECT_EQ(s.dragging, 0);
  EXPECT_EQ(s.value, 100);
  EXPECT_EQ(focus, (std::vector<int>{1, -1}));
  shell_install_widget_hooks();  // the program's own hook again
}

TEST_F(SliderTest, ADragTakesNullEventsAndMovesTheKnobWithThem) {
  static std::vector<int32_t> reasons;
  reasons.clear();
  Slider s;
  ASSERT_FALSE(vslider_create(&s, w_, 2, pieces(20), [](void*, int32_t, int32_t, int32_t reason) {
    reasons.push_back(reason);
    return Err();
  }, nullptr, 50, 100, -1));
  // Counted before the click, since the test needs the difference: one claim more during the drag,
  // and the same number as before once it ends. A claim not given back would show in the last
  // comparison.
  const int claims = wind_null_claims();
  process(click(w_, 2, 576, s.centre, 16));
  ASSERT_EQ(s.dragging, 1);
  EXPECT_EQ(wind_null_claims(), claims + 1) << "null events come while the drag lasts";
  WimpEvent idle;
  process(idle);  // no button is held here: the drag ends where the pointer is
  EXPECT_EQ(s.dragging, 0);
  EXPECT_EQ(wind_null_claims(), claims);
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_EQ(reasons[0], 0);
}

TEST_F(SliderTest, ATrackNoLongerThanItsKnobKeepsTheKnobAtTheStart) {
  uint8_t block[32];
  ASSERT_FALSE(wimp_get_icon_state(w_, 1, block));
  // Makes the right edge 40 units from the left. 40 less caps of 32 leaves a track of 8, shorter
  // than the knob of 24, so dividing by the travel must be avoided and the value 5 becomes 0.
  wimp::set_word(block, 8, wimp::word(block, 0) + 40);  // caps 32, knob 24: no travel
  int32_t icon = -1;
  ASSERT_FALSE(wimp_add_icon_def(w_, block, &icon));
  Slider s;
  ASSERT_FALSE(slider_create(&s, w_, icon, pieces(0), note, this, 5, 10, 0));
  EXPECT_EQ(s.value, 0);
  EXPECT_EQ(s.centre, s.start);
  EXPECT_EQ(slider_value_at(&s, s.start + 100), 0);
}

TEST_F(SliderTest, TheRangeBarClampsToItsBarAndAnEmptyRangeDrawsOnlyFills) {
  RangeBar b;
  static std::vector<int32_t> ys;
  ys.clear();
  ASSERT_FALSE(rangebar_create(&b, w_, 3, pieces(26), [](void*, int32_t y, int32_t, int32_t) {
    ys.push_back(y);
    return Err();
  }, nullptr, -300, -150, 0));
  EXPECT_EQ(b.bar[1], -332);
  EXPECT_EQ(b.bar[3], -108);
  EXPECT_EQ(b.low, -300);
  // Both ends lie outside the bar and are pulled in to -332 and -108. Neither this call nor the
  // creation reaches the callback: ys holds just the click that follows.
  ASSERT_FALSE(rangebar_set(&b, -1000, 1000, 0));
  EXPECT_EQ(b.low, -332);
  EXPECT_EQ(b.high, -108);
  process(click(w_, 3, 630, -200, 4));
  EXPECT_EQ(ys, (std::vector<int32_t>{-200}));
  // Low above high makes the range empty. The pixel looked at, y -200, lies between the two
  // values, so a bar that swapped them would paint range pieces there.
  ASSERT_FALSE(rangebar_set(&b, -150, -300, 0));
  const QImage image = picture(w_, shots() + "/rangebar_empty.png");
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(rgb(image, 632, -200), desktop(3)) << "only the fills, no range pieces";
}

// A window with the auto-redraw flag never hears of its redraws; its
// slider is painted by the manager's own pass all the same, after the
// window was covered and uncovered, exactly as in a window the program
// draws itself.
// The slider's icon is filled: plotted over the slider at the end of the
// pass, it would hide it.
TEST_F(SliderTest, AnAutoRedrawWindowPaintsItsSliderAfterBeingUncovered) {
  const WindowHandle automatic = make_open("widgets", wimp::kWindowAutoRedraw);
  ASSERT_NE(automatic, 0);
  // Copies icon 2 with its fill bit (5) set and its background colour, the top four bits, replaced
  // by 1. Both windows get the same box, so the two pictures can be compared point by point.
  auto filled_icon = [](WindowHandle w) {
    uint8_t block[32];
    EXPECT_FALSE(wimp_get_icon_state(w, 2, block));
    wimp::set_word(block, 16, static_cast<int32_t>((wimp::uword(block, 16) & 0x0FFFFFFFu) | (1u << 5) | (1u << 28)));
    int32_t icon = -1;
    EXPECT_FALSE(wimp_add_icon_def(w, block, &icon));
    return icon;
  };
  Slider drawn, s;
  ASSERT_FALSE(vslider_create(&drawn, w_, filled_icon(w_), pieces(20), note, this, 30, 100, -1));
  ASSERT_FALSE(vslider_create(&s, automatic, filled_icon(automatic), pieces(20), note, this, 30, 100, -1));
  open(w_);         // covers it
  open(automatic);  // uncovers it: the whole window is painted again
  ASSERT_FALSE(wimp_force_redraw(automatic, nullptr));
  QApplication::processEvents();
  const QImage want = picture(w_, shots() + "/slider_program_drawn.png");
  const QImage got = picture(automatic, shots() + "/slider_auto_redraw.png");
  ASSERT_FALSE(want.isNull());
  ASSERT_FALSE(got.isNull());
  ASSERT_EQ(want.size(), got.size());
  // Sampled 8 units left of the slider's box, to tell painted pixels from bare window. Without the
  // count of painted pixels, two blank pictures would pass as equal.
  const uint32_t background = rgb(want, s.box[0] - 8, (s.box[1] + s.box[3]) / 2);
  int differ = 0, drawn_pixels = 0;
  for (int32_t y = s.box[1]; y < s.box[3]; y += 2)
    for (int32_t x = s.box[0]; x < s.box[2]; x += 2) {
      if (rgb(want, x, y) != background) ++drawn_pixels;
      if (rgb(want, x, y) != rgb(got, x, y)) ++differ;
    }
  EXPECT_GT(drawn_pixels, 0) << "the program-drawn window shows its slider";
  EXPECT_EQ(differ, 0) << "the auto-redraw window shows the same slider";
  EXPECT_NE(rgb(got, s.knob[0] + 4, (s.knob[1] + s.knob[3]) / 2), background) << "the knob is there";
}

TEST_F(SliderTest, TheNumberAndTheSliderShowOneValue) {
  SliderNumber p;
  static std::vector<int32_t> told;
  told.clear();
  const int32_t icons[4] = {4, 5, 6, 7};
  ASSERT_FALSE(slidernum_create(&p, w_, icons, pieces(44), CaretRing{}, [](void*, int32_t v, int32_t) {
    told.push_back(v);
    return Err();
  }, nullptr, 30, 10, 110, -1));
  // The slider counts from the number's minimum: 30 - 10 is 20, over a range of 110 - 10. The
  // callback hears the number's own value, so the arrow reports 31 while the slider holds 21.
  EXPECT_EQ(p.slider.value, 20);
  EXPECT_EQ(p.slider.range, 100);
  process(click(w_, 4, 810, -130, 4));  // the up arrow
  EXPECT_EQ(p.slider.value, 21);
  EXPECT_EQ(told, (std::vector<int32_t>{31}));
  process(click(w_, 7, p.slider.track[2] - 1, -140, 4));  // the slider's far end
  EXPECT_EQ(p.number.current, 110);
  EXPECT_STREQ(wimp_get_icon_text(w_, 6), "110");
  // Set with -1, so both halves move but told stays at the two entries from the clicks.
  ASSERT_FALSE(slidernum_set(&p, 60, -1));
  EXPECT_EQ(p.slider.value, 50);
  EXPECT_EQ(told.size(), 2u);
}

}  // namespace
