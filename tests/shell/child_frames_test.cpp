// Database windows in the main frame: each one opens inside a child frame of
// the MDI area, hidden until the next idle pass; the active one owns the
// menus, so that the bar and the tick-and-shade pass follow it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <fstream>
#include <string>

#include "dbwindows/document_window.h"
#include "dbwindows/view_frames.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "host/profile.h"
#include "platform/qt/application.h"
#include "platform/qt/host_window_qt.h"
#include "render/desktop_services.h"
#include "shell/app_start.h"
#include "shell/application.h"
#include "shell/child_frames.h"
#include "shell/command_names.h"
#include "shell/main_frame.h"
#include "shell/quillbase_doc.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

// Opens a database with a main frame present and checks that its window becomes a child of the
// frame's MDI area and appears only on the idle pass. SetUp builds and shows the frame, marks the
// start as complete and installs the view frame calls before a test opens anything. TearDown
// closes the windows first, then resets the shared calls and start state, and deletes the frame
// last.
class ChildFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    profile_set_path(dir_.path("profile.ini"));
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    frame_ = new MainFrame();
    ASSERT_TRUE(frame_->create());
    frame_->resize(900, 700);
    frame_->show();
    app_start_state().complete = true;
    shell_install_view_frames();
  }
  void TearDown() override {
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    window_delete_all();
    // These two objects are shared by the whole process, so they go back to their defaults for
    // whichever test runs next.
    view_frame_calls() = ViewFrameCalls();
    app_start_state() = AppStartState();
    delete frame_;
  }
  std::string database(const char* name) {
    const std::string csv = dir_.path("rows.csv");
    std::ofstream(csv) << "Name,Town\nAnn,Leeds\nBob,York\n";
    const std::string path = dir_.path(name);
    const ToolRun made = run_tool(std::string(QB_QBTOOL) + " import " + csv + " " + path + " 2>&1");
    // An EXPECT is used because the ASSERT macros return without a value, which a function
    // returning a string cannot do.
    EXPECT_EQ(made.status, 0) << made.out;
    return path;
  }
  TestDir dir_{"child_frames"};
  MainFrame* frame_ = nullptr;
};

TEST_F(ChildFrames, ADatabaseWindowOpensInsideTheMainFrame) {
  const std::string path = database("People.qb1");
  ASSERT_TRUE(quillbase_doc_open(path.c_str(), -1).ok());
  DocumentWindow* w = dbwin_first();
  ASSERT_NE(w, nullptr);
  ChildFrame* child = child_frame_of(w);
  ASSERT_NE(child, nullptr);
  QWidget* contents = qt_host_widget(window_host(w->handle));
  // Printed ahead of the assertion on the parent window, so the widget tree is on stderr even when
  // that assertion ends the test.
  for (QWidget* t : QApplication::topLevelWidgets())
    if (t->isVisible()) fprintf(stderr, "TOP %s %s\n", t->metaObject()->className(), qPrintable(t->objectName()));
  fprintf(stderr, "contents %p parent %p child %p window %p frame %p\n", (void*)contents, (void*)contents->parentWidget(), (void*)child, (void*)contents->window(), (void*)frame_);
  // Qt's window() climbs to the top-level ancestor, so this holds only if the contents are nested
  // in the main frame.
  ASSERT_EQ(contents->window(), frame_);
  EXPECT_EQ(child->widget(), contents);
  EXPECT_EQ(child->mdiArea(), frame_->mdi());
  EXPECT_EQ(child->icon_id(), 129);
  // Hidden until the idle pass, then shown and active.
  EXPECT_FALSE(child->isVisible());
  EXPECT_EQ(dbview_frames_waiting(), 1);
  app_on_idle(0);
  EXPECT_EQ(dbview_frames_waiting(), 0);
  // Qt reports a child as visible only when its ancestors are too, so this also relies on SetUp
  // having shown the frame.
  EXPECT_TRUE(child->isVisible());
  EXPECT_TRUE(contents->isVisible());
  fprintf(stderr, "child geom %d %d %d %d contents %d %d\n", child->x(), child->y(), child->width(), child->height(), contents->width(), contents->height());
}

}  // namespace QB_FILE_NS
