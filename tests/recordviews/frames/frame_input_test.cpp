// The frame input dialogue on the stock database: what it shows for the
// selected frames, Apply writing a value list into their fields (which the
// value menu then offers) and the editing choice into their flags, "none"
// taking the lists away, and the shading.  Picture: winshots/frame_input.png.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstring>
#include <string>

#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_navigation.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/widgets/widevent.h"
#include "fields/field_desc.h"
#include "layouts/designer/designer_select.h"
#include "layouts/model/layout_object.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "recordviews/frames/frame_commit.h"
#include "recordviews/frames/frame_input.h"
#include "recordviews/values/lookup_list.h"
#include "recordviews/values/value_choices.h"
#include "recordviews/values/value_menu.h"
#include "render/graphics/desktop_services.h"
#include "storage/cursors/store_cursor.h"
#include "stock_database.h"
#include "support/record_window_fixture.h"

namespace QB_FILE_NS {

constexpr int32_t kSelect = 4, kAdjust = 1;

class FrameInput : public RecordWindowTest {
 protected:
  void SetUp() override {
    start_desktop();
    open(make_stock_database("frame_input.qb1"));
  }
  void TearDown() override {
    fielddlg_close().ignore();
    close_windows();
  }
  void select(std::initializer_list<const char*> fields) {
    ASSERT_TRUE(layout_clear_selection(w_->view->first_chain).ok());
    for (const char* f : fields) ASSERT_TRUE(layout_toggle_object(w_->view->first_chain, frame_of(f)).ok());
  }
  static Err click(int32_t icon, int32_t buttons) {
    WimpEvent ev;
    ev.word[0] = wimp::kMouseClick;
    ev.word[3] = buttons;
    ev.word[4] = fielddlg_window();
    ev.word[5] = icon;
    int claimed = 0;
    return wind_process_event(&ev, &claimed);
  }
  static bool on(int32_t icon) { return wimp_icon_is_selected(fielddlg_window(), icon); }
  static bool shaded(int32_t icon) {
    uint8_t block[32];
    EXPECT_FALSE(wimp_get_icon_state(fielddlg_window(), icon, block));
    return block[16 + 2] & 0x40;  // flag bit 22
  }
};

TEST_F(FrameInput, ShowsTheSelectedFramesListAndApplies) {
  select({"Colour"});
  ASSERT_TRUE(fielddlg_open(w_).ok());
  ASSERT_NE(fielddlg_window(), 0);
  EXPECT_STREQ(wimp_get_icon_text(fielddlg_window(), 5), "Red,Green,Blue");
  EXPECT_TRUE(on(4));
  EXPECT_FALSE(on(3));
  EXPECT_TRUE(on(13)) << "editing as the field allows";
  EXPECT_FALSE(shaded(5));
  EXPECT_FALSE(shaded(6)) << "the look-up list is offered";
  EXPECT_FALSE(on(6));
  HostWindow* host = window_host(fielddlg_window());
  ASSERT_NE(host, nullptr);
  QApplication::processEvents();
  EXPECT_TRUE(host->save_image((std::string(QB_WINSHOTS) + "/frame_input.png").c_str()));
  // A list for Item and Colour together, never editable; Adjust keeps the
  // dialogue open.
  fielddlg_close().ignore();
  select({"Item", "Colour"});
  ASSERT_TRUE(fielddlg_open(w_).ok());
  ASSERT_TRUE(window_set_icon_text(fielddlg_window(), 5, "Lamp,Desk,Chair").ok());
  ASSERT_TRUE(wimp_set_icon_selected(fielddlg_window(), 13, false).ok());
  ASSERT_TRUE(wimp_set_icon_selected(fielddlg_window(), 12, true).ok());
  ASSERT_TRUE(click(1, kAdjust).ok());
  EXPECT_NE(fielddlg_window(), 0);
  EXPECT_EQ(frame_value_list(frame_of("Item")), "Lamp,Desk,Chair");
  EXPECT_EQ(frame_value_list(frame_of("Colour")), "Lamp,Desk,Chair");
  EXPECT_TRUE(frame_of("Item")->flags & kObjNeverEditable);
  EXPECT_FALSE(frame_field_takes_input(w_, frame_of("Item")));
  EXPECT_TRUE(w_->view->database->changed);
  // None: the lists go, the editing controls shade; Select closes.
  ASSERT_TRUE(click(3, kSelect).ok());
  EXPECT_TRUE(on(3));
  EXPECT_FALSE(on(4));
  EXPECT_TRUE(shaded(5));
  EXPECT_TRUE(shaded(12));
  ASSERT_TRUE(click(1, kSelect).ok());
  EXPECT_EQ(fielddlg_window(), 0);
  EXPECT_EQ(frame_value_list(frame_of("Item")), "");
  EXPECT_FALSE(frame_of("Item")->flags & kObjNeverEditable);
}

// The look-up list as the source: the frames are flagged for it and keep
// their fields' lists; opening again shows it chosen.
TEST_F(FrameInput, TheLookUpListIsAChoiceOfSource) {
  select({"Colour"});
  ASSERT_TRUE(fielddlg_open(w_).ok());
  ASSERT_TRUE(click(6, kSelect).ok());
  EXPECT_TRUE(on(6));
  EXPECT_FALSE(on(4));
  EXPECT_TRUE(shaded(5));
  EXPECT_FALSE(shaded(12));
  EXPECT_FALSE(shaded(15)) << "at once is offered";
  EXPECT_FALSE(on(15));
  ASSERT_TRUE(wimp_set_icon_selected(fielddlg_window(), 15, true).ok());
  ASSERT_TRUE(click(1, kSelect).ok());
  EXPECT_TRUE(frame_of("Colour")->flags & kObjLookupList);
  EXPECT_TRUE(frame_of("Colour")->flags & kObjChoiceOnEdit);
  EXPECT_EQ(frame_value_list(frame_of("Colour")), "Red,Green,Blue");
  ASSERT_TRUE(fielddlg_open(w_).ok());
  EXPECT_TRUE(on(6));
  EXPECT_FALSE(on(3));
  EXPECT_TRUE(on(15));
  ASSERT_TRUE(wimp_set_icon_selected(fielddlg_window(), 15, false).ok());
  // Back to the value list: the flag goes.
  ASSERT_TRUE(click(4, kSelect).ok());
  ASSERT_TRUE(click(1, kSelect).ok());
  EXPECT_FALSE(frame_of("Colour")->flags & kObjLookupList);
  EXPECT_FALSE(frame_of("Colour")->flags & kObjChoiceOnEdit);
}

// Apply goes through the column binder: a frame whose field may not be
// edited is neither described nor changed, the others are, and the
// layout is left changed.
TEST_F(FrameInput, AFieldThatMayNotBeEditedIsLeftAlone) {
  FieldDesc* colour = frame_of("Colour")->field;
  colour->flags &= ~kFieldEditable;
  select({"Item", "Colour"});
  ASSERT_TRUE(fielddlg_open(w_).ok());
  EXPECT_STREQ(wimp_get_icon_text(fielddlg_window(), 5), "") << "Colour's list is not described";
  EXPECT_TRUE(on(3));
  ASSERT_TRUE(click(4, kSelect).ok());
  ASSERT_TRUE(window_set_icon_text(fielddlg_window(), 5, "Lamp,Desk").ok());
  ASSERT_TRUE(wimp_set_icon_selected(fielddlg_window(), 13, false).ok());
  ASSERT_TRUE(wimp_set_icon_selected(fielddlg_window(), 14, true).ok());
  ASSERT_TRUE(click(1, kSelect).ok());
  EXPECT_EQ(frame_value_list(frame_of("Item")), "Lamp,Desk");
  EXPECT_TRUE(frame_of("Item")->flags & 0x800000u) << "always editable";
  EXPECT_EQ(frame_value_list(frame_of("Colour")), "Red,Green,Blue");
  EXPECT_FALSE(frame_of("Colour")->flags & 0x800000u);
  EXPECT_TRUE(w_->view->database->changed);
  // Only such frames selected: nothing to describe, everything shaded.
  select({"Colour"});
  ASSERT_TRUE(fielddlg_open(w_).ok());
  EXPECT_TRUE(shaded(1));
  EXPECT_TRUE(shaded(4));
  colour->flags |= kFieldEditable;
}

TEST_F(FrameInput, NothingSelectedShadesAllButCancel) {
  ASSERT_TRUE(layout_clear_selection(w_->view->first_chain).ok());
  ASSERT_TRUE(fielddlg_open(w_).ok());
  for (int32_t icon : {1, 3, 4, 5, 6, 12, 14}) EXPECT_TRUE(shaded(icon)) << icon;
  EXPECT_FALSE(shaded(2));
  ASSERT_TRUE(fielddlg_apply().ok());
  EXPECT_EQ(frame_value_list(frame_of("Colour")), "Red,Green,Blue") << "nothing was applied";
  // The dialogue goes with its database window.
  ASSERT_TRUE(dbwin_close(w_, Err()).ok());
  EXPECT_EQ(fielddlg_window(), 0);
}

// The look-up list's template: its first icon gives the row height.
TEST_F(FrameInput, TheLookUpListTemplateGivesItsRowHeight) {
  const uint8_t* list = template_find_block("valuelist");
  ASSERT_NE(list, nullptr);
  ASSERT_GE(wimp::icon_count(list), 1);
  const uint8_t* row = wimp::icon(const_cast<uint8_t*>(list), 0);
  EXPECT_GT(wimp::word(row, wimp::kIconBox + 12) - wimp::word(row, wimp::kIconBox + 4), 0);
}

}  // namespace QB_FILE_NS
