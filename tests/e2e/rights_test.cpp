// A user whose group may only browse, search, sort and print cannot
// change the records by any route that the form does not grey: each SQL
// statement that would, Update all, a search run as a Delete and a paste
// into a field are refused in a box in the words of the right that is
// missing, and the file, read back with the owner's password, keeps every
// record as it was.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "e2e/harness.h"
#include "e2e/owner_password.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

// The update view's "Update now" button, in its tool column.
constexpr int32_t kUpdateNow = 1;

std::string owner_records(const std::string& file) {
  return run_tool("printf 'Secret1\\n' | " + std::string(QB_QBTOOL) + " records '" + file + "' People 2>/dev/null").out;
}

// The file People (Ann of Leeds, Bob of York) with an owner and a reader.
std::string make_people(e2e::Session& s) {
  const std::string file = s.path("People.qb1");
  s.write_file("People.csv", "Name,Town\nAnn,Leeds\nBob,York\n");
  for (const std::string& args : {"new '" + file + "'", "sql '" + file + "' 'Create Table People (Name Text, Town Text)'",
                                  "merge '" + s.path("People.csv") + "' '" + file + "' People"}) {
    const e2e::ToolOutput out = e2e::qbtool(args);
    EXPECT_EQ(out.status, 0) << args << ": " << out.out;
  }
  e2e::give_reader_password(file, "Secret1", "readpass");
  return file;
}

// Logs in as the reader and waits for the records.
void log_in_as_reader(e2e::Driver& d) {
  d.wait_dialogue("Password");
  d.fill("1103", "readpass");
  d.press("OK");
  d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
  d.settle();
}

// The box in front, its title and text, closed with OK ("" when none).
std::string take_box(e2e::Driver& d) {
  d.settle();
  if (!d.dialogue_open()) return "";
  const std::string said = d.dialogue_title() + ": " + d.dialogue_text();
  d.press("OK");
  d.settle();
  return said;
}

void leave(e2e::Driver& d) {
  d.menu("File > Exit");
  if (d.dialogue_open()) d.press("Discard");
}

TEST(Rights, AReaderIsRefusedEveryChangeTheSqlWindowWouldMake) {
  e2e::Session s("rights_sql_window");
  const std::string file = make_people(s);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const std::vector<std::pair<std::string, std::string>> statements = {
      {"Update People Set Town = 'hacked' Where Name = 'Ann'", "not allowed to change the records"},
      {"Delete From People Where Name = 'Bob'", "not allowed to delete records"},
      {"Insert Into People (Name) Select Name From People", "not allowed to add records"}};
  // Each statement in a program of its own, as a person would type it
  // into a fresh SQL window after logging in.
  std::vector<std::string> said;
  for (const auto& [sql, refusal] : statements) {
    const int status = s.run({file}, [&](e2e::Driver& d) {
      log_in_as_reader(d);
      d.menu("Query > SQL...");
      d.wait_until("the SQL editor", [] { return e2e::active_window() && e2e::active_window()->editor; });
      d.settle();
      d.type(sql);
      d.click_control("1101");  // Run
      d.wait_dialogue("Quillbase");
      said.push_back(d.dialogue_text());
      d.press("OK");
      d.wait_until("the box closed", [] {
        QWidget* box = e2e::front_dialogue();
        return !box || box->windowTitle() != "Quillbase";
      });
      d.settle();
      leave(d);
    });
    EXPECT_EQ(status, 0) << sql;
  }
  ASSERT_EQ(said.size(), statements.size());
  for (size_t i = 0; i < said.size(); ++i)
    EXPECT_NE(said[i].find(statements[i].second), std::string::npos) << statements[i].first << ": " << said[i];
  const e2e::ToolOutput back = e2e::qbtool("records '" + file + "' People < /dev/null");
  EXPECT_EQ(back.status, 1) << "a file with passwords is read only with one";
  const std::string owner = owner_records(file);
  EXPECT_NE(owner.find("Ann\t"), std::string::npos) << owner;
  EXPECT_NE(owner.find("Leeds"), std::string::npos) << owner;
  EXPECT_NE(owner.find("Bob\t"), std::string::npos) << owner;
  EXPECT_EQ(owner.find("hacked"), std::string::npos) << owner;
  EXPECT_EQ(std::count(owner.begin(), owner.end(), '\n'), 3) << owner;
}

// Update all and a search run as a Delete are offered, and refused in the
// words of the right the reader lacks; each in a program of its own.
TEST(Rights, UpdateAllAndASearchsDeleteAreRefusedAndChangeNothing) {
  e2e::Session s("reader_routes_refused");
  const std::string file = make_people(s);
  const std::string before = owner_records(file);
  ASSERT_NE(before.find("Ann\tLeeds"), std::string::npos) << before;
  const struct {
    const char* route;
    std::function<void(e2e::Driver&)> steps;
    const char* refusal;
  } routes[] = {
      {"Update all",
       [](e2e::Driver& d) {
         d.menu("Utilities > Update all...");
         d.wait_until("the update view", [] { return e2e::active_view_kind() == 6; });
         d.settle();
         d.click_frame("Town");
         d.type("\"hacked\"");
         d.settle();
         d.click_icon(kUpdateNow);
       },
       "Sorry, you are not allowed to change the records of this database"},
      {"the search window's Delete",
       [](e2e::Driver& d) {
         d.key(Qt::Key_F4);
         d.wait_until("the search view", [] { return e2e::active_view_kind() == 5; });
         d.settle();
         d.menu("Query > Query type > Delete");
         d.settle();
         d.click_frame("Name");
         d.type("Ann");
         d.key(Qt::Key_Return);
         d.key(Qt::Key_Return);
       },
       "Sorry, you are not allowed to delete records from this database"},
  };
  for (const auto& r : routes) {
    SCOPED_TRACE(r.route);
    std::string said;
    const int status = s.run({file}, [&](e2e::Driver& d) {
      log_in_as_reader(d);
      r.steps(d);
      said = take_box(d);
      leave(d);
    });
    EXPECT_EQ(status, 0);
    EXPECT_NE(said.find(r.refusal), std::string::npos) << said;
    EXPECT_EQ(owner_records(file), before);
  }
}

// A value pasted into a field, with Ctrl+V and with Edit > Paste, is
// refused as typing is: the frame keeps its value.
TEST(Rights, APasteIntoAFieldIsRefusedAndChangesNothing) {
  e2e::Session s("reader_routes_paste");
  const std::string file = make_people(s);
  const std::string before = owner_records(file);
  std::vector<std::string> said, shown;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    log_in_as_reader(d);
    d.on_main([] { QGuiApplication::clipboard()->setText(QStringLiteral("hacked")); });
    d.click_frame("Town");
    d.settle();
    d.key(Qt::Key_V, Qt::ControlModifier);
    said.push_back(take_box(d));
    shown.push_back(d.shown("Town"));
    d.click_frame("Name");
    d.menu("Edit > Select all");
    d.menu("Edit > Paste");
    said.push_back(take_box(d));
    shown.push_back(d.shown("Name"));
    d.key(Qt::Key_Return);
    d.settle();
    leave(d);
  });
  EXPECT_EQ(status, 0);
  const std::vector<std::string> kept = {"Leeds", "Ann"};
  EXPECT_EQ(shown, kept);
  ASSERT_EQ(said.size(), 2u);
  for (const std::string& box : said)
    EXPECT_NE(box.find("Sorry, you are not allowed to change the records of this database"), std::string::npos) << box;
  EXPECT_EQ(owner_records(file), before);
}

}  // namespace QB_FILE_NS
