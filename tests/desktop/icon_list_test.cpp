// The scrolling icon list: cells made from the rows of a menu block, the
// keys of in-place editing, selection by the scroll arrows, and templates
// it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/core/caret.h"
#include "desktop/core/dynamic_menu.h"
#include "desktop/core/menus.h"
#include "desktop/widgets/icon_list.h"
#include "widget_support.h"

namespace QB_FILE_NS {

// Builds a list window from the rows of a dynamic menu, feeds it keys, clicks, scroll requests and
// null events, and checks both the icons made and what the owner is told. The fixture's create
// opens the parent, makes the list with record as its callback and lays the list window over the
// parent. record appends what it is given to reports_, so a test that reads reports_[0] after
// earlier input clears the vector first. The rows live in the fixture's one menu, which rows()
// rebuilds and TearDown deletes after the list.
struct Report {
  int32_t cell;
  std::string text;  // "" for a selection
  int flag;
};

class IconListTest : public testsupport::WidgetTest {
 protected:
  // A test that builds its own IconList or passes no rows leaves list_.window or menu_ at zero,
  // hence the two checks. The list goes first because its rows came from the menu's block.
  void TearDown() override {
    if (list_.window) iconlist_delete(&list_, Err()).ignore();
    if (menu_) menu_delete(menu_, Err()).ignore();
    WidgetTest::TearDown();
  }
  // Rows: text, item flags, icon flags.
  struct Row {
    const char* text;
    uint32_t item_flags, icon_flags;
  };
  // Runs the same begin and add sequence with build 0 and then build 1, handing both passes the
  // same rows. A second call in one test reuses menu_, so use the block it returns and not one
  // from an earlier call.
  uint8_t* rows(const std::vector<Row>& rows) {
    // An Err tests true when it holds an error, so EXPECT_FALSE and ASSERT_FALSE around these
    // calls mean success.
    if (!menu_) { EXPECT_FALSE(menu_new(&menu_)); }
    for (int build = 0; build < 2; ++build) {
      EXPECT_FALSE(menu_begin(menu_, "Rows", build));
      for (const Row& r : rows) EXPECT_FALSE(menu_add_item(menu_, r.text, r.item_flags, r.icon_flags, build));
    }
    return menu_block_or_null(menu_);
  }
  // The handle is the fixture that create passed as this. A null text is stored as "", so in
  // reports_ a selection and the commit of an empty text differ at most in their flag.
  static Err record(IconList*, void* handle, int32_t cell, const char* text, const int32_t*, int flag) {
    static_cast<IconListTest*>(handle)->reports_.push_back({cell, text ? text : "", flag});
    return Err();
  }
  // A failed ASSERT leaves this function but not the test that called it, so later checks still
  // run on a half-made list.
  void create(const char* templ, uint32_t packed, uint8_t* menu_rows) {
    parent_ = make_open("widgets");
    ASSERT_FALSE(iconlist_create(&list_, parent_, 0, template_find_block(templ), 0, record, this, menu_rows, packed));
    // Over the list area of the parent.
    WindowState s;
    ASSERT_FALSE(wimp_get_window_state(parent_, &s));
    // The offsets count from the parent's left and top edges, which gives a box of 518 - 22 = 496
    // by 338 - 22 = 316 units wherever the parent opened. The final -1 puts the window in front.
    WindowOpen o{list_.window, {s.visible[0] + 22, s.visible[3] - 338, s.visible[0] + 518, s.visible[3] - 22}, 0, 0, -1};
    ASSERT_FALSE(wimp_open_window(&o));
  }
  std::string cell_text(int32_t cell) {
    const char* t = wimp_get_icon_text(list_.window, list_.first_icon + cell);
    if (!t) return "(none)";
    std::string text(t);
    // "Ann\tSmith" is cut to "Ann". Without a tab or return the search gives npos, and substr then
    // keeps the whole text.
    return text.substr(0, text.find_first_of("\t\r"));  // the icon shows up to a control character
  }
  uint32_t cell_flags(int32_t cell) {
    uint8_t block[32];
    EXPECT_FALSE(wimp_get_icon_state(list_.window, list_.first_icon + cell, block));
    return get_le32(block + wimp::kIconFlags);
  }
  // Reads edit_icon at the moment of the call, so a run of presses follows the edit from cell to
  // cell.
  int press(int32_t code) { return process(key(list_.window, list_.edit_icon, code)); }

  DynamicMenu* menu_ = nullptr;
  IconList list_;
  WindowHandle parent_ = 0;
  std::vector<Report> reports_;
};

// Cells are numbered along the row, so with two columns row r starts at cell 2r: "Bob" is cell 2,
// its missing second column cell 3, and "Cy" cell 4.
TEST_F(IconListTest, CellsShowTheRowsTheirTicksSelectionsAndMissingColumns) {
  create("scrollv2", iconlist_pack(0, 2, 0, 0),
         rows({{"Ann\tSmith", 0, 0}, {"Bob", 1, 0}, {"Cy\tJones", 0, wimp::kIconSelected}}));
  EXPECT_EQ(list_.cell_count, 6);
  EXPECT_EQ(cell_text(0), "Ann");
  EXPECT_EQ(cell_text(1), "Smith");
  EXPECT_EQ(cell_text(2), "Bob");
  EXPECT_EQ(cell_text(3), "") << "a row short of tabs has empty cells";
  // The top four bits of the icon flags are the background colour, which is how the ticked
  // template is told from the plain one.
  EXPECT_EQ(cell_flags(2) >> 28, 15u) << "a ticked row's first cell is the ticked template's";
  EXPECT_TRUE(cell_flags(4) & wimp::kIconSelected);
  EXPECT_FALSE(cell_flags(5) & wimp::kIconSelected) << "only the first column takes the selection";
  uint8_t cell[32];
  ASSERT_FALSE(wimp_get_icon_state(list_.window, 4, cell));
  // Word 12 of an icon is its top edge. With a pitch of 44 units, row 2 has its top at 2 * -44 =
  // -88.
  EXPECT_EQ(wimp::word(cell, 12), -88) << "row 2 lies two pitches down";
  // -50 lies between -44 and -88, in the second row, and the 2 returned is the number of that
  // row's first cell. The three rows end at -132, so -200 is in none.
  EXPECT_EQ(iconlist_row_at(&list_, -50), 2);
  EXPECT_EQ(iconlist_row_at(&list_, -200), -1);
  EXPECT_EQ(iconlist_first_selected(&list_), 2);
}

TEST_F(IconListTest, AListWithoutRowsKeepsAnExtentOfItsVisibleHeightPlusTheNewRow) {
  create("scrollv", iconlist_pack(kListNewRow, 1, 0, 0), nullptr);
  EXPECT_EQ(list_.cell_count, 0);
  const uint8_t* def = window_definition(list_.window);
  // The extent is min x, min y, max x, max y, so 4 bytes in is the bottom edge, negative because y
  // falls down the window.
  EXPECT_EQ(wimp::word(def, wimp::kExtent + 4), -320) << "the list area's height";
}

TEST_F(IconListTest, EditingCommitsWithReturnAndTabAndTheNewEntryComesAndGoes) {
  create("scrollv", iconlist_pack(kListNewRow, 1, 0, 0), rows({{"Alpha", 0, 0}, {"Beta", 0, 0}, {"Gamma", 0, 0}}));
  ASSERT_FALSE(iconlist_start_edit(&list_, 0, nullptr, 0));
  EXPECT_EQ(list_.edit_icon, 0);
  EXPECT_EQ(cell_text(0), "Alpha") << "the edit starts with the cell's text";
  // Writing to edit_buffer stands in for typing, as the commit takes its text from there.
  std::strcpy(list_.edit_buffer, "Alfa");
  EXPECT_EQ(press(13), 1);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].cell, 0);
  EXPECT_EQ(reports_[0].text, "Alfa");
  EXPECT_EQ(reports_[0].flag, 0) << "the flag the edit began with";
  EXPECT_EQ(list_.edit_icon, 1) << "Return moves to the next cell";
  press(0x18A);
  EXPECT_EQ(list_.edit_icon, 2) << "and so does Tab";
  press(0x18F);
  EXPECT_EQ(list_.edit_icon, 1) << "Up";
  press(0x18E);
  EXPECT_EQ(list_.edit_icon, 2) << "Down";
  // Return, Tab, Up and Down have each left a cell by now, 0, 1, 2 and 1 in turn, and each move
  // reported the cell it left.
  EXPECT_EQ(reports_.size(), 4u) << "moving with the caret kept commits the old cell too";
  EXPECT_EQ(reports_[1].flag, 1) << "a moved edit begins with flag 1";

  press(0x1AE);  // Ctrl+Down: the new entry cell
  // The three rows use icons 0 to 2, so the new entry is the icon after them.
  EXPECT_EQ(list_.edit_icon, 3);
  EXPECT_EQ(cell_text(3), "");
  EXPECT_TRUE(cell_flags(3) & (15u << wimp::kIconButtonShift)) << "writable";
  press(27);
  EXPECT_EQ(list_.edit_icon, -1);
  EXPECT_EQ(wimp::icon_count(window_definition(list_.window)), 3) << "Escape removes the new entry";

  // A committed new entry reaches the owner as cell -1.
  ASSERT_FALSE(iconlist_start_edit(&list_, 99, nullptr, 1));
  std::strcpy(list_.edit_buffer, "Delta");
  // Cell 99 lies beyond the three rows, so the edit opened is the new entry. The reports of the
  // earlier moves must go, or reports_[0] would be one of them.
  reports_.clear();
  press(13);
  ASSERT_FALSE(reports_.empty());
  EXPECT_EQ(reports_[0].cell, -1);
  EXPECT_EQ(reports_[0].text, "Delta");
}

TEST_F(IconListTest, AnEditedTextIsCutToTheBufferOfItsColumn) {
  // 200 characters would fit the whole 256 bytes but not one column's 128, so the test tells the
  // two limits apart.
  std::string long_text(200, 'x');
  create("scrollv2", iconlist_pack(0, 2, 0, 0), rows({{long_text.c_str(), 0, 0}}));
  ASSERT_FALSE(iconlist_start_edit(&list_, 0, nullptr, 0));
  EXPECT_EQ(std::strlen(list_.edit_buffer), 127u) << "256 / 2 columns, less the terminator";
}

TEST_F(IconListTest, ScrollArrowsWithoutASelectionChooseTheFirstOrLastRow) {
  create("scrollv", iconlist_pack(0, 1, 0, 0), rows({{"a", 0, 0}, {"b", 0, 0}, {"c", 0, 0}}));
  WimpEvent e;
  e.word[0] = wimp::kScrollRequest;
  e.word[1] = list_.window;
  // Word 10 is the vertical direction of a scroll request: -1 for down, 1 for up.
  e.word[10] = -1;
  EXPECT_EQ(process(e), 1);
  // record selects nothing, so this second request again finds no selected row and starts from the
  // end of the list.
  e.word[10] = 1;
  process(e);
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[0].cell, 0) << "down: the first row";
  EXPECT_EQ(reports_[1].cell, 2) << "up: the last row";

  ASSERT_FALSE(iconlist_set_item(&list_, 1, 0, wimp::kIconSelected));
  EXPECT_TRUE(cell_flags(1) & wimp::kIconSelected);
  reports_.clear();
  e.word[10] = -1;
  process(e);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].cell, 2) << "down from the selected row";
}

TEST_F(IconListTest, AClickReportsItsCellAndADragSelectStartsADrag) {
  create("scrollv", iconlist_pack(kListDragSelect, 1, 0, 0), rows({{"a", 0, 0}, {"b", 0, 0}}));
  // 0x40 is the button code of Select, 4, times 16, which the Wimp uses for a drag.
  WimpEvent c = click(list_.window, 1, 10, -50, 0x40);
  EXPECT_EQ(process(c), 1);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].cell, 1);
  EXPECT_TRUE(list_.flags & kListDragging);
  WimpEvent end;
  end.word[0] = wimp::kUserDragBox;
  // The drag's end is an event made by hand, so the drag box the list started still has to be
  // cancelled, here with a null block.
  wimp_drag_box(nullptr).ignore();
  int claimed = 0;
  ASSERT_FALSE(wind_call_handlers(list_.window, &end, &claimed));
  EXPECT_FALSE(list_.flags & kListDragging);
}

TEST_F(IconListTest, ADragEndsWhenTheButtonsAreReleased) {
  create("scrollv", iconlist_pack(kListDragSelect, 1, 0, 0), rows({{"a", 0, 0}, {"b", 0, 0}}));
  // Counted after create, so the difference below is what the drag alone adds.
  const int claims = wind_null_claims();
  process(click(list_.window, 0, 10, -10, 0x10));
  EXPECT_EQ(wind_null_claims(), claims + 1) << "the drag takes null events";
  WimpEvent idle;
  int claimed = 0;
  ASSERT_FALSE(wind_call_handlers(list_.window, &idle, &claimed));  // no button is held here
  EXPECT_FALSE(list_.flags & kListDragging);
  EXPECT_EQ(wind_null_claims(), claims);
  wimp_drag_box(nullptr).ignore();
}

TEST_F(IconListTest, NewRowsRebuildTheCellsAndATickRemakesItsCell) {
  create("scrollv", iconlist_pack(0, 1, 0, 0), rows({{"a", 0, 0}, {"b", 0, 0}, {"c", 0, 0}}));
  ASSERT_FALSE(iconlist_set_rows(&list_, rows({{"x", 0, 0}}), -1, 0));
  EXPECT_EQ(list_.cell_count, 1);
  EXPECT_EQ(wimp::icon_count(window_definition(list_.window)), 1) << "the cells beyond the new rows go";
  EXPECT_EQ(cell_text(0), "x");
  ASSERT_FALSE(iconlist_set_item(&list_, 0, menublock::kTicked, 0));
  EXPECT_EQ(cell_flags(0) >> 28, 15u) << "made again from the ticked template";
  uint32_t item = 0, icon = 0;
  ASSERT_TRUE(iconlist_get_item(&list_, 0, &item, &icon));
  EXPECT_EQ(item, menublock::kTicked | menublock::kLast) << "the last-item bit is kept";
  ASSERT_FALSE(iconlist_set_rows(&list_, rows({{"x", 0, 0}, {"y", 0, 0}}), 0, 1)) << "a shift redraws from the row";
  EXPECT_EQ(cell_text(1), "y");
}

TEST_F(IconListTest, TemplatesWithoutARowPitchAreRefused) {
  const uint8_t* stored = template_find_block("scrollv");
  // The stored template is shared and const, so the change below is made to a copy of its full
  // size, header and icons.
  std::vector<uint8_t> flat(stored, stored + wimp::window_size(wimp::icon_count(stored)));
  wimp::set_word(wimp::icon(flat.data(), 1), 12, 0);  // T1 level with T0
  parent_ = make_open("widgets");
  // A local list, so list_ stays unmade and TearDown passes it over.
  IconList l;
  Err e = iconlist_create(&l, parent_, 0, flat.data(), 0, record, this, nullptr, iconlist_pack(0, 1, 0, 0));
  EXPECT_STREQ(e.text(), "The list's row template must lie below its first template");
  EXPECT_EQ(l.window, 0);
}

}  // namespace
