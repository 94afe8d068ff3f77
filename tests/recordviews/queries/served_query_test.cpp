// A record window showing a query on a database that another station
// serves, with the record views as the program installs them: the SQL
// window's Run shows a SELECT's rows with their values (read through the
// server), frames of fields the SELECT leaves out show nothing, an edit
// typed into a row of the query is stored on the server, and the count
// follows what an action statement changed there.  Picture:
// winshots/served_query.png.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/records/record_navigation.h"
#include "layouts/model/layout_object.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/queries/query_runs.h"
#include "recordviews/queries/search_run.h"
#include "stock_database.h"
#include "support/record_window_fixture.h"
#include "support/served_folder.h"
#include "support/tool_run.h"
#include "support/wait_deadline.h"

namespace QB_FILE_NS {

constexpr int kTab = 0x18A;  // the code the Tab key posts

class ServedQuery : public RecordWindowTest {
 public:
  ServedQuery() { answer_ = 0; }
  void SetUp() override {
    start_desktop();
    const std::string folder = std::string(QB_TEST_TMP) + "/served_query";
    ::mkdir(folder.c_str(), 0777);
    file_ = make_stock_database("served_query/stock.qb1");
    served_.start(folder);
    open(served_.name("stock.qb1"));
  }
  void TearDown() override {
    close_windows();
    served_.stop();
  }
  void run(const char* sql) {
    Err e = dbview_run_statement(w_, sql);
    ASSERT_TRUE(e.ok()) << sql << ": " << e.text();
  }
  // The records of the file as the tool reads them once the window's
  // file is closed.
  std::string stored_records() {
    close_windows();
    for (WaitDeadline d; d.running() && blockfile_list();) ServedFolder::let_server_run();
    return run_tool(std::string(QB_QBTOOL) + " records " + file_ + " Stock 2>/dev/null").out;
  }

  std::string file_;
  ServedFolder served_;
};

TEST_F(ServedQuery, TheSqlRunShowsASelectsRowsWithTheirValues) {
  EXPECT_EQ(shown("Item"), "Lamp");
  LayoutObject* price = frame_of("Price");
  run("SELECT Item, Qty FROM Stock WHERE Qty > 2");
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(shown("Item"), "Lamp");
  EXPECT_EQ(shown("Qty"), "3");
  ASSERT_NE(price, nullptr);
  EXPECT_EQ(price->frame->text, "") << "a field the select leaves out";
  picture("served_query.png");
  run("SELECT * FROM Stock ORDER BY Item");
  EXPECT_EQ(records(), "Desk=1 Lamp=3");
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  EXPECT_EQ(shown("Price"), "120");
  EXPECT_EQ(shown("Colour"), "Blue");
}

TEST_F(ServedQuery, AnEditOfAQueryRowIsStoredOnTheServer) {
  run("SELECT * FROM Stock WHERE Qty < 50");
  ASSERT_EQ(count(), 2);
  ASSERT_TRUE(dbwin_refresh(w_, 1).ok());
  ASSERT_EQ(shown("Item"), "Desk");
  ASSERT_TRUE(texted_set_caret(w_, frame_of("Qty")->frame, 1).ok());  // after the "1"
  EXPECT_TRUE(key('4').ok());
  EXPECT_TRUE(key(kTab).ok());
  Err e = dbwin_store_edited_record(w_, 0, 0, 0);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  // The rows are read again: the row shows what was stored, not what the
  // rows held before.
  ASSERT_TRUE(dbwin_refresh(w_, kMoveCurrent).ok());
  EXPECT_EQ(shown("Item"), "Desk");
  EXPECT_EQ(shown("Qty"), "14");
  EXPECT_EQ(records(), "Lamp=3 Desk=14");
  // Stored past the query's condition, the row goes when the rows are
  // read again.
  ASSERT_TRUE(dbwin_refresh(w_, 0).ok());
  ASSERT_TRUE(texted_set_caret(w_, frame_of("Qty")->frame, 1).ok());
  EXPECT_TRUE(key('0').ok());
  EXPECT_TRUE(key('0').ok());
  EXPECT_TRUE(key(kTab).ok());
  e = dbwin_store_edited_record(w_, 0, 0, 0);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(records(), "Desk=14");
  EXPECT_EQ(count(), 1);
  const std::string tool = stored_records();
  EXPECT_NE(tool.find("Desk\t14"), std::string::npos) << tool;
  EXPECT_NE(tool.find("Lamp\t300"), std::string::npos) << tool;
}

TEST_F(ServedQuery, TheCountFollowsAnActionRunOnTheServedFile) {
  run("SELECT Item, Qty FROM Stock WHERE Qty > 2");
  EXPECT_EQ(count(), 1);
  run("UPDATE Stock SET Qty = Qty + 10 WHERE Item = 'Desk'");
  run("SELECT Item, Qty FROM Stock WHERE Qty > 2");
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(records(), "Lamp=3 Desk=11");
  run("DELETE FROM Stock WHERE Item = 'Lamp'");
  run("SELECT Item, Qty FROM Stock WHERE Qty > 2");
  EXPECT_EQ(records(), "Desk=11");
  const std::string tool = stored_records();
  EXPECT_NE(tool.find("Desk\t11"), std::string::npos) << tool;
  EXPECT_EQ(tool.find("Lamp"), std::string::npos) << tool;
}

}  // namespace QB_FILE_NS
