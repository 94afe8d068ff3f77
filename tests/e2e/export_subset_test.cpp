// Exporting what the window shows: with a query's rows in force (its
// subset; the box's title says "subset") File > Export > CSV writes those
// rows, not every record of the table, through the box's Fields choice.
// Read back from the file written.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>

#include <fstream>
#include <sstream>
#include <string>

#include "dbwindows/views/document_window.h"
#include "desktop/core/wimp_calls.h"
#include "e2e/harness.h"

namespace QB_FILE_NS {

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a statement from the SQL window.
void run_statement(e2e::Driver& d, const std::string& sql) {
  d.menu("Query > SQL...");
  d.wait_until("the SQL editor", [] { return e2e::active_window() && e2e::active_window()->editor; });
  d.settle();
  d.key(Qt::Key_A, Qt::ControlModifier);
  d.type(sql);
  d.click_control("1101");  // Run
  d.wait_until("the records", [] { return e2e::active_view_kind() == 1; });
  d.settle();
}

// File > Export > CSV, the box's Save, the place typed into the file
// dialogue; with `untick` a field is taken out with the box's Fields menu
// first.
std::string export_csv(e2e::Driver& d, e2e::Session& s, const std::string& leaf, const std::string& untick = "") {
  d.menu("File > Export > CSV");
  const std::string title = d.wait_dialogue("Save CSV");
  if (!untick.empty()) {
    d.press("Fields");
    d.settle();
    EXPECT_EQ(d.choose_popup_item(untick), "");
    d.settle();
    d.key(Qt::Key_Escape);
    d.settle();
  }
  d.press("Save");
  d.wait_until("the file dialogue", [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); });
  const std::string path = s.path(leaf);
  d.answer_file_dialogue(path);
  d.wait_until("the box closed", [] { return e2e::front_dialogue() == nullptr; });
  d.settle();
  return title;
}

TEST(ExportSubset, TheRowsOfTheQueryInForceAreWrittenNotTheWholeTable) {
  e2e::Session s("export_subset");
  s.write_file("People.csv", "Name,Town\nAnn,Leeds\nBob,York\nCarol,Bath\n");
  const std::string file = s.path("People.qb1");
  ASSERT_EQ(e2e::qbtool("import '" + s.path("People.csv") + "' '" + file + "'").status, 0);
  ASSERT_EQ(e2e::qbtool("sql '" + file + "' 'Create Table Towns (Town Text, Region Text)'").status, 0);
  ASSERT_EQ(e2e::qbtool("sql '" + file + "' \"Insert Into Towns (Town, Region) Select Town, 'North' From People Where Town <> 'York'\"").status, 0);
  std::string title;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    // The whole table, all three.
    export_csv(d, s, "all.csv");
    // A join's rows, with the fields of both tables.
    run_statement(d, "Select * From People Inner Join Towns On People.Town = Towns.Town");
    export_csv(d, s, "joined.csv");
    // A search's rows, Town left out (for the rest of the run).
    run_statement(d, "Select * From People Where Town <> 'York'");
    title = export_csv(d, s, "some.csv", "Town");
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_NE(title.find("subset"), std::string::npos) << title;
  EXPECT_EQ(file_text(s.path("all.csv")), "Name,Town\r\n\"Ann\",\"Leeds\"\r\n\"Bob\",\"York\"\r\n\"Carol\",\"Bath\"\r\n");
  EXPECT_EQ(file_text(s.path("some.csv")), "Name\r\n\"Ann\"\r\n\"Carol\"\r\n");
  const std::string joined = file_text(s.path("joined.csv"));
  EXPECT_NE(joined.find("\"Ann\",\"Leeds\",\"Leeds\",\"North\"\r\n"), std::string::npos) << joined;
  EXPECT_NE(joined.find("\"Carol\",\"Bath\",\"Bath\",\"North\"\r\n"), std::string::npos) << joined;
  EXPECT_EQ(joined.find("Bob"), std::string::npos) << joined;
}

}  // namespace QB_FILE_NS
