// File > Export of a database document: without a frame selected the
// window's Save As runs with the export list ("Export as:"), whose entries
// save in their forms, and the export flag is down again after it however
// the dialogue ends; a selected frame with contents exports its contents.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "dbwindows/files/db_save.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "desktop/core/menus.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "platform/common_dialogs.h"
#include "platform/modal_run.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "shell/commands/app_commands.h"
#include "shell/menus/command_names.h"
#include "shell/documents/document_export.h"
#include "shell/app/main_frame.h"
#include "shell/documents/quillbase_doc.h"
#include "shell/dialogues/save_dialogue.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The flag as the save dialogue sees it: the title it gives a database save.
std::string title_of_database_save() {
  FileDialogueRequest r;
  save_dialogue_setup(&r, 0xC27, save_dialogue_proc(db_save_database));
  return r.title;
}

TEST(DocumentExport, SaveAsWithTheExportListOrAFramesContents) {
  qt_application();
  render_install_desktop_services();
  set_host_window_factory(nullptr);
  Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
  ASSERT_TRUE(loaded.ok()) << loaded.text();
  if (!template_named("SaveBox")) {
    ASSERT_TRUE(templates_load_all(1).ok());
  }
  TestDir dir("document_export");
  const std::string csv = dir.path("people.csv");
  std::ofstream(csv) << "Name,Town\nAnn,Leeds\n";
  const std::string path = dir.path("People.qb1");
  const ToolRun made = run_tool(std::string(QB_QBTOOL) + " import " + csv + " " + path + " 2>&1");
  ASSERT_EQ(made.status, 0) << made.out;
  ASSERT_TRUE(quillbase_doc_open(path.c_str(), -1).ok());
  DocumentWindow* w = dbwin_first();
  ASSERT_NE(w, nullptr);
  const ShellServices before = shell_services();
  shell_install_save_dialogue();

  static std::string title, target;
  static int filter_count, filter;
  static bool accept;
  set_modal_script([](ModalSession& session) {
    ASSERT_EQ(session.kind(), ModalKind::kFileDialogue);
    if (auto* d = qobject_cast<QFileDialog*>(session.widget())) {
      title = d->windowTitle().toStdString();
      filter_count = int(d->nameFilters().size());
    }
    if (!accept) {
      session.cancel();
      return;
    }
    session.select_filter(filter);
    session.set_file_name(target);
    session.accept();
  });
  const struct {
    const char* what;
    bool frame;  // a frame with contents selected
    bool accept;
    int filter;
    const char* title;
    int filters;
    const char* written;  // a part of what the file holds; null: no file
  } cases[] = {
      {"CSV from the export list", false, true, 2, "Export as:", 10, "Ann"},
      {"cancelled", false, false, 2, "Export as:", 10, nullptr},
      {"a frame's text", true, true, 1, "Export frame contents:", 2, "one\r\ntwo"},
  };
  int n = 0;
  for (const auto& c : cases) {
    title.clear();
    filter_count = 0;
    accept = c.accept;
    filter = c.filter;
    target = dir.path("out" + std::to_string(n++) + ".txt");
    LayoutObject* o = w->view->first_chain ? w->view->first_chain->objects : nullptr;
    ASSERT_NE(o, nullptr);
    if (c.frame) {
      o->flags |= kObjSelected;
      ASSERT_FALSE(frame_set_text(o->frame, 0xFFF, "one\ntwo", 7));
    }
    EXPECT_EQ(document_export_frame(w), c.frame ? o : nullptr) << c.what;
    EXPECT_TRUE(document_can_export(w)) << c.what;
    const Err e = document_export(w);
    o->flags &= ~kObjSelected;
    EXPECT_TRUE(e.ok()) << c.what << ": " << e.text();
    EXPECT_EQ(title, c.title) << c.what;
    EXPECT_EQ(filter_count, c.filters) << c.what;
    EXPECT_EQ(title_of_database_save(), "Save as:") << c.what;  // the flag is down again
    if (c.written)
      EXPECT_NE(read_file(target).find(c.written), std::string::npos) << c.what << ": " << read_file(target);
    else
      EXPECT_FALSE(std::filesystem::exists(target)) << c.what;
  }
  // Through the commands of the frame whose menus the window owns: Export
  // and Save As (whose dialogue is the plain one).
  {
    MainFrame* frame = new MainFrame();
    ASSERT_TRUE(frame->create());
    frame->set_menu_owner(w, -1);
    const struct {
      int32_t id;
      const char* title;
      int filters;
    } commands[] = {{kIdDocExport, "Export as:", 10}, {kIdFileSaveAs, "Save as:", 3}};
    for (const auto& c : commands) {
      title.clear();
      accept = false;
      EXPECT_TRUE(app_on_command(c.id));
      EXPECT_EQ(title, c.title) << c.id;
      EXPECT_EQ(filter_count, c.filters) << c.id;
      EXPECT_EQ(title_of_database_save(), "Save as:") << c.id;
    }
    // The record view's bar lists both in File > Export; they are enabled
    // as the window can export, and choosing one runs it.
    ASSERT_TRUE(menus_load("Menus", command_names).ok());
    frame->set_menu_owner(w, command_name_find("DataMenu"));
    frame->update_menu_bar(1);
    ASSERT_EQ(frame->menu_resource_id(), 826);
    QMenu* file = frame->menuBar()->actions().value(0) ? frame->menuBar()->actions()[0]->menu() : nullptr;
    ASSERT_NE(file, nullptr);
    QMenu* export_menu = nullptr;
    for (QAction* a : file->actions())
      if (a->menu() && QString(a->text()).remove(QLatin1Char('&')) == "Export") export_menu = a->menu();
    ASSERT_NE(export_menu, nullptr);
    for (int32_t id : {kIdDocExport, kIdDocExportFrame}) {
      QAction* a = export_menu->findChild<QAction*>(QString::number(id));
      ASSERT_NE(a, nullptr) << id;
      EXPECT_TRUE(export_menu->actions().contains(a)) << id;
      bool enabled = false;
      ASSERT_TRUE(app_command_enabled(id, &enabled));
      EXPECT_TRUE(enabled) << id;
      a->setEnabled(false);
      Q_EMIT export_menu->aboutToShow();
      EXPECT_TRUE(a->isEnabled()) << "set again as the drop-down shows: " << id;
      title.clear();
      accept = false;
      a->trigger();
      EXPECT_EQ(title, "Export as:") << id;
      EXPECT_EQ(title_of_database_save(), "Save as:") << id;
    }
    // With no database window owning the menus there is nothing to export.
    frame->set_menu_owner(nullptr, -1);
    bool enabled = true;
    ASSERT_TRUE(app_command_enabled(kIdDocExport, &enabled));
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(app_command_enabled(kIdFileSave, &enabled)) << "not a document command";
    menus_free_all();
    delete frame;
  }
  set_modal_script(nullptr);
  set_shell_services(before);
  for (int guard = 0; dbwin_first() && guard < 16; ++guard) {
    if (QuillbaseDoc* doc = quillbase_doc_of(dbwin_first())) quillbase_doc_close(doc, false).ignore();
    else dbwin_close(dbwin_first(), Err()).ignore();
  }
  window_delete_all();
}

}  // namespace QB_FILE_NS
