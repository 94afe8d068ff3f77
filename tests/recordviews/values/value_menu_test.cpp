// The value menu on the stock database's Colour frame (list "Red,Green,
// Blue"): Menu over the frame opens it with what the frame holds ticked;
// choosing writes into the frame; Adjust keeps it open with the ticks
// following; a frame without a list, a menu opened meanwhile and a window
// gone take nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_navigation.h"
#include "desktop/core/dynamic_menu.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/widgets/widevent.h"
#include "fields/field_desc.h"
#include "host/base/bytes.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "platform/popup_menu.h"
#include "platform/qt/application.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/values/value_choices.h"
#include "recordviews/values/value_menu.h"
#include "render/graphics/desktop_services.h"
#include "storage/cursors/store_cursor.h"
#include "stock_database.h"
#include "support/record_window_fixture.h"

namespace QB_FILE_NS {

class ValueMenuTest : public RecordWindowTest {
 protected:
  void SetUp() override {
    start_desktop();
    open(make_stock_database("value_menu.qb1"));
  }
  void TearDown() override {
    value_menu_close().ignore();
    menu_open_reset();
    close_windows();
  }
  // A click with the buttons in the middle of the field's frame; whether
  // the record view claimed it.
  int click(const char* field, int32_t buttons) {
    LayoutObject* o = frame_of(field);
    int32_t box[4];
    layout_box_to_window(w_->view->first_chain, o->box, w_->scale, box);
    WindowState s;
    EXPECT_FALSE(wimp_get_window_state(w_->handle, &s));
    WimpEvent ev;
    ev.word[0] = wimp::kMouseClick;
    ev.word[1] = s.visible[0] + (box[0] + box[2]) / 2 - s.scroll_x;
    ev.word[2] = s.visible[3] + (box[1] + box[3]) / 2 - s.scroll_y;
    ev.word[3] = buttons;
    ev.word[4] = w_->handle;
    ev.word[5] = -1;
    int claimed = 0;
    Err e = record_view_window_event(w_, &ev, &claimed);
    EXPECT_TRUE(e.ok()) << e.text();
    return claimed;
  }
  // The open menu's title and items, a "*" before each ticked one.
  static std::string menu_text() {
    DynamicMenu* m = value_menu_current();
    if (!m) return "(none)";
    size_t room = 0;
    const uint8_t* block = menublock::at(menu_block_word(m), &room);
    if (!block) return "(empty)";
    std::string out(reinterpret_cast<const char*>(block + menublock::kTitle),
                    strnlen(reinterpret_cast<const char*>(block + menublock::kTitle), 12));
    out += ":";
    const size_t n = menublock::item_count(block, room);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* item = block + menublock::kHeaderSize + i * menublock::kItemSize;
      out += " ";
      if (get_le32(item + menublock::kItemFlags) & menublock::kTicked) out += "*";
      out += menublock::item_text(item);
    }
    return out;
  }
};

constexpr int32_t kSelect = 4, kMenu = 2;

TEST_F(ValueMenuTest, MenuOverAFrameOffersItsValuesAndChoosingWritesOne) {
  EXPECT_EQ(shown("Colour"), "Red");
  ASSERT_EQ(click("Colour", kMenu), 1);
  EXPECT_EQ(menu_text(), "Values: *Red Green Blue");
  EXPECT_EQ(wimp_current_menu(), menu_block_word(value_menu_current()));
  // What the user sees, drawn as the window system's pop-up.
  PopupMenuTree tree;
  tree.title = "Values";
  const std::vector<std::string> items = value_list_items(frame_value_list(frame_of("Colour")));
  const std::vector<bool> ticks = value_menu_ticks(frame_value_list(frame_of("Colour")), shown("Colour"));
  for (size_t i = 0; i < items.size(); ++i) {
    PopupMenuItem item;
    item.text = items[i];
    item.ticked = ticks[i];
    item.choice = int(i);
    tree.items.push_back(item);
  }
  EXPECT_TRUE(popup_menu_save_image(tree, (std::string(QB_WINSHOTS) + "/value_menu.png").c_str()));
  // Blue chosen with Select: the frame shows it and the menu closes.
  ASSERT_EQ(wimp_menu_select_item(2), 1);
  EXPECT_EQ(shown("Colour"), "Blue");
  EXPECT_EQ(value_menu_current(), nullptr);
}

TEST_F(ValueMenuTest, AdjustKeepsTheMenuOpenAndTheTicksFollow) {
  frame_of("Colour")->field->flags |= kFieldSeveralValues;
  ASSERT_EQ(click("Colour", kMenu), 1);
  ASSERT_TRUE(value_menu_choose(1, true).ok());  // Green
  EXPECT_EQ(shown("Colour"), "Red,Green");
  EXPECT_EQ(menu_text(), "Values: *Red *Green Blue");
  ASSERT_TRUE(value_menu_choose(0, true).ok());  // Red goes
  EXPECT_EQ(shown("Colour"), "Green");
  EXPECT_EQ(menu_text(), "Values: Red *Green Blue");
  ASSERT_TRUE(value_menu_choose(2, false).ok());
  EXPECT_EQ(shown("Colour"), "Green,Blue");
  EXPECT_EQ(value_menu_current(), nullptr);
}

TEST_F(ValueMenuTest, WhatTakesNothing) {
  // A frame without a value list: Menu is the window's.
  EXPECT_EQ(click("Qty", kMenu), 0);
  EXPECT_EQ(value_menu_current(), nullptr);
  // Select in the frame edits it; no menu.
  click("Colour", kSelect);
  EXPECT_EQ(value_menu_current(), nullptr);
  // Another menu opened meanwhile: its selection is not the value menu's.
  ASSERT_EQ(click("Colour", kMenu), 1);
  DynamicMenu* other = nullptr;
  ASSERT_FALSE(menu_new(&other));
  for (int build = 0; build < 2; ++build) {
    ASSERT_FALSE(menu_begin(other, "Other", build));
    ASSERT_FALSE(menu_add_item(other, "First", 0, 0, build));
  }
  ASSERT_FALSE(wimp_create_menu(menu_block_word(other), 0, 0));
  wimp_menu_select_item(0);
  EXPECT_EQ(shown("Colour"), "Red");
  EXPECT_EQ(value_menu_current(), nullptr);
  EXPECT_FALSE(menu_delete(other, Err()));
  // The window gone: a late choice writes nothing anywhere.
  ASSERT_EQ(click("Colour", kMenu), 1);
  ASSERT_TRUE(dbwin_close(w_, Err()).ok());
  w_ = nullptr;
  EXPECT_TRUE(value_menu_choose(1, false).ok());
  EXPECT_EQ(value_menu_current(), nullptr);
}

}  // namespace QB_FILE_NS
