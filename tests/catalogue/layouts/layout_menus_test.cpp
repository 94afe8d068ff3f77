// The layout menus' entries: rights marks and shading for a group, the
// marked layouts with the current one ticked and the high band divided off.
#include <gtest/gtest.h>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/layouts/layout_menus.h"
#include "catalogue/passwords/passwd_block.h"
#include "fake_database.h"

namespace QB_FILE_NS {

class LayoutMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(cat_derive(nullptr, &cat_));
    // Made out of order: the menus follow the order numbers.
    add(258, "Hidden", 3, true);
    add(256, "Card", 1, true);
    add(257, "List", 2, false);
    add(300, "Report", kLayoutOrderHighBand, true);
    add(301, "Labels", kLayoutOrderHighBand + 1, true);
  }
  void TearDown() override {
    passwd_free(&block_);
    EXPECT_FALSE(cat_release(cat_, Err()));
  }
  void add(int32_t number, const char* name, int32_t order, bool marked) {
    LayoutEntry* e = nullptr;
    ASSERT_FALSE(cat_layout_new(cat_, 3, number, name, &e));
    e->order = order;
    if (marked) e->state |= 2u;
  }
  static std::string texts(const std::vector<LayoutMenuEntry>& entries) {
    std::string s;
    for (const auto& e : entries)
      s += e.text + "/" + std::to_string(e.mark) + (e.ticked ? "/tick" : "") +
           ((e.icon_flags & kLayoutMenuShaded) ? "/shaded" : "") +
           ((e.menu_flags & kLayoutMenuDivider) ? "/line" : "") + " ";
    return s;
  }

  DatabaseCatalogue* cat_ = nullptr;
  PasswordBlock block_;
};

TEST_F(LayoutMenus, AGroupsRightsMarkEachLayout) {
  uint32_t sales = 0;
  ASSERT_FALSE(passwd_find_or_add(&block_, true, kPwBrowse, "Sales", &sales, true, false, false));
  ASSERT_FALSE(passwd_set_rights(&block_, sales, kPwBrowse, 258, 0));  // hidden from Sales
  ASSERT_FALSE(passwd_set_rights(&block_, sales, kPwBrowse, 257, 2));  // read-only for Sales
  EXPECT_EQ(texts(cat_layout_menu_entries(cat_, &block_, sales)),
            "Card/257 List/1 Hidden/0 Report/257 Labels/257 ");
  // A group whose own rights are not Browse alone sees every entry shaded.
  uint32_t staff = 0;
  ASSERT_FALSE(passwd_find_or_add(&block_, true, kPwAllRights, "Staff", &staff, true, false, false));
  EXPECT_EQ(texts(cat_layout_menu_entries(cat_, &block_, staff)).substr(0, 16), "Card/257/shaded ");
  // Without a group: marks 0, all shaded.
  EXPECT_EQ(texts(cat_layout_menu_entries(cat_, nullptr, 0)),
            "Card/0/shaded List/0/shaded Hidden/0/shaded Report/0/shaded Labels/0/shaded ");
}

TEST_F(LayoutMenus, TheMarkedMenuTicksTheCurrentAndDividesTheHighBand) {
  EXPECT_EQ(texts(cat_layout_menu_marked_entries(cat_, 258)), "Card/0 Hidden/0/tick/line Report/0 Labels/0 ");
  LayoutMenu menu;
  menu.items.resize(9);
  ASSERT_FALSE(cat_layout_menu_marked(cat_, "Layouts", 300, &menu));
  EXPECT_EQ(menu.title, "Layouts");
  std::string s;
  for (const LayoutMenuItem& i : menu.items)
    s += i.text + ":" + std::to_string(i.number) + (i.ticked ? "/tick" : "") + (i.divider ? "/line" : "") + " ";
  EXPECT_EQ(s, "Card:256 Hidden:258/line Report:300/tick Labels:301 ");
  // With a database behind the catalogue the high band is left out.
  FakeDatabase db;
  cat_->handle = &db;
  ASSERT_FALSE(cat_layout_menu_marked(cat_, "Layouts", 256, &menu));
  s.clear();
  for (const LayoutMenuItem& i : menu.items) s += i.text + (i.ticked ? "/tick" : "") + (i.divider ? "/line" : "") + " ";
  EXPECT_EQ(s, "Card/tick Hidden ");
  cat_->handle = nullptr;
  ASSERT_FALSE(cat_layout_menu_marked(nullptr, nullptr, 0, &menu));
  EXPECT_TRUE(menu.items.empty());
  EXPECT_EQ(menu.title, "");
}

}  // namespace
