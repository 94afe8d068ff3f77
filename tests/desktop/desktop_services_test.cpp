// The desktop's small services: dialling through the telephony seam, the
// screen record, the nesting busy state, shading and numbers in icons, the
// resource directory and the start-up resources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/core/caret.h"
#include "desktop/core/desktop_services.h"
#include "desktop/core/phone.h"
#include "desktop/core/progress.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "host/files/resources.h"
#include "host/services/telephony.h"
#include "platform/screen.h"
#include "qt_window_support.h"

namespace QB_FILE_NS {

// The telephony service of the tests: remembers the number, answers g_answer.
std::string g_dialled;
std::string g_application;
// A test that dials sets this first. The fixture does not reset it, and the table of messages
// below leaves its last value, -13, behind.
int32_t g_answer = 0;
int32_t answering_service(const char* number, const char* application, const char*, const char*) {
  // Both texts are copied into strings, so the checks made after phone_dial has returned do not
  // depend on the caller's buffers.
  g_dialled = number;
  g_application = application;
  return g_answer;
}

class TelephonySeam : public ::testing::Test {
 protected:
  void SetUp() override { telephony_set_service(answering_service); }
  // The service is set for the whole program, so it is taken out again; otherwise later tests
  // would still reach answering_service.
  void TearDown() override { telephony_set_service(nullptr); }
};

TEST_F(TelephonySeam, AHundredCharactersAreDialledAsTheFirst79AndTheCallersTextStays) {
  g_answer = 0;
  std::string number;
  // The digits run 0 to 9 over and over, so the 79th character, at index 78, is '8'. A cut one
  // place too early or too late, or a wrong start, changes the text compared.
  for (int i = 0; i < 100; ++i) number += static_cast<char>('0' + i % 10);
  const std::string before = number;
  EXPECT_FALSE(phone_dial(number.c_str(), number.size()));
  EXPECT_EQ(g_dialled, number.substr(0, 79));
  EXPECT_EQ(g_application, "Quillbase");
  EXPECT_EQ(number, before);
  // The text goes on past the length given, so this shows that the length ends the number and not
  // the terminating zero.
  EXPECT_FALSE(phone_dial("0123456", 4));
  EXPECT_EQ(g_dialled, "0123") << "cut at the length given";
}

TEST_F(TelephonySeam, TheServicesAnswersHaveMessagesOfTheirOwn) {
  struct Case {
    int32_t answer;
    const char* text;
  } cases[] = {
      {-2, "No telephony services are installed."},
      {-4, "Invalid telephone number: 01234 567890"},
      {-7, "Error from telephone while dialling '01234 567890' (code -7)"},
      {-13, "Telephony error 01234 567890"},  // the table's general pattern
  };
  // The answer is set before each call because the service returns it from inside phone_dial. The
  // length 12 takes in the space: 5 + 1 + 6 characters.
  for (const Case& c : cases) {
    g_answer = c.answer;
    Err e = phone_dial("01234 567890", 12);
    ASSERT_TRUE(e.is_error()) << c.answer;
    EXPECT_STREQ(e.text(), c.text);
  }
}

class DesktopServicesTest : public testsupport::QtWindowTest {
 protected:
  // The busy level and the hourglass outlast a test. A test that stops at a failed ASSERT may
  // leave them on, so they are wound down here, before the window support goes. The loop relies on
  // busy_end lowering the level by one.
  void TearDown() override {
    while (busy_level() > 0) busy_end();
    hourglass_reset();
    QtWindowTest::TearDown();
  }
};

TEST_F(DesktopServicesTest, TheScreenRecordOfTheFixedTestScreen) {
  // The size and depth are shared with other tests, so they are kept here and put back at the end.
  // The checks between are EXPECTs, which do not return early and skip that.
  const ScreenPixels old = screen_pixels();
  const int32_t old_bits = screen_bits_per_pixel();
  screen_set_pixels(1024, 768);
  screen_set_bits_per_pixel(32);
  ScreenInfo info;
  screen_info_read(&info, -1);
  EXPECT_EQ(info.mode, 27);
  EXPECT_EQ(info.x_eig, 1);
  EXPECT_EQ(info.y_eig, 1);
  EXPECT_EQ(info.x_os_per_pixel, 2);
  EXPECT_EQ(info.y_os_per_pixel, 2);
  // The depth is held as a power of two: 32 bits per pixel is 2 to the 5th.
  EXPECT_EQ(info.log2_bpp, 5);
  EXPECT_EQ(info.width_pixels, 1024);
  EXPECT_EQ(info.height_pixels, 768);
  // OS units are pixels shifted left by the eig factor: 1024 << 1 is 2048, and 768 << 1 is 1536.
  EXPECT_EQ(info.width_os, 2048);
  EXPECT_EQ(info.height_os, 1536);
  EXPECT_EQ(info.reserved, 0);
  screen_set_pixels(old.width, old.height);
  screen_set_bits_per_pixel(old_bits);
}

// The level goes 1, 2, 1, 0 and stays at 0 on the extra end. The hourglass reads 100 while the
// level is above 0, and 101 once the outermost end has turned it off.
TEST_F(DesktopServicesTest, BusyNests) {
  busy_begin();
  EXPECT_EQ(hourglass_percentage_current(), 100);
  busy_begin();
  busy_end();
  EXPECT_EQ(busy_level(), 1);
  EXPECT_EQ(hourglass_percentage_current(), 100) << "twice on and once off stays on";
  busy_end();
  EXPECT_EQ(hourglass_percentage_current(), 101);
  busy_end();
  EXPECT_EQ(busy_level(), 0) << "an extra end does nothing";

  busy_begin();
  // One busy_begin is left open on purpose: the call, given no error, has to bring the level back
  // to 0 without a matching busy_end.
  buffer_trim_idle(Err());
  EXPECT_EQ(busy_level(), 0);
}

TEST_F(DesktopServicesTest, ShadingAWritableIconTakesTheCaretAndItsButtonType) {
  const WindowHandle w = make("controls");
  open(w);
  // The caret is put in icon 1 first, so that the later check for -1 shows shading moving it and
  // not a caret that was never there.
  ASSERT_FALSE(wimp_set_caret_position(w, 1, 0, 0, -1, 0));
  // The state is fetched again on every call, since the block is only a copy taken at that moment.
  auto flags = [&] {
    uint8_t block[wimp::kIconSize];
    EXPECT_FALSE(wimp_get_icon_state(w, 1, block));
    return wimp::uword(block, wimp::kIconFlags);
  };
  ASSERT_FALSE(icon_set_writable_shaded(w, 1, true));
  EXPECT_TRUE(flags() & wimp::kIconShaded);
  // The button type is the four bits from bit 12. Shading a writable icon sets it to 0, and
  // unshading has to bring back 15.
  EXPECT_EQ((flags() >> 12) & 15, 0u);
  int32_t caret[6];
  ASSERT_FALSE(wimp_get_caret_position(caret));
  EXPECT_EQ(caret[1], -1) << "the caret left the icon";
  ASSERT_FALSE(icon_set_writable_shaded(w, 1, false));
  EXPECT_FALSE(flags() & wimp::kIconShaded);
  EXPECT_EQ((flags() >> 12) & 15, 15u);

  // Icon 0 goes through the plain call, which is checked for the shaded bit alone.
  ASSERT_FALSE(icon_set_shaded(w, 0, true));
  uint8_t label[wimp::kIconSize];
  ASSERT_FALSE(wimp_get_icon_state(w, 0, label));
  EXPECT_TRUE(wimp::uword(label, wimp::kIconFlags) & wimp::kIconShaded);
  ASSERT_FALSE(icon_set_shaded(w, 0, true));  // as wished: unchanged
  ASSERT_FALSE(icon_set_shaded(w, 0, false));
  ASSERT_FALSE(wimp_get_icon_state(w, 0, label));
  EXPECT_FALSE(wimp::uword(label, wimp::kIconFlags) & wimp::kIconShaded);
}

TEST_F(DesktopServicesTest, NumbersStepInIcons) {
  const WindowHandle w = make("controls");
  open(w);
  double value = 2.5;
  // The value is passed by address and carries each result into the next step: 2.5 + 0.25 gives
  // 2.75, then 2.75 - 3 gives -0.25. The last argument chooses adding or subtracting.
  ASSERT_FALSE(icon_step_number(w, 1, &value, 0.25, true));
  EXPECT_DOUBLE_EQ(value, 2.75);
  EXPECT_STREQ(wimp_get_icon_text(w, 1), "2.75");
  ASSERT_FALSE(icon_step_number(w, 1, &value, 3, false));
  EXPECT_STREQ(wimp_get_icon_text(w, 1), "-0.25");
  double read = 0;
  // Reading starts from 0, so -0.25 can only have come from the icon's text.
  ASSERT_FALSE(icon_read_number(w, 1, &read));
  EXPECT_DOUBLE_EQ(read, -0.25);
  ASSERT_FALSE(wimp_force_redraw_all(w));
  ASSERT_FALSE(wimp_force_redraw_all(0));
}

TEST_F(DesktopServicesTest, TheResourceDirectoryAndTheStartUpResources) {
  EXPECT_STREQ(resource_dir(), "Quillbase$Dir");
  uint8_t* area = nullptr;
  // The version given decides which sprites are taken: 310 gives the three-dimensional set and
  // 200, further down, does not.
  ASSERT_FALSE(resources_load(310, &area));
  EXPECT_NE(area, nullptr);
  EXPECT_TRUE(resources_three_d());
  std::vector<uint8_t> buffer(8192);
  testsupport::Workspace ws(4096);
  TemplateLoad load;
  load.buffer = buffer.data();
  load.buffer_size = buffer.size();
  // The load only points at the buffer and the workspace, so both have to outlive it.
  load.workspace = &ws.ws;
  std::snprintf(load.name, sizeof load.name, "EditPane2");
  EXPECT_FALSE(template_load(&load)) << "Template3D is the current Template file";
  EXPECT_EQ(wimp::icon_count(buffer.data()), 22);
  // The area is released and the Template file closed before the second load, which uses the same
  // variable again.
  EXPECT_FALSE(resource_release(area, Err()));
  ASSERT_FALSE(template_resource_close());

  // An old window manager asks for "Sprites2" first, and takes "Sprites3D"
  // when there is none.
  ASSERT_FALSE(resources_load(200, &area));
  EXPECT_FALSE(resources_three_d());
  EXPECT_FALSE(resource_release(area, Err()));
  ASSERT_FALSE(template_resource_close());
}

}  // namespace
