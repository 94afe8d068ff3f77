// Shortcut texts of menu items: split from the label, and present in the
// menus the program loads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/core/menus.h"
#include "shell/menus/command_names.h"
#include "shell/menus/menu_item_text.h"
#include "shell/menus/menu_popup.h"

namespace QB_FILE_NS {

// Checks how an item's text is split into label and shortcut, first on literal strings and then on
// the menus loaded from "Menus". For the loaded menus, text_of prepares a menu's block and walks
// its items to fetch the raw text that the splitter receives. The last part builds the pop-up's
// tree from such a block and draws it to an image.
TEST(MenuItemText, ShortcutSplitsAtARunOfBlanks) {
  // Single blanks stay in the label, as in "Go to record", while the first run of two or more ends
  // it. So "A  B  C" gives "A" and "B  C", with the later run kept in the keys. Blanks at either
  // end are dropped.
  const struct {
    const char* text;
    const char* label;
    const char* keys;
  } cases[] = {{"Save   F3", "Save", "F3"},
               {"Print...   PRINT", "Print...", "PRINT"},
               {"New view  ^F4", "New view", "^F4"},
               {"Go to record", "Go to record", ""},
               {"Save ", "Save", ""},
               {"Save     ", "Save", ""},
               {"  Info   ^F1 ", "Info", "^F1"},
               {"", "", ""},
               {"A  B  C", "A", "B  C"}};
  for (const auto& c : cases) {
    const MenuItemText t = menu_item_text_split(c.text);
    EXPECT_EQ(t.label, c.label) << c.text;
    EXPECT_EQ(t.keys, c.keys) << c.text;
  }
}

// The items of a loaded menu by name, with their texts.
std::string text_of(const char* menu, const char* item_name) {
  uint32_t block = 0;
  // "?" marks a menu that could not be prepared and "" an item not found; neither matches an
  // expected label.
  if (!menu_prepare(nullptr, command_name_find(menu), &block).ok()) return "?";
  size_t room = 0;
  const uint8_t* b = menublock::at(block, &room);
  const size_t n = b ? menublock::item_count(b, room) : 0;
  const std::string want = item_name;
  for (size_t i = 0; i < n; ++i) {
    const std::string text = menublock::item_text(b + menublock::kHeaderSize + menublock::kItemSize * i);
    // This is a prefix test, and the first item that passes wins. The caller's check of the whole
    // label catches a longer item found by mistake.
    if (text.rfind(want, 0) == 0) return text;
  }
  return "";
}

TEST(MenuItemText, TheProgramsMenusCarryTheirKeys) {
  ASSERT_TRUE(menus_load("Menus", command_names).ok());
  const struct {
    const char* menu;
    const char* label;
    const char* keys;
  } cases[] = {{"FileD", "Info", "^F1"},       {"FileD", "Print...", "PRINT"}, {"FileD", "Save", "F3"},
               {"FileL", "Save layout", "F3"}, {"ViewType", "All records", "^F10"},
               {"Editor", "Edit layout", "F5"}, {"EditorL", "Zoom", "F11"}};
  for (const auto& c : cases) {
    const MenuItemText t = menu_item_text_split(text_of(c.menu, c.label));
    EXPECT_EQ(t.label, c.label) << c.menu;
    EXPECT_EQ(t.keys, c.keys) << c.menu << " " << c.label;
  }
  // The pop-up shows the keys apart, to the right.
  uint32_t block = 0;
  ASSERT_TRUE(menu_prepare(nullptr, command_name_find("FileD"), &block).ok());
  std::vector<PopupChoice> choices;
  const PopupMenuTree tree = menu_popup_tree(block, &choices);
  ASSERT_FALSE(tree.items.empty());
  // A tab replaces the run of blanks between label and keys.
  EXPECT_EQ(tree.items[0].text, "Info\t^F1");
  const std::string path = std::string(QB_TEST_TMP) + "/shell_file_menu_keys.png";
  EXPECT_TRUE(menu_popup_image(block, path.c_str()));
  menus_free_all();
}

}  // namespace
