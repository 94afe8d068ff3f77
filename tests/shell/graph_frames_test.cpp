// Graph windows in the main frame: each one opens inside a child frame of
// the MDI area with its toolbox, titled as the window; the frame follows
// the title and goes with the window (shell_graph_window.png).
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include <fstream>
#include <string>

#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "graphs/graph_frames.h"
#include "graphs/graph_list.h"
#include "graphs/graph_window.h"
#include "host/profile.h"
#include "platform/qt/application.h"
#include "platform/qt/host_window_qt.h"
#include "render/desktop_services.h"
#include "shell/graph_frames.h"
#include "shell/main_frame.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

// Opens a graph file and follows its window through the main frame: placed in an MDI child with
// its toolbox, retitled when modified, and gone after the close. SetUp builds the main frame first
// and then installs the shell's frame calls, through which the graph gets the child stored in
// g->frame. The graph code and the Qt widgets are compared through the host widget of each window
// handle.
class GraphFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    profile_set_path(dir_.path("profile.ini"));
    ASSERT_TRUE(graph_start().ok());
    graph_window_reset_places();
    frame_ = new MainFrame();
    ASSERT_TRUE(frame_->create());
    frame_->resize(1000, 700);
    frame_->show();
    set_child_show_state(kShowNormal);
    shell_install_graph_frames();
  }
  void TearDown() override {
    EXPECT_FALSE(graph_close_all());
    // The installed frame calls are global, so they go back to their defaults once the graphs are
    // closed and cannot reach into a deleted main frame.
    graph_frame_calls() = GraphFrameCalls();
    wind_free_all();
    window_delete_all();
    wimp_queue_reset();
    // Graph windows sit inside this frame as widgets, and Qt deletes children with their parent,
    // so the windows are closed first and the frame goes last.
    delete frame_;
  }
  TestDir dir_{"graph_frames"};
  MainFrame* frame_ = nullptr;
};

TEST_F(GraphFrames, AGraphWindowOpensInsideTheMainFrameAndGoesWithIt) {
  const std::string path = dir_.path("shops.gr1");
  std::ofstream(path) << "##GraphStyle Flat KeyVertical Grid YSum\n##XAxis \"Month\"\n##YAxis \"Sales\",\"Costs\"\n"
                         "##DataTreatment Column\n##ColumnLabels \"Month\",\"Sales\",\"Costs\"\n##DataSet \"Shops\"\n"
                         "\"Jan\",10.5,3\n\"Feb\",7,4\n\"Mar\",12,5\n\"Apr\",9,6.5\n";
  Graph* g = nullptr;
  ASSERT_FALSE(graph_open_file(path.c_str(), &g));
  ASSERT_NE(g->frame, nullptr);
  auto* child = static_cast<ChildFrame*>(g->frame);
  QWidget* contents = qt_host_widget(window_host(g->window));
  ASSERT_NE(contents, nullptr);
  EXPECT_EQ(child->widget(), contents);
  EXPECT_EQ(child->mdiArea(), frame_->mdi());
  EXPECT_EQ(child->icon_id(), 130);
  EXPECT_EQ(contents->window(), frame_);
  // The toolbox is inside the frame too.
  QWidget* tools = qt_host_widget(window_host(g->toolbox.window));
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(tools->window(), frame_);
  EXPECT_TRUE(child->windowTitle().toStdString().find("shops.gr1 at ") != std::string::npos);
  ASSERT_FALSE(graph_set_modified(g, nullptr, true));
  EXPECT_TRUE(child->isWindowModified());
  EXPECT_TRUE(child->windowTitle().endsWith(" *"));
  frame_->mdi()->setActiveSubWindow(child);
  child->resize(900, 560);
  QApplication::processEvents();
  EXPECT_TRUE(frame_->grab().save(QString::fromStdString(std::string(QB_TEST_TMP) + "/shell_graph_window.png")));

  // QPointer turns null when the object it watches is deleted, so it can be tested after the
  // close, when child itself may dangle.
  QPointer<QMdiSubWindow> gone(child);
  ASSERT_FALSE(graph_close(g));
  QApplication::processEvents();
  // An object passed to deleteLater is not necessarily destroyed by processEvents called outside a
  // running event loop, so the deferred deletes are delivered by hand before the checks.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone.isNull());
  EXPECT_TRUE(frame_->mdi()->subWindowList().isEmpty());
}

}  // namespace
