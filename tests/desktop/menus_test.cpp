// The menu description file, the entry table, building menus and choosing
// from them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "desktop/core/dynamic_menu.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/shell_services.h"
#include "desktop/core/submenu_dbox.h"
#include "host/base/addr32.h"
#include "host/base/bytes.h"

namespace QB_FILE_NS {

using namespace menublock;

// Entry numbers of the test's names.
enum {
  // Each value is the index of its name in kNameTable, so the two lists have to change together.
  // kNames, 12, is the index of the closing nullptr.
  kRoot, kFile, kOpen, kSave, kQuit, kList, kEdit, kTwelve, kThirteen, kWrite, kDialog, kPlain, kNames
};
const char* const kNameTable[] = {"Root",  "File",  "Open",  "Save",  "Quit",  "List", "Edit",
                                  "Twelve", "Thirteen", "Write", "Dialog", "Plain", nullptr};

class MenusTest : public ::testing::Test {
 protected:
  void TearDown() override {
    menus_free_all();
    menu_open_reset();
    submenu_reset();
    wind_free_all();
    wimp_queue_reset();
    shell_standin::record() = shell_standin::Record();
  }
  Err load(const std::string& text) { return menus_load_text(text.data(), text.size(), kNameTable); }
  // The block a kind 1 entry shows now.
  const uint8_t* block_of(int entry, size_t* room = nullptr) {
    // menu_prepare hands back a 32-bit word, which at() turns into a pointer. room is passed on to
    // item_count along with the block.
    uint32_t word = 0;
    EXPECT_TRUE(menu_prepare(nullptr, entry, &word).ok());
    return at(word, room);
  }
  static const uint8_t* item(const uint8_t* block, size_t i) { return block + kHeaderSize + kItemSize * i; }
  static uint32_t flags(const uint8_t* block, size_t i) { return get_le32(item(block, i) + kItemFlags); }
  // The title field has 12 bytes and no terminator when full, so the scan stops at 12 or at a
  // control character.
  static std::string title(const uint8_t* block) {
    size_t n = 0;
    while (n < 12 && block[n] >= 32) ++n;
    return std::string(reinterpret_cast<const char*>(block), n);
  }
};

// A line starting in the first column opens a menu, and an indented one adds an item to it. The
// name before ":" must be in kNameTable and the text after it is what shows, so the two
// separators, the comments and the blank lines here leave "Root" with two items.
TEST_F(MenusTest, HeadingsItemsSeparatorsAndComments) {
  ASSERT_TRUE(load("; a comment\n"
                   "Root\n"                  // no ":": the identifier is the title
                   " ---\n"                  // a separator before any item: nothing
                   " File : Files and more\n"
                   "   ~ also a comment\n"
                   "\n"
                   "    \n"
                   " Quit : Quit\r\n"        // the CR ends the text
                   " ---\n"
                   "File : File\n"
                   " Open\n"
                   " Save : Save  \n")       // trailing spaces kept
                  .ok());
  size_t room = 0;
  const uint8_t* root = block_of(kRoot, &room);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(title(root), "Root");
  // The four colour bytes are the title's foreground and background, then the work area's
  // foreground and background.
  EXPECT_EQ(root[kColours], 7);
  EXPECT_EQ(root[kColours + 1], 2);
  EXPECT_EQ(root[kColours + 3], 0);
  EXPECT_EQ(get_le32(root + kHeight), 44u);
  EXPECT_EQ(get_le32(root + kGap), 0u);
  ASSERT_EQ(item_count(root, room), 2u);
  EXPECT_STREQ(item_text(item(root, 0)), "Files and more");
  EXPECT_STREQ(item_text(item(root, 1)), "Quit");
  // The last item's separator gives way to the last-item flag.
  EXPECT_EQ(flags(root, 0), 0u);
  EXPECT_EQ(flags(root, 1), kLast);
  // 16 per character of the longest text ("Files and more") plus 12.
  EXPECT_EQ(get_le32s(root + kWidth), 16 * 14 + 12);
  // "File" is a menu of the file: its item leads to it.
  const uint8_t* file = block_of(kFile);
  // The pointers are equal, so "File" has one block whether it is reached as a submenu or prepared
  // by itself.
  EXPECT_EQ(at(get_le32(item(root, 0) + kItemSubmenu), nullptr), file);
  EXPECT_STREQ(item_text(item(file, 1)), "Save  ");
  EXPECT_EQ(get_le32(item(root, 1) + kItemIconFlags), kTextIcon);
}

TEST_F(MenusTest, TextsOfTwelveCharactersAreInlineThirteenIndirected) {
  ASSERT_TRUE(load("Root\n Twelve : ABCDEFGHIJKL\n Thirteen : ABCDEFGHIJKLM\n").ok());
  const uint8_t* root = block_of(kRoot);
  EXPECT_EQ(get_le32(item(root, 0) + kItemIconFlags), kTextIcon);
  // Twelve characters fill the field with no room for a terminator, so they are compared as bytes
  // and not as a string.
  EXPECT_EQ(std::memcmp(item(root, 0) + kItemData, "ABCDEFGHIJKL", 12), 0);
  EXPECT_EQ(get_le32(item(root, 1) + kItemIconFlags), kTextIcon | kIconIndirected);
  EXPECT_STREQ(addr32_resolve(get_le32(item(root, 1) + kItemData)), "ABCDEFGHIJKLM");
  EXPECT_EQ(get_le32(item(root, 1) + kItemData + 4), 0u);
  // 13 characters and a terminator. The three words are the text's address, a validation string,
  // here none, and the buffer's size.
  EXPECT_EQ(get_le32(item(root, 1) + kItemData + 8), 14u);
}

TEST_F(MenusTest, UnknownAndWronglyCasedNamesAreErrors) {
  // "Root" and "Open" are good and come before the bad name, so the check at the end shows that a
  // failed load drops these as well.
  Err e = load("Root\n Open\n Nope : x\n");
  EXPECT_EQ(e.number(), 1u);
  EXPECT_STREQ(e.text(), "Menu definition: Unknown identifier 'Nope'");
  EXPECT_STREQ(load("root : Root\n").text(), "Menu definition: Unknown identifier 'root'");
  // Nothing of a failed load is left.
  uint32_t word;
  EXPECT_STREQ(menu_prepare(nullptr, kRoot, &word).text(), "Illegal menu handle 0 passed to windmenu");
}

TEST_F(MenusTest, ALongLineIsReadAsSeveralLines) {
  // 255 spaces are one line of spaces; the rest of the line is a line of its own.
  ASSERT_TRUE(load("Root\n Open\n" + std::string(255, ' ') + " Quit\n").ok());
  size_t room;
  const uint8_t* root = block_of(kRoot, &room);
  ASSERT_EQ(item_count(root, room), 2u);
  EXPECT_STREQ(item_text(item(root, 1)), "Quit");
}

TEST_F(MenusTest, TicksShadesAndKindsShowWhenTheMenusAreBuilt) {
  ASSERT_TRUE(load("Root\n Open\n Write : Name\n Dialog : Options\n Plain\n").ok());
  // Set after the load, and seen in the block once block_of prepares the menu again below.
  menu_setflags(kOpen, 1, 1);
  int tick, shade;
  menu_getflags(kOpen, &tick, &shade);
  EXPECT_EQ(tick + shade, 2);
  // A writable item's three words.
  static char buffer[20] = "typed";
  uint32_t region;
  ASSERT_TRUE(addr32_region_add(buffer, sizeof buffer, &region).ok());
  static uint8_t words[12];
  put_le32(words, addr32_make(region, 0));
  put_le32(words + 4, 0);
  put_le32(words + 8, sizeof buffer);
  uint32_t words_region;
  ASSERT_TRUE(addr32_region_add(words, sizeof words, &words_region).ok());
  // Kind 5 takes the address of the three words, not the words themselves, so they need a region
  // of their own beside the buffer's.
  menu_set_kind5(kWrite, addr32_make(words_region, 0));
  uint32_t record;
  ASSERT_TRUE(submenu_new_record(nullptr, nullptr, &record).ok());
  menu_set_kind4(kDialog, record);
  // One item of each sort: "Open" ticked and shaded, "Write" writable with its text taken from the
  // buffer, "Dialog" leading to the submenu record.
  const uint8_t* root = block_of(kRoot);
  EXPECT_EQ(flags(root, 0), kTicked);
  EXPECT_EQ(get_le32(item(root, 0) + kItemIconFlags), kTextIcon | kIconShaded);
  EXPECT_EQ(flags(root, 1), kWritable);
  EXPECT_STREQ(item_text(item(root, 1)), "typed");
  EXPECT_EQ(flags(root, 2), kWarning);
  EXPECT_EQ(get_le32(item(root, 2) + kItemSubmenu), record);
  EXPECT_EQ(kind_of(record), Submenu::kDialogue);
  int32_t entry;
  uint32_t block, data;
  EXPECT_TRUE(menu_find_writable(kWrite, &entry, &block, &data));
  EXPECT_EQ(entry, kWrite);
  // Back to plain: the item shows its own text again.
  menu_set_kind0(kWrite);
  // The block is fetched again because a change of kind shows when the menu is next prepared.
  root = block_of(kRoot);
  EXPECT_EQ(flags(root, 1), 0u);
  EXPECT_STREQ(item_text(item(root, 1)), "Name");
  EXPECT_FALSE(menu_find_writable(kWrite, &entry, &block, &data));
  // "Write" is back to kind 0 by now, so no entry refers to the buffer or the words when their
  // regions go.
  addr32_region_remove(region);
  addr32_region_remove(words_region);
}

// A dynamic menu of `n` items "a", "b", ... to splice in.
DynamicMenu* list_of(int n) {
  DynamicMenu* m = nullptr;
  EXPECT_TRUE(menu_new(&m).ok());
  // Both passes add the same items, the first with build 0 and the second with build 1.
  for (int build = 0; build < 2; ++build) {
    EXPECT_TRUE(menu_begin(m, "List", build).ok());
    for (int i = 0; i < n; ++i) EXPECT_TRUE(menu_add_item(m, std::string(1, char('a' + i)).c_str(), 0, 0, build).ok());
  }
  // The caller owns the menu and ends with menu_delete.
  return m;
}

TEST_F(MenusTest, SplicedBlocksAndSelectionPathsThroughThem) {
  ASSERT_TRUE(load("Root\n Open\n Save\n List\n ---\n Quit\n").ok());
  DynamicMenu* five = list_of(5);
  menu_set_kind3(kList, menu_block_word(five));
  size_t room;
  const uint8_t* root = block_of(kRoot, &room);
  // "Open" and "Save" are 0 and 1, the five spliced items take the place of "List" at 2 to 6, and
  // "Quit" is 7.
  ASSERT_EQ(item_count(root, room), 8u);
  EXPECT_STREQ(item_text(item(root, 2)), "a");
  EXPECT_STREQ(item_text(item(root, 6)), "e");
  EXPECT_EQ(flags(root, 6), kSeparator);  // the placeholder's separator
  EXPECT_EQ(flags(root, 7), kLast);
  int spliced, shaded;
  EXPECT_EQ(menu_get_target(kList, &spliced, &shaded), menu_block_word(five));
  EXPECT_EQ(spliced, 1);
  // The spliced block belongs to no entry as its menu, while the block built for "Root" is traced
  // back to kRoot.
  EXPECT_EQ(menu_find_entry_of_block(menu_block_word(five)), -1);
  EXPECT_EQ(menu_find_entry_of_block(static_cast<uint32_t>(addr32_find(root))), kRoot);

  // Two ordinary items before a spliced block of five: index 4 is the
  // spliced entry, index 2 within it.
  int32_t list[] = {4, -1};
  int32_t* p = list;
  EXPECT_EQ(menu_select_path(kRoot, &p), kList);
  // The path is changed in place: the array held 4, and 4 less the two items ahead of the splice
  // is the 2 now found through p.
  EXPECT_EQ(*p, 2);
  int32_t after[] = {7, -1};
  p = after;
  EXPECT_EQ(menu_select_path(-1, &p), kQuit);  // the entry prepared last
  // An ordinary item uses up its step, so p has moved on to the -1 that ends the path.
  EXPECT_EQ(*p, -1);
  // Eight items are numbered 0 to 7, so 8 is the first index that names nothing.
  int32_t beyond[] = {8, -1};
  p = beyond;
  EXPECT_EQ(menu_select_path(kRoot, &p), -1);
  menu_delete(five, Err()).ignore();
}

TEST_F(MenusTest, AnEmptySplicedBlockVanishesOrLeavesThePlaceholderAlone) {
  ASSERT_TRUE(load("Root\n Open\n List\nFile\n List : (none)\n").ok());
  DynamicMenu* none = nullptr;
  ASSERT_TRUE(menu_new(&none).ok());
  menu_set_kind3(kList, menu_block_word(none));  // 0: no block yet
  size_t room;
  // The same entry, kList, stands in both menus. In "Root" it drops out and "Open" becomes the
  // last item; in "File" it is the sole item, so its own text stays and the menu is not empty.
  const uint8_t* root = block_of(kRoot, &room);
  ASSERT_EQ(item_count(root, room), 1u);
  EXPECT_STREQ(item_text(item(root, 0)), "Open");
  EXPECT_EQ(flags(root, 0), kLast);
  const uint8_t* file = block_of(kFile, &room);
  ASSERT_EQ(item_count(file, room), 1u);
  EXPECT_STREQ(item_text(item(file, 0)), "(none)");
  menu_delete(none, Err()).ignore();
}

TEST_F(MenusTest, AnIconBarMenuOpensAboveItsItems) {
  ASSERT_TRUE(load("Root\n Open\n Save\n ---\n File\n List\n Quit\n").ok());
  uint32_t word = 0;
  wimp_dispatch_enter();
  ASSERT_TRUE(menu_open_at(nullptr, kRoot, 500, 0, true, &word).ok());
  EXPECT_EQ(wimp_current_menu(), word);
  EXPECT_TRUE(shell_standin::record().popups.empty());  // it waits for the dispatch's end
  wimp_dispatch_leave();
  ASSERT_EQ(shell_standin::record().popups.size(), 1u);
  EXPECT_EQ(shell_standin::record().popups[0], word);
  // 64 to the left of the 500 asked for.
  EXPECT_EQ(shell_standin::record().popup_x, 436);
  // Five items of 44 and one separator of 24 on a base of 96 give 340.
  EXPECT_EQ(shell_standin::record().popup_y, 96 + 5 * 44 + 24);
  EXPECT_EQ(wimp_current_menu(), 0u);  // the pop-up is over
}

struct Selections {
  std::vector<std::vector<int32_t>> lists;
  static Err record(WimpEvent* e, void* handle, int* claimed) {
    // Other events are passed by unclaimed.
    if (e->word[0] != wimp::kMenuSelection) return Err();
    std::vector<int32_t> list;
    // Copying stops at -2 and keeps -1, so a full path ends in -1 and a single chosen item stands
    // alone.
    for (int i = 1; i < 20 && e->word[i] != -2; ++i) list.push_back(e->word[i]);
    static_cast<Selections*>(handle)->lists.push_back(list);
    *claimed = 1;
    return Err();
  }
};

TEST_F(MenusTest, AChoiceNumberIsTheDepthFirstPathToThatItem) {
  ASSERT_TRUE(load("Root\n Open\n File\n Quit\nFile\n Save\n List\nList\n Edit\n Plain\n").ok());
  const uint8_t* root = block_of(kRoot);
  const auto word = static_cast<uint32_t>(addr32_find(root));
  Selections got;
  constexpr WindowHandle kOwner = 99;
  ASSERT_TRUE(wind_register_event_handler(0, nullptr, nullptr, Selections::record, &got).ok());
  wind_set_menu_owner(kOwner);
  // Open, Save, Edit, Plain, Quit in that order.
  int claimed = 0;
  // Items that lead to a submenu are not counted, so "Plain" is number 3. Its path is "File" at 1,
  // "List" at 1 within that and "Plain" at 1 within that, giving 1, 1, 1, -1.
  EXPECT_EQ(wimp_menu_select_path(word, 3, &claimed), 1);
  EXPECT_EQ(claimed, 1);
  EXPECT_EQ(wimp_menu_select_path(word, 4), 1);
  EXPECT_EQ(wimp_menu_select_path(word, 0), 1);
  EXPECT_EQ(wimp_menu_select_path(word, 5), 0);  // no such item
  EXPECT_EQ(wimp_menu_select_item(2), 1);
  // Five choices were made, and number 5 sent no event because the items run from 0 to 4.
  ASSERT_EQ(got.lists.size(), 4u);
  EXPECT_EQ(got.lists[0], (std::vector<int32_t>{1, 1, 1, -1}));
  EXPECT_EQ(got.lists[1], (std::vector<int32_t>{2, -1}));
  EXPECT_EQ(got.lists[2], (std::vector<int32_t>{0, -1}));
  EXPECT_EQ(got.lists[3], (std::vector<int32_t>{2}));
  // Following the path through the entry table names the entry.
  int32_t path[] = {1, 1, 1, -1};
  int32_t* p = path;
  EXPECT_EQ(menu_select_path(kRoot, &p), kPlain);
}

// "Again" leads back to the menu it stands in, so each level offers "Quit" and another way down.
// The huge number cannot be met early, which makes the search run until its own limit stops it,
// and it must then return false.
TEST_F(MenusTest, AMenuThatIsItsOwnSubmenuStillEnds) {
  ASSERT_TRUE(load("Root\n Root : Again\n Quit\n").ok());
  const uint8_t* root = block_of(kRoot);
  int32_t path[64];
  EXPECT_FALSE(menu_choice_path(static_cast<uint32_t>(addr32_find(root)), 1000000, path, 64));
}

}  // namespace
