// The menus of the tables and relationships windows: the window's menu
// (opened as number 1, shown as "TableMenu" for those windows) with its
// "Table" submenu, and the table menu (number 21) whose writable item
// names the selected table.  Pictures for a person to look at.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/queries/query_model.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/queries/join_window.h"
#include "dbwindows/files/open_window.h"
#include "desktop/core/menus.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "layouts/dialogues/border_dialogue.h"
#include "layouts/designer/designer_select.h"
#include "platform/modal_run.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "shell/menus/app_popup.h"
#include "shell/app/application.h"
#include "shell/menus/appmenu.h"
#include "shell/menus/command_names.h"
#include "shell/menus/menu_buffers.h"
#include "shell/menus/menu_popup.h"
#include "shell/documents/quillbase_doc.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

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

// The program's own wiring: the tables window asks for its menus by number
// and they show as pop-ups built from the emulated menus; "Frame style..."
// opens the border dialogue on a design window's layout, which closes with
// the window.
class JoinMenusInTheProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    app_install_shell_hooks();
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    if (!template_named("SaveBox2")) {
      ASSERT_TRUE(templates_load_all(1).ok());
    }
    if (menu_entry_count() == 0) {
      ASSERT_TRUE(menus_load("Menus", command_names).ok());
    }
    appmenu_attach_handlers();
    joinwin_install();  // as the program does at start-up
    const std::string csv = dir_.path("people.csv");
    std::ofstream(csv) << "Name,Town\nAnn,Leeds\nBob,York\n";
    path_ = dir_.path("People.qb1");
    const ToolRun made = run_tool(std::string(QB_QBTOOL) + " import " + csv + " " + path_ + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;
    ASSERT_TRUE(quillbase_doc_open(path_.c_str(), -1).ok());
    w_ = dbwin_first();
    ASSERT_NE(w_, nullptr);
  }
  void TearDown() override {
    menu_open_reset();
    set_modal_script(nullptr);
    for (int guard = 0; dbwin_first() && guard < 16; ++guard) {
      if (QuillbaseDoc* doc = quillbase_doc_of(dbwin_first())) quillbase_doc_close(doc, false).ignore();
      else dbwin_close(dbwin_first(), Err()).ignore();
    }
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    borderdlg_close().ignore();
    window_delete_all();
  }

  // What the next pop-up shows (its items' texts, top level), answered by
  // choosing nothing; the picture goes to `png`.
  std::vector<std::string> popup_texts(const std::function<Err()>& open, const char* png, int* runs) {
    std::vector<std::string> texts;
    set_modal_script([&](ModalSession& s) {
      ++*runs;
      EXPECT_EQ(s.kind(), ModalKind::kPopupMenu);
      if (auto* menu = qobject_cast<QMenu*>(s.widget())) {
        for (QAction* a : menu->actions())
          if (!a->isSeparator()) texts.push_back(a->text().toStdString());
        menu->grab().save(QString::fromUtf8((std::string(QB_TEST_TMP) + "/" + png).c_str()));
      }
      s.cancel();
    });
    const Err e = open();
    EXPECT_TRUE(e.ok()) << (e.is_status() ? "status " + std::to_string(e.status_code()) : std::string(e.text()));
    wimp_open_pending_menu();
    set_modal_script(nullptr);
    return texts;
  }

  TestDir dir_{"join_menus"};
  std::string path_;
  DocumentWindow* w_ = nullptr;
};

TEST_F(JoinMenusInTheProgram, TheMenuButtonAndATitleDoubleClickOpenMenus1And21) {
  ASSERT_TRUE(appmenu_run_by_name(w_, "EdTables").ok());
  JoinView* v = joinwin_view_of(w_);
  ASSERT_NE(v, nullptr);
  ASSERT_NE(v->model, nullptr);
  QueryTable* t = v->model->tables;
  ASSERT_NE(t, nullptr);
  int runs = 0;
  // The Menu button anywhere: the window's menu, "TableMenu".
  const std::vector<std::string> window_menu = popup_texts(
      [&] {
        WimpEvent e;
        e.word[0] = wimp::kMouseClick;
        e.word[1] = 400;
        e.word[2] = 600;
        e.word[3] = kJoinMenuButton;
        e.word[4] = static_cast<int32_t>(v->handle);
        e.word[5] = -1;  // at no icon
        int claimed = 0;
        return joinwin_event(&e, v, &claimed);
      },
      "join_menu_1.png", &runs);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(window_menu, (std::vector<std::string>{"File", "Edit", "View", "Query", "Table"}));
  // A Select double click on the table's title: the table menu, on its name.
  const std::vector<std::string> table_menu = popup_texts(
      [&] { return joinwin_click(v, (t->box[0] + t->box[2]) / 2, t->box[3] - 30, kJoinSelectDouble); },
      "join_menu_21.png", &runs);
  EXPECT_EQ(runs, 2);
  ASSERT_EQ(table_menu.size(), 1u);
  EXPECT_EQ(v->model->caret_table, t);
  EXPECT_STREQ(menu_buffer(MenuBuffer::kTableName), joinwin_selected_alias(v));
  // A bar menu opened otherwise still opens nothing.
  uint32_t bar = 0;
  ASSERT_TRUE(menu_prepare(nullptr, command_name_find("TableMenu"), &bar).ok());
  set_modal_script([&](ModalSession& s) {
    ++runs;
    s.cancel();
  });
  ASSERT_TRUE(app_popup_menu(bar, 400, 800).ok());
  EXPECT_EQ(runs, 2);
}

TEST_F(JoinMenusInTheProgram, FrameStyleOpensTheBorderDialogueWhichClosesWithItsWindow) {
  ASSERT_TRUE(dbwin_switch_show(w_, 0).ok());
  ASSERT_NE(w_->view->first_chain, nullptr);
  ASSERT_TRUE(layout_set_selection(w_->view->first_chain, 1, 1).ok());
  // Only a design window has frames to style.
  ASSERT_TRUE(appmenu_run_by_name(nullptr, "Border").ok());
  EXPECT_EQ(borderdlg_window(), 0);
  const Err e = appmenu_run_by_name(w_, "Border");
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_NE(borderdlg_window(), 0);
  EXPECT_EQ(borderdlg_record(), w_->view->first_chain);
  // Closing the window closes the dialogue; nothing is left pointing at it.
  QuillbaseDoc* doc = quillbase_doc_of(w_);
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(quillbase_doc_close(doc, false).ok());
  EXPECT_EQ(borderdlg_window(), 0);
  EXPECT_EQ(borderdlg_record(), nullptr);
}

TEST_F(JoinMenusInTheProgram, TheTablesAndRelationshipsViewsComeAndGoWithTheirKinds) {
  const struct {
    const char* command;  // null: back to the records
    bool join_view;
  } steps[] = {{"EdTables", true}, {"EdRels", true}, {"EdTables", true}, {nullptr, false}, {"EdRels", true}};
  for (const auto& step : steps) {
    const Err e = step.command ? appmenu_run_by_name(w_, step.command) : dbwin_switch_show(w_, 1);
    ASSERT_TRUE(e.ok()) << (step.command ? step.command : "records") << ": " << e.text();
    ASSERT_TRUE(dbwin_is_window(w_));
    JoinView* v = joinwin_view_of(w_);
    EXPECT_EQ(v != nullptr, step.join_view) << (step.command ? step.command : "records");
    if (v) { EXPECT_EQ(v->handle, w_->handle); }
    // The relationships view keeps what is drawn in the relationships item.
    if (v && std::string(step.command) == "EdRels") {
      ASSERT_NE(v->model->item, nullptr);
      EXPECT_EQ(v->model->item->number, 0x30000);
    }
  }
  // Closing the window takes its join view.
  DocumentWindow* gone = w_;
  QuillbaseDoc* doc = quillbase_doc_of(w_);
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(quillbase_doc_close(doc, false).ok());
  EXPECT_EQ(joinwin_view_of(gone), nullptr);
}

}  // namespace
