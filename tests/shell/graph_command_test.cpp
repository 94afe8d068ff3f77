// The "Graphs" command of a database window: its records become a new
// graph window in the main frame, fields named from the table; X and Y
// chosen, Draw gives a bar chart (shell_graph_from_records.png); saved and
// read back, the data is the same.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>

#include <string>

#include "dbwindows/document_window.h"
#include "dbwindows/open_window.h"
#include "dbwindows/view_frames.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "graphs/graph_fields.h"
#include "graphs/graph_file.h"
#include "graphs/graph_frames.h"
#include "graphs/graph_list.h"
#include "graphs/graph_save.h"
#include "graphs/graph_toolbox.h"
#include "graphs/graph_window.h"
#include "host/profile.h"
#include "platform/qt/application.h"
#include "recordviews/stock_database.h"
#include "render/desktop_services.h"
#include "shell/app_start.h"
#include "shell/appmenu.h"
#include "shell/child_frames.h"
#include "shell/graph_frames.h"
#include "shell/main_frame.h"
#include "shell/quillbase_doc.h"
#include "support/test_dir.h"
#include "transfer/transfer_start.h"

namespace QB_FILE_NS {

class GraphCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    transfer_install_drivers();
    set_host_window_factory(nullptr);
    profile_set_path(dir_.path("profile.ini"));
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    ASSERT_TRUE(graph_start().ok());
    // The graph part starts once a run; a test that released the templates
    // since took its windows' templates with them.
    if (!template_find_block("toolboxgr")) ASSERT_FALSE(template_store_load("TemplGr3D"));
    graph_window_reset_places();
    frame_ = new MainFrame();
    ASSERT_TRUE(frame_->create());
    frame_->resize(1000, 700);
    frame_->show();
    set_child_show_state(kShowNormal);
    app_start_state().complete = true;
    shell_install_view_frames();
    shell_install_graph_frames();
  }
  void TearDown() override {
    EXPECT_FALSE(graph_close_all());
    graph_frame_calls() = GraphFrameCalls();
    for (int guard = 0; dbwin_first() && guard < 16; ++guard) {
      if (QuillbaseDoc* doc = quillbase_doc_of(dbwin_first())) quillbase_doc_close(doc, false).ignore();
      else dbwin_close(dbwin_first(), Err()).ignore();
    }
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    window_delete_all();
    // Frames of windows closed before an idle pass still wait to be shown.
    dbview_idle_show_frames().ignore();
    view_frame_calls() = ViewFrameCalls();
    app_start_state() = AppStartState();
    delete frame_;
  }
  TestDir dir_{"graph_command"};
  MainFrame* frame_ = nullptr;
};

TEST_F(GraphCommand, ADatabaseWindowsRecordsBecomeABarChart) {
  const std::string db = make_stock_database("graph_command.qb1");
  ASSERT_TRUE(quillbase_doc_open(db.c_str(), -1).ok());
  DocumentWindow* w = dbwin_first();
  ASSERT_NE(w, nullptr);
  const Err made = appmenu_run_by_name(w, "Graphs");
  ASSERT_FALSE(made) << made.text();
  ASSERT_EQ(graph_count(), 1);
  Graph* g = graph_at(0);
  ASSERT_NE(g->window, 0);
  EXPECT_TRUE(g->modified);
  ASSERT_EQ(g->record.data_sets.size(), 1u);
  // The fields are the table's, by name.
  int32_t item = 0, qty = 0, price = 0;
  for (const GraphField& f : g->record.fields) {
    if (f.name == "Item") item = f.number;
    if (f.name == "Qty") qty = f.number;
    if (f.name == "Price") price = f.number;
  }
  ASSERT_NE(item, 0);
  ASSERT_NE(qty, 0);
  ASSERT_NE(price, 0);
  // X Item, Y Qty and Price from the axis menus' choices; a bar chart.
  graph_axis_reset(&g->record);
  ASSERT_FALSE(graph_axis_choose(&g->record, 0, item));
  ASSERT_FALSE(graph_axis_choose(&g->record, 1, qty));
  ASSERT_FALSE(graph_axis_choose(&g->record, 1, price));
  ASSERT_FALSE(toolbox_refresh(g));
  g->record.style = toolbox_click_style(g->record.style, g->record.drawing, g->record.allowed, 6);
  ASSERT_FALSE(toolbox_refresh(g));
  EXPECT_TRUE(g->record.drawing & kGraphBar);
  ASSERT_FALSE(graph_redraw(g));
  EXPECT_FALSE(g->chart.empty());
  auto* child = static_cast<QMdiSubWindow*>(g->frame);
  ASSERT_NE(child, nullptr);
  frame_->mdi()->setActiveSubWindow(child);
  QApplication::processEvents();
  // It opens fitting its window: the whole chart, toolbox beside it, shows
  // without scrolling, and the frame lies within the main frame's area.
  WindowState st;
  st.handle = g->window;
  ASSERT_FALSE(wimp_get_window_state(g->window, &st));
  int32_t extent[4];
  graph_window_extent(*g, extent);
  EXPECT_GE(st.visible[2] - st.visible[0], extent[2] - extent[0]) << g->zoom;
  // (Windows are whole pixels: half a pixel of page may be cut.)
  EXPECT_GE(st.visible[3] - st.visible[1], extent[3] - extent[1] - 1) << g->zoom;
  EXPECT_EQ(st.scroll_y, 0);
  EXPECT_TRUE(frame_->mdi()->viewport()->rect().contains(child->geometry()))
      << child->geometry().x() << "," << child->geometry().y() << " " << child->width() << "x" << child->height();
  EXPECT_TRUE(frame_->grab().save(QString::fromStdString(std::string(QB_TEST_TMP) + "/shell_graph_from_records.png")));

  // Saved and read back: the same cells and axis choices.
  const std::string saved = dir_.path("stock.gr1");
  ASSERT_FALSE(graph_set_modified(g, saved.c_str(), true));
  bool done = false;
  ASSERT_FALSE(graph_save(g, &done));
  EXPECT_TRUE(done);
  EXPECT_FALSE(g->modified);
  GraphRecord back(graph_defaults());
  ASSERT_FALSE(graph_load_file(&back, saved.c_str()));
  ASSERT_EQ(back.data_sets.size(), 1u);
  const GraphDataSet& a = *g->record.data_sets[0];
  const GraphDataSet& b = *back.data_sets[0];
  ASSERT_EQ(a.rows, b.rows);
  ASSERT_EQ(a.columns, b.columns);
  for (size_t i = 0; i < a.cells.size(); ++i) EXPECT_EQ(a.cells[i].text, b.cells[i].text) << i;
  EXPECT_EQ(graph_axis_names(back, 1, ",", false, 0), graph_axis_names(g->record, 1, ",", false, 0));
  EXPECT_EQ(graph_axis_names(back, 0, ",", false, 0), "Item");
}

TEST_F(GraphCommand, NoWindowNoGraph) {
  ASSERT_FALSE(appmenu_run_by_name(nullptr, "Graphs"));
  EXPECT_EQ(graph_count(), 0);
}

}  // namespace
