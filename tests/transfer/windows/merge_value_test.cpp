// The value question of a record merge on the desktop: a CSV merged into a
// typed table stops at a value its field refuses and asks in the
// "BadField" window; "Use new contents on any error" mends every later
// refusal of that field, "Give up" stops quietly keeping the records
// before it.  Picture: winshots/merge_bad_field.png.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/widgets/widevent.h"
#include "fields/field_desc.h"
#include "platform/clock.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/tables/key_fields.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"
#include "storage/records/field_values.h"
#include "fields/value_text.h"
#include "host/services/upcalls.h"
#include "support/test_dir.h"
#include "transfer/import_table.h"
#include "transfer/merge_files.h"
#include "transfer/merge_value_dialogue.h"
#include "transfer/record_merge.h"
#include "../transfer_support.h"
#include "name_qty_files.h"

namespace QB_FILE_NS {

constexpr int32_t kSelect = 4;

// Plays the user's part at idle times while the question is open.
class User {
 public:
  explicit User(std::vector<std::function<void(WindowHandle)>> steps) : steps_(std::move(steps)) {
    EXPECT_FALSE(wind_idle_claim(&User::idle, this, clock_tick_ms()));
  }
  ~User() { wind_idle_release(&User::idle, this).ignore(); }
  size_t done() const { return next_; }

 private:
  static Err idle(void* handle, uint32_t* due) {
    auto* u = static_cast<User*>(handle);
    *due = clock_tick_ms();
    const WindowHandle w = merge_value_dialogue_window();
    if (w && u->next_ < u->steps_.size()) u->steps_[u->next_++](w);
    return Err();
  }
  std::vector<std::function<void(WindowHandle)>> steps_;
  size_t next_ = 0;
};

void click(WindowHandle w, int32_t icon) {
  int32_t data[5] = {0, 0, kSelect, w, icon};
  ASSERT_FALSE(wimp_queue_event(wimp::kMouseClick, data, 0));
}

class MergeValueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    ASSERT_FALSE(widevent_init(wind_register_event_handler, nullptr));
    Err loaded = template_find_block("BadField") ? Err() : template_store_load("Template3D");
    ASSERT_FALSE(loaded) << loaded.text();
    merge_set_value_question(merge_value_dialogue, nullptr);
    FILE* f = std::fopen(csv_.c_str(), "wb");
    std::fputs("Name,Qty\r\na,1\r\nb,many\r\nc,2\r\nd,lots\r\n", f);
    std::fclose(f);
    item_ = transfertest::make_target(db_);
  }
  void TearDown() override {
    merge_set_value_question(nullptr, nullptr);
    wind_free_all();
    window_delete_all();
    wimp_queue_reset();
  }
  Err merge() { return merge_files_ex(csv_.c_str(), nullptr, 3, kFileCsv, db_.c_str(), 0xC27, item_, 0); }

  TestDir dir_{"merge_value"};
  std::string csv_ = dir_.path("rows.csv"), db_ = dir_.path("target.qb1");
  int32_t item_ = -1;
};

TEST_F(MergeValueTest, UseNewContentsOnAnyErrorMendsTheLaterRecordsToo) {
  std::string title, reason, old_contents;
  User user({[&](WindowHandle w) {
    title = wimp_window_title_text(w);
    reason = wimp_get_icon_text(w, 0);
    old_contents = wimp_get_icon_text(w, 2);
    ASSERT_FALSE(window_set_icon_text(w, 4, "0"));
    HostWindow* host = window_host(w);
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->save_image((std::string(QB_WINSHOTS) + "/merge_bad_field.png").c_str()));
    click(w, 6);
  }});
  Err e = merge();
  EXPECT_FALSE(e) << e.text();
  EXPECT_EQ(user.done(), 1u) << "asked once: the answer holds for record 4";
  EXPECT_EQ(title, "Invalid 'Qty' value in record 2");
  EXPECT_EQ(reason, "'many' is not a valid integer");
  EXPECT_EQ(old_contents, "many");
  EXPECT_EQ(transfertest::records(db_), (std::vector<std::string>{"a 1", "b 0", "c 2", "d 0"}));
  EXPECT_EQ(merge_value_dialogue_window(), 0) << "the window is gone";
}

// A merge is all or nothing: giving up takes back the records before.
TEST_F(MergeValueTest, GiveUpStopsQuietlyAndMergesNothing) {
  User user({[](WindowHandle w) { click(w, 7); }});
  Err e = merge();
  EXPECT_FALSE(e.is_error()) << e.text();
  EXPECT_TRUE(bool(e)) << "the quiet status 1";
  EXPECT_EQ(transfertest::records(db_), (std::vector<std::string>{}));
  // Without windows (flag bit 1) the refusal is an error, not a question.
  e = merge_files_ex(csv_.c_str(), nullptr, 3, kFileCsv, db_.c_str(), 0xC27, item_, kMergeNoWindows);
  EXPECT_STREQ(e.token(), "ErAtRec");
}

// Fails the desktop's polls while the question is open, three times at
// most; after that it gives up for the user.
Err failing_idle(void* handle, uint32_t* due) {
  auto* left = static_cast<int*>(handle);
  *due = clock_tick_ms();
  const WindowHandle w = merge_value_dialogue_window();
  if (!w) return Err();
  if (*left > 0) {
    --*left;
    return err_make(1, "ErNoDB");
  }
  click(w, 7);
  return Err();
}

// A poll that fails ends the question as "Give up" with one error box,
// rather than telling the failure again at every poll.
TEST_F(MergeValueTest, AFailingPollGivesUpWithOneErrorBox) {
  int boxes = 0;
  ErrorBoxHook saved = set_error_box_hook([&](const std::string&) { ++boxes; });
  int left = 3;
  ASSERT_FALSE(wind_idle_claim(failing_idle, &left, clock_tick_ms()));
  Err e = merge();
  wind_idle_release(failing_idle, &left).ignore();
  set_error_box_hook(saved);
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(left, 2) << "no poll after the failing one";
  EXPECT_FALSE(e.is_error()) << e.text();
  EXPECT_EQ(transfertest::records(db_), (std::vector<std::string>{})) << "given up: nothing merged";
  EXPECT_EQ(merge_value_dialogue_window(), 0) << "the window is gone";
}

}  // namespace QB_FILE_NS
