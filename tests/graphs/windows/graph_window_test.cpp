// Graph windows: the graph list, titles, the zoom of a new graph, where new
// windows open, and a graph file opened into its window, pictured in
// winshots/graph_window.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <filesystem>
#include <cstdio>
#include <fstream>
#include <string>

#include "dbwindows/views/window_titles.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_info.h"
#include "desktop/widgets/message_box.h"
#include "platform/clock.h"
#include "platform/fault_fs.h"
#include "graphs/graph_draw.h"
#include "graphs/graph_file.h"
#include "graphs/graph_keys.h"
#include "graphs/graph_layout.h"
#include "graphs/graph_list.h"
#include "graphs/graph_save.h"
#include "graphs/graph_window.h"
#include "host/text/messages.h"
#include "host/services/upcalls.h"
#include "layouts/model/layout_coords.h"
#include "platform/host_window.h"
#include "platform/modal_run.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "support/drag_calls.h"

namespace QB_FILE_NS {

// Answers the next save question by clicking one of its buttons (1 Save,
// 2 Cancel, 3 Discard).
int32_t g_answer_icon = -1;
// Counts the boxes answer_when_idle has clicked on. SetUp zeroes it, and a test that compares it
// zeroes it again before the step it measures.
int g_questions = 0;
// An idle routine that plays the user. It acts only when an answer is armed in g_answer_icon and a
// dialogue box is open; otherwise it returns without effect. The next due time is put a million
// milliseconds ahead.
Err answer_when_idle(void*, uint32_t* due) {
  *due = clock_tick_ms() + 1000000;
  if (g_answer_icon >= 0 && dbox_window()) {
    ++g_questions;
    WimpEvent e;
    // Mouse_Click layout after the reason word: x, y, buttons, window, icon. The position in words
    // 1 and 2 is not set, and button 4 is Select.
    e.word[0] = wimp::kMouseClick;
    e.word[3] = 4;
    e.word[4] = dbox_window();
    e.word[5] = g_answer_icon;
    // Disarmed before the dispatch, because handling the click may run idle routines again. With
    // the icon still set, a nested call could answer a second box and count it.
    g_answer_icon = -1;
    wimp_dispatch_event(&e);
  }
  return Err();
}

// Starts the desktop and the graph part for each test and takes down what the test left. Err
// converts to true when it holds an error, so EXPECT_FALSE around a call means that the call
// succeeded.
class GraphWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    const Err started = graph_start();
    ASSERT_TRUE(started.ok()) << started.text();
    ASSERT_NE(template_find_block("viewer"), nullptr);
    // The template store outlives a single test, so the 3D templates are loaded just when their
    // block cannot be found yet.
    if (!template_find_block("query_dcs")) {
      ASSERT_TRUE(template_store_load("Template3D").ok());
    }
    // Puts the stepping of new windows back to its start. Without this, where a window opens would
    // depend on how many earlier tests had opened one, and a wrap could fall between two windows
    // that a test compares.
    graph_window_reset_places();
    g_questions = 0;
  }
  void TearDown() override {
    // Graphs go first, while the windows and event handlers they use still exist. The general
    // window clean-up and the emptying of the event queue follow.
    EXPECT_FALSE(graph_close_all());
    wind_free_all();
    window_delete_all();
    wimp_queue_reset();
  }
  static std::string fixture(const char* name) { return std::string(QB_GRAPH_FIXTURES) + "/" + name; }
  // Sends a Key_Pressed event straight to the window's handlers and returns 1 if one claimed it, 0
  // if the key is left for the desktop. Word 2 is the icon, -1 for none, and word 7 is the key
  // code.
  static int key(WindowHandle w, int32_t code) {
    WimpEvent e;
    e.word[0] = wimp::kKeyPressed;
    e.word[1] = w;
    e.word[2] = -1;
    e.word[7] = code;
    int claimed = 0;
    EXPECT_FALSE(wind_process_event(&e, &claimed));
    return claimed;
  }
  // A close request with the save question answered by `icon`.
  static int close_answering(WindowHandle w, int32_t icon) {
    // The answer has to be armed and the idle routine claimed before the request goes out. The
    // question is put and answered while close_request is still running, so there is no later
    // moment to click it. The return value is the claim on the close event, not whether the graph
    // closed.
    g_answer_icon = icon;
    EXPECT_FALSE(wind_idle_claim(answer_when_idle, nullptr, clock_tick_ms()));
    const int claimed = close_request(w);
    wind_idle_release(answer_when_idle, nullptr).ignore();
    return claimed;
  }
  // For a modified graph use close_answering instead: this one arms no answer for the save
  // question.
  static int close_request(WindowHandle w) {
    WimpEvent e;
    e.word[0] = wimp::kCloseWindow;
    e.word[1] = w;
    int claimed = 0;
    EXPECT_FALSE(wind_process_event(&e, &claimed));
    return claimed;
  }
};

// The expected values follow (screen - toolbox - 40) * 100 / 1052, rounded down and then held to
// 1..1000. A screen of 1600 with a toolbox of 200 leaves 1360, which gives 129. A screen of 100
// with the same toolbox goes negative and gives 1.
TEST(GraphZoom, ANewGraphFitsTheScreenBesideItsToolboxHeldToOneToAThousand) {
  const struct {
    int32_t screen, toolbox, zoom;
  } cases[] = {{1092, 0, 100}, {1600, 0, 148}, {1600, 200, 129}, {100, 200, 1}, {40, 0, 1}, {200000, 0, 1000}};
  for (const auto& c : cases) EXPECT_EQ(graph_zoom_for_screen(c.screen, c.toolbox), c.zoom) << c.screen;
}

TEST(GraphZoom, InAnAreaTheChartsHeightFitsToo) {
  // 744 units of chart at 100 %, 40 to spare.
  const struct {
    // The smaller of the width's zoom and the height's zoom wins. For 2000 by 1230 with a toolbox
    // of 200, the width allows 1760 * 100 / 1052 = 167 and the height 1190 * 100 / 744 = 159, so
    // the result is 159. A height of 0 sets no limit, while a height of 40 leaves nothing for the
    // chart and gives 1.
    int32_t width, height, toolbox, zoom;
  } cases[] = {{1092, 0, 0, 100},     {1092, 784, 0, 100}, {2000, 784, 0, 100}, {2000, 1230, 200, 159},
               {2000, 1100, 200, 142}, {2000, 40, 0, 1},   {200000, 200000, 0, 1000}};
  for (const auto& c : cases)
    EXPECT_EQ(graph_zoom_for_area(c.width, c.height, c.toolbox), c.zoom) << c.width << "x" << c.height;
}

// The arguments are the step wanted, the template's bottom and the screen's bottom edge. A step is
// 64 units, and a step that would come too near the edge starts again at 0.
TEST(GraphPlaces, NewWindowsStepDownAndWrapNearTheScreensBottom) {
  // A template whose bottom is 700: the tenth step (640 down) leaves 60;
  // the eleventh would leave -4, within 16 of the bottom.
  EXPECT_EQ(graph_window_next_step(0, 700, 0), 0);
  EXPECT_EQ(graph_window_next_step(10, 700, 0), 10);
  EXPECT_EQ(graph_window_next_step(11, 700, 0), 0);
  // With the edge at 50, the tenth step's 60 is below 50 + 16, so a step that was accepted with
  // the edge at 0 now wraps.
  EXPECT_EQ(graph_window_next_step(10, 700, 50), 0);
}

TEST(GraphPlaces, AWindowShowsTheChartsWholeWidthOnTheScreen) {
  // Boxes are left, bottom, right, top, with y growing upwards. This one is 1052 wide and 744
  // high, the size of the page at 100 %.
  const int32_t templ[4] = {200, 200, 1252, 944};
  const struct {
    // The extent hangs below the origin, so its bottom is negative and its top is 0. A step moves
    // the box down by 64 units: step 2 takes the template's bottom from 200 to 72 and its top from
    // 944 to 816.
    int32_t extent[4], step, screen, screen_height;
    int32_t box[4];
  } cases[] = {
      {{0, -744, 1052, 0}, 0, 2048, 1536, {200, 200, 1252, 944}},   // 100 %: the template's box
      {{0, -744, 1052, 0}, 2, 2048, 1536, {200, 72, 1252, 816}},    // two windows later
      {{0, -1413, 1999, 0}, 0, 2048, 1536, {9, 0, 2008, 1413}},     // 190 %: moved left and up
      {{0, -1413, 1999, 0}, 0, 2048, 1000, {9, 0, 2008, 1000}},     // taller than the screen: cut
      {{0, -1413, 1999, 0}, 0, 2048, 0, {9, 0, 2008, 944}},         // no screen height: cut
      {{0, -1413, 1999, 0}, 0, 1000, 1536, {0, 0, 1999, 1413}},     // wider than the screen: at its left
      {{0, -372, 526, 0}, 0, 2048, 1536, {200, 572, 726, 944}},     // 50 %: the box at half size
  };
  for (const auto& c : cases) {
    int32_t box[4];
    // The box keeps the template's left and top where it can. At 190 % the right edge would be 200
    // + 1999 = 2199 on a screen of 2048, so the left becomes 2048 - 1999 - 40 = 9. The bottom
    // would be 944 - 1413 = -469, so the box rises to stand on 0 and its top is cut at the
    // screen's height, or stays at 944 when that height is 0.
    graph_window_place(templ, c.extent, c.step, c.screen, c.screen_height, box);
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), std::vector<int32_t>(c.box, c.box + 4))
        << c.extent[2] << " " << c.step << " " << c.screen_height;
  }
}

TEST_F(GraphWindows, TheListCountsModifiedGraphsAndTitlesShowTheMark) {
  Graph *a = nullptr, *b = nullptr;
  // The second argument false makes a graph without opening a window, so the list and the titles
  // can be tested on their own.
  ASSERT_FALSE(graph_new(&a, false));
  ASSERT_FALSE(graph_new(&b, false));
  EXPECT_EQ(graph_count(), 2);
  EXPECT_EQ(a->name, "Graph");
  EXPECT_TRUE(graph_is_graph(a));
  // The address of the pointer variable is not a graph's address. The lookup has to turn down a
  // pointer that is not in the list.
  EXPECT_FALSE(graph_is_graph(&a));
  EXPECT_EQ(graph_count_modified(), 0);
  a->zoom = 75;
  ASSERT_FALSE(graph_set_modified(a, "/tmp/sales.gr1", true));
  EXPECT_EQ(graph_count_modified(), 1);
  EXPECT_EQ(graph_title_text(*a), "/tmp/sales.gr1 at 75% *");
  // A null name keeps the name the graph has and changes just the modified mark.
  ASSERT_FALSE(graph_set_modified(a, nullptr, false));
  EXPECT_EQ(graph_title_text(*a), "/tmp/sales.gr1 at 75%");
  // A 300-byte name is kept whole.
  const std::string long_name(300, 'n');
  ASSERT_FALSE(graph_set_modified(b, long_name.c_str(), false));
  EXPECT_EQ(b->name, long_name);
  // A title longer than its buffer gives up the path's front, keeping the
  // zoom and the mark.
  b->zoom = 100;
  const std::string huge(2000, 'h');
  ASSERT_FALSE(graph_set_modified(b, huge.c_str(), true));
  const std::string title = b->title;
  // The title fills its buffer to the last byte before the terminator. The three dots stand for
  // the part of the name cut from the front, and the ten characters of " at 100% *" survive at the
  // end.
  EXPECT_EQ(title.size(), sizeof b->title - 1);
  EXPECT_EQ(title.substr(0, 4), "...h");
  EXPECT_EQ(title.substr(title.size() - 10), " at 100% *");
  ASSERT_FALSE(graph_close(a));
  // After the close, a serves only as an address to look up; nothing may be read through it.
  EXPECT_FALSE(graph_is_graph(a));
  EXPECT_EQ(graph_count(), 1);
  // Closing hands back the error it was given.
  EXPECT_TRUE(graph_close(b, err_make(1, "txt1")).is_error());
  EXPECT_EQ(graph_count(), 0);
}

TEST_F(GraphWindows, AGraphFileOpensIntoItsWindowShowingTheChart) {
  const std::string path = fixture("charts.gr1");
  Graph* g = nullptr;
  const Err opened = graph_open_file(path.c_str(), &g);
  ASSERT_TRUE(opened.ok()) << opened.text();
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->window, 0);
  EXPECT_EQ(graph_of_window(g->window), g);
  EXPECT_FALSE(g->chart.empty());
  EXPECT_STREQ(wimp_window_title_text(g->window), (path + " at " + std::to_string(g->zoom) + "%").c_str());

  // The extent is the page at the graph's zoom.
  WindowState s;
  ASSERT_FALSE(wimp_get_window_state(g->window, &s));
  int32_t extent[4];
  // The expected extent is worked out from the zoom that opening the file chose, which depends on
  // the screen, so the test holds on a screen of any size.
  graph_window_extent(*g, extent);
  EXPECT_EQ(extent[2], kGraphPageWidth * g->zoom / 100 / 256);
  EXPECT_EQ(extent[1], -(kGraphPageHeight * g->zoom / 100 / 256));

  // At 100 % the whole page shows in the template's box.
  g->zoom = 100;
  // The zoom was set directly in the graph, which leaves the window as it was. The extent, the
  // open box and the title therefore have to be brought into line one by one here.
  graph_window_extent(*g, extent);
  ASSERT_FALSE(wimp_set_extent(g->window, extent));
  // The box is the template's own, 200,200 to 1252,944. The zeros are the scroll offsets, and -1
  // opens the window in front of the others.
  WindowOpen o{g->window, {200, 944 - 744, 200 + 1052, 944}, 0, 0, -1};
  ASSERT_FALSE(wimp_open_window(&o));
  ASSERT_FALSE(graph_update_title(g));
  // Lets Qt deliver the pending paint events before the window is saved as a picture.
  QApplication::processEvents();
  const std::string shot = std::string(QB_WINSHOTS) + "/graph_window.png";
  HostWindow* host = window_host(g->window);
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(host->save_image(shot.c_str()));
  const QImage image = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(image.isNull());
  // Something other than the white page is drawn in the plot area.
  int coloured = 0;
  // Looks at every second pixel in the middle half of the picture both ways, which leaves out the
  // borders. The mask drops the alpha byte, which is set in RGB32 and would make white compare
  // unequal.
  for (int y = image.height() / 4; y < image.height() * 3 / 4; y += 2)
    for (int x = image.width() / 4; x < image.width() * 3 / 4; x += 2)
      if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) ++coloured;
  EXPECT_GT(coloured, 100);

  // An unmodified graph closes on a close request.
  ASSERT_FALSE(graph_set_modified(g, nullptr, true));
  EXPECT_STREQ(wimp_window_title_text(g->window), (path + " at 100% *").c_str());
  // The mark is taken off again because a modified graph would put the save question, and nothing
  // here would answer it.
  ASSERT_FALSE(graph_set_modified(g, nullptr, false));
  // The handle is copied first, since g must not be read once the close request has closed the
  // graph.
  const WindowHandle w = g->window;
  EXPECT_EQ(close_request(w), 1);
  EXPECT_EQ(graph_count(), 0);
  EXPECT_EQ(window_host(w), nullptr);
}

TEST_F(GraphWindows, ABadFileGivesItsErrorAndNoWindow) {
  const std::string missing = fixture("no_such.gr1");
  const std::string bad = std::string(QB_TEST_TMP) + "/graph_window_bad.gr1";
  std::ofstream(bad) << "##NoSuchCommand 1\r\n";
  for (const std::string& path : {missing, bad}) {
    Graph* g = nullptr;
    EXPECT_TRUE(graph_open_file(path.c_str(), &g).is_error()) << path;
    // A failed open must leave the caller's pointer null and add nothing to the list, whether the
    // file is absent or holds a command that is not known.
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(graph_count(), 0);
  }
}

TEST_F(GraphWindows, EachNewWindowOpensLowerThanTheLast) {
  Graph *a = nullptr, *b = nullptr;
  ASSERT_FALSE(graph_new(&a, true));
  ASSERT_FALSE(graph_new(&b, true));
  EXPECT_STREQ(wimp_window_title_text(a->window), ("Untitled at " + std::to_string(a->zoom) + "%").c_str());
  WindowState sa, sb;
  ASSERT_FALSE(wimp_get_window_state(a->window, &sa));
  ASSERT_FALSE(wimp_get_window_state(b->window, &sb));
  // Index 3 is the top of the visible box. Both windows have the same zoom and size, so the
  // difference is exactly one step of 64, and the left edges agree.
  EXPECT_EQ(sa.visible[3] - sb.visible[3], 64);
  EXPECT_EQ(sa.visible[0], sb.visible[0]);

  // An empty graph's window shows its empty chart.
  EXPECT_FALSE(a->chart.empty());
  QApplication::processEvents();
  HostWindow* host = window_host(a->window);
  ASSERT_NE(host, nullptr);
  EXPECT_TRUE(host->save_image((std::string(QB_WINSHOTS) + "/graph_window_new.png").c_str()));
}

TEST_F(GraphWindows, ZoomKeysSetTheZoomExtentAndTitle) {
  Graph* g = nullptr;
  ASSERT_FALSE(graph_new(&g, true));
  // One code sets 100 %, one halves, one doubles, and 401 to 409 set 10 % to 90 %. Halving rounds
  // down but stops at 1, so 3 gives 1 and 1 stays 1. Doubling stops at 999, so 600 gives 999 and
  // not 1200.
  const struct {
    int32_t from, code, to;
  } cases[] = {{150, 474, 100}, {100, 475, 50}, {1, 475, 1}, {3, 475, 1}, {400, 507, 800}, {999, 507, 999},
               {600, 507, 999}, {100, 401, 10}, {100, 405, 50}, {100, 409, 90}};
  for (const auto& c : cases) {
    g->zoom = c.from;
    EXPECT_EQ(key(g->window, c.code), 1) << c.code;
    EXPECT_EQ(g->zoom, c.to) << c.from << " " << c.code;
    WindowState s;
    ASSERT_FALSE(wimp_get_window_state(g->window, &s));
    int32_t extent[4];
    graph_window_extent(*g, extent);
    EXPECT_EQ(extent[2], static_cast<int32_t>(kGraphPageWidth * int64_t(c.to) / 100 / 256));
    EXPECT_STREQ(wimp_window_title_text(g->window), ("Untitled at " + std::to_string(c.to) + "%").c_str());
  }
  EXPECT_FALSE(g->modified) << "zooming changes no data";
  // Unknown keys go on to the desktop.
  EXPECT_EQ(key(g->window, 'a'), 0);
  // 410 comes straight after the run of percentage keys and must not be taken as 100 %.
  EXPECT_EQ(key(g->window, 410), 0);
}

TEST_F(GraphWindows, TheGridKeyMarksTheGraphAndTheDefaultsWithoutDrawing) {
  Graph* g = nullptr;
  ASSERT_FALSE(graph_new(&g, true));
  const int32_t grid = g->record.grid;
  // A copy of the drawn chart's bytes. Comparing it after the key shows that the record changed
  // while the chart was not drawn again.
  const std::vector<uint8_t> chart = g->chart;
  EXPECT_EQ(key(g->window, 458), 1);
  EXPECT_EQ(g->record.grid, grid ? 0 : 1);
  EXPECT_EQ(graph_defaults().grid, g->record.grid);
  EXPECT_TRUE(g->modified);
  EXPECT_EQ(g->chart, chart);
  EXPECT_EQ(key(g->window, 458), 1);
  EXPECT_EQ(g->record.grid, grid);
  // The defaults are shared by the tests in this program, so the value is put back even if one of
  // the checks above failed.
  graph_defaults_edit().grid = grid;
}

TEST_F(GraphWindows, CtrlRMakesThePagesFramesSnap) {
  Graph* g = nullptr;
  ASSERT_FALSE(graph_new(&g, true));
  ASSERT_NE(g->layout, nullptr);
  // (A new page snaps already; cleared, Ctrl-R sets it again.)
  g->layout->flags &= ~0x810u;
  // Both bits of 0x810 were cleared, and the key may bring back just 0x800. Comparing with the
  // earlier flags also shows that no other bit moves.
  const uint32_t before = g->layout->flags;
  EXPECT_EQ(key(g->window, 18), 1);
  EXPECT_EQ(g->layout->flags, before | 0x800);
  EXPECT_EQ(key(g->window, 18), 1);  // set, not toggled
  EXPECT_EQ(g->layout->flags, before | 0x800);
  EXPECT_FALSE(g->modified);
  // Ctrl-F (placing) is left to the desktop: nothing on a graph's page
  // would place the frame or end the mode.
  EXPECT_EQ(key(g->window, 6), 0);
  EXPECT_EQ(g->layout->flags, before | 0x800);
}

TEST_F(GraphWindows, CtrlF2ClosesAnUnmodifiedGraphAndShiftCtrlF2NothingAtAll) {
  Graph* g = nullptr;
  ASSERT_FALSE(graph_new(&g, true));
  // Claimed although nothing happens: the key stops here and is not passed on to the desktop, and
  // the graph stays open.
  EXPECT_EQ(key(g->window, 0x1B2), 1);
  EXPECT_EQ(graph_count(), 1);
  EXPECT_EQ(key(g->window, 0x1A2), 1);
  EXPECT_EQ(graph_count(), 0);
}

TEST_F(GraphWindows, AModifiedGraphAsksBeforeClosingEvenWhenUntitled) {
  const std::string dir = std::string(QB_TEST_TMP) + "/graph_window_save";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/sales.gr1";
  // Each row is one answer to the save question and what must follow from it: whether the graph is
  // still open, whether the file exists and whether the Save box came up.
  const struct {
    const char* name;  // null: untitled
    int32_t icon;
    bool open_after, written;
    int dialogue;  // the Save box's file dialogue: 0 not expected, 1 chooses `file`, 2 cancelled
  } cases[] = {
      {nullptr, 2, true, false, 0},   // Cancel
      {nullptr, 3, false, false, 0},  // Discard
      {nullptr, 1, false, true, 1},   // Save: an untitled graph saves through the Save box
      {nullptr, 1, true, false, 2},   // ... and stays when that is cancelled
      {"sales", 1, false, true, 0},   // Save to its file, then close
  };
  for (const auto& c : cases) {
    // Removed for each row, so a file left by an earlier Save cannot pass for one written by this
    // row.
    std::filesystem::remove(file);
    int dialogues = 0;
    std::string proposed;
    // The script holds references to variables of this loop pass, so it has to be cleared before
    // the pass ends.
    set_modal_script([&](ModalSession& session) {
      ++dialogues;
      proposed = session.file_name();
      if (c.dialogue == 1) {
        session.set_file_name(file);
        EXPECT_TRUE(session.accept());
      } else {
        session.cancel();
      }
    });
    Graph* g = nullptr;
    ASSERT_FALSE(graph_new(&g, true));
    // The row's name only tells titled from untitled. The name the graph really gets is the full
    // path in `file`, so Save can write there without a dialogue.
    ASSERT_FALSE(graph_set_modified(g, c.name ? file.c_str() : nullptr, true));
    g_questions = 0;
    // The close event is claimed for every answer, Cancel included, so the claim does not tell
    // whether the graph closed; the count below does.
    EXPECT_EQ(close_answering(g->window, c.icon), 1);
    EXPECT_EQ(g_questions, 1) << c.icon;
    EXPECT_EQ(dbox_window(), 0);
    EXPECT_EQ(graph_count(), c.open_after ? 1 : 0) << c.icon;
    EXPECT_EQ(std::filesystem::exists(file), c.written) << c.icon;
    if (c.written) {
      // Loading the file back shows that it is a whole graph file and not merely a file that
      // exists.
      GraphRecord back(graph_defaults());
      EXPECT_FALSE(graph_load_file(&back, file.c_str()));
    }
    EXPECT_EQ(dialogues, c.dialogue ? 1 : 0) << c.icon;
    if (c.dialogue) {
      EXPECT_NE(proposed.find("Graph"), std::string::npos) << proposed;
    }
    set_modal_script(nullptr);
    // Closes the graph that the cancelled rows leave open, so the count in the next row starts
    // from 0.
    EXPECT_FALSE(graph_close_all());
  }
  // A save that fails keeps the graph and reports; a directory is in the way.
  Graph* g = nullptr;
  ASSERT_FALSE(graph_new(&g, true));
  ASSERT_FALSE(graph_set_modified(g, dir.c_str(), true));
  g_questions = 0;
  // Armed by hand and not through close_answering, because that helper expects the close to
  // succeed and returns just the claim. Here the error itself is wanted.
  g_answer_icon = 1;
  ASSERT_FALSE(wind_idle_claim(answer_when_idle, nullptr, clock_tick_ms()));
  EXPECT_TRUE(graph_close_query(g, true, false).is_error());
  wind_idle_release(answer_when_idle, nullptr).ignore();
  EXPECT_EQ(graph_count(), 1);
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  // Adjust on the close icon leaves a modified graph; no close asked, nothing.
  EXPECT_FALSE(graph_close_query(g, true, true));
  EXPECT_FALSE(graph_close_query(g, false, false));
  EXPECT_EQ(graph_count(), 1);
  // Still 1, so neither of the two calls above put a question.
  EXPECT_EQ(g_questions, 1);
  std::filesystem::remove_all(dir);
}

// A file of `type` dropped on the window (DataLoad from another task).
int drop(WindowHandle w, const std::string& path, int32_t type, const char* refused = nullptr) {
  WimpEvent e;
  e.word[0] = wimp::kUserMessageRecorded;
  int32_t* m = e.data();
  // The size is 44 bytes of header plus the name and its terminator, rounded up to a multiple of
  // 4: a path of 10 characters gives 58 & ~3 = 56. Word 5 is the window, word 6 the icon, word 9
  // the estimated size and word 10 the file type. The name starts at word 11, which is byte 44.
  m[0] = static_cast<int32_t>((44 + path.size() + 1 + 3) & ~size_t{3}), m[1] = 77, m[2] = 5, m[3] = 0, m[4] = 3, m[5] = w, m[6] = -1, m[9] = 64, m[10] = type;
  // At most 207 characters of the path fit with the terminator. The size above counts the whole
  // path, so test paths have to stay shorter than that.
  std::snprintf(reinterpret_cast<char*>(m + 11), 256 - 48, "%s", path.c_str());
  int claimed = 0;
  const Err r = wind_process_event(&e, &claimed);
  // A refused file still counts as claimed. The refusal shows in the error that comes back, so the
  // caller names the token it expects.
  if (refused)
    EXPECT_STREQ(r.token(), refused);
  else
    EXPECT_FALSE(r) << r.text();
  return claimed;
}

TEST_F(GraphWindows, AGraphOrCsvFileDroppedOnTheWindowJoinsTheData) {
  Graph* g = nullptr;
  ASSERT_FALSE(graph_new(&g, true));
  const std::vector<uint8_t> empty = g->chart;
  const std::string csv = std::string(QB_TEST_TMP) + "/graph_window_drop.csv";
  std::ofstream(csv) << "\"Month\",\"Sales\"\r\n\"Jan\",3\r\n\"Feb\",5\r\n";
  // The rows run on the same graph, so the sets add up: none after the refused text, one after the
  // CSV file, two after the graph file.
  const struct {
    std::string path;
    int32_t type;
    int claimed;
    size_t sets;
    const char* refused;
  } cases[] = {
      {csv, 0xFFF, 1, 0, "BadImpGr"},                  // text on the chart: refused
      {csv, 0xDFE, 1, 1, nullptr},                     // CSV
      {fixture("charts.gr1"), 0xC28, 1, 2, nullptr},   // a graph file's data sets
  };
  for (const auto& c : cases) {
    EXPECT_EQ(drop(g->window, c.path, c.type, c.refused), c.claimed) << c.type;
    EXPECT_EQ(g->record.data_sets.size(), c.sets) << c.type;
  }
  EXPECT_TRUE(g->modified);
  EXPECT_NE(g->chart, empty);
  std::remove(csv.c_str());
}

TEST_F(GraphWindows, APaletteDroppedOnTheToolboxRecoloursAndABadOneChangesNothing) {
  Graph* g = nullptr;
  ASSERT_FALSE(graph_open_file(fixture("charts.gr1").c_str(), &g));
  // The palettes are shared by all graphs, so a copy is kept to put back at the end.
  const GraphPalettes saved = graph_palettes();
  const std::vector<uint8_t> before = g->chart;
  const std::string bad = std::string(QB_TEST_TMP) + "/graph_window_bad.fed";
  const std::string good = std::string(QB_TEST_TMP) + "/graph_window_good.fed";
  std::ofstream(bad) << "FF,00,00\nnot a colour\n";
  std::ofstream(good) << "# mine\nFF,FF,FF\nEE,EE,EE\nCC,CC,CC\n99,99,99\n77,77,77\n55,55,55\n33,33,33\n00,00,00\n"
                         "00,80,FF\nFF,80,00\n";
  // The list is a reference into the shared palettes, so it shows what each drop did. The entries
  // beside it are a copy and keep the old colours for the comparison.
  const GraphColourList& list = graph_palettes().select(graph_drawn_style(g->record));
  const std::vector<uint32_t> entries = list.entries;
  EXPECT_EQ(drop(g->toolbox.window, bad, 0xFED, "BadPal"), 1);
  // The bad file starts with a good colour, so this also shows that the lines before the faulty
  // one are not taken over by themselves.
  EXPECT_EQ(list.entries, entries);
  EXPECT_EQ(g->chart, before);
  EXPECT_EQ(drop(g->toolbox.window, good, 0xFED), 1);
  // Eight greys and two colours; the line starting with # is not counted. The check is an ASSERT
  // because the next line reads entry 8.
  ASSERT_EQ(list.entries.size(), 10u);
  EXPECT_EQ(list.colour(8), 0xFF800000u);  // BBGGRR00: red 00, green 80, blue FF
  EXPECT_NE(g->chart, before);
  graph_palettes_edit() = saved;
  std::remove(bad.c_str());
  std::remove(good.c_str());
}

TEST_F(GraphWindows, FilesDroppedOnTheToolboxBringTheirDataAndOtherTypesAreRefused) {
  const std::string csv = std::string(QB_TEST_TMP) + "/graph_toolbox_drop.csv";
  std::ofstream(csv) << "\"Month\",\"Sales\"\r\n\"Jan\",3\r\n\"Feb\",5\r\n";
  const struct {
    std::string path;
    int32_t type;
    size_t sets;
    const char* refused;
  } cases[] = {
      {csv, 0xFFF, 1, nullptr},                   // text
      {csv, 0xDFE, 1, nullptr},                   // CSV
      {fixture("charts.gr1"), 0xC28, 1, nullptr}, // a graph file's data set
      {csv, 0xAFF, 0, "badftype"},                // a Draw file: refused, nothing changes
  };
  // Each row gets a new graph, so the counts do not add up here. Plain text, which the chart's
  // window refuses, is accepted on the toolbox.
  for (const auto& c : cases) {
    Graph* g = nullptr;
    ASSERT_FALSE(graph_new(&g, true));
    const std::vector<uint8_t> empty = g->chart;
    EXPECT_EQ(drop(g->toolbox.window, c.path, c.type, c.refused), 1) << c.type;
    EXPECT_EQ(g->record.data_sets.size(), c.sets) << c.type;
    EXPECT_EQ(g->modified, c.sets > 0) << c.type;
    EXPECT_EQ(g->chart != empty, c.sets > 0) << c.type;
    if (c.refused) {
      EXPECT_STRNE(msgs_lookup(c.refused), c.refused);  // a text of its own
    }
    EXPECT_FALSE(graph_close_all());
  }
  std::remove(csv.c_str());
}

// A name chosen in the Save box where a file already stands replaces it
// only when the user says so; No leaves the file as it was.
TEST_F(GraphWindows, TheSaveBoxAsksBeforeReplacingAFile) {
  const std::string dir = std::string(QB_TEST_TMP) + "/graph_window_replace";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/kept.gr1";
  // Reads the file afresh at each call, so it gives what is on the disk at that moment.
  auto bytes = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::ofstream(file) << "not to be lost";
  set_modal_script([&](ModalSession& session) {
    session.set_file_name(file);
    EXPECT_TRUE(session.accept());
  });
  std::vector<std::string> asked;
  int answer = 1;  // No
  // The hook returns the number of the button, 0 for Yes and 1 for No. It holds references to
  // `asked` and `answer`, so the old hook has to be back in place before the test returns.
  const QuestionBoxHook old = set_question_box_hook([&](const std::string& text, const std::vector<std::string>&) {
    asked.push_back(text);
    return answer;
  });
  Graph* g = nullptr;
  ASSERT_FALSE(graph_new(&g, true));
  // Marked as modified but given no name, so that saving goes through the Save box and its
  // overwrite question.
  ASSERT_FALSE(graph_set_modified(g, nullptr, true));
  // Starts as true so that the save has to clear it. Answering No is not an error: the call
  // succeeds and reports through `done` that nothing was saved.
  bool done = true;
  EXPECT_FALSE(graph_save(g, &done));
  EXPECT_FALSE(done);
  EXPECT_EQ(bytes(), "not to be lost");
  EXPECT_TRUE(g->modified);
  answer = 0;  // Yes
  EXPECT_FALSE(graph_save(g, &done));
  EXPECT_TRUE(done);
  GraphRecord back(graph_defaults());
  EXPECT_FALSE(graph_load_file(&back, file.c_str()));
  // One question for each save. The No of the first is not remembered for the second.
  EXPECT_EQ(asked, (std::vector<std::string>{"Do you want to overwrite the existing file?",
                                             "Do you want to overwrite the existing file?"}));
  set_question_box_hook(old);
  set_modal_script(nullptr);
  EXPECT_FALSE(graph_close_all());
  std::filesystem::remove_all(dir);
}

TEST_F(GraphWindows, ASaveThatFailsKeepsTheOldFileAndTheGraphModified) {
  const std::string dir = std::string(QB_TEST_TMP) + "/graph_window_failed_save";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/charts.gr1";
  // Works on a copy, since the last save in this test really replaces the file.
  std::filesystem::copy_file(fixture("charts.gr1"), file);
  auto bytes = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = bytes();
  Graph* g = nullptr;
  ASSERT_FALSE(graph_open_file(file.c_str(), &g));
  // Chosen to differ from the value in the file whichever it is: 3 becomes 4 and anything else
  // becomes 3. Otherwise the final check for changed bytes could fail after a good save.
  g->record.print_copies = g->record.print_copies == 3 ? 4 : 3;  // a change the file will show
  ASSERT_FALSE(graph_set_modified(g, file.c_str(), true));
  // Each of these stops the save at a different stage. For the old bytes to survive a failed
  // rename, the new contents must first have gone to a file of another name, and that file must be
  // gone afterwards too.
  const FsOp faults[] = {FsOp::kRename, FsOp::kWrite, FsOp::kOpen};
  for (FsOp op : faults) {
    FaultFs fault;
    FileSystem* old = fs_install(&fault);
    fault.fail_always(op, EIO);
    bool done = true;
    const Err e = graph_save(g, &done);
    // The real file system is put back before the checks and before `fault` goes out of scope, as
    // the installed pointer would otherwise outlive its object.
    fs_install(old);
    EXPECT_TRUE(e.is_error()) << int(op);
    EXPECT_FALSE(done) << int(op);
    EXPECT_TRUE(g->modified) << int(op);
    EXPECT_EQ(bytes(), before) << int(op);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << int(op);  // no leftovers
  }
  bool done = false;
  // The same graph now saves without a fault, so the failed attempts left it in a state that can
  // still be saved.
  ASSERT_FALSE(graph_save(g, &done));
  EXPECT_TRUE(done);
  EXPECT_FALSE(g->modified);
  EXPECT_NE(bytes(), before);
  std::filesystem::remove_all(dir);
}

int click_on(WindowHandle w) {
  WimpEvent e;
  e.word[0] = wimp::kMouseClick;
  e.word[3] = 4;
  e.word[4] = w;
  int claimed = 0;
  EXPECT_FALSE(wind_process_event(&e, &claimed));
  return claimed;
}

TEST_F(GraphWindows, OnlyAGraphsWindowHoldsTheDragAndMisuseIsShown) {
  std::vector<std::string> shown;
  const ErrorBoxHook old = set_error_box_hook([&](const std::string& t) { shown.push_back(t); });
  drag_calls().clear();
  // Null-event claims are compared with this starting number, so claims held elsewhere do not
  // matter.
  const int claims = wind_null_claims();
  Graph *g1 = nullptr, *g2 = nullptr;
  ASSERT_FALSE(graph_new(&g1, true));
  ASSERT_FALSE(graph_new(&g2, true));
  g2->zoom = 200;
  // Neither a stranger's window nor a toolbox can claim.
  for (WindowHandle w : {WindowHandle(0), WindowHandle(987654), g1->toolbox.window}) {
    // Starts as true, so the test sees that a refusal writes false and does not merely leave the
    // variable alone.
    bool claimed = true;
    graph_drag_claim(w, drag_proc_a, &claimed);
    EXPECT_FALSE(claimed) << w;
  }
  EXPECT_FALSE(graph_drag_held());
  // The steps build on one another. The second claim takes the drag from g1, so the release
  // through g1 in the third step names the wrong window but still ends it, and the fourth finds
  // nothing left to release.
  const struct {
    Graph* graph;
    DragProc proc;
    const char* shown;  // null: nothing shown
    bool held;
  } steps[] = {
      {g1, drag_proc_a, nullptr, true},
      {g2, drag_proc_b, "Drag already registered", true},  // replaces it
      {g1, nullptr, "Wrong window handle when releasing drag", false},  // released all the same
      {g2, nullptr, "Drag already released", false},
  };
  int n = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(n++);
    shown.clear();
    bool claimed = false;
    graph_drag_claim(s.graph->window, s.proc, &claimed);
    EXPECT_TRUE(claimed);
    EXPECT_EQ(shown, s.shown ? std::vector<std::string>{s.shown} : std::vector<std::string>{});
    EXPECT_EQ(graph_drag_held(), s.held);
    // Replacing one drag by another keeps a single claim on null events; it does not add a second.
    EXPECT_EQ(wind_null_claims(), claims + (s.held ? 1 : 0));
    // n was already raised by the trace line above, so 2 means the second step, in which g2 has
    // just taken the drag.
    if (n == 2) {
      // The second graph's drag takes its window's events, at its zoom and
      // with its page's state; the first graph's window is its own again.
      EXPECT_EQ(click_on(g2->window), 1);
      ASSERT_EQ(drag_calls().size(), 1u);
      EXPECT_EQ(drag_calls()[0].proc, 'b');
      EXPECT_EQ(drag_calls()[0].reason, wimp::kMouseClick);
      EXPECT_DOUBLE_EQ(drag_calls()[0].scale, 0.005);
      EXPECT_DOUBLE_EQ(drag_calls()[0].scale, graph_layout_scale(*g2));
      ASSERT_NE(g2->layout, nullptr);
      EXPECT_EQ(drag_calls()[0].state, layout_view_state(g2->layout));
      click_on(g1->window);
      EXPECT_EQ(drag_calls().size(), 1u);
    }
  }
  // The event routine run without a procedure.
  shown.clear();
  WimpEvent null_event;
  int claimed = 0;
  // Calling the routine with no drag held gives both a returned error and a shown message.
  EXPECT_STREQ(graph_drag_event(&null_event, &claimed).token(), "GrDrag4");
  EXPECT_EQ(shown, std::vector<std::string>{"Graph_dragevent called with DragProc == NULL"});
  // The database windows' drag hook asks the graph part first: a graph's
  // window is the graph part's drag, any other handle the windows' own.
  shown.clear();
  dbwin_drag_hook(g1->window, drag_proc_a);
  EXPECT_TRUE(graph_drag_held());
  EXPECT_FALSE(dbwin_drag_registered());
  dbwin_drag_hook(g1->window, nullptr);
  EXPECT_FALSE(graph_drag_held());
  dbwin_drag_hook(987654, drag_proc_a);
  EXPECT_FALSE(graph_drag_held());
  EXPECT_TRUE(dbwin_drag_registered());
  dbwin_drag_hook(987654, nullptr);
  EXPECT_FALSE(dbwin_drag_registered());
  EXPECT_TRUE(shown.empty());
  // Closing the graph that holds the drag ends it, without a word.
  bool taken = false;
  graph_drag_claim(g2->window, drag_proc_a, &taken);
  EXPECT_TRUE(graph_drag_held());
  EXPECT_FALSE(graph_close(g2));
  EXPECT_FALSE(graph_drag_held());
  EXPECT_EQ(wind_null_claims(), claims);
  // The other graph can claim straight after the close without the message about a drag already
  // registered, so the closed graph left no registration behind.
  graph_drag_claim(g1->window, drag_proc_b, &taken);
  EXPECT_TRUE(shown.empty());
  graph_drag_claim(g1->window, nullptr, &taken);
  EXPECT_TRUE(shown.empty());
  // The hook writes to the local `shown`, so it has to be taken out before the test returns.
  set_error_box_hook(old);
}

// A window-information request for `w` from task 77 (my_ref 5), offered to
// the handlers; the answer taken from the queue.
int window_info(WindowHandle w, WimpEvent* answer) {
  WimpEvent e;
  e.word[0] = wimp::kUserMessage;
  int32_t* m = e.data();
  m[0] = 28, m[1] = 77, m[2] = 5, m[3] = 0, m[4] = wimp::kActionWindowInfo, m[5] = w;
  int claimed = 0;
  EXPECT_FALSE(wind_process_event(&e, &claimed));
  *answer = WimpEvent{};
  // The queue is read only when the request was claimed. With no claim the answer stays blank, and
  // a caller can check for itself that nothing was queued.
  if (claimed) { EXPECT_TRUE(wimp_take_event(answer)); }
  return claimed;
}

TEST_F(GraphWindows, AskedForWindowInfoTheGraphGivesItsLeafNameAndTheGraphSprite) {
  Graph* g = nullptr;
  ASSERT_FALSE(graph_new(&g, true));
  // The rows rename the same graph one after another. The null name leaves it as it was made, so
  // that row has to come first.
  const struct {
    const char* name;
    const char* title;
  } cases[] = {
      {nullptr, "Untitled"},
      {"/home/sam/Charts/Sales.gr1", "Sales.gr1"},
      {"/home/sam/Charts/Quarterly sales by region.gr1", "Quarterly sales by r"},  // 20 characters
      {"Short", "Short"},
  };
  for (const auto& c : cases) {
    if (c.name) { ASSERT_FALSE(graph_set_modified(g, c.name, false)); }
    WimpEvent answer;
    ASSERT_EQ(window_info(g->window, &answer), 1) << c.title;
    const int32_t* m = answer.data();
    const char* bytes = reinterpret_cast<const char*>(m);
    EXPECT_EQ(answer.reason(), wimp::kUserMessage);
    EXPECT_EQ(m[wimp::kMsgSize], int32_t(kWindowInfoSize));
    // The answer refers back to the request's my_ref of 5, which is how the asking task matches
    // the two.
    EXPECT_EQ(m[wimp::kMsgYourRef], 5);
    EXPECT_EQ(m[wimp::kMsgAction], wimp::kActionWindowInfo);
    EXPECT_EQ(m[wimp::kMsgData], g->window);
    EXPECT_STREQ(bytes + kWindowInfoSprite, "file_c28");
    EXPECT_STREQ(bytes + kWindowInfoTitle, c.title);
  }
  // Asked about another window, the graph answers nothing.
  WimpEvent answer;
  EXPECT_EQ(window_info(g->toolbox.window, &answer), 0);
  // No claim and an empty queue: the toolbox belongs to the graph, yet the request for it is left
  // to others.
  EXPECT_FALSE(wimp_take_event(&answer));
}

}  // namespace QB_FILE_NS
