// Graph windows in the main frame: each one opens inside a child frame of
// the MDI area with its toolbox, titled as the window; the frame follows
// the title and goes with the window (shell_graph_window.png).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPrinter>
#include <QMdiArea>
#include <QMenuBar>
#include <QMdiSubWindow>
#include <QPointer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "dbwindows/views/window_chain.h"
#include "graphs/graph_dialogues.h"
#include "graphs/graph_file.h"
#include "graphs/graph_frames.h"
#include "graphs/graph_keys.h"
#include "graphs/graph_layout.h"
#include "graphs/graph_list.h"
#include "graphs/graph_toolbox.h"
#include "graphs/graph_window.h"
#include "host/files/app_directory.h"
#include "host/services/profile.h"
#include "layouts/designer/designer_select.h"
#include "layouts/model/layout_coords.h"
#include "platform/modal_run.h"
#include "platform/qt/application.h"
#include "platform/qt/host_window_qt.h"
#include "render/graphics/desktop_services.h"
#include "platform/window_system.h"
#include "shell/commands/app_commands.h"
#include "shell/app/app_messages.h"
#include "shell/menus/appmenu.h"
#include "shell/menus/command_names.h"
#include "shell/app/graph_frames.h"
#include "shell/menus/graph_menu_driver.h"
#include "shell/menus/menu_buffers.h"
#include "shell/menus/menu_driver.h"
#include "shell/menus/menu_popup.h"
#include "shell/printing/graph_print.h"
#include "shell/printing/layout_print.h"
#include "shell/app/main_frame.h"
#include "shell/printing/page_size.h"
#include "support/box_answer.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

// Opens graphs from small files written on the spot and checks them through a real main frame:
// their child frames, toolboxes, zoom, closing, printing and menus. SetUp builds the frame and
// installs the graph frame calls, so a graph opened afterwards gets a child frame, reached through
// g->frame. The tests then act as a user would, by posting click and key events, choosing menu
// entries by name or sending command numbers, and read the result from the graph's record, the
// window state or the pixels. The printer, the graph defaults, the menus and the event queue are
// shared by the whole run, so tests that change them have to put them back.
class GraphFrames : public ::testing::Test {
 protected:
  // The order matters: the templates must be there before a graph window can be made, and the main
  // frame must exist before a test opens a graph that is to sit inside it.
  void SetUp() override {
    qt_application();
    // Events an earlier test left queued (a quit message among them would
    // close this test's graphs while their frames show).
    wimp_queue_reset();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    // The profile comes from this test's own directory, so settings left by another test's profile
    // play no part.
    profile_set_path(dir_.path("profile.ini"));
    ASSERT_TRUE(graph_start().ok());
    // The graph part starts once a run; a test that released the templates
    // since took its windows' templates with them.
    if (!template_find_block("toolboxgr")) { ASSERT_FALSE(template_store_load("TemplGr3D")); }
    graph_window_reset_places();
    frame_ = new MainFrame();
    ASSERT_TRUE(frame_->create());
    frame_->resize(1000, 700);
    frame_->show();
    set_child_show_state(kShowNormal);
    // This is what gives graphs their child frames; the tests also ask graph_frame_calls() for the
    // size of the MDI area. TearDown empties that table again.
    shell_install_graph_frames();
  }
  // Graphs are closed first, while the frame calls and the main frame are still there for their
  // child frames to leave by. Handlers, windows and queued events follow, and the main frame goes
  // last because the child frames live in its MDI area.
  void TearDown() override {
    EXPECT_FALSE(graph_close_all());
    graph_frame_calls() = GraphFrameCalls();
    wind_free_all();
    window_delete_all();
    wimp_queue_reset();
    delete frame_;
  }
  TestDir dir_{"graph_frames"};
  MainFrame* frame_ = nullptr;
};

// Writes a graph file with four months and two columns of figures, Sales and Costs; type and style
// go into its first two lines as they are given. The stream is a temporary that closes at the end
// of its statement, so the data is on disk before the path is returned. Nothing reports a failed
// write here: it would show when the graph is opened.
std::string write_shops(const std::string& path, const char* type, const char* style) {
  std::ofstream(path) << "##GraphType " << type << "\n##GraphStyle " << style
                      << " KeyVertical Grid YSum\n##XAxis \"Month\"\n"
                         "##YAxis \"Sales\",\"Costs\"\n##DataTreatment Column\n"
                         "##ColumnLabels \"Month\",\"Sales\",\"Costs\"\n##DataSet \"Shops\"\n"
                         "\"Jan\",10.5,3\n\"Feb\",7,4\n\"Mar\",12,5\n\"Apr\",9,6.5\n";
  return path;
}

// Follows one graph from opening to closing: first where its window and toolbox sit, then the
// title and zoom, then the mark for unsaved changes, and at last the end of the frame together
// with the graph.
TEST_F(GraphFrames, AGraphWindowOpensInsideTheMainFrameAndGoesWithIt) {
  const std::string path = write_shops(dir_.path("shops.gr1"), "Pie AllIn", "Flat");
  Graph* g = nullptr;
  Err opened = graph_open_file(path.c_str(), &g);
  ASSERT_FALSE(opened) << opened.text();
  ASSERT_NE(g->frame, nullptr);
  auto* child = static_cast<ChildFrame*>(g->frame);
  QWidget* contents = qt_host_widget(window_host(g->window));
  ASSERT_NE(contents, nullptr);
  // The child frame holds the very widget that hosts the graph's window, not a copy or a wrapper
  // around it.
  EXPECT_EQ(child->widget(), contents);
  EXPECT_EQ(child->mdiArea(), frame_->mdi());
  EXPECT_EQ(child->icon_id(), 130);
  EXPECT_EQ(contents->window(), frame_);
  // The toolbox is inside the frame too.
  QWidget* tools = qt_host_widget(window_host(g->toolbox.window));
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(tools->window(), frame_);
  EXPECT_TRUE(child->windowTitle().toStdString().find("shops.gr1 at ") != std::string::npos);
  // The zoom fits the chart and its toolbox into the MDI area.
  int32_t width = 0, height = 0;
  graph_frame_calls().area_size(&width, &height);
  ASSERT_GT(width, 0);
  // The expected zoom is worked out from the area as it is now, so the check holds for whatever
  // size the window system gave the frame.
  EXPECT_EQ(g->zoom, graph_zoom_for_area(width, height, toolbox_width())) << width << "x" << height;
  // The change flag is set directly, without editing the chart; the frame has to follow with the
  // modified state and the star at the end of its title.
  ASSERT_FALSE(graph_set_modified(g, nullptr, true));
  EXPECT_TRUE(child->isWindowModified());
  EXPECT_TRUE(child->windowTitle().endsWith(" *"));
  frame_->mdi()->setActiveSubWindow(child);
  QApplication::processEvents();
  // The frame holds the window at its size: the chart and its toolbox show.
  EXPECT_GT(child->width(), 400) << child->width() << "x" << child->height();
  EXPECT_GT(child->height(), 300) << child->width() << "x" << child->height();
  EXPECT_TRUE(frame_->grab().save(QString::fromStdString(std::string(QB_TEST_TMP) + "/shell_graph_window.png")));

  // A QPointer turns null when its object is destroyed, so it can be asked about the frame after
  // the graph is closed. The plain pointer child must not be used from there on.
  QPointer<QMdiSubWindow> gone(child);
  ASSERT_FALSE(graph_close(g));
  QApplication::processEvents();
  // Calling processEvents outside a running event loop does not carry out deferred deletes, so
  // they are sent by hand; without this the frame could still exist at the next check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone.isNull());
  EXPECT_TRUE(frame_->mdi()->subWindowList().isEmpty());
}

// Goes the whole way of File > Open: the command opens the file dialogue, the script answers it,
// and the chosen name leads to a graph in its own frame.
TEST_F(GraphFrames, FileOpenOfAGraphFileGivesItsFrameWithChartToolboxAndTitle) {
  const std::string path = write_shops(dir_.path("quarter.gr1"), "Bar Clustered", "Pseudo3D");
  // The script must be in place before the command, because the dialogue is modal and nothing
  // after app_on_command runs until it is answered.
  set_modal_script([&](ModalSession& s) {
    s.select_filter(4);  // "Graph files (*.gr1)"
    s.set_file_name(path);
    s.accept();
  });
  app_on_command(kIdFileOpen);
  // Removed at once: the script refers to the local path, which ends with this test.
  set_modal_script(nullptr);
  ASSERT_EQ(graph_count(), 1);
  Graph* g = graph_at(0);
  EXPECT_EQ(g->name, path);
  // The kind comes from the file's "Bar Clustered", which shows that the contents were read and
  // not only the name.
  EXPECT_TRUE(g->record.drawing & kGraphBar);
  auto* child = static_cast<ChildFrame*>(g->frame);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->mdiArea(), frame_->mdi());
  const std::string title = child->windowTitle().toStdString();
  // The title is the full path followed by the zoom, so at a zoom of 60 it would end in
  // "quarter.gr1 at 60%".
  EXPECT_EQ(title, path + " at " + std::to_string(g->zoom) + "%");
  QWidget* tools = qt_host_widget(window_host(g->toolbox.window));
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(tools->window(), frame_);
  EXPECT_TRUE(tools->isVisible());
  frame_->mdi()->setActiveSubWindow(child);
  QApplication::processEvents();
  // The chart is drawn: the frame shows more than its white page.
  const QImage shot = frame_->grab().toImage();
  EXPECT_TRUE(shot.save(QString::fromStdString(std::string(QB_TEST_TMP) + "/shell_graph_file_open.png")));
  // Leaves out the child's own border and title: 8 pixels at the left, right and bottom and 40 at
  // the top. A child of 500 by 400 gives an area of 484 by 352.
  const QRect inside(child->mapTo(frame_, QPoint(8, 40)), child->size() - QSize(16, 48));
  int coloured = 0;
  for (int y = inside.top(); y < inside.bottom(); y += 3)
    for (int x = inside.left(); x < inside.right(); x += 3) {
      // Greys have nearly equal red, green and blue, so white paper, black lines and grey shading
      // do not count. A pixel of 200, 100, 100 does, as red and green differ by 100.
      const QColor c = shot.pixelColor(x, y);
      if (std::abs(c.red() - c.green()) > 40 || std::abs(c.green() - c.blue()) > 40) ++coloured;
    }
  // One pixel in nine is looked at, so more than 50 hits stand for a coloured area of roughly 450
  // pixels or more.
  EXPECT_GT(coloured, 50) << "no coloured bars in the frame";
}

// Checks that a graph opened while the main frame is still hidden ends up with the zoom and size
// that suit the area once it shows.
TEST_F(GraphFrames, AGraphOpenedBeforeTheMainFrameShowsKeepsItsSize) {
  // As a graph named on the command line: opened before the frame first shows.
  delete frame_;
  // The frame made by SetUp has already been shown, so a fresh one takes its place and is given a
  // size but not yet shown.
  frame_ = new MainFrame();
  ASSERT_TRUE(frame_->create());
  frame_->resize(1000, 700);
  const std::string path = write_shops(dir_.path("early.gr1"), "Pie AllIn", "Flat");
  Graph* g = nullptr;
  Err opened = graph_open_file(path.c_str(), &g);
  ASSERT_FALSE(opened) << opened.text();
  // The first showing gives the MDI area its real size; the events have to run before the zoom and
  // the sizes below can be relied on.
  frame_->show();
  QApplication::processEvents();
  auto* child = static_cast<ChildFrame*>(g->frame);
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(child->isVisible());
  EXPECT_GT(child->width(), 400) << child->width() << "x" << child->height();
  EXPECT_GT(child->height(), 300) << child->width() << "x" << child->height();
  // The area is measured after the showing, so a zoom still fitted to the hidden frame's area
  // would differ from the expected one if the two areas differ.
  int32_t width = 0, height = 0;
  graph_frame_calls().area_size(&width, &height);
  EXPECT_EQ(g->zoom, graph_zoom_for_area(width, height, toolbox_width()));
  // Its window took the chart's size at the new zoom: all of it shows.
  WindowState st;
  // Both boxes hold left, bottom, right and top in that order, so width is item 2 less item 0 and
  // height is item 3 less item 1.
  ASSERT_FALSE(wimp_get_window_state(g->window, &st));
  int32_t extent[4];
  graph_window_extent(*g, extent);
  EXPECT_GE(st.visible[2] - st.visible[0], extent[2] - extent[0]) << g->zoom;
  // The height may fall one unit short: for a chart 800 units high, a window of 799 still passes.
  EXPECT_GE(st.visible[3] - st.visible[1], extent[3] - extent[1] - 1) << g->zoom;
  // The child must lie wholly within the visible part of the MDI area, not merely be large enough.
  EXPECT_TRUE(frame_->mdi()->viewport()->rect().contains(child->geometry()));
  EXPECT_TRUE(frame_->grab().save(QString::fromStdString(std::string(QB_TEST_TMP) + "/shell_graph_early.png")));
}

// Runs the quit question for one and for three unsaved graphs, since the wording changes between
// singular and plural.
TEST_F(GraphFrames, QuittingCountsTheUnsavedGraphs) {
  const struct {
    int graphs;
    const char* text;
  } cases[] = {{1, "A graph has not been saved: are you sure you want to quit?"},
               {3, "3 graphs have not been saved: are you sure you want to quit?"}};
  for (const auto& c : cases) {
    for (int i = 0; i < c.graphs; ++i) {
      Graph* g = nullptr;
      ASSERT_FALSE(graph_new(&g, true));
      ASSERT_FALSE(graph_set_modified(g, nullptr, true));
    }
    Graph* saved = nullptr;
    ASSERT_FALSE(graph_new(&saved, true));  // an unmodified one does not count
    char text[256];
    // In the second case four graphs are open, three of them changed, and the text must say 3.
    app_quit_query_text(graph_count_modified(), text, sizeof text);
    EXPECT_STREQ(text, c.text);
    // The graphs of one case must go before the next begins; otherwise the one left from the first
    // would make the second count 4.
    ASSERT_FALSE(graph_close_all());
  }
}

// The opposite direction to closing the graph itself: here the frame is closed, and the graph has
// to go with it.
TEST_F(GraphFrames, ClosingTheFrameClosesTheGraph) {
  const std::string path = write_shops(dir_.path("close.gr1"), "Pie AllIn", "Flat");
  Graph* g = nullptr;
  Err opened = graph_open_file(path.c_str(), &g);
  ASSERT_FALSE(opened) << opened.text();
  // The frame is watched through a QPointer because it is destroyed during the test.
  QPointer<QMdiSubWindow> child(static_cast<QMdiSubWindow*>(g->frame));
  ASSERT_FALSE(child.isNull());
  // Qt's events and the program's own queue are run in turn, and the deferred deletes last, so
  // that what the close sets going has finished before the counts are read.
  child->close();
  QApplication::processEvents();
  wimp_drain_queue();
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(graph_count(), 0);
  EXPECT_TRUE(child.isNull());
}

// A changed graph must not vanish without a question. The same frame is closed twice, with a
// different answer each time, so the second round also shows that the first left it usable.
TEST_F(GraphFrames, ClosingAChangedGraphsFrameAsksKeepLeavesItDiscardClosesItOnce) {
  // The question box needs its template, which the graph templates from SetUp may not include; it
  // is loaded only when not already there.
  if (!template_find_block("query_dcs")) { ASSERT_FALSE(template_store_load("Template3D")); }
  const std::string path = write_shops(dir_.path("changed.gr1"), "Pie AllIn", "Flat");
  Graph* g = nullptr;
  Err opened = graph_open_file(path.c_str(), &g);
  ASSERT_FALSE(opened) << opened.text();
  ASSERT_FALSE(graph_set_modified(g, nullptr, true));
  QPointer<QMdiSubWindow> child(static_cast<QMdiSubWindow*>(g->frame));
  ASSERT_FALSE(child.isNull());
  // Counts the frame's destruction: it must still be 0 after the first answer and 1 after the
  // second.
  int destroyed = 0;
  QObject::connect(child.data(), &QObject::destroyed, [&destroyed] { ++destroyed; });
  // Closes the frame with an answer already waiting, since the question comes up while the events
  // are run. The answer object lasts as long as this call, and the number returned tells how often
  // it was used: 1 means the question was asked once.
  auto close_frame = [&](int32_t icon) {
    BoxAnswer answer(icon);
    child->close();
    QApplication::processEvents();
    wimp_drain_queue();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return answer.answered();
  };
  // Cancel: the graph, its frame and its changes stay.
  EXPECT_EQ(close_frame(2), 1);
  ASSERT_EQ(graph_count(), 1);
  // Keeping the graph must also keep its changed mark, or the next close would go through without
  // a question.
  EXPECT_TRUE(graph_at(0)->modified);
  ASSERT_FALSE(child.isNull());
  EXPECT_TRUE(child->isVisible());
  EXPECT_EQ(destroyed, 0);
  // Discard: the graph goes and its frame with it, once; the file is as it was.
  EXPECT_EQ(close_frame(3), 1);
  EXPECT_EQ(graph_count(), 0);
  EXPECT_TRUE(child.isNull());
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(frame_->mdi()->subWindowList().isEmpty());
}

// Prints through the key handler into a PDF file, turns the pages into pictures with pdftoppm, and
// looks at the pixels. A second print, of an emptied page, shows that the marks on the first came
// from the chart.
TEST_F(GraphFrames, PrintingGivesOnePdfPageWithTheChart) {
  const std::string path = write_shops(dir_.path("print.gr1"), "Bar Clustered", "Pseudo3D");
  Graph* g = nullptr;
  Err opened = graph_open_file(path.c_str(), &g);
  ASSERT_FALSE(opened) << opened.text();
  QPrinter* printer = app_printer();
  // Graphs print in their own orientation, whatever the printer had.
  app_printer_defaults(0);
  EXPECT_FALSE(app_printer_is_landscape());
  // The printer stands at portrait and the graphs' own setting at landscape, so a landscape
  // printer after the print can only have got that from the graph's setting.
  graph_print_landscape() = 1;
  const std::string pdf = std::string(QB_TEST_TMP) + "/shell_graph_print.pdf";
  const std::string stem = std::string(QB_TEST_TMP) + "/shell_graph_print";
  // Old results are removed, so that a leftover first page cannot pass for this run's and a
  // leftover second page cannot make it fail.
  std::remove(pdf.c_str());
  std::remove((stem + "-1.png").c_str());
  std::remove((stem + "-2.png").c_str());
  printer_output_to_pdf(printer, pdf);
  // A file an earlier test printed may stand where the printer writes: the
  // question whether to replace it is answered Yes, never left waiting.
  set_message_box_script([](const std::string&, const std::vector<std::string>&) { return 0; });
  // A guard object takes the script away, because a failing ASSERT returns from the middle of the
  // test and would skip a plain call at its end.
  struct ScriptEnd {
    ~ScriptEnd() { set_message_box_script(nullptr); }
  } script_end;
  // The direct print key prints without the dialogue.
  WimpEvent e;
  // The event is built by hand: word 1 names the window that gets the key and word 7 holds the
  // key's code.
  e.word[0] = wimp::kKeyPressed;
  e.word[1] = g->window;
  e.word[7] = 416;
  int claimed = 0;
  ASSERT_FALSE(wind_process_event(&e, &claimed));
  // A claimed event means that a handler of the graph's window took the key; an unclaimed one
  // would have printed nothing.
  EXPECT_EQ(claimed, 1);
  EXPECT_TRUE(app_printer_is_landscape());
  // Both settings are shared with other tests, so they are put back before the checks on the file,
  // which may return early.
  graph_print_landscape() = 1;  // the first
  app_printer_defaults(0);
  // Needs pdftoppm on the command path. It numbers its pictures after the stem, so the first page
  // becomes "-1.png"; the quotes keep a path with spaces in one piece.
  const std::string command = "pdftoppm -png -r 50 '" + pdf + "' '" + stem + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const QImage page(QString::fromStdString(stem + "-1.png"));
  ASSERT_FALSE(page.isNull());
  // Loading a file that does not exist gives a null image, which is how the absence of a second
  // page is seen.
  EXPECT_TRUE(QImage(QString::fromStdString(stem + "-2.png")).isNull());  // one page
  // Wider than high: the page itself is landscape, not just the printer's setting.
  EXPECT_GT(page.width(), page.height());
  // The mask drops the alpha byte, so a sample counts when its colour is anything but pure white.
  // With steps of 3 both ways, 200 samples stand for about 1800 pixels.
  int coloured = 0;
  for (int y = 0; y < page.height(); y += 3)
    for (int x = 0; x < page.width(); x += 3)
      if ((page.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) ++coloured;
  EXPECT_GT(coloured, 200);

  // The page prints as the window shows it: emptied, nothing prints.
  ASSERT_FALSE(graph_layout_clear(g));
  const std::string empty_pdf = std::string(QB_TEST_TMP) + "/shell_graph_print_empty.pdf";
  const std::string empty_stem = std::string(QB_TEST_TMP) + "/shell_graph_print_empty";
  std::remove((empty_stem + "-1.png").c_str());
  printer_output_to_pdf(printer, empty_pdf);
  ASSERT_FALSE(graph_print(g, true));
  ASSERT_EQ(std::system(("pdftoppm -png -r 50 '" + empty_pdf + "' '" + empty_stem + "'").c_str()), 0);
  const QImage blank(QString::fromStdString(empty_stem + "-1.png"));
  // Printing an empty graph still gives a page; the page is there but has no marks on it.
  ASSERT_FALSE(blank.isNull());
  int marks = 0;
  for (int y = 0; y < blank.height(); y += 3)
    for (int x = 0; x < blank.width(); x += 3)
      if ((blank.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) ++marks;
  EXPECT_EQ(marks, 0);
  app_printer_defaults(0);
}

// File > Print of a graph opens its print box: the copies (arrows, 1 to
// 999), Cancel prints nothing, Print keeps the copies in the graph and
// prints one PDF page at once; Return in the copies prints too.
TEST_F(GraphFrames, ThePrintBoxTakesTheCopiesAndPrintsAtOnce) {
  const std::string path = write_shops(dir_.path("printbox.gr1"), "Bar", "Flat");
  Graph* g = nullptr;
  Err opened = graph_open_file(path.c_str(), &g);
  ASSERT_FALSE(opened) << opened.text();
  QPrinter* printer = app_printer();
  const std::string pdf = std::string(QB_TEST_TMP) + "/shell_graph_print_box.pdf";
  // The file's presence is used below as the sign that something was printed, so it must not be
  // there at the start.
  std::remove(pdf.c_str());
  printer_output_to_pdf(printer, pdf);
  // Sends a click to one icon of the box: 1 is Print, 2 Cancel, 3 takes a copy off, 5 adds one,
  // and 4 is the field with the number. The window is asked for at each click, because the box is
  // closed and opened again in between.
  auto click = [](int32_t icon) {
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    e.word[3] = 4;
    e.word[4] = graph_dialogue_window();
    e.word[5] = icon;
    int claimed = 0;
    const Err err = wind_process_event(&e, &claimed);
    EXPECT_EQ(claimed, 1);
    if (err) ADD_FAILURE() << err.text();
  };
  // Reads the number as the box shows it, which may differ from the graph's record until Print is
  // chosen.
  auto copies = [] { return std::string(wimp_get_icon_text(graph_dialogue_window(), 4)); };
  // The call returns with the box still open, so the test itself can send the clicks.
  ASSERT_FALSE(graph_menu_choose(g, "GRPrint"));
  ASSERT_NE(graph_dialogue_window(), 0);
  EXPECT_EQ(copies(), "1");
  // From 1 the down arrow changes nothing; the two up clicks then lead to 2 and 3.
  click(3);
  EXPECT_EQ(copies(), "1") << "never below 1";
  click(5);
  click(5);
  EXPECT_EQ(copies(), "3");
  QApplication::processEvents();
  HostWindow* host = window_host(graph_dialogue_window());
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(host->save_image((std::string(QB_TEST_TMP) + "/shell_graph_print_box.png").c_str()));
  // Cancel: closed, nothing printed, the copies not kept.
  click(2);
  EXPECT_EQ(graph_dialogue_window(), 0);
  EXPECT_FALSE(std::filesystem::exists(pdf));
  // The box showed 3 when it was cancelled, yet the record still has 1: the arrows change the
  // field and not the graph.
  EXPECT_EQ(g->record.print_copies, 1);
  // Typed 1500: 999; Print keeps them and prints one page.
  ASSERT_FALSE(graph_menu_choose(g, "GRPrint"));
  // Typing goes round the arrows and their limits, so the number has to be limited when Print is
  // chosen: 1500 becomes 999 both in the record and in the printer.
  ASSERT_FALSE(window_set_icon_text(graph_dialogue_window(), 4, "1500"));
  click(1);
  EXPECT_EQ(graph_dialogue_window(), 0);
  EXPECT_EQ(g->record.print_copies, 999);
  EXPECT_EQ(printer->copyCount(), 999);
  ASSERT_TRUE(std::filesystem::exists(pdf));
  const std::string stem = std::string(QB_TEST_TMP) + "/shell_graph_print_box";
  ASSERT_EQ(std::system(("pdftoppm -png -r 30 '" + pdf + "' '" + stem + "'").c_str()), 0);
  EXPECT_FALSE(QImage(QString::fromStdString(stem + "-1.png")).isNull());
  // Return in the copies prints as Print does.
  std::remove(pdf.c_str());
  printer_output_to_pdf(printer, pdf);
  ASSERT_FALSE(graph_menu_choose(g, "GRPrint"));
  ASSERT_FALSE(window_set_icon_text(graph_dialogue_window(), 4, "2"));
  WimpEvent key;
  // Word 2 names the icon that has the caret, here the copies field, and word 7 is 13, the code of
  // Return.
  key.word[0] = wimp::kKeyPressed;
  key.word[1] = graph_dialogue_window();
  key.word[2] = 4;
  key.word[7] = 13;
  int claimed = 0;
  ASSERT_FALSE(wind_process_event(&key, &claimed));
  EXPECT_EQ(claimed, 1);
  EXPECT_EQ(g->record.print_copies, 2);
  EXPECT_TRUE(std::filesystem::exists(pdf));
  // The printer is shared, so the count goes back to 1 for whoever prints next.
  printer->setCopyCount(1);
}

// Opens the graph's menu by a click, checks its marks against the file just read, and then chooses
// entries and follows them into the record, the saved file and the defaults.
TEST_F(GraphFrames, TheGraphMenuIsMarkedByTheGraphAndActsOnIt) {
  // Entries are looked up by name throughout, so the menus have to be loaded with the table of
  // command names first.
  ASSERT_TRUE(menus_load("Menus", command_names).ok());
  const std::string path = write_shops(dir_.path("menu.gr1"), "Bar", "Flat");
  Graph* g = nullptr;
  Err opened = graph_open_file(path.c_str(), &g);
  ASSERT_FALSE(opened) << opened.text();
  // Gives an entry's marks as two characters, tick first and shade second: "t-" is ticked and
  // usable, "--" has neither mark.
  auto flags = [](const char* name) {
    int tick = 0, shade = 0;
    menu_getflags(command_name_find(name), &tick, &shade);
    return std::string(tick ? "t" : "-") + (shade ? "s" : "-");
  };
  // A Menu click on the chart opens the tree, marked for this graph.
  WimpEvent click;
  // A Menu click has 2 in word 3; -1 in word 5 says that it fell on the window itself and not on
  // an icon.
  click.word[0] = wimp::kMouseClick;
  click.word[3] = 2;
  click.word[4] = g->window;
  click.word[5] = -1;
  int claimed = 0;
  ASSERT_FALSE(wind_process_event(&click, &claimed));
  EXPECT_EQ(claimed, 1);
  EXPECT_NE(wimp_current_menu(), 0u);
  // The menu driver remembers the graph as the owner, and the choices made further down reach the
  // graph through it.
  EXPECT_EQ(menu_driver_state().owner, g);
  // The marks reflect the file: it was written with the type Bar, the style Flat and the word
  // Grid.
  EXPECT_EQ(flags("type_menu_b"), "t-");
  EXPECT_EQ(flags("type_menu_a"), "--");
  EXPECT_EQ(flags("style_menu_a"), "t-");
  EXPECT_EQ(flags("GRGrid"), "t-");
  EXPECT_EQ(flags("gtype_zv"), "t-");
  EXPECT_EQ(flags("Graphs"), "t-");
  // A Menu click on the toolbox (not on a field) opens the same tree.
  ASSERT_FALSE(wimp_create_menu(static_cast<uint32_t>(0), 0, 0));
  // The first tree has just been put away, so an open menu after this click must come from the
  // click on the toolbox.
  click.word[4] = g->toolbox.window;
  click.word[5] = 6;
  ASSERT_FALSE(wind_process_event(&click, &claimed));
  EXPECT_NE(wimp_current_menu(), 0u);
  EXPECT_EQ(menu_driver_state().entry, command_name_find("ViewerMenu"));
  // Its Type menu as the window system shows it.
  uint32_t block = 0;
  ASSERT_FALSE(menu_prepare(g, command_name_find("TypeMenu"), &block));
  EXPECT_TRUE(menu_popup_image(block, (std::string(QB_TEST_TMP) + "/shell_graph_type_menu.png").c_str()));
  ASSERT_FALSE(menu_prepare(g, command_name_find("ViewerMenu"), &block));
  EXPECT_TRUE(menu_popup_image(block, (std::string(QB_TEST_TMP) + "/shell_graph_menu.png").c_str()));

  // Choices act on the graph: horizontal clustered bars, no grid.
  ASSERT_FALSE(menu_selected(command_name_find("gtype_e"), nullptr));
  // The arrangement and the direction are separate choices, and the second must leave the first in
  // force; the two ticks checked below show both.
  ASSERT_FALSE(menu_selected(command_name_find("gtype_zh"), nullptr));
  ASSERT_FALSE(menu_selected(command_name_find("GRGrid"), nullptr));
  // The mask keeps bits 7 to 12, and bit 11 must be the only one set among them. A bit left over
  // from the earlier arrangement would make the comparison fail.
  EXPECT_EQ(g->record.drawing & 0x1F80, 0x800u) << std::hex << g->record.drawing;
  EXPECT_EQ(g->record.grid, 0);
  EXPECT_TRUE(g->modified);
  // The marks are worked out from the graph afresh before they are read again.
  graph_menu_update_flags(*g);
  EXPECT_EQ(flags("gtype_zh"), "t-");
  EXPECT_EQ(flags("gtype_e"), "t-");
  EXPECT_EQ(flags("GRGrid"), "--");
  graph_defaults_edit().grid = 1;
  // Save writes the graph to its file.
  ASSERT_FALSE(menu_selected(command_name_find("Save_b"), nullptr));
  EXPECT_FALSE(g->modified);
  // Save as default writes its appearance for new graphs: horizontal
  // clustered bars from now on.
  const GraphDefaults kept = graph_defaults();
  // The defaults are written below the program's directory, so that is pointed at a place inside
  // the test's own directory, with its Defaults folder made in advance.
  app_directory_set(dir_.path("program"));
  std::filesystem::create_directories(dir_.path("program") + "/Defaults");
  ASSERT_FALSE(menu_selected(command_name_find("SaveDef"), nullptr));
  EXPECT_TRUE(std::filesystem::exists(dir_.path("program") + "/Defaults/DefGraph.txt"));
  // This mask adds the four lowest bits to the ones tested above: 0x800 for the arrangement and 2
  // for the kind of chart give 0x802.
  EXPECT_EQ(graph_defaults().style & 0x1F8F, 0x802u) << std::hex << graph_defaults().style;
  std::ifstream in(dir_.path("program") + "/Defaults/DefGraph.txt");
  std::stringstream bytes;
  bytes << in.rdbuf();
  // The file holds the look of a graph and none of its figures; with a data set in it, the months
  // of this graph would be stored among the defaults.
  EXPECT_EQ(bytes.str().find("##DataSet"), std::string::npos);
  // The directory and the defaults are both shared by the run, so both are put back.
  app_directory_set("");
  graph_defaults_edit() = kept;
  menus_free_all();
}

// Picks the title on the page with a real click, restyles it through menu entries, and checks that
// the record, the selection and the saved file agree. At the end the whole page is selected and
// cleared.
TEST_F(GraphFrames, AnAdjustClickOnAPageTextOpensTheEffectsMenuAndItsEntriesRestyleIt) {
  dbwin_install_hooks();
  dbwin_install_layout_pointer();
  ASSERT_TRUE(menus_load("Menus", command_names).ok());
  // The line spacing entry has a field to write in; its text is kept in these buffers, which are
  // read and set below.
  ASSERT_FALSE(menu_buffers_install());
  const std::string path = write_shops(dir_.path("effects.gr1"), "Bar", "Flat");
  Graph* g = nullptr;
  Err opened = graph_open_file(path.c_str(), &g);
  ASSERT_FALSE(opened) << opened.text();
  auto flags = [](const char* name) {
    int tick = 0, shade = 0;
    menu_getflags(command_name_find(name), &tick, &shade);
    return std::string(tick ? "t" : "-") + (shade ? "s" : "-");
  };
  LayoutObject* title = nullptr;
  // Each object on the page carries a style number, the base plus the number of the text item, and
  // that is how the title is told from the others.
  for (LayoutObject* o = g->layout->objects; o; o = o->next)
    if (o->style_number == kGraphStyleBase + kTextTitle) title = o;
  ASSERT_NE(title, nullptr);
  int32_t screen[4];
  // The title's box is in layout units, so it is turned into screen units at the graph's present
  // scale before a click can be aimed at it.
  ASSERT_FALSE(layout_box_to_screen(g->layout, g->window, graph_layout_scale(*g), title->box, screen));
  WimpEvent click;
  click.word[0] = wimp::kMouseClick;
  // The middle of the box: edges at 100 and 300 give 200, well away from the borders.
  click.word[1] = (screen[0] + screen[2]) / 2;
  click.word[2] = (screen[1] + screen[3]) / 2;
  // Adjust is 256 here, where the Menu clicks of the test above have 2 and the clicks in the print
  // box 4.
  click.word[3] = 256;
  click.word[4] = g->window;
  click.word[5] = -1;
  int claimed = 0;
  ASSERT_FALSE(wind_process_event(&click, &claimed));
  EXPECT_EQ(claimed, 1);
  // The lowest bit of an object's flags says that it is selected.
  EXPECT_TRUE(title->flags & 1) << "Adjust selects as Select does";
  EXPECT_NE(wimp_current_menu(), 0u);
  EXPECT_EQ(menu_driver_state().entry, command_name_find("EffectMenu"));
  EXPECT_EQ(flags("GRBold"), "--");
  // The names stand in the order of the align value, so the position in this list can be compared
  // with it: exactly one entry is ticked, the one at the title's own value.
  const char* aligns[] = {"GRAlignL", "GRAlignC", "GRAlignR", "GRAlignF"};
  for (int a = 0; a < 4; ++a)
    EXPECT_EQ(flags(aligns[a]), a == g->record.text[kTextTitle].align ? "t-" : "--") << aligns[a];
  EXPECT_EQ(flags("GRPoint12"), "--");
  EXPECT_STRNE(menu_buffer(MenuBuffer::kLineSpacing), "") << "the title's spacing";
  uint32_t block = 0;
  ASSERT_FALSE(menu_prepare(g, command_name_find("EffectMenu"), &block));
  EXPECT_TRUE(menu_popup_image(block, (std::string(QB_TEST_TMP) + "/shell_graph_effect_menu.png").c_str()));
  ASSERT_FALSE(menu_prepare(g, command_name_find("EditMenu"), &block));
  EXPECT_TRUE(menu_popup_image(block, (std::string(QB_TEST_TMP) + "/shell_graph_edit_menu.png").c_str()));

  // The entries restyle the selected title and keep it selected.
  ASSERT_FALSE(menu_selected(command_name_find("GRPoint24"), nullptr));
  ASSERT_FALSE(menu_selected(command_name_find("GRItalic"), nullptr));
  menu_buffer_set(MenuBuffer::kLineSpacing, "30");
  ASSERT_FALSE(menu_selected(command_name_find("GRLineSpcW"), nullptr));
  // Sizes are kept in sixteenths of a point: 24 points times 16 is 384.
  EXPECT_EQ(g->record.text[kTextTitle].y_size, 384);
  EXPECT_NE(g->record.text[kTextTitle].font.find("Italic"), std::string::npos) << g->record.text[kTextTitle].font;
  // The spacing is kept in thousandths, so the 30 typed in the menu becomes 30000.
  EXPECT_EQ(g->record.text[kTextTitle].spacing_value, 30000);
  EXPECT_TRUE(g->modified);
  // One bit stands for each text item; the comparison is with the title's bit alone, so nothing
  // else may have become selected.
  EXPECT_EQ(graph_layout_selected_items(*g), 1u << kTextTitle);
  // Saved and read again, the graph keeps its title's new look.
  ASSERT_FALSE(menu_selected(command_name_find("Save_b"), nullptr));
  // The file is read into a new record that starts from the defaults, so the title's look can only
  // come from what was saved.
  GraphRecord back(graph_defaults());
  ASSERT_FALSE(graph_load_file(&back, path.c_str()));
  EXPECT_EQ(back.text[kTextTitle], g->record.text[kTextTitle]);
  // Clear page empties the page; the Edit entries act on the selection.
  ASSERT_FALSE(menu_selected(command_name_find("GRSelectAl"), nullptr));
  // Selecting everything must reach well beyond the title, which was the only item selected
  // before.
  EXPECT_GT(layout_count_selected(g->layout), 3);
  ASSERT_FALSE(menu_selected(command_name_find("ClearPage"), nullptr));
  EXPECT_EQ(graph_layout_frame_count(*g), 0);
  menus_free_all();
}

// Checks the main frame's own menu bar: it changes to the graph's menus when the graph's frame
// becomes active, its commands act on that graph, and they leave the graph alone once the bar has
// no owner.
TEST_F(GraphFrames, WhileAGraphFrameIsActiveTheBarShowsTheGraphsMenusAndActsOnIt) {
  ASSERT_TRUE(menus_load("Menus", command_names).ok());
  dbwin_install_hooks();
  const std::string path = write_shops(dir_.path("bar.gr1"), "Bar", "Flat");
  Graph* g = nullptr;
  Err opened = graph_open_file(path.c_str(), &g);
  ASSERT_FALSE(opened) << opened.text();
  auto* child = static_cast<ChildFrame*>(g->frame);
  // The frame may be active already from its opening. Making no frame active first turns the next
  // call into a real change, which is what the bar reacts to.
  frame_->mdi()->setActiveSubWindow(nullptr);
  frame_->mdi()->setActiveSubWindow(child);
  // The bar changes once the activation is over.
  for (int i = 0; i < 50 && frame_->menu_resource_id() != 1190; ++i) QApplication::processEvents();
  EXPECT_EQ(frame_->menu_owner(), g);
  EXPECT_EQ(frame_->menu_resource_id(), 1190);
  std::vector<std::string> titles;
  for (QAction* a : frame_->menuBar()->actions()) titles.push_back(a->text().toStdString());
  EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Edit", "&Type", "&Style", "&Options", "Te&xt", "&Help"}));
  EXPECT_TRUE(frame_->grab().save(QString::fromStdString(std::string(QB_TEST_TMP) + "/shell_graph_bar.png")));
  // Maximised, the toolbox column runs down the whole window.
  ASSERT_FALSE(graph_set_zoom_scale(g, 60));
  child->showMaximized();
  QApplication::processEvents();
  WindowState window, pane;
  ASSERT_FALSE(wimp_get_window_state(g->window, &window));
  ASSERT_FALSE(wimp_get_window_state(g->toolbox.window, &pane));
  // Items 1 and 3 are the bottom and top edges; both must agree, so the toolbox is neither shorter
  // than the window nor shifted against it.
  EXPECT_EQ(pane.visible[1], window.visible[1]);
  EXPECT_EQ(pane.visible[3], window.visible[3]);
  // A smaller zoom keeps the window's size.
  const int32_t high = window.visible[3] - window.visible[1];
  // At the smaller zoom the chart needs less room, but a maximised window must not shrink to fit
  // it.
  ASSERT_FALSE(graph_set_zoom_scale(g, 40));
  QApplication::processEvents();
  ASSERT_FALSE(wimp_get_window_state(g->window, &window));
  EXPECT_EQ(window.visible[3] - window.visible[1], high);
  EXPECT_TRUE(frame_->grab().save(QString::fromStdString(std::string(QB_TEST_TMP) + "/shell_graph_maximised.png")));
  child->showNormal();
  QApplication::processEvents();
  // The bar's commands act on the graph: its Edit entries on the page.
  EXPECT_TRUE(app_on_command(kFirstMenuCommand + command_name_find("GRSelectAl")));
  // The number of selected objects equals the number on the page, so none was left out.
  EXPECT_EQ(layout_count_selected(g->layout), graph_layout_frame_count(*g));
  // A bar command is the entry's number added to kFirstMenuCommand, which keeps it apart from
  // fixed commands such as kIdFileSave.
  EXPECT_TRUE(app_on_command(kFirstMenuCommand + command_name_find("GRPoint18")));
  // With the whole page selected, the size reaches the text of the X axis too: 18 points times 16
  // is 288.
  EXPECT_EQ(g->record.text[kTextXAxis].y_size, 288);
  EXPECT_TRUE(app_on_command(kFirstMenuCommand + command_name_find("ClearPage")));
  EXPECT_EQ(graph_layout_frame_count(*g), 0);
  // The tool bar's Save saves the graph to its file.
  EXPECT_TRUE(g->modified);
  EXPECT_TRUE(app_on_command(kIdFileSave));
  EXPECT_FALSE(g->modified);
  EXPECT_TRUE(app_on_command(kFirstMenuCommand + command_name_find("type_menu_a")));
  EXPECT_TRUE(g->record.drawing & 1) << "a pie now";
  // The page had been cleared, so frames on it now show that a change of type lays the chart out
  // anew.
  EXPECT_GT(graph_layout_frame_count(*g), 0) << "drawn again";

  // After a graph's own menu, a bar with no graph behind it dispatches as
  // the application menus do (a graph entry's id then leaves the graph be).
  ASSERT_FALSE(graph_menu_open(g, "ViewerMenu"));
  // The graph is still the menu driver's owner at this point. That is what makes the next check
  // worthwhile: a command that trusted this old owner would change the graph.
  EXPECT_EQ(menu_driver_state().owner, g);
  frame_->set_menu_owner(nullptr, -1);
  // Remembered rather than assumed, so the check compares the grid with its own value just before
  // the command.
  const int32_t grid = g->record.grid;
  EXPECT_TRUE(app_on_command(kFirstMenuCommand + command_name_find("GRGrid")));
  // The driver must have been handed over to the application's menus before the command was
  // carried out.
  EXPECT_EQ(menu_driver_state().select, &appmenu_select);
  EXPECT_EQ(g->record.grid, grid);
  menus_free_all();
}

}  // namespace
