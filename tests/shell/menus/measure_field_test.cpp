// Measurement fields: the text shown for a length, what typed text reads
// as (numbers, unit names, the bell), the field on a real window, and the
// zoom readers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "desktop/core/dialog_registry.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "shell/app/app_hooks.h"
#include "shell/app/choices.h"
#include "shell/menus/measure_field.h"

namespace QB_FILE_NS {

// The unit is an index into kMeasureUnits. The buffer's own size goes to measure_format along with
// the text.
std::string shown(int32_t value, int unit) {
  char text[64];
  measure_format(value, kMeasureUnits[unit], text, sizeof text);
  return text;
}

TEST(MeasureFormat, TwoDecimalsHalvesUpAndTheUnitName) {
  const struct {
    int32_t value;
    int unit;
    const char* text;
  } cases[] = {
      {1417, kUnitMm, "0.5mm"},   {1000, kUnitCm, "0.04cm"},    {144000, kUnitIn, "2in"},
      {34015, kUnitMm, "12mm"},   {0, kUnitPt, "0pt"},          {-72000, kUnitIn, "-1in"},
      {1005, kUnitPt, "1.01pt"},  {1004, kUnitPt, "1pt"},       {595276, kUnitMm, "210mm"},
      {INT32_MAX, kUnitPt, "2.14748e+06pt"},
  };
  // Values are thousandths of a point, 72000 to the inch. So 1417 is 1417 / 72000 * 25.4 = 0.4999
  // mm, which rounds to 0.50 and loses its closing zero. 1005 is exactly 1.005 points and rounds
  // up to 1.01. INT32_MAX shows that large numbers come out with six significant digits and an
  // exponent.
  for (const auto& c : cases) EXPECT_EQ(shown(c.value, c.unit), c.text) << c.value;
}

TEST(MeasureParse, NumbersUnitsAndTheBell) {
  // number says whether a number was read, bell whether the user should hear that something was
  // not understood. Both can be set, as for "3 furlongs", where the 3 counts and the unit stays.
  struct Case {
    const char* text;
    bool number, bell;
    int unit;
    int32_t value;
  };
  const Case cases[] = {
      {"2in", true, false, kUnitIn, 144000},
      {"12 MM ", true, false, kUnitMm, 34015},
      {"  Pt", false, false, kUnitPt, 7},  // a unit alone switches the unit, the value stays
      {"abc", false, true, kUnitMm, 7},
      {"3 furlongs", true, true, kUnitMm, 8503},
      {"nan", false, true, kUnitMm, 7},
      {"-nan mm", false, true, kUnitMm, 7},
      {"inf", true, false, kUnitMm, 1000000},
      {"-1e999", true, false, kUnitMm, -1000},
      {"1e30cm", true, false, kUnitCm, 1000000},
      {"", false, false, kUnitMm, 7},
      {"  ", false, false, kUnitMm, 7},
      {"0,5", true, true, kUnitMm, 0},  // the C locale: the comma is no decimal point
      {"-0.2", true, false, kUnitMm, -566},  // toward zero
  };
  for (const Case& c : cases) {
    // The field starts at 7 mm-field units with the range -1000 to 1000000. 7 is a value no number
    // in the table gives, so a 7 in the result proves the old value was kept. 12 mm is 12 * 72000
    // / 25.4 = 34015.7, cut to 34015. An infinite or huge number ends at the nearer limit, while
    // "nan" counts as no number at all.
    const MeasureParse r = measure_parse(c.text, kMeasureUnits, kUnitMm, 7, -1000, 1000000);
    EXPECT_EQ(r.has_number, c.number) << c.text;
    EXPECT_EQ(r.bell, c.bell) << c.text;
    EXPECT_EQ(r.unit, c.unit) << c.text;
    EXPECT_EQ(r.value, c.value) << c.text;
  }
}

TEST(MeasureParse, UnitNamesIgnoreCaseAndSurroundingSpaces) {
  EXPECT_EQ(unit_name_compare(" MM ", "mm"), 0);
  EXPECT_EQ(unit_name_compare("In", "in"), 0);
  // Only spaces around the name are skipped: one inside it makes it another name, and so does an
  // extra letter.
  EXPECT_NE(unit_name_compare("m m", "mm"), 0);
  EXPECT_NE(unit_name_compare("mmm", "mm"), 0);
  EXPECT_NE(unit_name_compare("", "mm"), 0);
}

TEST(Zoom, StaysWithinOneTo999) {
  EXPECT_EQ(zoom_limit(0, kZoomMaximum), 1);
  EXPECT_EQ(zoom_limit(-5, kZoomMaximum), 1);
  EXPECT_EQ(zoom_limit(1000, kZoomMaximum), 999);
  EXPECT_EQ(zoom_limit(50, 5000), 50);
  // The maximum passed in can lower the limit but not lift it above 999.
  EXPECT_EQ(zoom_limit(5000, 5000), 999);
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {{"150", 150}, {" 75%", 75}, {"0", 1}, {"-20", 1}, {"99999999999999999999999", 999},
               {"x", 42},    {"", 42},     {"200 per cent", 200}, {"+3", 3}};
  // 42 is the zoom before reading and comes back when the text starts with no number. Whatever
  // follows the digits is ignored, and a number too long for an integer ends at 999 instead of
  // wrapping round.
  for (const auto& c : cases) EXPECT_EQ(zoom_read_text(c.text, 42, kZoomMaximum), c.value) << c.text;
}

// A global, since the beep hook is a plain function without a handle to pass the fixture through.
int g_beeps = 0;
void count_beep() { ++g_beeps; }

class MeasureFieldTest : public ::testing::Test {
 protected:
  // Each test gets a fresh window made from the "pref" template. The store has to be loaded before
  // the block can be found, and the block found before the window can be made.
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    dialog_registry_set_scale(2048, 2048);
    templates_release_all();  // a store left by an earlier test
    ASSERT_TRUE(template_store_load("Template3D").ok());
    uint8_t* pref = template_find_block("pref");
    ASSERT_NE(pref, nullptr);
    ASSERT_TRUE(wimp_create_window(pref, &w_).ok());
    AppHooks h{};
    h.beep = count_beep;
    set_app_hooks(h);
    g_beeps = 0;
  }
  void TearDown() override {
    set_app_hooks(AppHooks{});
    // TearDown also runs when an ASSERT in SetUp stopped it early; w_ is still 0 then and there is
    // no window to delete.
    if (w_) wind_delete_window(w_).ignore();
    templates_release_all();
    dialog_registry_set_scale(0, 0);
  }
  // The field's notify callback. The handle is the fixture given to measure_field_create, so each
  // call lands in notes_ as a pair of value and notify code.
  static Err note(void* handle, int32_t value, int32_t notify) {
    static_cast<MeasureFieldTest*>(handle)->notes_.push_back({value, notify});
    return Err();
  }
  std::string text() { return wimp_get_icon_text(w_, 12); }
  // Puts text into the icon as if typed, then has the field read it. The checks are EXPECT because
  // ASSERT can't be used in a function that returns a value.
  int32_t type(const char* t) {
    EXPECT_TRUE(window_set_icon_text(w_, 12, t).ok());
    int32_t v = 0;
    EXPECT_TRUE(measure_field_read(&f_, &v).ok());
    return v;
  }

  WindowHandle w_ = 0;
  MeasureField f_;
  std::vector<std::pair<int32_t, int32_t>> notes_;
};

TEST_F(MeasureFieldTest, TypedUnitsSwitchTheFieldAndLettersOnlyRingTheBell) {
  // The two -1 stand where the arrow icons go, so this field has none. Creating it shows the value
  // and notifies once, with the code 3 given here.
  ASSERT_TRUE(measure_field_create(&f_, w_, 12, -1, -1, note, this, 1417, 0, 2000000, kUnitMm, kMeasureUnits, 3)
                  .ok());
  EXPECT_EQ(text(), "0.5mm");
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_EQ(notes_[0], std::make_pair(1417, 3));

  EXPECT_EQ(type("2in"), 144000);
  EXPECT_EQ(f_.unit, kUnitIn);
  EXPECT_EQ(text(), "2in");
  EXPECT_EQ(notes_.back(), std::make_pair(144000, 0));

  // Puts value and unit back to a known state, so the next text has to switch the unit from inches
  // to millimetres.
  ASSERT_TRUE(measure_field_set(&f_, 144000, -1).ok());
  f_.unit = kUnitIn;
  EXPECT_EQ(type("12 MM "), 34015);
  EXPECT_EQ(f_.unit, kUnitMm);
  EXPECT_EQ(text(), "12mm");

  // Counted here, so that the two texts refused below account for exactly two further notes.
  const size_t notes = notes_.size();
  EXPECT_EQ(type("abc"), 34015);
  EXPECT_EQ(g_beeps, 1);
  EXPECT_EQ(f_.unit, kUnitMm);
  EXPECT_EQ(text(), "12mm") << "the value is shown again";
  EXPECT_EQ(type("nan"), 34015);
  EXPECT_EQ(g_beeps, 2);
  EXPECT_EQ(notes_.size(), notes + 2) << "shown again with notify 0, value unchanged";
  EXPECT_EQ(type("inf"), 2000000);
  EXPECT_EQ(type("-inf"), 0);
}

TEST_F(MeasureFieldTest, OnePointInACentimetreField) {
  // One point is 2.54 / 72 = 0.035 cm, shown as 0.04cm, though f_ keeps the exact 1000. This field
  // also runs without a callback.
  ASSERT_TRUE(measure_field_create(&f_, w_, 12, -1, -1, nullptr, nullptr, 1000, 0, 100000, kUnitCm, kMeasureUnits, 0)
                  .ok());
  EXPECT_EQ(text(), "0.04cm");
  ASSERT_TRUE(measure_field_set(&f_, 500000, 0).ok());
  EXPECT_EQ(f_.value, 100000) << "limited to the maximum";
}

TEST_F(MeasureFieldTest, ArrowsStepOneUnitAndAdjustReverses) {
  // The ruler-unit radio icons stand in for arrows.
  ASSERT_TRUE(measure_field_create(&f_, w_, 12, 19, 20, nullptr, nullptr, 72000, 0, 200000, kUnitIn, kMeasureUnits, 0)
                  .ok());
  // Sends a mouse click through the window event dispatch and returns whether the field claimed
  // it. Words 3, 4 and 5 carry the buttons, the window and the icon.
  auto click = [&](int32_t icon, int32_t buttons) {
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    e.word[3] = buttons;
    e.word[4] = w_;
    e.word[5] = icon;
    int claimed = 0;
    EXPECT_FALSE(wind_process_event(&e, &claimed));
    return claimed;
  };
  // One inch is 72000, so Select on up goes from 72000 to 144000, Adjust on up goes back to 72000,
  // and Select on down reaches 0. A further step down stays at the minimum and is still claimed.
  EXPECT_EQ(click(19, 4), 1);
  EXPECT_EQ(f_.value, 144000);
  EXPECT_EQ(click(19, 1), 1);
  EXPECT_EQ(click(20, 4), 1);
  EXPECT_EQ(f_.value, 0);
  EXPECT_EQ(click(20, 4), 1);
  EXPECT_EQ(f_.value, 0) << "limited";
  // The text is changed behind the field's back. The click must take in 10pt first, which makes
  // the unit points and the step 1000: 10000 + 1000 = 11000. Stepping from the old value of 0
  // would lose what was typed.
  ASSERT_TRUE(window_set_icon_text(w_, 12, "10pt").ok());
  EXPECT_EQ(click(20, 1), 1) << "the text is read first, then Adjust on down adds a point";
  EXPECT_EQ(f_.value, 11000);
  EXPECT_EQ(text(), "11pt");
  EXPECT_EQ(click(8, 4), 0) << "other icons are left alone";
}

TEST_F(MeasureFieldTest, ATextIconThatIsNotIndirectedIsRefused) {
  uint8_t* magnifier = template_find_block("magnifier");
  ASSERT_NE(magnifier, nullptr);
  WindowHandle m = 0;
  ASSERT_TRUE(wimp_create_window(magnifier, &m).ok());
  // The checks on the error are EXPECT, so the window made here is deleted even if one fails.
  const Err e = measure_field_create(&f_, m, 1, -1, -1, nullptr, nullptr, 0, 0, 10, kUnitMm, kMeasureUnits, 0);
  EXPECT_STREQ(e.token(), "NotIndir");
  EXPECT_NE(std::string(e.text()).find("widuud"), std::string::npos) << e.text();
  wind_delete_window(m).ignore();
}

}  // namespace
