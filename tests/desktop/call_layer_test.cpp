// The call layer: the caret, icons and their texts, the progress display,
// fatal boxes and loading files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "desktop/core/caret.h"
#include "desktop/core/cursors.h"
#include "desktop/core/pointer.h"
#include "desktop/core/dialog_registry.h"
#include "desktop/core/fatal_boxes.h"
#include "desktop/core/file_utils.h"
#include "desktop/core/icon_data.h"
#include "desktop/core/progress.h"
#include "desktop/core/shell_hooks.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window_object.h"
#include "desktop_test_support.h"
#include "host/services/upcalls.h"
#include "platform/clock.h"
#include "platform/event_pump.h"

namespace QB_FILE_NS {

using testsupport::FakeHostWindow;
using testsupport::fakes;

// Gives each test a fake host window in place of a real one, the test templates, and an open
// "Editor" window in w_ whose fake is host_. Windows, templates, caret, progress display and clock
// are process-wide, so TearDown puts them back for the next test.
class CallLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_host_window_factory(testsupport::fake_factory);
    dialog_registry_set_scale(2048, 2048);
    ASSERT_TRUE(template_store_load("TestTemplates").ok());
    w_ = make("Editor");
    WindowOpen o{w_, {100, 100, 740, 580}, 0, 0, -1};
    ASSERT_TRUE(wimp_open_window(&o).ok());
    // Must follow the open: the newest fake is then the one that belongs to w_.
    host_ = fakes().back();
    shell_record() = ShellRecord{};
  }
  void TearDown() override {
    // Windows go first, while the factory, the templates and the memory in blocks_ that they were
    // made from are all still there.
    window_delete_all();
    set_host_window_factory(nullptr);
    templates_release_all();
    dialog_registry_set_scale(0, 0);
    caret_reset();
    hourglass_reset();
    clock_use_host();
    event_pump_reset_quit();
  }
  // Copies the stored template into a writable block sized by its icon count and creates a closed
  // window from it. The checks are EXPECT because ASSERT returns without a value and so cannot be
  // used in a function that returns a handle.
  WindowHandle make(const char* name) {
    const uint8_t* stored = template_find_block(name);
    blocks_.emplace_back(wimp::window_size(wimp::icon_count(stored)));
    EXPECT_TRUE(template_copy(blocks_.back().data(), blocks_.back().size(), stored).ok());
    WindowHandle w = 0;
    EXPECT_TRUE(wimp_create_window(blocks_.back().data(), &w).ok());
    return w;
  }

  // A member, so the resource exists before SetUp loads it. Being declared first, it is also
  // destroyed last, after TearDown.
  testsupport::ScopedResource templates_{"TestTemplates", testsupport::test_templates()};
  // When the outer vector grows, the inner vectors are moved and keep their storage, so the
  // address of a block handed to wimp_create_window stays the same.
  std::vector<std::vector<uint8_t>> blocks_;
  WindowHandle w_ = 0;
  FakeHostWindow* host_ = nullptr;
};

TEST_F(CallLayerTest, ACaretSetWithoutTheFocusIsShownWhenTheFocusComes) {
  ASSERT_TRUE(wimp_set_caret_position(w_, -1, 40, -60, 36, 0).ok());
  int32_t caret[6];
  ASSERT_TRUE(wimp_get_caret_position(caret).ok());
  EXPECT_EQ(caret[0], w_);
  EXPECT_EQ(caret[4], 36);
  EXPECT_FALSE(host_->caret_shown);  // recorded only
  // Called directly in place of a focus event. Until then the position is held in the caret record
  // and the host window is left alone.
  window_caret_enable(window_lookup(w_));
  EXPECT_TRUE(host_->caret_shown);
  EXPECT_EQ(host_->caret_height, 18);
  EXPECT_EQ(host_->caret_x, 20);
  // OS units are halved into pixels: x 40 becomes 20 and height 36 becomes 18. y -60 lies 30
  // pixels down and is the caret's lower end, so its top is at 30 - 18 = 12.
  EXPECT_EQ(host_->caret_y, 30 - 18);
  window_caret_disable(window_lookup(w_));
  EXPECT_FALSE(host_->caret_shown);
}

TEST_F(CallLayerTest, AnInvisibleCaretIsRecordedButNotShown) {
  // The focus comes first here, so that only the invisible flag can keep the caret hidden. The
  // flag is stored in the same word as the height.
  window_caret_enable(window_lookup(w_));
  ASSERT_TRUE(wimp_set_caret_position(w_, -1, 40, -60, 36 | kCaretInvisible, 0).ok());
  EXPECT_FALSE(host_->caret_shown);
  EXPECT_EQ(window_lookup(w_)->caret[4], static_cast<int32_t>(36 | kCaretInvisible));
  // Deleting the window forgets the caret there.
  ASSERT_TRUE(wimp_delete_window(w_).ok());
  int32_t caret[6];
  ASSERT_TRUE(wimp_get_caret_position(caret).ok());
  EXPECT_EQ(caret[0], -1);
}

TEST_F(CallLayerTest, ProgressUpdatesCloserThan100MillisecondsAreOnlyRecorded) {
  // With a fixed tick, time passes only through clock_advance_ms. 10 % is shown at 0 ms, 20 % at
  // 50 ms comes too early, and the full mark at 150 ms is shown again.
  clock_set_fixed_tick(5000);
  hourglass_percentage(10);
  EXPECT_EQ(shell_record().status_text, "10%");
  clock_advance_ms(50);
  hourglass_percentage(20);
  EXPECT_EQ(shell_record().status_text, "10%");
  EXPECT_EQ(hourglass_percentage_current(), 20);
  clock_advance_ms(100);
  hourglass_percentage_full();
  EXPECT_EQ(shell_record().status_text, "");  // 100 % is an empty text
  // Switching off is not held back by the interval: the clock has not moved since the last update,
  // yet the text changes at once. 101 then stands for no percentage.
  hourglass_percentage_off();
  EXPECT_EQ(shell_record().status_text, "Ready");
  EXPECT_EQ(hourglass_percentage_current(), 101);
}

TEST_F(CallLayerTest, ReportingAStatusShowsNothingAndFatalBoxesEndInOrder) {
  std::vector<std::string> shown;
  // Both hooks write to the same list, so a box of either kind would be noticed.
  ErrorBoxHook old = set_error_box_hook([&](const std::string& t) { shown.push_back(t); });
  QuestionBoxHook old_q = set_question_box_hook([&](const std::string& t, const std::vector<std::string>&) {
    shown.push_back(t);
    return 0;
  });
  // An Err that holds a bare status comes back unchanged and opens no box.
  EXPECT_EQ(report_error_box(Err::status(1)).status_code(), 1);
  EXPECT_TRUE(shown.empty());
  const std::string long_text(600, 'x');
  // With false the box is shown and 1 is returned, but no exit is requested. The 600 characters
  // are cut to 255.
  EXPECT_EQ(fatal_error_box(false, "%s", long_text.c_str()), 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].size(), 255u);  // bounded, terminated
  EXPECT_EQ(shell_record().exit_requests, 0);
  // A real error requests an exit with status 1. The shell record only counts the request, so the
  // test carries on.
  fatal_error_check(err_make(5, "Escape"));
  EXPECT_EQ(shell_record().exit_requests, 1);
  EXPECT_EQ(shell_record().exit_status, 1);
  set_error_box_hook(old);
  set_question_box_hook(old_q);
}

TEST_F(CallLayerTest, IconsAreAddedIntoDeletedSlotsAndListedUnlessDeleted) {
  WindowHandle w = make("clicks");
  WindowObject* o = window_lookup(w);
  int32_t list[16];
  // Mask 0 and value 0 match every icon that is not deleted. The list ends with -1, so entry 6 is
  // the end mark after icons 0 to 5.
  ASSERT_TRUE(wimp_which_icon(w, 0, 0, list, 16).ok());
  EXPECT_EQ(list[6], -1);  // all six
  uint8_t icon[32] = {};
  put_le32(icon + wimp::kIconFlags, wimp::kIconText);
  int32_t added = -1;
  ASSERT_TRUE(wimp_add_icon_def(w, icon, &added).ok());
  EXPECT_EQ(added, 6);  // appended
  // Deleting the last icon shortens the count from 7 to 6. Deleting icon 2 next leaves a hole and
  // the count at 6, so icons 3 to 5 keep their numbers.
  ASSERT_TRUE(wimp_delete_icon(w, 6).ok());
  EXPECT_EQ(o->icon_count(), 6);
  ASSERT_TRUE(wimp_delete_icon(w, 2).ok());
  EXPECT_EQ(o->icon_count(), 6);
  ASSERT_TRUE(wimp_which_icon(w, 0, 0, list, 16).ok());
  EXPECT_EQ((std::vector<int32_t>(list, list + 6)), (std::vector<int32_t>{0, 1, 3, 4, 5, -1}));
  ASSERT_TRUE(wimp_add_icon_def(w, icon, &added).ok());
  EXPECT_EQ(added, 2);  // the deleted slot again
  // Selected icons only.
  ASSERT_TRUE(wimp_which_icon(w, wimp::kIconSelected, wimp::kIconSelected, list, 16).ok());
  EXPECT_EQ((std::vector<int32_t>(list, list + 3)), (std::vector<int32_t>{3, 4, -1}));
}

TEST_F(CallLayerTest, IconTextsAreCutToTheirBuffersAndInlineTextsCopiedWithATerminator) {
  WindowHandle w = make("plotting");
  const std::string long_text(3000, 'y');
  // The 20-byte buffer holds 19 characters and the terminator, so the 7 at the end of the
  // formatted text is lost as well.
  ASSERT_TRUE(wimp_set_icon_textf(w, 3, "%s%d", long_text.c_str(), 7).ok());
  const char* t = wimp_get_icon_text(w, 3);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::string(t), std::string(19, 'y'));  // a 20-byte buffer
  ASSERT_TRUE(wimp_set_icon_int(w, 3, -42).ok());
  EXPECT_EQ(wimp_get_icon_int(w, 3), -42);

  uint8_t data[12];
  // Fills all 12 bytes and leaves no room for a terminator. With flags of 0 the text is inline, so
  // a terminated copy must come back rather than a pointer to data.
  std::memcpy(data, "twelve_chars", 12);
  EXPECT_STREQ(icon_text_or_copy(0, data), "twelve_chars");
  size_t n = 0;
  const uint8_t* icon = wimp::icon(window_definition(w), 18);
  const char* d = icon_validation_command(get_le32(icon + wimp::kIconFlags), icon + wimp::kIconData, 'd', &n);
  ASSERT_NE(d, nullptr);
  // The command is returned as a pointer and a length, so the string is built from both instead of
  // relying on a terminator.
  EXPECT_EQ(std::string(d, n), "*");
  EXPECT_EQ(icon_validation_int(icon), 2);
}

TEST_F(CallLayerTest, AFileIsLoadedWholeWithATerminatorOrNotAtAll) {
  const std::string path = QB_TEST_TMP "/load_into.txt";
  // The temporary stream closes at the end of this statement, so the text is on disk before it is
  // loaded.
  std::ofstream(path) << "hello";
  FlexAnchor anchor;
  long counter = 10;
  int type = 0;
  ASSERT_TRUE(file_load_into(path.c_str(), &type, &anchor, &counter, true).ok());
  EXPECT_STREQ(anchor.bytes(), "hello");
  // The counter grows by the file's 5 bytes, from 10 to 15; the terminator is not counted.
  EXPECT_EQ(counter, 15);
  // Freed first, so that the empty anchor checked below is the result of the failed load.
  flex_free(&anchor).ignore();
  EXPECT_TRUE(file_load_into(QB_TEST_TMP "/no_such_file", nullptr, &anchor, nullptr, true).is_error());
  EXPECT_TRUE(anchor.empty());

  char* s = nullptr;
  ASSERT_TRUE(heapstr_assign(&s, "abcdef", 3).ok());
  EXPECT_STREQ(s, "abc");
  // The source points into the string being assigned. It is left as "abc" and not cut down to
  // "bc".
  ASSERT_TRUE(heapstr_assign(&s, s + 1, 2).ok());  // already there: kept
  EXPECT_STREQ(s, "abc");
  ASSERT_TRUE(heapstr_assign(&s, nullptr, 0).ok());
  EXPECT_EQ(s, nullptr);
}

}  // namespace

namespace QB_FILE_NS {

TEST(Cursors, TheProgramsPointersAreReadFromTheirTextAndUnknownOnesAreErrors) {
  const char text[] =
      "# two pointers\n"
      "pointer 7 2 2 1 0\n"
      "7.\n"
      ".0\n"
      "pointer 9 3 1 3 0\n"
      "777\n";
  CursorImage image;
  // The length leaves out the array's terminator. Pointer 7 is 2 by 2 with its hot spot at 1, 0,
  // and its pixels come row by row: 7 is opaque black, a dot transparent and 0 opaque white.
  ASSERT_TRUE(cursor_parse(text, sizeof text - 1, 7, &image));
  EXPECT_EQ(image.hot_x, 1);
  EXPECT_EQ(image.pixels, (std::vector<uint32_t>{0xFF000000u, 0, 0, 0xFFFFFFFFu}));
  // Pointer 9 is 3 wide, so its columns are 0 to 2 and a hot spot at x 3 is refused.
  EXPECT_FALSE(cursor_parse(text, sizeof text - 1, 9, &image));  // its hot spot lies outside
  EXPECT_FALSE(cursor_parse(text, sizeof text - 1, 8, &image));
  for (int32_t n : {344, 345, 346, 347, 348, 355, 356, 32512, 32513, 32642, 32643, 32644, 32645})
    EXPECT_TRUE(pointer_set_shape(n).ok()) << n;
  EXPECT_STREQ(pointer_set_shape(343).text(), "Error 1813 loading cursor 343");
  EXPECT_STREQ(pointer_set_shape(32650).text(), "Error 1813 loading cursor 32650");
}

}  // namespace
