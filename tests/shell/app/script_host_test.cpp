// What scripts ask of a database window, done on a real one: layouts shown
// by kind, menu commands chosen by name or by an item's text, and the
// frames of the layout found by field name and written into.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "desktop/core/menus.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "host/base/flex.h"
#include "language/scripts/script_host.h"
#include "layouts/model/layout_object.h"
#include "platform/common_dialogs.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "shell/menus/appmenu.h"
#include "shell/menus/command_names.h"
#include "shell/documents/quillbase_doc.h"
#include "shell/app/script_host_install.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

// Drives a real database window through the calls that script_host() offers and checks the window
// or its frame after each one. SetUp brings up the desktop, imports a two-record CSV with the
// command-line tool, opens the result as w_, and then attaches the menu handlers and installs the
// script host that the tests call. Templates and menus live outside the fixture and are loaded
// only when absent, whereas windows are closed after each test.
class ScriptHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    if (!template_named("SaveBox")) {
      ASSERT_TRUE(templates_load_all(1).ok());
    }
    const std::string csv = dir_.path("people.csv");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool reads it.
    std::ofstream(csv) << "Name,Town\nAnn,Leeds\nBob,York\n";
    const std::string path = dir_.path("People.qb1");
    // Error output is merged into the captured text, so the check below can print why an import
    // failed.
    const ToolRun made = run_tool(std::string(QB_QBTOOL) + " import " + csv + " " + path + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;
    ASSERT_TRUE(quillbase_doc_open(path.c_str(), -1).ok());
    w_ = dbwin_first();
    ASSERT_NE(w_, nullptr);
    if (menu_entry_count() == 0) {
      ASSERT_TRUE(menus_load("Menus", command_names).ok());
    }
    appmenu_attach_handlers();
    shell_install_script_host();
  }
  void TearDown() override {
    // A close that fails leaves its window first in the list, so the guard ends the loop after 16
    // tries.
    for (int guard = 0; dbwin_first() && guard < 16; ++guard) {
      if (QuillbaseDoc* doc = quillbase_doc_of(dbwin_first())) quillbase_doc_close(doc, false).ignore();
      else dbwin_close(dbwin_first(), Err()).ignore();
    }
    window_delete_all();
  }
  TestDir dir_{"script_host"};
  DocumentWindow* w_ = nullptr;
};

TEST_F(ScriptHostTest, LayoutKindsAndMenuCommandsByNameOrItem) {
  const ScriptHost& h = script_host();
  ASSERT_FALSE(h.show_layout(w_, 5));
  EXPECT_EQ(w_->view_kind, 5);
  ASSERT_FALSE(h.show_layout(w_, -1));
  EXPECT_TRUE(w_->view_kind == 1 || w_->view_kind == 2) << w_->view_kind;
  const struct {
    const char* menu;
    const char* item;
    const char* token;  // null: no error
    int32_t kind;       // the view kind after it
  } cases[] = {
      {"QueryD", "SEARCH...", nullptr, 5},  // the label without its key
      {"EdSort", "", nullptr, 4},
      {"QueryD", "Everything", "ErMnu", 4},
      {"NoSuch", "", "ErMnu", 4},
  };
  // The order of the cases matters: the two that fail expect kind 4 because EdSort left the window
  // there, which shows that a refused command does not switch the view.
  for (const auto& c : cases) {
    const Err e = h.menu_choose(w_, c.menu, c.item);
    if (c.token)
      EXPECT_STREQ(e.token(), c.token) << c.menu << " " << c.item;
    else
      EXPECT_FALSE(e) << c.menu << " " << c.item << ": " << e.text();
    EXPECT_EQ(w_->view_kind, c.kind) << c.menu << " " << c.item;
  }
}

TEST_F(ScriptHostTest, FramesAreFoundByFieldNameAndWrittenAtTheCaret) {
  const ScriptHost& h = script_host();
  // The column is called "Name", so finding it as "name" shows that case does not count.
  LayoutFrame* f = h.find_frame(w_, "name");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(h.find_frame(w_, "Phone"), nullptr);
  ASSERT_FALSE(h.frame_clear(f));
  const struct {
    int32_t start, end;
    const char* write;
    const char* after;
  } cases[] = {
      {0, 0, "Ann", "Ann"},
      {1, 1, "X", "AXnn"},      // inserted at the caret
      {0, 2, "Bo", "Bonn"},     // the selection replaced
      {99, 99, "!", "Bonn!"},   // a caret past the end is at the end
      {3, 1, "", "Bn!"},        // a selection given backwards
  };
  // Each case edits the text the one before it left: in "Bonn!" the backwards selection 3 to 1
  // covers "on", and writing nothing over it gives "Bn!".
  for (const auto& c : cases) {
    ASSERT_FALSE(h.frame_set_caret(f, c.start, c.end));
    ASSERT_FALSE(h.frame_write_text(f, c.write, 0, uint32_t(std::strlen(c.write))));
    EXPECT_EQ(f->text, c.after) << c.write;
  }
  int32_t type = 0;
  FlexAnchor value;
  uint32_t offset = 0, length = 0;
  ASSERT_FALSE(h.frame_read_value(f, &type, &value, &offset, &length));
  EXPECT_EQ(type, f->value_type);
  EXPECT_EQ(std::string(value.bytes() + offset, length), "Bn!");
  // The value read is the caller's to free.
  EXPECT_FALSE(flex_free(&value));
  ASSERT_FALSE(h.frame_clear(f));
  EXPECT_EQ(f->text, "");
  EXPECT_GE(f->line_total, 1);
}

}  // namespace QB_FILE_NS
