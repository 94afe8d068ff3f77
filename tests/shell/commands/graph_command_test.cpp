// The "Graphs" command of a database window: it asks the graph part for a
// graph (0x82130), which answers with its window (0x82131), and the
// records go to it as a graph data file.  They become a new graph window in
// the main frame, fields named from the table; X and Y chosen, Draw gives a
// bar chart (shell_graph_from_records.png); saved and read back, the data
// is the same.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>

#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/views/view_frames.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/scrap.h"
#include "desktop/core/task.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "graphs/graph_fields.h"
#include "graphs/graph_file.h"
#include "graphs/graph_frames.h"
#include "graphs/graph_list.h"
#include "graphs/graph_save.h"
#include "graphs/graph_toolbox.h"
#include "graphs/graph_window.h"
#include "host/services/profile.h"
#include "platform/qt/application.h"
#include "recordviews/stock_database.h"
#include "render/graphics/desktop_services.h"
#include "shell/app/app_messages.h"
#include "shell/app/app_start.h"
#include "shell/menus/appmenu.h"
#include "shell/app/child_frames.h"
#include "shell/commands/graph_command.h"
#include "shell/app/graph_frames.h"
#include "shell/app/main_frame.h"
#include "shell/documents/quillbase_doc.h"
#include "support/test_dir.h"
#include "transfer/transfer_start.h"

namespace QB_FILE_NS {

class GraphCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    // Events an earlier test left queued (a quit message among them would
    // close this test's graphs while their frames show).
    wimp_queue_reset();
    render_install_desktop_services();
    transfer_install_drivers();
    set_host_window_factory(nullptr);
    profile_set_path(dir_.path("profile.ini"));
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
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
    app_start_state().complete = true;
    shell_install_view_frames();
    shell_install_graph_frames();
    // The records go through the scrap file; the graph part's side of the
    // exchange.
    ASSERT_FALSE(scrap_start());
    ASSERT_FALSE(wind_register_event_handler(0, nullptr, nullptr, app_query_quit, nullptr));
  }
  void TearDown() override {
    wimp_drain_queue();
    wind_deregister_event_handler(0, app_query_quit, nullptr).ignore();
    wind_deregister_event_handler(0, graph_request_answers, nullptr).ignore();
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
  // Nothing yet: the messages are queued.
  EXPECT_EQ(graph_count(), 0);
  wimp_drain_queue();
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
  for (size_t i = 0; i < a.cells.size(); ++i) EXPECT_EQ(a.text_of(a.cells[i]), b.text_of(b.cells[i])) << i;
  EXPECT_EQ(graph_axis_names(back, 1, ",", false, 0), graph_axis_names(g->record, 1, ",", false, 0));
  EXPECT_EQ(graph_axis_names(back, 0, ",", false, 0), "Item");
}

TEST_F(GraphCommand, NoWindowNoGraph) {
  ASSERT_FALSE(appmenu_run_by_name(nullptr, "Graphs"));
  wimp_drain_queue();
  EXPECT_EQ(graph_count(), 0);
  EXPECT_STREQ(graph_request_send(nullptr).token(), "ErNoDB");
}

// Takes the queued events; the user messages' blocks, in order.
std::vector<std::vector<int32_t>> queued_messages() {
  std::vector<std::vector<int32_t>> out;
  WimpEvent e;
  while (wimp_take_event(&e))
    if (e.reason() == wimp::kUserMessage || e.reason() == wimp::kUserMessageRecorded)
      out.emplace_back(e.data(), e.data() + 9);
  return out;
}

TEST_F(GraphCommand, TheGraphPartAnswersARequestWithItsNewWindow) {
  WimpEvent e;
  e.word[0] = wimp::kUserMessageRecorded;
  int32_t* m = e.data();
  m[wimp::kMsgSize] = 24, m[wimp::kMsgSender] = wimp_task_handle(), m[wimp::kMsgMyRef] = 41;
  m[wimp::kMsgAction] = kMessageGraphRender;
  int claimed = 0;
  ASSERT_FALSE(app_query_quit(&e, nullptr, &claimed));
  EXPECT_EQ(claimed, 1);
  ASSERT_EQ(graph_count(), 1);
  Graph* g = graph_at(0);
  EXPECT_NE(g->window, 0);
  EXPECT_EQ(g->requester_task, wimp_task_handle());
  EXPECT_EQ(g->requester_ref, 41);
  const auto sent = queued_messages();
  ASSERT_EQ(sent.size(), 1u);
  const std::vector<int32_t> expected = {36, sent[0][1], sent[0][2], 41, kMessageGraphRendered, g->window, -1, 0, 0};
  EXPECT_EQ(sent[0], expected);
}

// The answers a request may get, and what the window does with them.
TEST_F(GraphCommand, AnswersAreMatchedToTheRequestByReference) {
  const std::string db = make_stock_database("graph_answers.qb1");
  ASSERT_TRUE(quillbase_doc_open(db.c_str(), -1).ok());
  DocumentWindow* w = dbwin_first();
  ASSERT_NE(w, nullptr);
  wimp_drain_queue();
  // Sends the request and takes it from the queue: its reference.
  auto request = [&]() {
    EXPECT_FALSE(graph_request_send(w));
    const auto sent = queued_messages();
    EXPECT_EQ(sent.size(), 1u);
    if (sent.empty()) return int32_t(0);
    EXPECT_EQ(sent[0][wimp::kMsgAction], kMessageGraphRender);
    EXPECT_EQ(sent[0][wimp::kMsgSize], 24);
    EXPECT_EQ(sent[0][wimp::kMsgData], 0);
    return sent[0][wimp::kMsgMyRef];
  };
  // Answers reference `ref` with `action` and word 5; whether it was taken.
  auto answer = [&](int32_t ref, int32_t action, int32_t word5) {
    WimpEvent reply;
    reply.word[0] = wimp::kUserMessage;
    int32_t* m = reply.data();
    m[wimp::kMsgSize] = 36;
    m[wimp::kMsgYourRef] = ref;
    m[wimp::kMsgAction] = action;
    m[wimp::kMsgData] = word5;
    int claimed = 0;
    EXPECT_FALSE(graph_request_answers(&reply, nullptr, &claimed));
    return claimed;
  };
  // Another request's answer is left for others.
  int32_t ref = request();
  EXPECT_EQ(answer(ref + 1, kMessageGraphRendered, 7), 0);
  EXPECT_EQ(graph_request_pending(ref), w);
  // No graph could be made: nothing is sent, and the request is done.
  EXPECT_EQ(answer(ref, kMessageGraphRendered, -1), 1);
  EXPECT_TRUE(queued_messages().empty());
  EXPECT_EQ(graph_request_pending(ref), nullptr);
  // "Ask again": the request goes out again.
  ref = request();
  EXPECT_EQ(answer(ref, kMessageReplyWord, 0), 1);
  const auto again = queued_messages();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0][wimp::kMsgAction], kMessageGraphRender);
  EXPECT_EQ(answer(again[0][wimp::kMsgMyRef], kMessageGraphRendered, -1), 1);
  // The window closed before the answer: nothing is sent.
  ref = request();
  if (QuillbaseDoc* doc = quillbase_doc_of(w)) ASSERT_FALSE(quillbase_doc_close(doc, false));
  else ASSERT_FALSE(dbwin_close(w, Err()));
  ASSERT_EQ(dbwin_first(), nullptr);
  queued_messages();
  EXPECT_EQ(answer(ref, kMessageGraphRendered, 7), 1);
  EXPECT_TRUE(queued_messages().empty());
  EXPECT_EQ(graph_request_pending(ref), nullptr);
}

// A window opened after the requesting one closed may be given its address;
// the answer must not send the new window's records.
TEST_F(GraphCommand, AnAnswerAfterItsWindowClosedSkipsAWindowAtTheSameAddress) {
  const std::string db = make_stock_database("graph_reused.qb1");
  ASSERT_TRUE(quillbase_doc_open(db.c_str(), -1).ok());
  DocumentWindow* w = dbwin_first();
  ASSERT_NE(w, nullptr);
  wimp_drain_queue();
  ASSERT_FALSE(graph_request_send(w));
  const auto sent = queued_messages();
  ASSERT_EQ(sent.size(), 1u);
  const int32_t ref = sent[0][wimp::kMsgMyRef];
  const WindowHandle old_handle = w->handle;
  if (QuillbaseDoc* doc = quillbase_doc_of(w)) ASSERT_FALSE(quillbase_doc_close(doc, false));
  else ASSERT_FALSE(dbwin_close(w, Err()));
  // The next window takes the closed one's address (the allocator hands a
  // freed block back soon; a checking allocator may not).
  ASSERT_TRUE(quillbase_doc_open(db.c_str(), -1).ok());
  queued_messages();
  if (dbwin_first() == w) { EXPECT_NE(w->handle, old_handle); }
  WimpEvent reply;
  reply.word[0] = wimp::kUserMessage;
  int32_t* m = reply.data();
  m[wimp::kMsgSize] = 36;
  m[wimp::kMsgYourRef] = ref;
  m[wimp::kMsgAction] = kMessageGraphRendered;
  m[wimp::kMsgData] = 7;
  int claimed = 0;
  EXPECT_FALSE(graph_request_answers(&reply, nullptr, &claimed));
  EXPECT_EQ(claimed, 1);
  EXPECT_TRUE(queued_messages().empty());
  EXPECT_EQ(graph_request_pending(ref), nullptr);
}

}  // namespace
