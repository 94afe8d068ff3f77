// Database windows in the main frame: each one opens inside a child frame of
// the MDI area, hidden until the next idle pass; a new view kind keeps the
// frame; the active one owns the menus, so that the bar and the
// tick-and-shade pass follow it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/views/view_frames.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/window_chain.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "host/services/profile.h"
#include "layouts/model/layout_object.h"
#include "platform/qt/application.h"
#include "platform/qt/host_window_qt.h"
#include "recordviews/stock_database.h"
#include "render/graphics/desktop_services.h"
#include "shell/app/app_start.h"
#include "shell/app/application.h"
#include "shell/app/child_frames.h"
#include "shell/menus/command_names.h"
#include "shell/app/main_frame.h"
#include "shell/documents/quillbase_doc.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

class ChildFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    // Frames of windows an earlier test closed before an idle pass.
    dbview_idle_show_frames().ignore();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    profile_set_path(dir_.path("profile.ini"));
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    frame_ = new MainFrame();
    ASSERT_TRUE(frame_->create());
    frame_->resize(900, 640);
    frame_->show();
    set_child_show_state(kShowNormal);
    app_start_state().complete = true;
    shell_install_view_frames();
  }
  void TearDown() override {
    // Documents go with their windows, so that none outlives the test.
    for (int guard = 0; dbwin_first() && guard < 16; ++guard) {
      if (QuillbaseDoc* doc = quillbase_doc_of(dbwin_first())) quillbase_doc_close(doc, false).ignore();
      else dbwin_close(dbwin_first(), Err()).ignore();
    }
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    window_delete_all();
    view_frame_calls() = ViewFrameCalls();
    app_start_state() = AppStartState();
    delete frame_;
  }
  DocumentWindow* open_stock() {
    const std::string path = make_stock_database("child_frames.qb1");
    Err e = quillbase_doc_open(path.c_str(), -1);
    EXPECT_TRUE(e.ok()) << e.text();
    return dbwin_first();
  }
  static QWidget* contents_of(const DocumentWindow* w) { return qt_host_widget(window_host(w->handle)); }

  TestDir dir_{"child_frames"};
  MainFrame* frame_ = nullptr;
};

TEST_F(ChildFrames, ADatabaseWindowOpensInsideTheMainFrame) {
  DocumentWindow* w = open_stock();
  ASSERT_NE(w, nullptr);
  ChildFrame* child = child_frame_of(w);
  ASSERT_NE(child, nullptr);
  QWidget* contents = contents_of(w);
  ASSERT_NE(contents, nullptr);
  EXPECT_EQ(child->widget(), contents);
  EXPECT_EQ(child->mdiArea(), frame_->mdi());
  EXPECT_EQ(contents->window(), frame_);
  EXPECT_EQ(child->icon_id(), 129);
  // No window of the program stands beside the frame.
  for (QWidget* top : QApplication::topLevelWidgets())
    EXPECT_TRUE(top == frame_ || !top->isVisible()) << top->metaObject()->className();

  // Hidden until the idle pass, then shown, active, and in the area.
  EXPECT_FALSE(child->isVisible());
  EXPECT_EQ(dbview_frames_waiting(), 1);
  app_on_idle(0);
  EXPECT_EQ(dbview_frames_waiting(), 0);
  EXPECT_TRUE(child->isVisible());
  EXPECT_TRUE(contents->isVisible());
  EXPECT_EQ(frame_->mdi()->activeSubWindow(), child);
  const QRect area = frame_->mdi()->viewport()->rect();
  EXPECT_TRUE(area.contains(child->geometry().topLeft())) << child->x() << "," << child->y();
  QApplication::processEvents();
  EXPECT_TRUE(frame_->grab().save(QString::fromStdString(std::string(QB_TEST_TMP) + "/shell_mdi_window.png")));
}

TEST_F(ChildFrames, ANewViewKindKeepsTheFrame) {
  DocumentWindow* w = open_stock();
  ASSERT_NE(w, nullptr);
  app_on_idle(0);
  ChildFrame* child = child_frame_of(w);
  ASSERT_NE(child, nullptr);
  const WindowHandle before = w->handle;
  ASSERT_TRUE(dbwin_switch_show(w, 2).ok());
  ASSERT_NE(w->handle, before);  // the window was made again
  QApplication::processEvents();
  EXPECT_EQ(child_frame_of(w), child);
  EXPECT_EQ(child->widget(), contents_of(w));
  EXPECT_EQ(frame_->mdi()->subWindowList().size(), 1);
  EXPECT_TRUE(child->isVisible());
}

TEST_F(ChildFrames, TheActiveWindowOwnsTheMenus) {
  EXPECT_EQ(frame_->menu_owner(), nullptr);
  DocumentWindow* w = open_stock();
  ASSERT_NE(w, nullptr);
  app_on_idle(0);
  const int32_t data_menu = command_name_find("DataMenu");
  EXPECT_EQ(child_frame_root_entry(w), data_menu);
  EXPECT_EQ(frame_->menu_owner(), w);
  EXPECT_EQ(frame_->menu_root(), data_menu);
  EXPECT_EQ(frame_->menu_resource_id(), 800 + data_menu);  // the window's own bar
  // A drop-down about to show runs the window's pass: a record view with
  // fields may be sorted, whatever the entry said before.
  const int32_t sort = command_name_find("EdSort");
  QAction* sort_action = frame_->menuBar()->findChild<QAction*>(QString::number(800 + sort));
  ASSERT_NE(sort_action, nullptr);
  menu_setflags(sort, 1, 1);
  Q_EMIT frame_->menuBar()->actions()[3]->menu()->aboutToShow();  // Query
  EXPECT_TRUE(sort_action->isEnabled());
  EXPECT_FALSE(sort_action->isChecked());
  // Its going leaves no owner, and bar 128.
  const int documents = quillbase_doc_count();
  ASSERT_TRUE(quillbase_doc_close(quillbase_doc_of(w), false).ok());
  EXPECT_EQ(quillbase_doc_count(), documents - 1);
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(frame_->mdi()->subWindowList().isEmpty());
  EXPECT_EQ(frame_->menu_owner(), nullptr);
  app_on_idle(0);
  EXPECT_EQ(frame_->menu_resource_id(), 128);
}

TEST_F(ChildFrames, WithoutTheServicesNoFrameIsMade) {
  view_frame_calls() = ViewFrameCalls();
  void* frame = &frame;
  EXPECT_TRUE(dbview_create_hook("ToolData", &frame).ok());
  EXPECT_EQ(frame, nullptr);
  shell_install_view_frames();
  const ViewFrameCalls& c = view_frame_calls();
  EXPECT_TRUE(c.started && c.started());
  EXPECT_TRUE(c.make_frame && c.show_frame && c.window_remade && c.document_title && c.set_document_title);
  // Before start-up has finished, windows get none.
  app_start_state().complete = false;
  DocumentWindow* w = open_stock();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(child_frame_of(w), nullptr);
  EXPECT_TRUE(frame_->mdi()->subWindowList().isEmpty());
}

// Counts the open requests for the window named by the handle word.
int g_open_requests = 0;
Err count_open_requests(WimpEvent* e, void*, int*) {
  if (e->reason() == wimp::kOpenWindow) ++g_open_requests;
  return Err();
}

// A frame still naming a closed window must not move a later window that
// was given the closed one's address.
TEST_F(ChildFrames, AFrameWhoseWindowClosedMovesNoLaterWindow) {
  DocumentWindow* w = open_stock();
  ASSERT_NE(w, nullptr);
  app_on_idle(0);
  auto* stray = new ChildFrame(129);
  stray->setWidget(new QWidget);
  frame_->mdi()->addSubWindow(stray);
  stray->show();
  stray->activate_frame(-1);
  stray->set_window(w);
  g_open_requests = 0;
  ASSERT_FALSE(wind_register_event_handler(w->handle, nullptr, nullptr, count_open_requests, nullptr));
  stray->move(stray->pos() + QPoint(8, 8));
  EXPECT_EQ(g_open_requests, 1);
  const WindowHandle old_handle = w->handle;
  if (QuillbaseDoc* doc = quillbase_doc_of(w)) ASSERT_FALSE(quillbase_doc_close(doc, false));
  else ASSERT_FALSE(dbwin_close(w, Err()));
  // The allocator hands the freed block back soon (a checking one may not).
  DocumentWindow* later = open_stock();
  ASSERT_NE(later, nullptr);
  if (later == w) { EXPECT_NE(later->handle, old_handle); }
  g_open_requests = 0;
  ASSERT_FALSE(wind_register_event_handler(later->handle, nullptr, nullptr, count_open_requests, nullptr));
  stray->move(stray->pos() + QPoint(8, 8));
  stray->resize(stray->size() + QSize(8, 8));
  QApplication::processEvents();
  EXPECT_EQ(g_open_requests, 0);
  wind_deregister_event_handler(0, count_open_requests, nullptr).ignore();
  delete stray;
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

TEST_F(ChildFrames, AMaximisedWindowsStripsTakeItsWidth) {
  DocumentWindow* w = open_stock();
  ASSERT_NE(w, nullptr);
  app_on_idle(0);
  ChildFrame* child = child_frame_of(w);
  ASSERT_NE(child, nullptr);
  // A header and a footer section kept apart give the strips.
  WindowRecord* sections[2] = {};
  for (WindowRecord*& r : sections) {
    ASSERT_FALSE(dbwin_chain_new(&r, nullptr, nullptr, nullptr));
    const int32_t box[4] = {0, -20000, 400000, 0};
    layout_record_set_box(r, box);
  }
  struct Forget {
    DocumentWindow* w;
    WindowRecord** sections;
    ~Forget() {
      if (dbwin_is_window(w)) w->view->pane_set[kPaneSetHeader] = w->view->pane_set[kPaneSetFooter] = nullptr;
      for (int i = 0; i < 2; ++i) dbwin_delete_chain(sections[i], Err()).ignore();
    }
  } forget{w, sections};
  w->view->pane_set[kPaneSetHeader] = sections[0];
  w->view->pane_set[kPaneSetFooter] = sections[1];
  ASSERT_TRUE(dbwin_open_panes(w).ok());
  ASSERT_NE(w->panes[kPaneHeader].pane, 0);
  ASSERT_NE(w->panes[kPaneFooter].pane, 0);
  QApplication::processEvents();
  // The main window's right edge and the strips' right edges, OS units.
  auto right_edges = [&] {
    std::vector<int32_t> out;
    for (WindowHandle h : {w->handle, w->panes[kPaneHeader].pane, w->panes[kPaneFooter].pane}) {
      WindowState st;
      EXPECT_FALSE(wimp_get_window_state(h, &st));
      out.push_back(st.visible[2]);
    }
    return out;
  };
  const std::vector<int32_t> before = right_edges();
  child->showMaximized();
  QApplication::processEvents();
  const std::vector<int32_t> wide = right_edges();
  EXPECT_GT(wide[0], before[0]);
  EXPECT_EQ(wide, std::vector<int32_t>(3, wide[0]));
  EXPECT_TRUE(frame_->grab().save(QString::fromStdString(std::string(QB_TEST_TMP) + "/shell_mdi_maximised.png")));
  // And back.
  child->showNormal();
  QApplication::processEvents();
  const std::vector<int32_t> back = right_edges();
  EXPECT_EQ(back, std::vector<int32_t>(3, back[0]));
  EXPECT_LT(back[0], wide[0]);
}

}  // namespace
