// The layout menu with and without a group's access marks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/layouts/layout_entry.h"
#include "catalogue/layouts/layout_menus.h"
#include "catalogue/passwords/passwd_block.h"
#include "catalogue_fixture.h"

namespace QB_FILE_NS {

class LayoutMenu : public CatalogueTest {
 protected:
  void SetUp() override {
    // The base class comes first, since the layouts go into its catalogue; TearDown undoes the two
    // in reverse.
    CatalogueTest::SetUp();
    // Orders 3, 1, 2: the menu follows the orders, not the list.
    const struct {
      int32_t number;
      const char* name;
      int32_t order;
    } layouts[] = {{258, "Admin", 3}, {256, "Form", 1}, {257, nullptr, 2}};
    for (const auto& l : layouts) {
      LayoutEntry* e = nullptr;
      ASSERT_FALSE(cat_layout_new(cat_, 3, l.number, l.name, &e));
      e->order = l.order;
    }
    // This also makes the group Owner, which the test looks up later. Sales gets kPwBrowse, the
    // right that lets its access be limited per layout.
    ASSERT_FALSE(passwd_first_user(&block_, "pw", &owner_));
    ASSERT_FALSE(passwd_find_or_add(&block_, true, kPwBrowse, "Sales", &sales_, true, false, false));
  }
  void TearDown() override {
    passwd_free(&block_);
    CatalogueTest::TearDown();
  }
  PasswordBlock block_;
  uint32_t owner_ = 0, sales_ = 0;
};

// Access lives in the password block and the layouts in the catalogue; cat_layout_menu brings them
// together by layout number for the group it is given.
TEST_F(LayoutMenu, MarksFollowTheGroupsAccessAndOnlyABrowsingGroupMayChangeThem) {
  ASSERT_FALSE(passwd_set_rights(&block_, sales_, kPwBrowse, 258, 0));  // Admin: none
  ASSERT_FALSE(passwd_set_rights(&block_, sales_, kPwBrowse, 257, 2));  // 257: read-only
  std::vector<LayoutMenuItem> menu;
  ASSERT_FALSE(cat_layout_menu(cat_, &block_, sales_, &menu));
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].text, "Form");
  EXPECT_EQ(menu[1].text, "257") << "an unnamed layout by its number";
  EXPECT_EQ(menu[2].text, "Admin");
  // Form has had no right set and so counts as full access, 257; read-only shows as 1 and no
  // access as 0.
  EXPECT_EQ(menu[0].mark, 257u);
  EXPECT_EQ(menu[1].mark, 1u);
  EXPECT_EQ(menu[2].mark, 0u);
  for (const LayoutMenuItem& i : menu) EXPECT_FALSE(i.shaded) << i.text;
  // A group with full access (the owner's) or none cannot be limited per layout.
  uint32_t owners = 0;
  ASSERT_TRUE(passwd_find_name(&block_, true, "Owner", &owners));
  ASSERT_FALSE(cat_layout_menu(cat_, &block_, owners, &menu));
  for (const LayoutMenuItem& i : menu) EXPECT_TRUE(i.shaded && i.mark == 257) << i.text;
  ASSERT_FALSE(cat_layout_menu(cat_, &block_, kPwPublic, &menu));
  for (const LayoutMenuItem& i : menu) EXPECT_TRUE(i.shaded) << i.text;
  // Without a group: no marks, all shaded.
  ASSERT_FALSE(cat_layout_menu(cat_, &block_, 0, &menu));
  // Still 3 after four calls on the same vector: the menu is refilled, not added to. The loop
  // below would also pass on an empty menu.
  ASSERT_EQ(menu.size(), 3u);
  for (const LayoutMenuItem& i : menu) EXPECT_TRUE(i.shaded && i.mark == 0) << i.text;
}

}  // namespace
