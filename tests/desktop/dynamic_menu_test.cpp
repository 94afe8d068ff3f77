// Dynamic menus built in two passes, grouped name menus, and submenu
// dialogues opened by menu warnings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/core/dynamic_menu.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/submenu_dbox.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "desktop_test_support.h"
#include "host/base/addr32.h"
#include "host/base/bytes.h"

namespace QB_FILE_NS {

using namespace menublock;

// Items have a fixed size and follow the header directly. There is no bounds check, so callers
// make sure that i is below the item count.
const uint8_t* item(const uint8_t* block, size_t i) { return block + kHeaderSize + kItemSize * i; }
// The icon flags are passed with the data because they tell whether the text is in the item itself
// or indirected.
std::string text(const uint8_t* block, size_t i) {
  const uint8_t* it = item(block, i);
  return menu_item_text(get_le32(it + kItemIconFlags), it + kItemData);
}
bool ticked(const uint8_t* block, size_t i) { return get_le32(item(block, i) + kItemFlags) & kTicked; }
// The block stores the submenu as a 32-bit word, not as a host pointer, so at() has to map it
// back. An item without a submenu comes out as null.
const uint8_t* submenu(const uint8_t* block, size_t i) { return at(get_le32(item(block, i) + kItemSubmenu), nullptr); }
size_t count(const DynamicMenu* m) { return item_count(menu_block_or_null(m), m->capacity); }

// The fixture owns one menu, which a test creates with menu_new() and TearDown deletes.
class DynamicMenuTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (menu_) menu_delete(menu_, Err()).ignore();
  }
  // Null means that there is nothing to delete. A test that deletes the menu itself must set this
  // back to null, or TearDown would delete it twice.
  DynamicMenu* menu_ = nullptr;
};

// The three texts have 11, 12 and 13 characters, one on each side of the limit and one beyond it:
// the first stays in its item and the other two get the indirected flag.
TEST_F(DynamicMenuTest, TextsOfTwelveCharactersOrMoreAreIndirectedHere) {
  ASSERT_TRUE(menu_new(&menu_).ok());
  const char* texts[] = {"ABCDEFGHIJK", "ABCDEFGHIJKL", "ABCDEFGHIJKLM"};
  // Both passes must make the same calls in the same order; the build argument is all that
  // differs.
  for (int build = 0; build < 2; ++build) {
    ASSERT_TRUE(menu_begin(menu_, "Texts", build).ok());
    // Bit 22 goes in with the icon flags and is expected back below as kIconShaded.
    for (const char* t : texts) ASSERT_TRUE(menu_add_item(menu_, t, 0, 1u << 22, build).ok());
  }
  const uint8_t* b = menu_block_or_null(menu_);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(count(menu_), 3u);
  EXPECT_EQ(get_le32(item(b, 0) + kItemIconFlags), kTextIcon | kIconShaded);
  EXPECT_EQ(get_le32(item(b, 1) + kItemIconFlags), kTextIcon | kIconShaded | kIconIndirected);
  EXPECT_EQ(get_le32(item(b, 2) + kItemIconFlags), kTextIcon | kIconShaded | kIconIndirected);
  EXPECT_EQ(text(b, 2), "ABCDEFGHIJKLM");
  EXPECT_EQ(get_le32(item(b, 0) + kItemFlags), 0u);
  EXPECT_EQ(get_le32(item(b, 2) + kItemFlags), kLast);
  // The longest text sets the width: 13 characters at 16 units and 12 more make 220.
  EXPECT_EQ(get_le32s(b + kWidth), 16 * 13 + 12);
}

TEST_F(DynamicMenuTest, ABuildThatAsksForFewerSubmenusDeletesTheRest) {
  ASSERT_TRUE(menu_new(&menu_).ok());
  // An ASSERT that fails in this lambda leaves the lambda only, and the test goes on after the
  // call.
  auto build_with = [&](int submenus) {
    for (int build = 0; build < 2; ++build) {
      ASSERT_TRUE(menu_begin(menu_, "Root", build).ok());
      for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(menu_add_item(menu_, std::string(1, char('a' + i)).c_str(), 0, 0, build).ok());
        if (i < submenus) {
          DynamicMenu* child = nullptr;
          // Here -1 means the item added last, so the child hangs from item i. The child is then
          // filled within the parent's pass, with the same build value.
          ASSERT_TRUE(menu_submenu(menu_, -1, build, &child).ok());
          ASSERT_TRUE(menu_begin(child, "Sub", build).ok());
          ASSERT_TRUE(menu_add_item(child, "x", 0, 0, build).ok());
        }
      }
    }
  };
  build_with(3);
  const uint8_t* b = menu_block_or_null(menu_);
  for (size_t i = 0; i < 3; ++i) EXPECT_NE(submenu(b, i), nullptr) << i;
  // Kept to show that the second build takes up the existing child again and doesn't make a new
  // one.
  DynamicMenu* first = menu_->first_child;
  build_with(1);
  // The block is fetched again after the rebuild, since the pointer from the first build need not
  // hold any more.
  b = menu_block_or_null(menu_);
  EXPECT_NE(submenu(b, 0), nullptr);
  EXPECT_EQ(submenu(b, 1), nullptr);
  EXPECT_EQ(submenu(b, 2), nullptr);
  ASSERT_NE(menu_->first_child, nullptr);
  EXPECT_EQ(menu_->first_child, first);  // reused
  EXPECT_EQ(menu_->first_child->next_sibling, nullptr);
}

// Builds a grouped name menu of the names with the current name ticked.
void grouped(DynamicMenu* m, const std::vector<const char*>& names, const char* current) {
  // The buffer is handed over by menu_dotted_init() and stays in scope through both passes,
  // because the names are added after that call.
  char group[32];
  for (int build = 0; build < 2; ++build) {
    // The grouping starts afresh in each pass, before menu_begin(), so that the second pass
    // doesn't carry on from the last group of the first.
    menu_dotted_init(m, "Medium", group, sizeof group, current);
    ASSERT_TRUE(menu_begin(m, "Fonts", build).ok());
    for (const char* n : names) ASSERT_TRUE(menu_add_dotted_name(m, n, build).ok());
  }
}

// Three names give two items. "Homerton" and "Homerton.Bold" share a group whose submenu lists
// Medium, the default, and then Bold; "Trinity" has no dotted member and stays a plain item.
TEST_F(DynamicMenuTest, DottedNamesMakeGroupsWithTheDefaultMemberFirst) {
  ASSERT_TRUE(menu_new(&menu_).ok());
  grouped(menu_, {"Homerton", "Homerton.Bold", "Trinity"}, "Homerton.Bold");
  const uint8_t* b = menu_block_or_null(menu_);
  ASSERT_EQ(count(menu_), 2u);
  EXPECT_EQ(text(b, 0), "Homerton");
  // The group is ticked because the current name is one of its members; the member itself is
  // ticked in the submenu.
  EXPECT_TRUE(ticked(b, 0));
  EXPECT_EQ(text(b, 1), "Trinity");
  EXPECT_FALSE(ticked(b, 1));
  EXPECT_EQ(submenu(b, 1), nullptr);
  const uint8_t* members = submenu(b, 0);
  ASSERT_NE(members, nullptr);
  EXPECT_EQ(text(members, 0), "Medium");
  EXPECT_FALSE(ticked(members, 0));
  EXPECT_EQ(text(members, 1), "Bold");
  EXPECT_TRUE(ticked(members, 1));

  char name[32];
  // Each selection is a path of item indexes ended by -1. {0, 1, -1} is item 0, then member 1, and
  // gives "Homerton.Bold"; {0, 0, -1} picks the default member, whose name is left out, and gives
  // "Homerton".
  const int32_t medium[] = {0, 0, -1}, bold[] = {0, 1, -1}, trinity[] = {1, -1}, none[] = {-1};
  menu_dotted_selection(menu_, medium, "Medium", name, sizeof name);
  EXPECT_STREQ(name, "Homerton");
  menu_dotted_selection(menu_, bold, "Medium", name, sizeof name);
  EXPECT_STREQ(name, "Homerton.Bold");
  menu_dotted_selection(menu_, trinity, "Medium", name, sizeof name);
  EXPECT_STREQ(name, "Trinity");
  // The buffer still holds "Trinity" from the call before, so this also shows that an empty
  // selection clears it.
  menu_dotted_selection(menu_, none, "Medium", name, sizeof name);
  EXPECT_STREQ(name, "");
}

// A current name without a dot stands for the group's default member, so the tick goes to Medium
// and not to Bold.
TEST_F(DynamicMenuTest, APlainCurrentNameTicksTheDefaultMember) {
  ASSERT_TRUE(menu_new(&menu_).ok());
  grouped(menu_, {"Corpus", "Corpus.Bold"}, "Corpus");
  const uint8_t* members = submenu(menu_block_or_null(menu_), 0);
  ASSERT_NE(members, nullptr);
  EXPECT_EQ(text(members, 0), "Medium");
  EXPECT_TRUE(ticked(members, 0));
  EXPECT_FALSE(ticked(members, 1));
}

TEST_F(DynamicMenuTest, DeletingAMenuClearsWhatPointsAtIt) {
  ASSERT_TRUE(menu_new(&menu_).ok());
  for (int build = 0; build < 2; ++build) {
    ASSERT_TRUE(menu_begin(menu_, "One", build).ok());
    ASSERT_TRUE(menu_add_item(menu_, "only", 0, 0, build).ok());
  }
  const char* const names[] = {"Root", "List", nullptr};
  const std::string file = "Root\n List\n";
  ASSERT_TRUE(menus_load_text(file.data(), file.size(), names).ok());
  // Index 1 is "List" in the names array. From here on that menu entry points at the dynamic
  // menu's block, and the deletion must bring its target back to 0.
  menu_set_kind2(1, menu_block_word(menu_));
  wimp_set_pending_menu(menu_block_word(menu_), 0, 0);
  menu_delete(menu_, Err()).ignore();
  menu_ = nullptr;
  int spliced, shaded;
  EXPECT_EQ(menu_get_target(1, &spliced, &shaded), 0u);
  // The loaded menus and the open menu state are global and the fixture's TearDown doesn't touch
  // them, so the test clears them itself.
  menus_free_all();
  menu_open_reset();
}

// Submenu dialogues: each warning closes the dialogue opened by the last.
class SubmenuDboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_host_window_factory(testsupport::fake_factory);
    blocks_ = testsupport::empty_windows_file({"dbox"});
  }
  // Submenu and menu state is reset while the windows it refers to still exist. The factory is
  // taken out last, after the windows have been deleted.
  void TearDown() override {
    submenu_reset();
    menu_open_reset();
    wind_free_all();
    window_delete_all();
    wimp_queue_reset();
    set_host_window_factory(nullptr);
  }
  std::vector<uint8_t> blocks_;
};

// What make_dbox() leaves for the test: the two vectors run in parallel, with one entry for each
// dialogue made.
struct Made {
  std::vector<WindowHandle> windows;
  std::vector<int32_t> first_index;
};

Err make_dbox(void* argument, const int32_t* path, void*, SubmenuRecord* record) {
  auto* made = static_cast<Made*>(argument);
  // The block is static and keeps its contents between calls, so it is cleared before the fields
  // are set.
  static uint8_t definition[88];
  std::memset(definition, 0, sizeof definition);
  put_le32(definition + 44, static_cast<uint32_t>(-400));
  put_le32(definition + 48, 400);
  put_le32(definition + 64, 1);
  WindowHandle w;
  QB_TRY(wimp_create_window(definition, &w));
  // The window handle is handed back through the record; this is how the submenu code learns which
  // window to open and later delete.
  record->window = w;
  made->windows.push_back(w);
  // A missing path is logged as -9, which can't be mistaken for an item index or for the -1 that
  // ends a path.
  made->first_index.push_back(path ? path[0] : -9);
  return Err();
}

// Builds the message by hand and dispatches it at once, without the queue. The size of 40 covers
// words 1 to 10, and the -1 in word 10 ends a path of one index.
void send_warning(uint32_t record, int32_t x, int32_t y, int32_t index) {
  WimpEvent e;
  e.word[0] = wimp::kUserMessage;
  e.word[1] = 40;
  e.word[5] = kMessageMenuWarning;
  e.word[6] = static_cast<int32_t>(record);
  e.word[7] = x;
  e.word[8] = y;
  e.word[9] = index;
  e.word[10] = -1;
  wimp_dispatch_event(&e);
}

TEST_F(SubmenuDboxTest, ASecondWarningClosesTheFirstDialogueBeforeTheSecondOpens) {
  Made made;
  uint32_t a, b;
  ASSERT_TRUE(submenu_new_record(&made, make_dbox, &a).ok());
  ASSERT_TRUE(submenu_new_record(&made, make_dbox, &b).ok());
  EXPECT_EQ(kind_of(a), Submenu::kDialogue);
  ASSERT_TRUE(submenu_register_dbox(77, nullptr).ok());
  send_warning(a, 300, 800, 4);
  ASSERT_EQ(made.windows.size(), 1u);
  EXPECT_EQ(made.first_index[0], 4);
  EXPECT_EQ(submenu_record(a)->window, made.windows[0]);
  // The dialogue opened as a menu when the dispatch ended.
  WindowState s;
  ASSERT_TRUE(wimp_get_window_state(made.windows[0], &s).ok());
  EXPECT_NE(s.flags & wimp::kWindowOpen, 0u);
  // The warning's point becomes the top left corner: visible[0] is the left edge and visible[3]
  // the top edge.
  EXPECT_EQ(s.visible[0], 300);
  EXPECT_EQ(s.visible[3], 800);
  send_warning(b, 320, 760, 5);
  ASSERT_EQ(made.windows.size(), 2u);
  EXPECT_EQ(window_lookup(made.windows[0]), nullptr);  // deleted
  // The first record must forget its window, or it would keep the handle of a deleted one.
  EXPECT_EQ(submenu_record(a)->window, 0);
  // A dialogue opened as a menu is known by its window handle in place of a menu block's address.
  EXPECT_EQ(wimp_current_menu(), static_cast<uint32_t>(made.windows[1]));
}

}  // namespace
