// Opening a database through the document: a file the engine made opens in
// its database window, showing its first layout in the layout's browse
// mode, titled "<leaf> at 100%"; a damaged one reports its error and
// leaves no window.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "dbwindows/document_window.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "platform/qt/application.h"
#include "render/desktop_services.h"
#include "shell/quillbase_doc.h"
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
  }
  void TearDown() override {
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    window_delete_all();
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

TEST_F(DocumentOpen, ADamagedDatabaseReportsItsErrorAndLeavesNoWindow) {
  const std::string path = dir_.path("Broken.qb1");
  std::ofstream(path) << "this is not a database";
  Err e = quillbase_doc_open(path.c_str(), 0xC27);
  EXPECT_FALSE(e.ok());
  EXPECT_EQ(dbwin_first(), nullptr);
}

}  // namespace
