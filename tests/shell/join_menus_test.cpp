// The menus of the tables and relationships windows: the window's menu
// (opened as number 1, shown as "TableMenu" for those windows) with its
// "Table" submenu, and the table menu (number 21) whose writable item
// names the selected table.  Pictures for a person to look at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/core/menus.h"
#include "shell/appmenu.h"
#include "shell/command_names.h"
#include "shell/menu_popup.h"

namespace QB_FILE_NS {

TEST(JoinMenus, TheTableMenusHoldTheAliasAndMainTableCommands) {
  ASSERT_TRUE(menus_load("Menus", command_names).ok());
  const struct {
    const char* menu;
    std::vector<std::string> items;
  } cases[] = {
      {"TableMenu", {"File", "Edit", "View", "Query", "Table"}},
      {"TableOpt", {"Name", "Make main table"}},
      {"Table", {"Name"}},
  };
  for (const auto& c : cases) {
    uint32_t block = 0;
    ASSERT_TRUE(menu_prepare(nullptr, command_name_find(c.menu), &block).ok()) << c.menu;
    std::vector<PopupChoice> choices;
    const PopupMenuTree tree = menu_popup_tree(block, &choices);
    std::vector<std::string> texts;
    for (const auto& item : tree.items) texts.push_back(item.text);
    EXPECT_EQ(texts, c.items) << c.menu;
    const std::string path = std::string(QB_TEST_TMP) + "/join_menu_" + c.menu + ".png";
    EXPECT_TRUE(menu_popup_image(block, path.c_str())) << c.menu;
  }
  // Both commands have their rows; without a join window they do nothing.
  for (const char* name : {"TableMain", "TableName"}) {
    EXPECT_TRUE(appmenu_has_command(command_name_find(name))) << name;
    EXPECT_TRUE(appmenu_run_by_name(nullptr, name).ok()) << name;
  }
  menus_free_all();
}

}  // namespace
