// Frames holding the date (byte 2) or the time (byte 3) show the clock while
// a window shows them, refreshed by an idle procedure; picture
// winshots/timed_fields.png.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <ctime>
#include <string>

#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/timed_fields.h"
#include "dbwindows/views/view_kinds.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/widgets/widevent.h"
#include "fields/date_text.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "render/fonts/textstyle.h"
#include "platform/clock.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "engine_database.h"

namespace QB_FILE_NS {

// Runs the clock displays against a fixed clock and a real window, so that the expected texts can
// be named to the second. The fixture pins the time zone and the clock, starts the displays and
// opens an engine database; `label` then puts frames on the window's first chain. The tests
// compare the mask of wanted codes, the text kept for a code and whether an idle procedure is due,
// first by refreshing and then by reporting a typed code. Pictures are saved after the queued
// window events are handled.
constexpr int64_t kSecond = 1000000000;
constexpr int64_t kMorning = 1773308467;  // 2026-03-12 09:41:07 UTC

class TimedFields : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    ASSERT_TRUE(widevent_init(wind_register_event_handler, nullptr).ok());
    set_host_window_factory(nullptr);
    // Templates loaded by an earlier test in the same process are still found, so the file is
    // loaded only when the block is missing.
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    dbwin_cascade_reset();
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    // Copied before setenv, which may invalidate the pointer from getenv. The separate flag lets
    // TearDown tell an empty TZ from one that was not set.
    old_tz_ = tz ? tz : "";
    setenv("TZ", "UTC0", 1);
    // The C library takes up a changed TZ here; local time then equals UTC and the fixed moment
    // reads 09:41:07 on any machine.
    tzset();
    clock_set_fixed_tick(5000);
    clock_set_fixed_now(kMorning * kSecond);
    ASSERT_FALSE(timed_fields_start());
    const std::string path = make_engine_database("Timed.qb1");
    Err e = dbwin_open_file(-1, path.c_str(), nullptr, true, &w_);
    ASSERT_TRUE(e.ok()) << e.text();
    ASSERT_NE(w_, nullptr);
  }
  void TearDown() override {
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    window_delete_all();
    // The displays stop before the clock goes back to the host, so none of them is refreshed from
    // the real time.
    timed_fields_stop();
    clock_use_host();
    if (had_tz_) setenv("TZ", old_tz_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  // A text frame on the window's layout, one line at `line`.
  LayoutObject* label(const std::string& text, int line) {
    WindowRecord* chain = w_->view->first_chain;
    EXPECT_NE(chain, nullptr);
    LayoutObject* o = nullptr;
    EXPECT_TRUE(layout_object_alloc(&o, chain).ok());
    TextStyle s;
    EXPECT_TRUE(textstyle_copy(&s, nullptr).ok());
    const int32_t top = -(16 + 48 * line) * 400;
    const int32_t box[4] = {16 * 400, top - 40 * 400, 600 * 400, top};
    EXPECT_TRUE(frame_new(&o->frame, o, &s, box, 0xFFF, text.data(), long(text.size())).ok());
    EXPECT_TRUE(textstyle_release(&s).ok());
    std::copy(box, box + 4, o->box);
    layout_object_compute_extent(o);
    // Pushed at the head of the chain's list, so the newest label comes first. The extent is
    // computed before the object is linked in.
    o->next = chain->objects;
    chain->objects = o;
    return o;
  }
  static std::string formatted(const DateParts& parts) {
    std::string text;
    EXPECT_TRUE(date_format(&text, parts).ok());
    return text;
  }
  static bool idle_due() {
    uint32_t due = 0;
    return wind_idle_next_due(&due);
  }

  DocumentWindow* w_ = nullptr;
  bool had_tz_ = false;
  std::string old_tz_;
};

TEST_F(TimedFields, FramesWithTheCodesShowTheClockWhileAWindowShowsThem) {
  ASSERT_FALSE(timed_fields_refresh());
  EXPECT_EQ(timed_fields_wanted(), 0u);
  EXPECT_FALSE(idle_due()) << "no frame shows the clock: nothing runs";

  label(std::string("Today is \x02"), 0);
  LayoutObject* time = label(std::string("The time: \x03"), 1);
  label("Plain text", 2);
  // The mask has one bit for each code: 1 << 2 for the date and 1 << 3 for the time give 4 + 8 =
  // 12. The plain label adds nothing.
  EXPECT_EQ(timed_fields_wanted(), 12u);
  ASSERT_FALSE(timed_fields_refresh());
  // 31, 63 and 63 lie outside any hour, minute and second, so these parts describe a date without
  // a time.
  const std::string date = formatted({2026, 3, 12, 31, 63, 63});
  EXPECT_EQ(frame_code_text(2), date);
  EXPECT_EQ(frame_code_text(3), formatted({0x7FFFFFFF, 0, 0, 9, 41, 7}));
  EXPECT_TRUE(idle_due());

  const int32_t asked[4] = {100, 100, 1100, 600};
  ASSERT_TRUE(dbwin_open_with_panes(w_, asked, false).ok());
  // Handles what the opening queued, so that the picture shows drawn frames. A poll result of 0
  // ends the loop early, and the limit of 100 keeps a window that goes on asking for redraws from
  // hanging the test.
  for (int i = 0; i < 100; ++i) {
    WimpEvent e;
    if (wimp_poll(0, &e) == 0) break;
    int claimed = 0;
    ASSERT_TRUE(wind_process_event(&e, &claimed).ok());
  }
  QApplication::processEvents();
  HostWindow* host = window_host(w_->handle);
  ASSERT_NE(host, nullptr);
  EXPECT_TRUE(host->save_image((std::string(QB_WINSHOTS) + "/timed_fields.png").c_str()));

  // A second later the time moves on and the date stays.
  clock_set_fixed_now((kMorning + 1) * kSecond);
  ASSERT_FALSE(timed_fields_refresh());
  EXPECT_EQ(frame_code_text(3), formatted({0x7FFFFFFF, 0, 0, 9, 41, 8}));
  EXPECT_EQ(frame_code_text(2), date);

  // Without the time frame the time display goes; with no frame, everything.
  ASSERT_TRUE(frame_set_text(time->frame, time->frame->value_type, "gone", 4, 0).ok());
  EXPECT_EQ(timed_fields_wanted(), 4u);
  ASSERT_FALSE(timed_fields_refresh());
  EXPECT_TRUE(idle_due()) << "the date is still shown";
  while (dbwin_first()) ASSERT_TRUE(dbwin_close(dbwin_first(), Err()).ok());
  // The window was closed in the loop above, so the fixture's pointer must not be used again.
  w_ = nullptr;
  EXPECT_EQ(timed_fields_wanted(), 0u);
  ASSERT_FALSE(timed_fields_refresh());
  EXPECT_FALSE(idle_due());
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// A time code typed into a frame starts the time display at once, through
// the frames' activity hook: no layout needs to open again.
TEST_F(TimedFields, ATypedCodeStartsItsDisplay) {
  LayoutObject* o = label("Plain", 0);
  ASSERT_FALSE(timed_fields_refresh());
  EXPECT_FALSE(idle_due());
  EXPECT_STREQ(frame_code_text(3), "");
  const std::string typed = std::string("Now \x03");
  ASSERT_TRUE(frame_set_text(o->frame, o->frame->value_type, typed.data(), long(typed.size()), 0).ok());
  // Setting the text does not go through typing here, so the test reports the code itself. The
  // checks that follow make no call to refresh: the report alone has to start the idle procedure
  // and fill in the text.
  frame_report_codes(o->frame, "\x03", 1);
  EXPECT_TRUE(idle_due());
  EXPECT_EQ(frame_code_text(3), formatted({0x7FFFFFFF, 0, 0, 9, 41, 7}));
  const int32_t asked[4] = {100, 100, 700, 400};
  ASSERT_TRUE(dbwin_open_with_panes(w_, asked, false).ok());
  for (int i = 0; i < 100; ++i) {
    WimpEvent e;
    if (wimp_poll(0, &e) == 0) break;
    int claimed = 0;
    ASSERT_TRUE(wind_process_event(&e, &claimed).ok());
  }
  QApplication::processEvents();
  HostWindow* host = window_host(w_->handle);
  ASSERT_NE(host, nullptr);
  EXPECT_TRUE(host->save_image((std::string(QB_WINSHOTS) + "/timed_fields_typed.png").c_str()));
  // Other codes leave the displays alone.
  frame_report_codes(o->frame, "\x04", 1);
  // Still 1 << 3 for the time code alone; reporting code 4 has not added a bit.
  EXPECT_EQ(timed_fields_wanted(), 8u);
}

}  // namespace QB_FILE_NS
