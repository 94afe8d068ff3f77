// The menu bar built from the emulated menus: placeholders of lists made at
// run time expanded (pop-ups, lists in place, empty lists gone), column
// breaks, dynamic ids mapped back to entries and paths, and the frame's bar
// following the menu owner.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "desktop/core/boxes.h"
#include "desktop/core/dynamic_menu.h"
#include "desktop/core/menu_changes.h"
#include "desktop/core/menus.h"
#include "host/base/bytes.h"
#include "host/services/profile.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "shell/commands/app_commands.h"
#include "shell/app/app_hooks.h"
#include "shell/menus/app_popup.h"
#include "shell/menus/appmenu.h"
#include "shell/app/application.h"
#include "shell/menus/command_names.h"
#include "shell/app/main_frame.h"
#include "shell/menus/menu_bar.h"
#include "shell/documents/document_export.h"
#include "shell/documents/document_import.h"
#include "shell/menus/menu_buffers.h"
#include "shell/menus/menu_driver.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

// A dynamic menu: each text an item; "+" before a text gives it a submenu
// of the two items "x" and "y"; "-" after a text a separator.
struct List {
  // Owned by the List and deleted with it. Entries and expansions only get its word(), so a List
  // must live until the last bar has been expanded from it.
  DynamicMenu* menu = nullptr;
  explicit List(const std::vector<std::string>& texts, bool shade = false) {
    EXPECT_TRUE(menu_new(&menu).ok());
    // The same calls run twice, with build 0 and then build 1, and both passes must add the same
    // items in the same order. The texts are copied in the inner loop because the marks are cut
    // off them, and the second pass needs them whole.
    for (int build = 0; build < 2; ++build) {
      EXPECT_TRUE(menu_begin(menu, "List", build).ok());
      for (std::string t : texts) {
        // Both marks are looked for before either is removed, so one text may carry both.
        const bool sub = !t.empty() && t[0] == '+';
        const bool sep = !t.empty() && t.back() == '-';
        if (sub) t.erase(0, 1);
        if (sep) t.pop_back();
        EXPECT_TRUE(menu_add_item(menu, t.c_str(), sep ? menublock::kSeparator : 0, shade ? menublock::kIconShaded : 0,
                                  build)
                        .ok());
        if (sub) {
          DynamicMenu* child = nullptr;
          // The -1 means the item just added, so the submenu has to be attached before the next
          // text is added.
          EXPECT_TRUE(menu_submenu(menu, -1, build, &child).ok());
          EXPECT_TRUE(menu_begin(child, "Sub", build).ok());
          EXPECT_TRUE(menu_add_item(child, "x", 0, 0, build).ok());
          EXPECT_TRUE(menu_add_item(child, "y", 0, 0, build).ok());
        }
      }
    }
  }
  ~List() { menu_delete(menu, Err()).ignore(); }
  uint32_t word() const { return menu_block_word(menu); }
};

// One level only: the items of a pop-up are not followed, so tests call this again on its items. A
// separator becomes "---".
std::vector<std::string> texts_of(const std::vector<BarItem>& items) {
  std::vector<std::string> out;
  for (const BarItem& i : items) out.push_back(i.separator ? "---" : i.text);
  return out;
}

class MenuBarTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(menus_load("Menus", command_names).ok()); }
  void TearDown() override { menus_free_all(); }
  // Parses a bar and expands it with the given column limit.
  BarMenu expand(const std::string& text, int limit = 38) {
    // The ranges are reset before the first id is set to 7000, so every test can state the ids it
    // expects. The ids 800 and up are entries of the menus, 800 plus the entry's number. Limit 38
    // is what a screen 768 high with lines of 19 gives.
    BarMenu bar;
    EXPECT_TRUE(menubar_parse(text, &bar));
    menubar_reset_ranges(&ranges_, 800);
    ranges_.next_id = 7000;
    EXPECT_EQ(menubar_expand(&bar.items, 800, 1196, &ranges_, limit), 0);
    return bar;
  }
  // Kept after expand() returns, as menubar_id_to_entry needs it to turn the new ids back into
  // entries.
  MenuBarRanges ranges_;
  // Looked up when the fixture is constructed, before SetUp loads the menus: names are found
  // without them.
  const int32_t view2_ = command_name_find("View2");
};

TEST(MenuBarLimit, ScreenHeightOverLineHeightLessTwo) {
  const struct {
    int32_t screen, line;
    int limit;
  } cases[] = {{768, 19, 38}, {0, 19, 23}, {600, 22, 25}, {1080, 24, 43}};
  // The division is cut to a whole number before two is taken off: 768 / 19 = 40, less 2 is 38,
  // and 600 / 22 = 27, less 2 is 25. A height of 0 still gives a usable limit, 23.
  for (const auto& c : cases) EXPECT_EQ(menubar_column_limit(c.screen, c.line), c.limit) << c.screen << "/" << c.line;
}

TEST(MenuBarParse, DamagedResourcesAreRefused) {
  BarMenu bar;
  // In turn: an item outside a pop-up, a command name that doesn't exist, a submenu without its
  // end, an unknown keyword, and an end with no submenu open.
  for (const char* bad : {"item \"A\" 900\n", "popup \"F\"\n item \"A\" NoSuchName\n", "popup \"F\"\n submenu \"S\"\n",
                          "popup \"F\"\n bogus\n", "popup \"F\"\n end\n"})
    EXPECT_FALSE(menubar_parse(bad, &bar)) << bad;
  // Parsed into the bar the refused texts were given, and exactly one menu must come out, so
  // nothing of them may be left in it. The \t written in the resource becomes a real tab before
  // the key.
  ASSERT_TRUE(menubar_parse("popup \"&F\"\n item \"&Info\\tF1\" FDinfo\n submenu \"S\"\n  item \"N\" 0xE100\n end\n", &bar));
  ASSERT_EQ(bar.items.size(), 1u);
  // A name stands for 800 plus its entry number; a number is taken as the id itself.
  EXPECT_EQ(bar.items[0].items[0].id, 800 + command_name_find("FDinfo"));
  EXPECT_EQ(bar.items[0].items[0].text, "&Info\tF1");
  EXPECT_EQ(bar.items[0].items[1].items[0].id, 0xE100);
}

TEST(MenuBarResources, EveryBarLoads) {
  const struct {
    int32_t id;
    std::vector<std::string> menus;
  } cases[] = {{128, {"&File", "&View", "&Help"}},
               {826, {"&File", "&Edit", "&View", "&Query", "&Help"}},
               {1052, {"&File", "&Edit", "&Layout", "&Query", "F&ields", "&Style", "&Page", "&Help"}},
               {1062, {"&File", "&Edit", "&View", "&Query", "F&ields", "&Help"}},
               {1143, {"&File", "&Edit", "&View", "&Query", "&Help"}},
               {1146, {"&File", "&Edit", "&View", "&Query", "&Syntax", "&Help"}},
               {1151, {"&File", "&Edit", "&View", "&Query", "&Options", "&Help"}},
               {1167, {"&File", "&Edit", "&View", "&Query", "&Table", "&Help"}}};
  for (const auto& c : cases) {
    BarMenu bar;
    ASSERT_TRUE(menubar_load(c.id, &bar)) << c.id;
    // The bar remembers the id it was loaded from. Except for 128, these ids are 800 plus the
    // entry of a root menu.
    EXPECT_EQ(bar.resource, c.id);
    EXPECT_EQ(texts_of(bar.items), c.menus) << c.id;
  }
  BarMenu none;
  EXPECT_FALSE(menubar_load(1050, &none));  // no content: left out
}

TEST_F(MenuBarTest, ThreeLayoutsTakeThreeDynamicIdsThatMapBack) {
  // The numbers of the ranges below are written out, so the test stops here if the entry has
  // moved.
  ASSERT_EQ(view2_, 389);
  List layouts({"Cards", "Fish & chips", "Totals"});
  // A list set with menu_set_kind3 comes in place of its placeholder; one set with menu_set_kind2
  // becomes a pop-up under it.
  menu_set_kind3(view2_, layouts.word());
  menu_setflags(view2_, 0, 0);
  const BarMenu bar = expand("popup \"&View\"\n item \"A\" NewView\n item \"<layouts>\" View2\n item \"B\" EdLayout\n");
  const auto& items = bar.items[0].items;
  // An & in a list's text is doubled, so that the bar shows it and doesn't take it as the mark of
  // a shortcut letter.
  EXPECT_EQ(texts_of(items), (std::vector<std::string>{"A", "Cards", "Fish && chips", "Totals", "B"}));
  EXPECT_EQ(items[1].id, 7000);
  EXPECT_EQ(items[3].id, 7002);
  // A range is the entry and its first id. It ends where the next one starts or, for the last one,
  // at next_id.
  EXPECT_EQ(ranges_.ranges, (std::vector<std::pair<int32_t, int32_t>>{{389, 7000}}));
  EXPECT_EQ(ranges_.next_id, 7003);
  for (int32_t k = 0; k < 3; ++k) {
    int32_t path[8];
    EXPECT_EQ(menubar_id_to_entry(ranges_, 7000 + k, path, 8), 389);
    // The path is the index in the list, then -1 and -2 to close it. Id 7001 gives 1, -1, -2, the
    // second layout.
    EXPECT_EQ(std::vector<int32_t>(path, path + 3), (std::vector<int32_t>{k, -1, -2}));
  }
  int32_t path[8];
  // 7003 is next_id, one past the last layout, and 6999 lies before the first range. Both must
  // answer -1, not the nearest entry.
  EXPECT_EQ(menubar_id_to_entry(ranges_, 7003, path, 8), -1);
  EXPECT_EQ(menubar_id_to_entry(ranges_, 6999, path, 8), -1);
}

TEST_F(MenuBarTest, AnEmptyListVanishesWithTheSeparatorLeftAtTheEnd) {
  // The word 0 means an entry that has a list, but an empty one. This differs from an entry
  // without a list, whose placeholder stays as it is.
  menu_set_kind3(view2_, 0);
  const BarMenu bar = expand("popup \"&View\"\n item \"A\" NewView\n separator\n item \"<layouts>\" View2\n");
  EXPECT_EQ(texts_of(bar.items[0].items), (std::vector<std::string>{"A"}));
  EXPECT_EQ(ranges_.ranges.size(), 1u);  // an empty range: no id maps to it
  int32_t path[4];
  // 7000 is both the start of the range and next_id, so the range holds nothing.
  EXPECT_EQ(menubar_id_to_entry(ranges_, 7000, path, 4), -1);
}

TEST_F(MenuBarTest, APlaceholderOfNeitherKindStays) {
  const BarMenu bar = expand("popup \"&View\"\n item \"<layouts>\" View2\n item \"Exit\" 0xE141\n");
  EXPECT_EQ(texts_of(bar.items[0].items), (std::vector<std::string>{"<layouts>", "Exit"}));
  EXPECT_TRUE(ranges_.ranges.empty());
}

TEST_F(MenuBarTest, ASubmenuListNestsAndItsPathHasAnIndexPerLevel) {
  const int32_t queries = command_name_find("QueryList");
  List list({"Plain-", "+Nested", "Last"});
  menu_set_kind2(queries, list.word());
  const BarMenu bar = expand("popup \"&Query\"\n item \"<Queries>\" QueryList\n");
  const BarItem& item = bar.items[0].items[0];
  ASSERT_TRUE(item.popup);
  EXPECT_EQ(texts_of(item.items), (std::vector<std::string>{"Plain", "---", "Nested", "Last"}));
  // Only items that can be chosen use up an id: Plain has 7000, x 7001, y 7002 and Last 7003. The
  // separator and Nested, which only opens its submenu, have none.
  EXPECT_EQ(item.items[0].id, 7000);
  EXPECT_EQ(texts_of(item.items[2].items), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(item.items[2].items[1].id, 7002);
  EXPECT_EQ(item.items[3].id, 7003);
  const struct {
    // The path counts the items of the list, not what the bar shows. Last is item 2 of its list
    // though it stands at position 3, behind the separator; y is item 1 within item 1.
    int32_t id;
    std::vector<int32_t> path;
  } cases[] = {{7000, {0, -1, -2}}, {7001, {1, 0, -1, -2}}, {7002, {1, 1, -1, -2}}, {7003, {2, -1, -2}}};
  for (const auto& c : cases) {
    int32_t path[8];
    // Only as many numbers as the expected path has are compared; nothing is asked of the rest of
    // the array.
    EXPECT_EQ(menubar_id_to_entry(ranges_, c.id, path, 8), queries);
    EXPECT_EQ(std::vector<int32_t>(path, path + c.path.size()), c.path) << c.id;
  }
}

TEST_F(MenuBarTest, TicksAndShadesCarryAndAShadedPlaceholderShadesItsList) {
  List layouts({"One", "Two"});
  menu_set_kind3(view2_, layouts.word());
  // The last two arguments are tick and shade. The placeholder's entry is shaded here while the
  // list's own items are not, so the shade seen below can only come from the entry.
  menu_setflags(view2_, 0, 1);
  const BarMenu bar = expand("popup \"&View\"\n item \"<layouts>\" View2\n");
  for (const BarItem& i : bar.items[0].items) EXPECT_TRUE(i.shaded) << i.text;
  List shaded({"One"}, true);
  int32_t next = 7000;
  std::vector<BarItem> items;
  // Converts the block directly, without a placeholder, so this shade comes from the item itself.
  // For the word 0 the same call returns false.
  ASSERT_TRUE(menubar_popup_from_block(shaded.word(), &next, 38, &items));
  EXPECT_TRUE(items[0].shaded);
  EXPECT_FALSE(menubar_popup_from_block(0, &next, 38, &items));
}

TEST_F(MenuBarTest, ColumnBreaks) {
  std::vector<std::string> many;
  for (int i = 0; i < 80; ++i) many.push_back("L" + std::to_string(i));
  List list(many);
  // A pop-up holds 39 items per column with the limit 38.
  int32_t next = 7000;
  std::vector<BarItem> items;
  ASSERT_TRUE(menubar_popup_from_block(list.word(), &next, 38, &items));
  std::vector<size_t> breaks;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].column_break) breaks.push_back(i);
  EXPECT_EQ(breaks, (std::vector<size_t>{39, 78}));
  // In place the limit is two less and the items above count: with three
  // above, the break comes once 37 stand in the column.
  menu_set_kind3(view2_, list.word());
  // The limit drops to 36, which leaves 37 items to a column. A, the separator and B take the
  // first three places, so L34 is the first item of the second column, at position 37, and L71
  // opens the third at 74.
  const BarMenu bar =
      expand("popup \"&View\"\n item \"A\" NewView\n separator\n item \"B\" EdLayout\n item \"<l>\" View2\n");
  breaks.clear();
  const auto& in_place = bar.items[0].items;
  for (size_t i = 0; i < in_place.size(); ++i)
    if (in_place[i].column_break) breaks.push_back(i);
  EXPECT_EQ(breaks, (std::vector<size_t>{37, 74}));
}

// The frame's bar follows the owner of the menus.
class MenuBarFrameTest : public ::testing::Test {
 protected:
  // The Qt application has to exist before any widget, and the menus are loaded before the frame,
  // which already has a bar when create() returns. The profile goes to the test's own directory,
  // so the user's settings are neither read nor changed.
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    desktop_install_boxes();
    app_install_shell_hooks();
    profile_set_path(dir_.path("profile.ini"));
    ASSERT_TRUE(menus_load("Menus", command_names).ok());
    frame_ = new MainFrame();
    ASSERT_TRUE(frame_->create());
    frame_->resize(800, 560);
  }
  void TearDown() override {
    set_app_hooks(AppHooks{});
    // frame_ is still null if SetUp stopped before making it, and deleting null does nothing.
    delete frame_;
    menus_free_all();
    profile_set_path("");
  }
  TestDir dir_{"shell_menu_bar"};
  MainFrame* frame_ = nullptr;
};

TEST_F(MenuBarFrameTest, TheBarFollowsTheOwner) {
  // Only the addresses of these two matter: they stand for two windows that own the menus.
  int a = 0, b = 0;
  const int32_t data_menu = command_name_find("DataMenu"), layo_menu = command_name_find("LayoMenu");
  ASSERT_EQ(frame_->menu_resource_id(), 128);
  // menu_builds() counts how often the bar was made. The ++builds below raises the expected count
  // along with each change that must cause a build; plain builds means that none may happen.
  int builds = frame_->menu_builds();
  frame_->set_menu_owner(&a, data_menu);
  frame_->update_menu_bar(1);
  EXPECT_EQ(frame_->menu_resource_id(), 826);
  EXPECT_EQ(frame_->menu_builds(), ++builds);
  frame_->update_menu_bar(1);  // nothing changed
  EXPECT_EQ(frame_->menu_builds(), builds);
  // The root menu is the same, but its lists and flags may differ from window to window, so a new
  // owner alone is enough for a new bar.
  frame_->set_menu_owner(&b, data_menu);  // another record window
  frame_->update_menu_bar(1);
  EXPECT_EQ(frame_->menu_builds(), ++builds);
  menu_changed();  // the lists may have changed
  frame_->update_menu_bar(1);
  EXPECT_EQ(frame_->menu_builds(), ++builds);
  frame_->set_menu_owner(&b, layo_menu);  // designing
  frame_->update_menu_bar(1);
  EXPECT_EQ(frame_->menu_resource_id(), 1052);
  EXPECT_EQ(frame_->menuBar()->actions().size(), 8);
  // A root menu without a bar of its own: the main menu, built once.
  frame_->set_menu_owner(&a, command_name_find("Junior"));
  frame_->update_menu_bar(1);
  EXPECT_EQ(frame_->menu_resource_id(), 128);
  builds = frame_->menu_builds();
  frame_->update_menu_bar(1);
  EXPECT_EQ(frame_->menu_builds(), builds);
  frame_->set_menu_owner(nullptr, -1);
  frame_->update_menu_bar(1);
  EXPECT_EQ(frame_->menu_resource_id(), 128);
  builds = frame_->menu_builds();
  // Without an owner, changed lists don't touch bar 128. With one, the same call made a new bar
  // above.
  menu_changed();
  frame_->update_menu_bar(1);  // bar 128 once
  EXPECT_EQ(frame_->menu_builds(), builds);
}

TEST_F(MenuBarFrameTest, TheDataMenuFileDropDown) {
  const int32_t view2 = command_name_find("View2");
  List layouts({"Cards", "Totals", "Summary"});
  // Both lists are hung on their entries before update_menu_bar, as the placeholders are expanded
  // while the bar is being built.
  menu_set_kind3(view2, layouts.word());
  const int32_t import = command_name_find("Import");
  List imports({"Addresses", "Orders"});
  menu_set_kind3(import, imports.word());
  int owner = 0;
  frame_->set_menu_owner(&owner, command_name_find("DataMenu"));
  frame_->update_menu_bar(1);
  QMenuBar* bar = frame_->menuBar();
  ASSERT_EQ(bar->actions().size(), 5);
  EXPECT_EQ(bar->actions()[0]->text(), "&File");
  QMenu* file = bar->actions()[0]->menu();
  ASSERT_NE(file, nullptr);
  // New and Open first, as with no database open, then a line.
  EXPECT_EQ(file->actions()[0]->data().toInt(), kIdFileNew);
  EXPECT_EQ(file->actions()[0]->text(), "&New...\tCtrl+N");
  EXPECT_EQ(file->actions()[1]->data().toInt(), kIdFileOpen);
  EXPECT_TRUE(file->actions()[2]->isSeparator());
  // The imports came in place, with ids from 7000.
  QMenu* import_menu = file->actions()[5]->menu();
  ASSERT_NE(import_menu, nullptr);
  EXPECT_EQ(import_menu->actions()[0]->text(), "Addresses");
  // File is expanded before View, so the two imports get the first ids and the layouts the ones
  // after them.
  EXPECT_EQ(import_menu->actions()[0]->data().toInt(), 7000);
  QMenu* view = bar->actions()[2]->menu();
  QMenu* layout_menu = view->actions()[0]->menu();
  ASSERT_NE(layout_menu, nullptr);
  ASSERT_EQ(layout_menu->actions().size(), 3);
  EXPECT_EQ(layout_menu->actions()[2]->text(), "Summary");
  int32_t path[8];
  // The id is taken from the action, not written out, as it depends on how many list items come
  // before it. Action 1 is Totals, so the path starts with 1.
  EXPECT_EQ(menubar_id_to_entry(frame_->menu_ranges(), layout_menu->actions()[1]->data().toInt(), path, 8), view2);
  EXPECT_EQ(path[0], 1);
  // The menu has never been shown, so it is given the size of its items before it is drawn.
  file->adjustSize();
  const QImage image = file->grab().toImage();
  // A drop-down with its items is well over 200 pixels high; an empty one would fail here. The
  // pictures are written out so that they can be looked at.
  EXPECT_GT(image.height(), 200);
  EXPECT_TRUE(image.save(QString::fromStdString(std::string(QB_TEST_TMP) + "/shell_file_menu_826.png")));
  frame_->grab().save(QString::fromStdString(std::string(QB_TEST_TMP) + "/shell_bar_826.png"));
}

// The last choice made: the entry, and the path down its list. Entry -1 means that nothing was
// chosen yet.
struct Chosen {
  int32_t entry = -1;
  std::vector<int32_t> path;
};
Chosen g_chosen;
// Stands in for the application's own selection. It copies the path up to the first negative
// number, so the closing -1 and -2 are left out, and a command outside any list gives an empty
// path.
Err note_choice(int32_t entry, const int32_t* path, void*, const int32_t*, int32_t*) {
  g_chosen.entry = entry;
  g_chosen.path.clear();
  for (const int32_t* p = path; *p >= 0; ++p) g_chosen.path.push_back(*p);
  return Err();
}

TEST_F(MenuBarFrameTest, AListItemOfTheBarReachesTheSelectionWithItsPathAndIdlePassesRebuildNothing) {
  const int32_t view2 = command_name_find("View2");
  List layouts({"Cards", "Totals", "Summary"});
  menu_set_kind3(view2, layouts.word());
  int owner = 0;
  frame_->set_menu_owner(&owner, command_name_find("DataMenu"));
  frame_->update_menu_bar(1);
  const int builds = frame_->menu_builds();
  // Idle passes look after the bar too. With nothing changed they must not build it again, or an
  // open menu would be replaced under the pointer.
  for (int i = 0; i < 50; ++i) app_on_idle(0);
  EXPECT_EQ(frame_->menu_builds(), builds);
  // Replaces the selection for the whole program, so the real one, appmenu_select, is put back at
  // the end of the test.
  menu_set_bar_selection(note_choice);
  g_chosen = Chosen();
  // Each action carries its id as its object name, so it can be found anywhere in the bar. No
  // import list is set in this test, so the layouts start at 7000 and Totals has 7001.
  QAction* totals = frame_->menuBar()->findChild<QAction*>(QString::number(7001));
  ASSERT_NE(totals, nullptr);
  EXPECT_EQ(totals->text(), "Totals");
  totals->trigger();
  EXPECT_EQ(g_chosen.entry, view2);
  EXPECT_EQ(g_chosen.path, (std::vector<int32_t>{1}));
  // A bar command of an entry comes with an empty path (one that needs no
  // window: the others are shaded while no window owns the menus).
  QAction* all = frame_->menuBar()->findChild<QAction*>(QString::number(800 + command_name_find("EdData")));
  ASSERT_NE(all, nullptr);
  all->trigger();
  EXPECT_EQ(g_chosen.entry, command_name_find("EdData"));
  EXPECT_TRUE(g_chosen.path.empty());
  menu_set_bar_selection(appmenu_select);
}

TEST_F(MenuBarFrameTest, TicksAndShadesComeFromTheEntriesAndFollowThemWhenADropDownShows) {
  const int32_t sort = command_name_find("EdSort"), info = command_name_find("FDinfo");
  // Set before the bar is built: the sort entry shaded, the info entry ticked. The new actions
  // must show this from the start.
  menu_setflags(sort, 0, 1);
  menu_setflags(info, 1, 0);
  int owner = 0;
  frame_->set_menu_owner(&owner, command_name_find("DataMenu"));
  frame_->update_menu_bar(1);
  QAction* sort_action = frame_->menuBar()->findChild<QAction*>(QString::number(800 + sort));
  QAction* info_action = frame_->menuBar()->findChild<QAction*>(QString::number(800 + info));
  ASSERT_NE(sort_action, nullptr);
  ASSERT_NE(info_action, nullptr);
  EXPECT_FALSE(sort_action->isEnabled());
  EXPECT_TRUE(info_action->isChecked());
  // Now both are turned round while the bar stands. The actions keep their old state until their
  // own drop-down is about to show.
  menu_setflags(sort, 1, 0);
  menu_setflags(info, 0, 1);
  // Sending the signal does what opening the drop-down would do, without putting a window on the
  // screen.
  Q_EMIT frame_->menuBar()->actions()[3]->menu()->aboutToShow();  // Query
  EXPECT_TRUE(sort_action->isEnabled());
  EXPECT_TRUE(sort_action->isChecked());
  EXPECT_TRUE(info_action->isChecked());  // the File drop-down has not shown
  Q_EMIT frame_->menuBar()->actions()[0]->menu()->aboutToShow();
  EXPECT_FALSE(info_action->isChecked());
  EXPECT_FALSE(info_action->isEnabled());
}

// With a database window owning the bar, a drop-down about to show runs
// the window's tick-and-shade pass first: a sort view shades Delete and
// ticks its own switch.
TEST_F(MenuBarFrameTest, ADropDownRunsTheOwnersPassFirst) {
  DocumentWindow* w = nullptr;
  // A real database window this time, as the frame is to run the window's own pass over the flags.
  ASSERT_TRUE(dbwin_create(4, nullptr, false, nullptr, "", &w).ok());
  const int32_t del = command_name_find("Delete"), sort = command_name_find("EdSort");
  // The opposite of what the pass should give: Delete free, the sort switch shaded and without a
  // tick. Whatever is right afterwards was put right by the pass.
  menu_setflags(del, 0, 0);
  menu_setflags(sort, 0, 1);
  frame_->set_menu_owner(w, command_name_find("DataMenu"));
  frame_->update_menu_bar(1);
  QAction* del_action = frame_->menuBar()->findChild<QAction*>(QString::number(800 + del));
  QAction* sort_action = frame_->menuBar()->findChild<QAction*>(QString::number(800 + sort));
  ASSERT_NE(del_action, nullptr);
  ASSERT_NE(sort_action, nullptr);
  // The bar was built after the pass; flags changed since are read again
  // when the drop-down shows.
  EXPECT_FALSE(del_action->isEnabled());
  menu_setflags(del, 0, 0);
  menu_setflags(sort, 0, 1);
  // The action is enabled by hand as well. Otherwise it would still be shaded from the build, and
  // the check below would pass even if the drop-down did nothing.
  del_action->setEnabled(true);
  Q_EMIT frame_->menuBar()->actions()[1]->menu()->aboutToShow();  // Edit
  EXPECT_FALSE(del_action->isEnabled());
  Q_EMIT frame_->menuBar()->actions()[3]->menu()->aboutToShow();  // Query
  EXPECT_TRUE(sort_action->isEnabled());
  EXPECT_TRUE(sort_action->isChecked());
  // The owner is cleared before the window is closed, so the frame isn't left with a pointer to a
  // window that is gone.
  frame_->set_menu_owner(nullptr, -1);
  dbwin_close(w, Err()).ignore();
}

// What the emulated menus of a block show, one "Menu/Item" line per item
// down the tree: keys and a closing "..." left out; a menu whose first item
// is writable stands for one item that asks for the text.
std::string emulated_name(const char* text) {
  std::string t = text;
  // The key follows the text after two spaces, so "Info...  F1" is first cut to "Info..." and then
  // to "Info". Without two spaces find gives npos and the whole text stays.
  t = t.substr(0, t.find("  "));
  if (t.size() >= 3 && t.compare(t.size() - 3, 3, "...") == 0) t.resize(t.size() - 3);
  return t;
}
// Adds the line of an item before those of its submenu, so the order of the result is the order on
// the screen. A word that leads to no block adds nothing.
void flatten_block(uint32_t word, const std::string& at, std::vector<std::string>* out) {
  size_t room = 0;
  // room comes back as the space the block has, and item_count takes it so that the count stays
  // within the block.
  const uint8_t* block = menublock::at(word, &room);
  if (!block) return;
  const size_t n = menublock::item_count(block, room);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* it = block + menublock::kHeaderSize + menublock::kItemSize * i;
    const std::string name = at + emulated_name(menublock::item_text(it));
    const uint32_t sub = get_le32(it + menublock::kItemSubmenu);
    size_t sub_room = 0;
    // The submenu word can be of several kinds, and only kBlock leads to a menu block that can be
    // walked.
    const uint8_t* sub_block = menublock::kind_of(sub) == menublock::Submenu::kBlock ? menublock::at(sub, &sub_room) : nullptr;
    // The flags of the submenu's first item come right after its header. If it is writable, the
    // submenu is only a field for text, which the bar shows as one item, so its lines are left
    // out.
    const bool asks = sub_block && (get_le32(sub_block + menublock::kHeaderSize) & menublock::kWritable);
    out->push_back(name);
    if (sub_block && !asks) flatten_block(sub, name + "/", out);
  }
}
// The same of the bar, leaving out what only the bar has.
void flatten_bar(const std::vector<BarItem>& items, const std::string& at, std::vector<std::string>* out) {
  for (const BarItem& item : items) {
    if (item.separator || item.recent) continue;
    // These ids belong to the bar alone. A new item that exists only on the bar has to be added
    // here, or the comparison with the emulated menus fails.
    if (item.id == kIdFileNew || item.id == kIdFileOpen || item.id == kIdFilePrintPreview ||
        item.id == kIdFilePrintSetup || item.id == kIdAppExit ||
        item.id == kIdAppAbout || item.id == kIdDocExport || item.id == kIdDocExportFrame || item.id == kIdDocImport ||
        item.id == kIdDocImportFrame || item.id == kFirstMenuCommand + command_name_find("Prefs"))
      continue;
    std::string t;
    // Stops at the tab, where the key begins. A single & only marks the shortcut letter and is
    // dropped, while && stands for one real &: "F&ields" gives "Fields", "Fish && chips" gives
    // "Fish & chips".
    for (size_t i = 0; i < item.text.size() && item.text[i] != '\t'; ++i) {
      if (item.text[i] == '&' && i + 1 < item.text.size() && item.text[i + 1] != '&') continue;
      if (item.text[i] == '&') ++i;
      t += item.text[i];
    }
    if (t.size() >= 3 && t.compare(t.size() - 3, 3, "...") == 0) t.resize(t.size() - 3);
    // Only the bar has a Help menu at the top; an item called Help further down is still compared.
    if (at.empty() && t == "Help") continue;
    out->push_back(at + t);
    if (item.popup) flatten_bar(item.items, at + t + "/", out);
  }
}

// The bars of the database windows are built from the emulated menus: each
// holds its root menu's entries, in order and with their texts, and only
// the bar's own items besides.
TEST_F(MenuBarFrameTest, EachBarMirrorsItsRootMenuEntryByEntry) {
  ASSERT_TRUE(menu_buffers_install().ok());
  // "Utilities" shows the whole table's, as the pass gives it.
  menu_copy_entry(command_name_find("UtilsDD"), command_name_find("UtilsD1"));
  for (const char* root : {"DataMenu", "ListMenu", "LayoMenu", "SortMenu", "SrchMenu", "TableMenu", "SQLMenu"}) {
    const int32_t entry = command_name_find(root);
    BarMenu bar;
    // The bar of a root menu has the id 800 plus the root's entry, as with 826 for DataMenu.
    ASSERT_TRUE(menubar_load(kFirstMenuCommand + entry, &bar)) << root;
    uint32_t block = 0;
    ASSERT_TRUE(menu_prepare(nullptr, entry, &block).ok()) << root;
    std::vector<std::string> emulated, shown;
    flatten_block(block, "", &emulated);
    flatten_bar(bar.items, "", &shown);
    // Compares texts, nesting and order at once. An entry added to one of the two sides only, or
    // moved there, fails here.
    EXPECT_EQ(shown, emulated) << root;
    // Two empty lists would be equal too, so this makes sure that there was a real menu to
    // compare.
    EXPECT_GT(emulated.size(), 30u) << root;
  }
  // The design bar has what a new user missed on it.
  BarMenu design;
  ASSERT_TRUE(menubar_load(kFirstMenuCommand + command_name_find("LayoMenu"), &design));
  std::vector<std::string> shown;
  flatten_bar(design.items, "", &shown);
  // Looked up by full path, so an item moved to another menu counts as missing.
  for (const char* want : {"Style/Font", "Fields/Options/Unique", "Fields/Options/Value list", "Fields/Tab order",
                           "Query/Queries/Primary key"})
    EXPECT_NE(std::find(shown.begin(), shown.end(), want), shown.end()) << want;
}

TEST_F(MenuBarFrameTest, TheEffectPopUp) {
  PopupMenuTree tree;
  std::vector<int32_t> commands;
  ASSERT_TRUE(app_native_menu(874, &tree, &commands));
  const std::string path = std::string(QB_TEST_TMP) + "/shell_effect_874.png";
  EXPECT_TRUE(popup_menu_save_image(tree, path.c_str()));
  const QImage image(QString::fromStdString(path));
  // The picture is read back from disk. One that can't be read has the height 0, so this also
  // checks that a proper file was written.
  EXPECT_GT(image.height(), 200);
}

}  // namespace
