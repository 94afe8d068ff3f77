// The pop-up menu driver: the update operation decides (a status opens
// nothing and is no error), icon-bar menus open above the bar, choices reach
// the selection operation resolved against the open menu, and the widgets
// are wired once.
#include <gtest/gtest.h>

#include <vector>

#include "desktop/core/dynamic_menu.h"
#include "desktop/core/menus.h"
#include "desktop/core/shell_services.h"
#include "host/base/bytes.h"
#include "host/text/messages.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "shell/menus/command_names.h"
#include "shell/menus/menu_driver.h"

namespace QB_FILE_NS {

// Drives the menu driver with scripted callbacks and checks what reaches them and where the menu
// would open. The update callback takes its replacement entry and its answer from g_replace and
// g_answer, and the select callback records its arguments in g_seen. The native pop-up service is
// replaced by record_popup, which fills g_opened instead of showing a menu. Opening leaves the
// menu pending, so a test calls wimp_open_pending_menu before it reads g_opened. These globals
// outlive a test, so the fixture resets them during set-up.
struct Seen {
  int32_t entry = -2;
  std::vector<int32_t> path;
  void* owner = nullptr;
  int32_t reopen = 0;
  int updates = 0;
};
Seen g_seen;
int32_t g_replace = -1;
int g_answer = 0;

// Counts the call before answering, so refused openings are counted too. A positive g_answer
// becomes a status with that code, a negative one an error, and 0 lets the menu open.
Err update(int32_t* entry, void*) {
  ++g_seen.updates;
  if (g_replace >= 0) *entry = g_replace;
  if (g_answer > 0) return Err::status(g_answer);
  if (g_answer < 0) return Err::block(1, "No menu here");
  return Err();
}
Err select(int32_t entry, const int32_t* path, void* owner, const int32_t*, int32_t* reopen) {
  g_seen.entry = entry;
  g_seen.path.clear();
  // The path ends at its first negative word, so {1, -1} is recorded as {1} and {-1} as an empty
  // path. A path without that end would be read past its array.
  for (const int32_t* p = path; *p >= 0; ++p) g_seen.path.push_back(*p);
  g_seen.owner = owner;
  g_seen.reopen = *reopen;
  return Err();
}

struct Opened {
  uint32_t menu = 0;
  int32_t x = 0, y = 0;
};
Opened g_opened;
Err record_popup(uint32_t menu, int32_t x, int32_t y) {
  g_opened = {menu, x, y};
  return Err();
}

class MenuDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    ASSERT_TRUE(menus_load("Menus", command_names).ok());
    ShellServices s{};
    s.menu_popup_native = record_popup;
    set_shell_services(s);
    g_seen = Seen();
    g_opened = Opened();
    g_replace = -1;
    g_answer = 0;
  }
  void TearDown() override {
    set_shell_services(ShellServices{});
    menu_open_reset();
    menus_free_all();
  }
  int owner_ = 0;
  // The first two words are the pointer's x and y, from which the expected positions below are
  // worked out.
  const int32_t pointer_[5] = {600, 900, 2, 0, -1};
};

TEST_F(MenuDriverTest, AnUpdateAnsweringOneOpensNothingAndIsNoError) {
  // The count is compared with its value at the start, because earlier tests may already have
  // opened menus.
  const uint32_t opened = wimp_menus_opened();
  g_answer = 1;
  const Err e = menu_open(command_name_find("IconMenu"), false, pointer_, update, select, &owner_);
  EXPECT_TRUE(e.is_status());
  EXPECT_FALSE(e.is_error());
  EXPECT_EQ(e.status_code(), 1);
  EXPECT_EQ(wimp_menus_opened(), opened);
  EXPECT_EQ(wimp_current_menu(), 0u);
  g_answer = -1;
  // Re-opening runs the remembered update again, which now answers with an error. That makes two
  // updates and still no menu opened.
  const Err f = menu_reopen();
  EXPECT_TRUE(f.is_error());
  EXPECT_EQ(wimp_menus_opened(), opened);
  EXPECT_EQ(g_seen.updates, 2);
}

TEST_F(MenuDriverTest, TheUpdateMayChooseAnotherMenu) {
  g_replace = command_name_find("FileD");
  ASSERT_TRUE(menu_open(command_name_find("IconMenu"), false, pointer_, update, select, &owner_).ok());
  EXPECT_EQ(menu_driver_state().entry, g_replace);
  wimp_open_pending_menu();
  EXPECT_EQ(menu_find_entry_of_block(g_opened.menu), g_replace);
  EXPECT_EQ(g_opened.x, 600 - 64);
  EXPECT_EQ(g_opened.y, 900);
}

TEST_F(MenuDriverTest, AnIconBarMenuOpensAboveTheBar) {
  DynamicMenu* list = nullptr;
  ASSERT_TRUE(menu_new(&list).ok());
  // Both passes, build 0 and then build 1, must add the same items in the same order.
  for (int build = 0; build < 2; ++build) {
    ASSERT_TRUE(menu_begin(list, "Bar", build).ok());
    ASSERT_TRUE(menu_add_item(list, "One", 0, 0, build).ok());
    ASSERT_TRUE(menu_add_item(list, "Two", menublock::kSeparator, 0, build).ok());
    ASSERT_TRUE(menu_add_item(list, "Three", 0, 0, build).ok());
  }
  uint8_t* block = menu_block_or_null(list);
  // Fixed sizes make the expected height exact: three items of 44 are 132, and the separator adds
  // 24 to that and to the base of 96. The pointer's y of 900 plays no part.
  put_le32(block + menublock::kHeight, 44);
  put_le32(block + menublock::kGap, 0);
  const int32_t entry = command_name_find("QueryList");
  menu_set_kind2(entry, menu_block_word(list));
  ASSERT_TRUE(menu_open(entry, true, pointer_, nullptr, select, &owner_).ok());
  wimp_open_pending_menu();
  EXPECT_EQ(g_opened.menu, menu_block_word(list));
  EXPECT_EQ(g_opened.y, 96 + 132 + 24);  // 252
  EXPECT_EQ(g_opened.x, 536);
  // The driver is reset while the list still exists, since its open menu is the list's own block.
  menu_open_reset();
  menu_delete(list, Err()).ignore();
}

TEST_F(MenuDriverTest, AChoiceReachesTheSelectionResolvedAgainstTheOpenMenu) {
  g_answer = 1;  // keeps the state without opening
  (void)menu_open(command_name_find("IconMenu"), false, pointer_, update, select, &owner_);
  // Entry -1 means the path starts at the open menu, whose items count from 0, and the item found
  // becomes the entry. A named entry is kept and its path passed on unchanged, as {1} is for
  // "ViewType".
  const struct {
    int32_t entry;
    std::vector<int32_t> path;
    int32_t want;
    std::vector<int32_t> rest;
  } cases[] = {
      {-1, {2, -1}, command_name_find("Prefs"), {}},
      {-1, {4, -1}, command_name_find("Quit"), {}},
      {command_name_find("Trace"), {-1}, command_name_find("Trace"), {}},
      {command_name_find("ViewType"), {1, -1}, command_name_find("ViewType"), {1}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(menu_selected(c.entry, c.path.data()).ok());
    EXPECT_EQ(g_seen.entry, c.want);
    EXPECT_EQ(g_seen.path, c.rest);
    EXPECT_EQ(g_seen.owner, &owner_);
    EXPECT_EQ(g_seen.reopen, 1);  // the menu never re-opens here
  }
  menu_set_handlers(nullptr, nullptr);
  EXPECT_TRUE(menu_selected(-1, std::vector<int32_t>{0, -1}.data()).ok());
}

TEST_F(MenuDriverTest, ADynamicMenuOpensAtAPositionAndIsRemembered) {
  uint32_t block = 0;
  ASSERT_TRUE(menu_prepare(nullptr, command_name_find("FldType"), &block).ok());
  ASSERT_TRUE(menu_popup_at(block, 300, 400).ok());
  EXPECT_EQ(menu_driver_state().popup, block);
  EXPECT_EQ(menu_driver_state().popup_x, 300);
  EXPECT_EQ(menu_driver_state().popup_y, 400);
  wimp_open_pending_menu();
  EXPECT_EQ(g_opened.menu, block);
  // The position is used as given, without the 64 units that menu_open takes off the pointer's x.
  EXPECT_EQ(g_opened.x, 300);
}

TEST_F(MenuDriverTest, WidgetsAreWiredOnce) {
  menu_wire_widgets();
  const int once = menu_wire_count();
  menu_wire_widgets();
  EXPECT_EQ(menu_wire_count(), once);
  EXPECT_EQ(once, 1);
}

}  // namespace
