// The pop-up menu of emulated menus, answered by test scripts: a menu made
// inside a dispatch opens when the dispatch ends, and its choice comes back
// as a Menu_Selection with the path to the item.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <string>
#include <vector>

#include "desktop/core/dialog_registry.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/shell_services.h"
#include "desktop/core/submenu_dbox.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "platform/modal_run.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "shell/menus/command_names.h"
#include "shell/menus/menu_buffers.h"
#include "shell/menus/menu_driver.h"
#include "shell/menus/menu_popup.h"

namespace QB_FILE_NS {

constexpr WindowHandle kOwner = 4321;  // a window handle nothing else uses

struct Log {
  std::vector<std::vector<int32_t>> selections;
  static Err record(WimpEvent* e, void* handle, int* claimed) {
    auto* log = static_cast<Log*>(handle);
    if (e->word[0] == wimp::kMenuSelection) {
      std::vector<int32_t> list;
      for (int i = 1; i < 30 && e->word[i] >= 0; ++i) list.push_back(e->word[i]);
      log->selections.push_back(list);
      *claimed = 1;
    }
    return Err();
  }
};

// The owner's click handler makes the menu, as a window owner would.
Err open_icon_menu(WimpEvent* e, void*, int* claimed) {
  if (e->word[0] != wimp::kMouseClick) return Err();
  *claimed = 1;
  uint32_t menu = 0;
  return menu_open_at(nullptr, command_name_find("IconMenu"), 600, 900, false, &menu);
}

class MenuPopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    shell_install_menu_services();
    ASSERT_TRUE(menus_load("Menus", command_names).ok());
    ASSERT_TRUE(wind_register_event_handler(0, nullptr, nullptr, Log::record, &log_).ok());
    wind_set_menu_owner(kOwner);
  }
  void TearDown() override {
    set_modal_script(nullptr);
    set_shell_services(ShellServices{});
    submenu_reset();
    menus_free_all();
    menu_open_reset();
    wind_free_all();
    window_delete_all();
    wimp_queue_reset();
  }
  static void click_owner() {
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    e.word[3] = 2;
    e.word[4] = kOwner;
    wimp_dispatch_event(&e);
  }
  Log log_;
};

TEST_F(MenuPopupTest, AMenuMadeInADispatchOpensAtItsEndAndItsChoiceComesBack) {
  ASSERT_TRUE(wind_register_event_handler(kOwner, nullptr, nullptr, open_icon_menu, nullptr).ok());
  menu_setflags(command_name_find("Trace"), 1, 0);
  menu_setflags(command_name_find("Prefs"), 0, 1);
  static std::vector<std::string> seen;
  seen.clear();
  set_modal_script([](ModalSession& session) {
    ASSERT_EQ(session.kind(), ModalKind::kPopupMenu);
    auto* menu = qobject_cast<QMenu*>(session.widget());
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions()) {
      std::string s = a->text().toStdString();
      if (a->isChecked()) s += " (ticked)";
      if (!a->isEnabled()) s += " (shaded)";
      seen.push_back(s);
    }
    EXPECT_FALSE(session.choose(2));  // shaded
    EXPECT_TRUE(session.choose(3));   // "Trace"
  });
  click_owner();
  EXPECT_EQ(seen, (std::vector<std::string>{"Info", "Create database", "Choices... (shaded)", "Trace (ticked)",
                                            "Quit"}));
  ASSERT_EQ(log_.selections.size(), 1u);
  EXPECT_EQ(log_.selections[0], (std::vector<int32_t>{3}));
  EXPECT_EQ(wimp_current_menu(), 0u);
}

TEST_F(MenuPopupTest, ChoicesAreNumberedDepthFirstThroughSubmenus) {
  uint32_t menu = 0;
  ASSERT_TRUE(menu_prepare(nullptr, command_name_find("DataMenu"), &menu).ok());
  std::vector<PopupChoice> choices;
  const PopupMenuTree tree = menu_popup_tree(menu, &choices);
  ASSERT_EQ(tree.items.size(), 5u);
  EXPECT_EQ(tree.items[0].text, "File");
  EXPECT_EQ(tree.items[0].choice, -1);
  ASSERT_FALSE(tree.items[0].submenu.empty());
  EXPECT_EQ(tree.items[0].submenu[0].text, "Info\t^F1");  // the shortcut shown apart
  EXPECT_EQ(tree.items[0].submenu[0].choice, 0);
  // "Print..." is followed by a separator.
  EXPECT_TRUE(tree.items[0].submenu[6].separator_after);
  // Each choice's path is the one wimp_menu_select_path dispatches.
  for (size_t c = 0; c < choices.size(); ++c) {
    int32_t path[64];
    ASSERT_TRUE(menu_choice_path(menu, static_cast<int32_t>(c), path, 64));
    for (size_t k = 0; k < choices[c].path.size(); ++k) ASSERT_EQ(path[k], choices[c].path[k]) << c;
    EXPECT_EQ(path[choices[c].path.size()], -1);
  }
  set_modal_script([](ModalSession& session) { EXPECT_TRUE(session.choose(4)); });
  ASSERT_TRUE(menu_popup_native(menu, 200, 800).ok());
  ASSERT_EQ(log_.selections.size(), 1u);
  // Info, New view, the two items under Import, then Save: File's fourth item.
  EXPECT_EQ(log_.selections[0], (std::vector<int32_t>{0, 3}));
}

Err make_info_box(void*, const int32_t*, void*, SubmenuRecord* record) {
  static uint8_t definition[88];
  std::memset(definition, 0, sizeof definition);
  put_le32(definition + 44, static_cast<uint32_t>(-200));
  put_le32(definition + 48, 400);
  put_le32(definition + 64, 1);
  WindowHandle w;
  QB_TRY(wimp_create_window(definition, &w));
  record->window = w;
  return Err();
}

TEST_F(MenuPopupTest, AWarningItemSendsMenuWarningAndItsDialogueOpensAsAMenu) {
  uint32_t record;
  ASSERT_TRUE(submenu_new_record(nullptr, make_info_box, &record).ok());
  menu_set_kind4(command_name_find("Info"), record);
  ASSERT_TRUE(submenu_register_dbox(kOwner, nullptr).ok());
  ASSERT_TRUE(wind_register_event_handler(kOwner, nullptr, nullptr, open_icon_menu, nullptr).ok());
  set_modal_script([](ModalSession& session) { EXPECT_TRUE(session.choose(0)); });
  click_owner();
  const WindowHandle box = submenu_record(record)->window;
  ASSERT_NE(box, 0);
  WindowState s;
  ASSERT_TRUE(wimp_get_window_state(box, &s).ok());
  EXPECT_NE(s.flags & wimp::kWindowOpen, 0u);
  EXPECT_EQ(wimp_current_menu(), static_cast<uint32_t>(box));
  EXPECT_TRUE(log_.selections.empty());
}

}  // namespace

namespace QB_FILE_NS {

// A menu that is one writable item (Go to record) opens as its text box,
// titled by the menu and labelled by the item, with no pop-up holding only
// the number: its command runs for the menu's owner with the text
// accepted, and a cancelled edit runs nothing.
std::vector<int32_t> g_chosen;
Err log_choice(int32_t entry, const int32_t*, void*, const int32_t*, int32_t*) {
  g_chosen.push_back(entry);
  return Err();
}

TEST_F(MenuPopupTest, AWritableItemIsEditedBeforeItsChoice) {
  ASSERT_TRUE(menu_buffers_install().ok());
  menu_buffer_set(MenuBuffer::kRecord, "3");
  uint32_t menu = 0;
  ASSERT_TRUE(menu_prepare(nullptr, command_name_find("Goto"), &menu).ok());
  const MenuDriverState before = menu_driver_state();
  menu_set_handlers(before.update, log_choice);
  g_chosen.clear();
  static bool accept;
  static std::string shown;
  static bool popped;
  popped = false;
  for (bool ok : {false, true}) {
    accept = ok;
    set_modal_script([](ModalSession& session) {
      if (session.kind() == ModalKind::kPopupMenu) {
        popped = true;
        EXPECT_TRUE(session.choose(0));
        return;
      }
      ASSERT_EQ(session.kind(), ModalKind::kTextEntry);
      shown = session.text();
      session.type("2");
      if (accept) EXPECT_TRUE(session.accept());
      else session.cancel();
    });
    ASSERT_TRUE(menu_popup_native(menu, 200, 800).ok());
  }
  menu_set_handlers(before.update, before.select);
  EXPECT_FALSE(popped) << "no pop-up stands before the box";
  EXPECT_EQ(shown, "3");
  // Only the accepted edit chose, and it chose the writable entry itself.
  EXPECT_EQ(g_chosen, std::vector<int32_t>{command_name_find("GotoW")});
  EXPECT_TRUE(log_.selections.empty());
  EXPECT_STREQ(menu_buffer(MenuBuffer::kRecord), "2");
}

}  // namespace QB_FILE_NS
