// The query windows' runs: the update window changes the records shown
// (the found ones under a search) with the values typed, and a refused
// update changes nothing; the SQL window's Run shows a SELECT's rows or
// runs an action statement; the tables window's Apply shows the model's
// rows; the designer's type tools convert the selected frames' fields,
// asking before stored values would be lost; a SELECT whose rows are
// stepped shows them in order, and one whose fill fails part way refuses
// the window's moves with the failure.  Picture:
// winshots/update_view.png, sql_view.png, sql_editor.png.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/queries/join_window.h"
#include "dbwindows/views/kind_handlers.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/queries/query_toolbox.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_kinds.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/widgets/widevent.h"
#include "fields/field_desc.h"
#include "host/services/upcalls.h"
#include "language/windows/script_editor.h"
#include "layouts/model/layout_object.h"
#include "platform/host_window.h"
#include "platform/keyboard.h"
#include "platform/qt/application.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/frames/frame_types.h"
#include "dbwindows/design/design_tools.h"
#include "recordviews/queries/query_runs.h"
#include "recordviews/queries/search_run.h"
#include "render/graphics/desktop_services.h"
#include "stock_database.h"
#include "support/record_window_fixture.h"

namespace QB_FILE_NS {

constexpr int kTab = 0x18A;  // the code the Tab key posts

class QueryRuns : public RecordWindowTest {
 public:
  QueryRuns() { answer_ = 0; }
  void SetUp() override {
    start_desktop();
    open(make_stock_database("query_runs.qb1"));
  }
  void type(const char* field, const char* text) {
    ASSERT_TRUE(texted_set_caret(w_, frame_of(field)->frame, 0).ok());
    for (const char* p = text; *p; ++p) EXPECT_TRUE(key(static_cast<unsigned char>(*p)).ok());
    EXPECT_TRUE(key(kTab).ok());
  }
  // Every record of the table, whatever the window searched.
  std::string table_records() {
    EXPECT_TRUE(dbview_reset_query(w_).ok());
    return records();
  }
  void search(const char* field, const char* text) {
    ASSERT_TRUE(dbview_search_begin(w_).ok());
    type(field, text);
    Err e = dbview_run_search(w_);
    ASSERT_TRUE(e.ok()) << e.text();
  }
};

TEST_F(QueryRuns, AnUpdateChangesTheFoundRecordsOnly) {
  search("Item", "Desk");
  ASSERT_EQ(count(), 1);
  ASSERT_TRUE(dbview_update_begin(w_).ok());
  EXPECT_EQ(w_->view_kind, 6);
  EXPECT_EQ(shown("Qty"), "") << "the frames wait for the values";
  type("Qty", "'Qty' + 4");
  type("Colour", "\"Green\"");
  picture("update_view.png");
  // The update window's Apply button.
  Err e = click_icon(3);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(w_->view_kind, 1);
  EXPECT_NE(view_active_query(w_->view), nullptr) << "the search stays";
  EXPECT_EQ(records(), "Desk=5");
  EXPECT_EQ(shown("Colour"), "Green");
  EXPECT_EQ(table_records(), "Lamp=3 Desk=5");
}

TEST_F(QueryRuns, WithoutASearchEveryRecordIsUpdated) {
  ASSERT_TRUE(dbview_update_begin(w_).ok());
  type("Qty", "'Qty' * 10");
  Err e = dbview_run_update(w_);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(table_records(), "Lamp=30 Desk=10");
}

// A refused update keeps every record as it was and leaves the update
// window with what was typed.
TEST_F(QueryRuns, ARefusedUpdateChangesNothing) {
  struct Case {
    const char* field;
    const char* text;
    const char* token;
  };
  for (const Case& c : {Case{nullptr, nullptr, "NoUpdates"}, Case{"Qty", "'Nowhere' + 1", "ErField"},
                        Case{"Qty", "3 +", nullptr}, Case{"Bought", "\"not a date\"", nullptr}}) {
    ASSERT_TRUE(dbview_update_begin(w_).ok());
    if (c.field) type(c.field, c.text);
    Err e = dbview_run_update(w_);
    ASSERT_TRUE(e.is_error()) << (c.text ? c.text : "nothing typed");
    if (c.token) { EXPECT_STREQ(e.token(), c.token) << e.text(); }
    EXPECT_EQ(w_->view_kind, 6);
    if (c.field) { EXPECT_EQ(shown(c.field), c.text); }
    ASSERT_TRUE(dbwin_switch_show(w_, -1).ok());
    EXPECT_EQ(table_records(), "Lamp=3 Desk=1") << (c.text ? c.text : "");
  }
}

TEST_F(QueryRuns, AnUpdateUnderAnSqlSearchIsRefused) {
  ASSERT_TRUE(dbview_run_statement(w_, "SELECT * FROM Stock WHERE Qty > 2").ok());
  ASSERT_TRUE(dbview_update_begin(w_).ok());
  type("Qty", "0");
  Err e = dbview_run_update(w_);
  EXPECT_STREQ(e.token(), "ErQuSQL") << e.text();
  ASSERT_TRUE(dbwin_switch_show(w_, -1).ok());
  EXPECT_EQ(table_records(), "Lamp=3 Desk=1");
}

TEST_F(QueryRuns, SqlRunShowsASelectsRowsAndRunsActions) {
  ASSERT_TRUE(dbview_sql_begin(w_).ok());
  EXPECT_EQ(w_->view_kind, 7);
  ASSERT_NE(w_->editor, nullptr);
  auto* editor = static_cast<TextEditor*>(w_->editor);
  const char* select = "SELECT * FROM Stock WHERE Qty > 2";
  ASSERT_TRUE(texteditor_set_text(editor, select, std::strlen(select)).ok());
  picture("sql_view.png");
  ASSERT_TRUE(window_host(texteditor_window(editor))
                  ->save_image((std::string(QB_WINSHOTS) + "/sql_editor.png").c_str()));
  // The SQL window's Run button.
  Err e = click_icon(1);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(w_->view_kind, 1);
  EXPECT_EQ(w_->editor, nullptr);
  EXPECT_EQ(records(), "Lamp=3");

  // Back in the SQL window the editor holds the query shown.
  ASSERT_TRUE(dbview_sql_begin(w_).ok());
  ASSERT_NE(w_->editor, nullptr);
  EXPECT_NE(texteditor_text(static_cast<TextEditor*>(w_->editor)).find("Qty"), std::string::npos);
  const char* update = "UPDATE Stock SET Qty = Qty + 1 WHERE Item = 'Desk'";
  ASSERT_TRUE(texteditor_set_text(static_cast<TextEditor*>(w_->editor), update, std::strlen(update)).ok());
  e = dbview_run_sql(w_);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(table_records(), "Lamp=3 Desk=2");

  // Cancel leaves the SQL window with its editor.
  ASSERT_TRUE(dbview_sql_begin(w_).ok());
  ASSERT_NE(w_->editor, nullptr);
  e = click_icon(2);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(w_->editor, nullptr);
  EXPECT_NE(w_->view_kind, 7);
}

// The toolbox's buttons begin a query kind afresh: what the frames
// showed (here the record behind the SQL window) is never taken as typed.
TEST_F(QueryRuns, TheToolboxBeginsAQueryKindWithEmptyFrames) {
  ASSERT_TRUE(dbview_sql_begin(w_).ok());
  ASSERT_NE(w_->editor, nullptr);
  ASSERT_EQ(shown("Item"), "Lamp");
  WimpEvent ev;
  ev.word[0] = wimp::kMouseClick;
  ev.word[3] = 4;
  ev.word[4] = int32_t(w_->panes[kPaneToolbox].pane);
  ev.word[5] = 8;  // search
  int claimed = 0;
  Err e = dbwin_toolbox_events(&ev, w_, &claimed);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(claimed, 1);
  EXPECT_EQ(w_->view_kind, 5);
  EXPECT_EQ(w_->editor, nullptr) << "the SQL editor went with its window";
  for (const char* f : {"Item", "Qty", "Colour"}) EXPECT_EQ(shown(f), "") << f;
}

TEST_F(QueryRuns, ABadStatementKeepsTheEditorAndTheRecords) {
  struct Case {
    const char* sql;
    const char* token;
  };
  for (const Case& c : {Case{"   ", "ErSQL3"}, Case{"SELECT FROM", nullptr}, Case{"UPDATE Nowhere SET A = 1", nullptr},
                        Case{"UPDATE Stock SET Qty = Qty +", nullptr}}) {
    ASSERT_TRUE(dbview_sql_begin(w_).ok());
    auto* editor = static_cast<TextEditor*>(w_->editor);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(texteditor_set_text(editor, c.sql, std::strlen(c.sql)).ok());
    Err e = dbview_run_sql(w_);
    ASSERT_TRUE(e.is_error()) << c.sql;
    if (c.token) { EXPECT_STREQ(e.token(), c.token) << e.text(); }
    EXPECT_EQ(w_->view_kind, 7);
    EXPECT_EQ(w_->editor, editor);
    EXPECT_EQ(texteditor_text(editor), c.sql);
    ASSERT_TRUE(dbview_sql_editor_close(w_).ok());
    ASSERT_TRUE(dbwin_switch_show(w_, -1).ok());
    EXPECT_EQ(table_records(), "Lamp=3 Desk=1") << c.sql;
  }
}

TEST_F(QueryRuns, TheTablesApplyShowsTheModelsRows) {
  joinwin_install();  // as the program does at start-up
  ASSERT_TRUE(dbwin_switch_show(w_, 8).ok());
  EXPECT_EQ(w_->view_kind, 8);
  Err e = dbview_apply_tables(w_);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(w_->view_kind, 1);
  EXPECT_NE(view_active_query(w_->view), nullptr);
  EXPECT_EQ(records(), "Lamp=3 Desk=1");
}

// "Item=Qty=Price" of every record of the table.
TEST_F(QueryRuns, ATypeToolKeepsEveryValueOrAsksFirst) {
  auto prices = [&] {
    std::string out;
    EXPECT_TRUE(dbwin_switch_show(w_, -1).ok());
    EXPECT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
    for (int32_t i = 0; i < count(); ++i) {
      if (i) { EXPECT_TRUE(dbwin_refresh(w_, kMoveNext).ok()); }
      out += (i ? " " : "") + shown("Item") + "=" + shown("Qty") + "=" + shown("Price");
    }
    return out;
  };
  auto select_only = [&](const char* field) {
    for (WindowRecord* r = w_->view->first_chain; r; r = r->next)
      for (LayoutObject* o = r->objects; o; o = o->next) o->flags &= ~kObjSelected;
    frame_of(field)->flags |= kObjSelected;
  };
  struct Case {
    const char* field;
    int32_t tool;       // the designer's tool icon
    int answer;         // 0 yes, 1 no
    bool asked;
    FieldType type_after;
    const char* records;
  };
  const Case cases[] = {
      // Integer to Text and back keeps every value: nothing to ask.
      {"Qty", 3, 0, false, kTypeText, "Lamp=3=2.5 Desk=1=120"},
      {"Qty", 5, 0, false, kTypeInteger, "Lamp=3=2.5 Desk=1=120"},
      // 2.5 is no Integer: asked, and No keeps the field and its values.
      {"Price", 5, 1, true, kTypeReal, "Lamp=3=2.5 Desk=1=120"},
      // Texts that are no numbers: asked, No.
      {"Item", 5, 1, true, kTypeText, "Lamp=3=2.5 Desk=1=120"},
      // A Formula stores nothing: every value would go.
      {"Sold", 17, 1, true, kTypeBoolean, "Lamp=3=2.5 Desk=1=120"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(dbwin_switch_show(w_, 0).ok());
    w_->field_mode = 1;
    select_only(c.field);
    questions_.clear();
    answer_ = c.answer;
    Err e = dbwin_design_tool(w_, c.tool);
    EXPECT_TRUE(c.answer == 0 ? e.ok() : e.is_status()) << c.field << " " << e.text();
    EXPECT_EQ(!questions_.empty(), c.asked) << c.field;
    EXPECT_EQ(field_base_field(frame_of(c.field)->field)->type, c.type_after) << c.field;
    EXPECT_EQ(prices(), c.records) << c.field;
  }
  // Yes: the question names how many values go.
  ASSERT_TRUE(dbwin_switch_show(w_, 0).ok());
  w_->field_mode = 1;
  select_only("Price");
  questions_.clear();
  answer_ = 0;
  ASSERT_TRUE(dbwin_design_tool(w_, 5).ok());
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_NE(questions_[0].find("lost: 1."), std::string::npos) << questions_[0];
  EXPECT_EQ(field_base_field(frame_of("Price")->field)->type, kTypeInteger);
}

// A SELECT whose rows are stepped from the table: the window shows them in
// the query's order, with the count, and moves through them every way.
TEST_F(QueryRuns, ASteppedQueryShowsItsRowsInOrderAndMovesThroughThem) {
  ASSERT_TRUE(dbview_run_statement(w_, "SELECT Item, Qty, Colour FROM Stock WHERE Qty > 0 ORDER BY Item").ok());
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(records(), "Desk=1 Lamp=3");
  for (const auto& [request, record] : std::vector<std::pair<int32_t, std::string>>{
           {kMoveLast, "Lamp=3"}, {kMovePrevious, "Desk=1"}, {kMoveNext, "Lamp=3"}, {0, "Desk=1"}, {1, "Lamp=3"}}) {
    ASSERT_TRUE(dbwin_refresh(w_, request).ok()) << request;
    EXPECT_EQ(shown("Item") + "=" + shown("Qty"), record) << request;
  }
  EXPECT_EQ(count(), 2);
}

// The window reads the query's rows when it moves: a fill that fails part
// way refuses the move with its failure, each time while the cause stays,
// and the window goes back to its table's records when the query goes.
TEST_F(QueryRuns, AFillThatFailsPartWayIsReportedByTheWindow) {
  ASSERT_TRUE(dbview_run_statement(w_, "SELECT Item, Qty FROM Stock WHERE Qty > 2").ok());
  ASSERT_EQ(count(), 1);
  // The second record divides by zero, after the first was found.
  Err e = dbview_run_statement(w_, "SELECT Item, Qty FROM Stock WHERE 6 Div (Qty - 1) > 0");
  for (int tries = 0; tries < 2; ++tries) {
    if (!e.is_error()) e = dbwin_refresh(w_, kMoveFirst);
    ASSERT_TRUE(e.is_error()) << tries;
    EXPECT_STREQ(e.token(), "ErDivByZero") << e.text();
    EXPECT_STREQ(e.text(), "Run time error:Division by Zero");
    e = Err();
  }
  EXPECT_EQ(table_records(), "Lamp=3 Desk=1");
  EXPECT_EQ(count(), 2);
}

// A SELECT that leaves fields out: the frames of those fields show nothing
// on each of its rows (never what they showed of the record before), take
// no typing, and show their values again when the table's records do.
// Picture: winshots/query_left_out_fields.png.
TEST_F(QueryRuns, FramesOfFieldsASelectLeavesOutShowNothing) {
  const char* const left_out[] = {"Price", "Bought", "Sold", "Total", "Colour"};
  std::vector<LayoutObject*> frames;
  for (const char* name : left_out) frames.push_back(frame_of(name));
  EXPECT_EQ(shown("Price"), "2.5");
  EXPECT_EQ(shown("Colour"), "Red");
  ASSERT_TRUE(dbview_run_statement(w_, "SELECT Item, Qty FROM Stock WHERE Qty < 2").ok());
  ASSERT_EQ(count(), 1);
  EXPECT_EQ(shown("Item"), "Desk");
  EXPECT_EQ(shown("Qty"), "1");
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_NE(frames[i], nullptr);
    EXPECT_EQ(frames[i]->field, nullptr) << left_out[i];
    EXPECT_EQ(frames[i]->frame->text, "") << left_out[i] << " shows another record's value";
  }
  picture("query_left_out_fields.png");
  // Typed into, such a frame beeps and keeps nothing; the record keeps its
  // values.
  ASSERT_TRUE(texted_set_caret(w_, frames[0]->frame, 0).ok());
  for (const char* p = "99"; *p; ++p) key(static_cast<unsigned char>(*p)).ignore();
  EXPECT_EQ(frames[0]->frame->text, "");
  EXPECT_TRUE(key(kTab).ok());
  ASSERT_TRUE(texted_finish_edit().ok());
  EXPECT_FALSE(w_->view->editing);
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  EXPECT_EQ(frames[0]->frame->text, "");
  // The table's records: every frame bound again, the values back.
  EXPECT_EQ(table_records(), "Lamp=3 Desk=1");
  ASSERT_TRUE(dbwin_refresh(w_, kMoveLast).ok());
  EXPECT_EQ(shown("Price"), "120");
  EXPECT_EQ(shown("Colour"), "Blue");
}

}  // namespace QB_FILE_NS
