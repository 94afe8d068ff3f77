// Opening a database through the document: a file the engine made opens in
// its database window, showing its first layout in the layout's browse
// mode, titled "<leaf> at 100%"; a damaged one reports its error and
// leaves no window.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/view_kinds.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "platform/host_window.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "shell/menus/appmenu.h"
#include "shell/menus/command_names.h"
#include "shell/menus/menu_buffers.h"
#include "shell/documents/quillbase_doc.h"
#include "shell/app/app_start.h"
#include "dbwindows/files/db_save.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursor_support.h"
#include "layouts/designer/designer_select.h"
#include "recordviews/editor/field_text_window.h"
#include "storage/handles/database_handle.h"
#include "layouts/model/layout_object.h"
#include "fields/field_desc.h"
#include <sys/stat.h>
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

class DocumentOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    // Documents open only once the program has started; an earlier test
    // may have left the start-up state as it found it before.
    app_start_state().complete = true;
  }
  void TearDown() override {
    // Documents go with their windows: none may outlive the test and match
    // a later window made at the same address.
    for (int guard = 0; dbwin_first() && guard < 16; ++guard) {
      if (QuillbaseDoc* doc = quillbase_doc_of(dbwin_first())) quillbase_doc_close(doc, false).ignore();
      else dbwin_close(dbwin_first(), Err()).ignore();
    }
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    window_delete_all();
  }
  // A database of three fields (Name, Town, Age) imported and opened, its
  // window designing its layout.
  void open_designed(const char* file, DocumentWindow** window, WindowRecord** chain) {
    const std::string csv = dir_.path("t.csv");
    std::ofstream(csv) << "Name,Town,Age\nAnn,Leeds,30\n";
    const std::string path = dir_.path(file);
    const ToolRun made = run_tool(std::string(QB_QBTOOL) + " import " + csv + " " + path + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;
    ASSERT_TRUE(quillbase_doc_open(path.c_str(), -1).ok());
    DocumentWindow* w = dbwin_first();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(dbwin_switch_show(w, 0).ok());
    const LayoutEntry* entry = view_current_layout(w->view);
    ASSERT_TRUE(entry && entry->chain);
    *window = w;
    *chain = static_cast<WindowRecord*>(entry->chain);
  }
  TestDir dir_{"document_open"};
};

TEST_F(DocumentOpen, ADatabaseOpensInItsDatabaseWindow) {
  const std::string csv = dir_.path("people.csv");
  std::ofstream(csv) << "Name,Town\nAnn,Leeds\nBob,York\n";
  const std::string path = dir_.path("People.qb1");
  const ToolRun made = run_tool(std::string(QB_QBTOOL) + " import " + csv + " " + path + " 2>&1");
  ASSERT_EQ(made.status, 0) << made.out;

  Err e = quillbase_doc_open(path.c_str(), -1);
  ASSERT_TRUE(e.ok()) << e.text();
  DocumentWindow* w = dbwin_first();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->next, nullptr);
  EXPECT_EQ(w->view_kind, 1);  // the first layout's own browse mode
  EXPECT_STREQ(wimp_window_title_text(w->handle), "People at 100%");
}

// "Go to record" from the menus: the number typed shows that record less
// one; text that is no number leaves the window where it is; the menu
// opens on the current record's number.
TEST_F(DocumentOpen, GoToRecordFromTheMenus) {
  const std::string csv = dir_.path("six.csv");
  std::ofstream(csv) << "Name\nA\nB\nC\nD\nE\nF\n";
  const std::string path = dir_.path("Six.qb1");
  const ToolRun made = run_tool(std::string(QB_QBTOOL) + " import " + csv + " " + path + " 2>&1");
  ASSERT_EQ(made.status, 0) << made.out;
  ASSERT_TRUE(quillbase_doc_open(path.c_str(), -1).ok());
  DocumentWindow* w = dbwin_first();
  ASSERT_NE(w, nullptr);
  auto position = [w] {
    RecordCursor* c = nullptr;
    int32_t at = -1, count = 0;
    EXPECT_TRUE(dbwin_view_cursor(w->view, &c).ok());
    if (c) { EXPECT_TRUE(dbwin_cursor_position(c, &at, &count).ok()); }
    return at;
  };
  const struct {
    const char* typed;
    int32_t shown;
  } cases[] = {{"5", 4}, {"nan", 4}, {"", 4}, {"1", 0}, {"99999999999999", 5}, {"3", 2}, {"-7", 0}};
  for (const auto& c : cases) {
    menu_buffer_set(MenuBuffer::kRecord, c.typed);
    EXPECT_TRUE(appmenu_run_by_name(w, "GotoW").ok()) << c.typed;
    EXPECT_EQ(position(), c.shown) << c.typed;
  }
  ASSERT_TRUE(appmenu_run_by_name(w, "GotoW").ok());
  int32_t entry = command_name_find("Goto");
  ASSERT_TRUE(appmenu_update(&entry, w).ok());
  EXPECT_STREQ(menu_buffer(MenuBuffer::kRecord), "1");
  menu_buffer_set(MenuBuffer::kRecord, "4");
  ASSERT_TRUE(appmenu_run_by_name(w, "GotoW").ok());
  ASSERT_TRUE(appmenu_update(&entry, w).ok());
  EXPECT_STREQ(menu_buffer(MenuBuffer::kRecord), "4");
}

// Renaming the current table from the menus: an empty name and a name
// another table holds are refused in the system's words.
TEST_F(DocumentOpen, RenamingTheTableFromTheMenus) {
  const std::string csv = dir_.path("t.csv");
  std::ofstream(csv) << "Name\nA\n";
  const std::string path = dir_.path("Towns.qb1");
  const ToolRun made = run_tool(std::string(QB_QBTOOL) + " import " + csv + " " + path + " 2>&1");
  ASSERT_EQ(made.status, 0) << made.out;
  ASSERT_TRUE(quillbase_doc_open(path.c_str(), -1).ok());
  DocumentWindow* w = dbwin_first();
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w->view->database, nullptr);
  int32_t other = 0;
  ASSERT_TRUE(cat_new_table(w->view->database, "Other", &other).ok());
  CatalogueItem* item = cat_find_item_by_number(w->view->database, view_current_table(w->view));
  ASSERT_NE(item, nullptr);
  const std::string before = cat_item_name(item);

  menu_buffer_set(MenuBuffer::kTableName, "");
  Err e = appmenu_run_by_name(w, "EdTabNmW");
  EXPECT_STREQ(e.token(), "BadTabNm");
  EXPECT_STREQ(e.text(), "Sorry, a blank table name is not allowed");
  menu_buffer_set(MenuBuffer::kTableName, "other");
  e = appmenu_run_by_name(w, "EdTabNmW");
  EXPECT_STREQ(e.token(), "ErBadTableName");
  EXPECT_STREQ(e.text(), "A table or query with the name 'other' already exists");
  EXPECT_EQ(cat_item_name(item), before);
  menu_buffer_set(MenuBuffer::kTableName, "Places");
  ASSERT_TRUE(appmenu_run_by_name(w, "EdTabNmW").ok());
  EXPECT_STREQ(cat_item_name(item), "Places");
  EXPECT_TRUE(cat_item_is_modified(item));
  menu_buffer_set(MenuBuffer::kTableName, "");
}

// The window as the user sees it, panes and all, saved under test-tmp/.
void window_picture(DocumentWindow* w, const char* leaf) {
  const int32_t asked[4] = {100, 100, 1100, 800};
  ASSERT_TRUE(dbwin_open_with_panes(w, asked, false).ok());
  for (int i = 0; i < 100; ++i) {
    WimpEvent e;
    if (wimp_poll(0, &e) == 0) break;
    int claimed = 0;
    ASSERT_TRUE(wind_process_event(&e, &claimed).ok());
  }
  QApplication::processEvents();
  HostWindow* host = window_host(w->handle);
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(host->save_image((std::string(QB_TEST_TMP) + "/" + leaf).c_str()));
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// File > New: refused quietly until start-up has finished; then a new,
// untitled database with one table, in a record window, whose scratch
// file goes when the window closes.
TEST_F(DocumentOpen, NewMakesAnUntitledDatabaseInItsWindow) {
  const bool was = app_start_state().complete;
  app_start_state().complete = false;
  Err early = quillbase_doc_new();
  EXPECT_TRUE(early.is_status() && early.status_code() == 1);
  EXPECT_EQ(dbwin_first(), nullptr);

  app_start_state().complete = true;
  const int documents = quillbase_doc_count();
  QuillbaseDoc* doc = nullptr;
  Err e = quillbase_doc_new(&doc);
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_NE(doc, nullptr);
  DocumentWindow* w = dbwin_first();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(doc->window, w);
  EXPECT_EQ(w->view_kind, 1);
  EXPECT_STREQ(wimp_window_title_text(w->handle), "Untitled at 100%");
  EXPECT_EQ(w->view->file_name[0], '\0') << "saving asks for a name";
  const TableDesc* table = view_current_table_def(w->view);
  ASSERT_NE(table, nullptr);
  EXPECT_STREQ(cat_item_name(cat_find_item_by_number(w->view->database, table->table_number)), "Table1");
  const std::string scratch = w->view->handle->link.file_name();
  EXPECT_TRUE(exists(scratch));
  window_picture(w, "shell_new_database.png");
  struct stat folder {};
  ASSERT_EQ(::stat(scratch.substr(0, scratch.rfind('/')).c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u) << "a private folder";

  // A second window on the new database shares it, untitled.
  DocumentWindow* again = nullptr;
  ASSERT_TRUE(dbwin_open_in_place(w, -1, -1, true, true, &again).ok());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->view->handle, w->view->handle);
  EXPECT_EQ(again->view->file_name[0], '\0');
  EXPECT_STREQ(wimp_window_title_text(again->handle), "Untitled at 100% (2)");
  ASSERT_TRUE(dbwin_close(again, Err()).ok());
  EXPECT_TRUE(exists(scratch)) << "the first window still reads it";

  // A second New is another database.
  QuillbaseDoc* second = nullptr;
  ASSERT_TRUE(quillbase_doc_new(&second).ok());
  ASSERT_NE(dbwin_first(), w);
  EXPECT_NE(dbwin_first()->view->handle, w->view->handle);
  EXPECT_EQ(quillbase_doc_count(), documents + 2);

  ASSERT_TRUE(quillbase_doc_close(doc, false).ok());
  EXPECT_FALSE(exists(scratch)) << "nothing is left of an unsaved new database";
  app_start_state().complete = was;
}

// A new database given a field and a record, then saved under a name:
// the saved file holds the record.
TEST_F(DocumentOpen, ANewDatabaseSavedKeepsItsRecords) {
  const bool was = app_start_state().complete;
  app_start_state().complete = true;
  ASSERT_TRUE(quillbase_doc_new().ok());
  DocumentWindow* w = dbwin_first();
  ASSERT_NE(w, nullptr);
  TableDesc* table = view_current_table_def(w->view);
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(dbwin_view_cursor_close(w->view, Err()).ok());
  size_t own = 0;
  for (FieldDesc* f = field_first(table); f; f = field_next(f)) ++own;
  cursortest::MemCatalogue::add(table, kTypeText, "Name");
  ASSERT_TRUE(catalogue_write_all(w->view->database).ok());
  {
    RecordCursor* c = nullptr;
    ASSERT_TRUE(cursor_open_on_table(table, nullptr, kLockNone, table_cursor_kind(table), &c).ok());
    std::vector<const char*> texts(own, nullptr);
    texts.push_back("Zoe");
    Err e = cursortest::add_record(c, texts);
    EXPECT_TRUE(e.ok()) << e.text();
    ASSERT_TRUE(cursor_close(c, Err()).ok());
  }
  const std::string scratch = w->view->handle->link.file_name();
  const std::string saved = dir_.path("Saved.qb1");
  Err e = db_save_database(saved.c_str(), w, -1);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_FALSE(exists(scratch)) << "the scratch file goes once the saved file is read";
  EXPECT_STREQ(w->view->file_name, saved.c_str()) << "the window now reads the saved file";
  const ToolRun r = run_tool(std::string(QB_QBTOOL) + " records " + saved + " Table1 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Zoe"), std::string::npos) << r.out;
  app_start_state().complete = was;
}

// Saving an opened database under a new name keeps its tables and records.
TEST_F(DocumentOpen, SaveAsKeepsTheRecords) {
  const std::string csv = dir_.path("p.csv");
  std::ofstream(csv) << "Name,Town\nAnn,Leeds\nBob,York\n";
  const std::string path = dir_.path("P.qb1");
  const ToolRun made = run_tool(std::string(QB_QBTOOL) + " import " + csv + " " + path + " 2>&1");
  ASSERT_EQ(made.status, 0) << made.out;
  ASSERT_TRUE(quillbase_doc_open(path.c_str(), -1).ok());
  const std::string saved = dir_.path("P2.qb1");
  Err e = db_save_database(saved.c_str(), dbwin_first(), -1);
  ASSERT_TRUE(e.ok()) << e.text();
  const ToolRun r = run_tool(std::string(QB_QBTOOL) + " records " + saved + " p 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Ann\tLeeds"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Bob\tYork"), std::string::npos) << r.out;
  // The window reads the saved file and shows its first record again.
  DocumentWindow* w = dbwin_first();
  EXPECT_STREQ(w->view->file_name, saved.c_str());
  std::string shown;
  for (WindowRecord* rec = w->view->first_chain; rec; rec = rec->next)
    for (LayoutObject* o = rec->objects; o; o = o->next)
      if (o->frame) shown += o->frame->text + "|";
  EXPECT_NE(shown.find("Ann|"), std::string::npos) << shown;
  window_picture(w, "shell_save_as_window.png");
}

// A text file offered through File > Open opens in a window of its own,
// which becomes the document's and shows the file's fields.
TEST_F(DocumentOpen, ATextFileOpensAsADocumentShowingItsFields) {
  const std::string csv = dir_.path("towns.csv");
  std::ofstream(csv) << "Name,Town\nAnn,Leeds\nBob,York\n";
  QuillbaseDoc* doc = nullptr;
  Err e = quillbase_doc_open(csv.c_str(), -1, &doc);
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_NE(doc, nullptr);
  DocumentWindow* w = dbwin_first();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(doc->window, w);
  EXPECT_EQ(quillbase_doc_of(w), doc);
  std::vector<std::string> shown;
  for (WindowRecord* r = w->view->first_chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next)
      if (o->field && o->frame) shown.push_back(o->frame->text);
  EXPECT_EQ(shown, (std::vector<std::string>{"Ann", "Leeds"}));
  window_picture(w, "shell_open_csv.png");
}

// The field text commands of the menus open the field text window on the
// window's layout: the selected field's formula or check, the global
// scripts; its "Display" entries tick and untick.
TEST_F(DocumentOpen, FieldTextCommandsFromTheMenus) {
  const std::string csv = dir_.path("f.csv");
  std::ofstream(csv) << "Name,Town\nAnn,Leeds\n";
  const std::string path = dir_.path("Fields.qb1");
  const ToolRun made = run_tool(std::string(QB_QBTOOL) + " import " + csv + " " + path + " 2>&1");
  ASSERT_EQ(made.status, 0) << made.out;
  ASSERT_TRUE(quillbase_doc_open(path.c_str(), -1).ok());
  DocumentWindow* w = dbwin_first();
  ASSERT_NE(w, nullptr);
  WindowRecord* chain = w->view->first_chain;
  ASSERT_NE(chain, nullptr);
  LayoutObject* town = nullptr;
  for (LayoutObject* o = chain->objects; o; o = o->next)
    if (o->field && std::strcmp(field_name(o->field), "Town") == 0) town = o;
  ASSERT_NE(town, nullptr);
  ASSERT_TRUE(layout_clear_selection(chain).ok());
  ASSERT_TRUE(layout_toggle_object(chain, town).ok());
  struct Case {
    const char* command;
    int kind;
    const char* title;
  };
  for (const Case& c : {Case{"FldDflt", kFieldTextFormula, "Formula for Town"},
                        Case{"FldChck", kFieldTextCheck, "Check for Town"},
                        Case{"EdScripts", kFieldTextScripts, "Global scripts"}}) {
    Err e = appmenu_run_by_name(w, c.command);
    ASSERT_TRUE(e.ok()) << c.command << ": " << e.text();
    EXPECT_EQ(fieldtext_record().kind, c.kind) << c.command;
    EXPECT_EQ(fieldtext_title(), c.title) << c.command;
  }
  const bool ticked = fieldtext_ticked("EdForm");
  ASSERT_TRUE(appmenu_run_by_name(w, "EdForm").ok());
  EXPECT_NE(fieldtext_ticked("EdForm"), ticked);
  ASSERT_TRUE(appmenu_run_by_name(w, "EdForm").ok());
  EXPECT_TRUE(fieldtext_close_for(nullptr, Err()).ok());
  // Without a window the commands do nothing.
  EXPECT_TRUE(appmenu_run_by_name(nullptr, "FldDflt").ok());
  EXPECT_EQ(fieldtext_record().editor, nullptr);
}

// The tab order's "Position" and the field name typed, from the menus of
// a designed layout: the selected frames go to the place typed (text that
// is no number moves nothing) and their fields take the name, numbered on
// in tab order.
TEST_F(DocumentOpen, TabOrderAndFieldNamesFromTheMenus) {
  DocumentWindow* w = nullptr;
  WindowRecord* chain = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_designed("Tabs.qb1", &w, &chain));
  auto order = [chain] {
    std::string out;
    for (LayoutObject* o = chain->input_objects; o; o = o->next_input)
      if (o->field) out += std::string(out.empty() ? "" : " ") + field_name(o->field);
    return out;
  };
  ASSERT_EQ(order(), "Name Town Age");
  LayoutObject* age = nullptr;
  LayoutObject* town = nullptr;
  for (LayoutObject* o = chain->input_objects; o; o = o->next_input) {
    if (o->field && std::strcmp(field_name(o->field), "Age") == 0) age = o;
    if (o->field && std::strcmp(field_name(o->field), "Town") == 0) town = o;
  }
  ASSERT_TRUE(age && town);
  ASSERT_TRUE(layout_clear_selection(chain).ok());
  ASSERT_TRUE(layout_toggle_object(chain, age).ok());
  for (const char* typed : {"nan", ""}) {
    menu_buffer_set(MenuBuffer::kRenumber, typed);
    ASSERT_TRUE(appmenu_run_by_name(w, "RenumW").ok()) << typed;
    EXPECT_EQ(order(), "Name Town Age") << typed;
  }
  menu_buffer_set(MenuBuffer::kRenumber, "0");
  ASSERT_TRUE(appmenu_run_by_name(w, "RenumW").ok());
  EXPECT_EQ(order(), "Age Name Town");
  menu_buffer_set(MenuBuffer::kRenumber, "99999999999999");
  ASSERT_TRUE(appmenu_run_by_name(w, "RenumW").ok());
  EXPECT_EQ(order(), "Name Town Age");
  ASSERT_TRUE(layout_toggle_object(chain, town).ok());
  menu_buffer_set(MenuBuffer::kFieldName, "Col7");
  ASSERT_TRUE(appmenu_run_by_name(w, "FldNameW").ok());
  EXPECT_EQ(order(), "Name Col7 Col8");
  // Without a window the commands do nothing.
  EXPECT_TRUE(appmenu_run_by_name(nullptr, "RenumW").ok());
  EXPECT_TRUE(appmenu_run_by_name(nullptr, "FldNameW").ok());
}

// The design menu opens on the selected field: the field-name entry holds
// the one selected field's name (empty for two or none), the title entry
// the first selected frame's caption; "Position" is offered while the
// layout shows fields.
TEST_F(DocumentOpen, TheDesignMenuOpensOnTheSelectedField) {
  DocumentWindow* w = nullptr;
  WindowRecord* chain = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_designed("Names.qb1", &w, &chain));
  auto frame = [chain](const char* name) -> LayoutObject* {
    for (LayoutObject* o = chain->input_objects; o; o = o->next_input)
      if (o->field && std::strcmp(field_name(o->field), name) == 0) return o;
    return nullptr;
  };
  ASSERT_TRUE(frame("Age") && frame("Town"));
  auto open_menu = [w] {
    int32_t e = command_name_find("LayoMenu");
    EXPECT_TRUE(appmenu_update(&e, w).ok());
  };
  const struct {
    std::vector<const char*> selected;
    const char* name;
  } cases[] = {{{"Age"}, "Age"}, {{"Town"}, "Town"}, {{"Town", "Age"}, ""}, {{}, ""}};
  for (const auto& c : cases) {
    ASSERT_TRUE(layout_clear_selection(chain).ok());
    for (const char* f : c.selected) ASSERT_TRUE(layout_toggle_object(chain, frame(f)).ok());
    menu_buffer_set(MenuBuffer::kFieldName, "stale");
    menu_buffer_set(MenuBuffer::kFieldTitle, "stale");
    open_menu();
    EXPECT_STREQ(menu_buffer(MenuBuffer::kFieldName), c.name) << c.selected.size();
    // The caption is the frame's label, which the import made from the
    // field's name.
    const std::string title = menu_buffer(MenuBuffer::kFieldTitle);
    if (c.selected.empty()) EXPECT_EQ(title, "");
    else EXPECT_TRUE(title == "Town" || title == "Age") << title;
    if (c.selected.size() == 1) { EXPECT_EQ(title, c.name); }
  }
  int tick = 0, shade = 1;
  menu_getflags(command_name_find("Renum"), &tick, &shade);
  EXPECT_EQ(shade, 0) << "the layout shows fields";
}

TEST_F(DocumentOpen, ADamagedDatabaseReportsItsErrorAndLeavesNoWindow) {
  const std::string path = dir_.path("Broken.qb1");
  std::ofstream(path) << "this is not a database";
  Err e = quillbase_doc_open(path.c_str(), 0xC27);
  EXPECT_FALSE(e.ok());
  EXPECT_EQ(dbwin_first(), nullptr);
}

}  // namespace
