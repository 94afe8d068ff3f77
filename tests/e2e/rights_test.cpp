// A user whose group may only browse, search, sort and print cannot
// change the records through the SQL window either: each statement that
// would is refused in a box, and the file keeps every record.
#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

#include "dbwindows/document_window.h"
#include "e2e/harness.h"
#include "e2e/owner_password.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

TEST(Rights, AReaderIsRefusedEveryChangeTheSqlWindowWouldMake) {
  e2e::Session s("rights_sql_window");
  const std::string file = s.path("People.qb1");
  s.write_file("People.csv", "Name,Town\nAnn,Leeds\nBob,York\n");
  for (const std::string& args : {"new '" + file + "'", "sql '" + file + "' 'Create Table People (Name Text, Town Text)'",
                                  "merge '" + s.path("People.csv") + "' '" + file + "' People"}) {
    const e2e::ToolOutput out = e2e::qbtool(args);
    ASSERT_EQ(out.status, 0) << args << ": " << out.out;
  }
  ASSERT_NO_FATAL_FAILURE(e2e::give_reader_password(file, "Secret1", "readpass"));
  const std::vector<std::pair<std::string, std::string>> statements = {
      {"Update People Set Town = 'hacked' Where Name = 'Ann'", "not allowed to change the records"},
      {"Delete From People Where Name = 'Bob'", "not allowed to delete records"},
      {"Insert Into People (Name) Select Name From People", "not allowed to add records"}};
  // Each statement in a program of its own, as a person would type it
  // into a fresh SQL window after logging in.
  std::vector<std::string> said;
  for (const auto& [sql, refusal] : statements) {
    const int status = s.run({file}, [&](e2e::Driver& d) {
      d.wait_dialogue("Password");
      d.fill("1103", "readpass");
      d.press("OK");
      d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
      d.settle();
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
      d.menu("File > Exit");
      if (d.dialogue_open()) d.press("Discard");
    });
    EXPECT_EQ(status, 0) << sql;
  }
  ASSERT_EQ(said.size(), statements.size());
  for (size_t i = 0; i < said.size(); ++i)
    EXPECT_NE(said[i].find(statements[i].second), std::string::npos) << statements[i].first << ": " << said[i];
  const e2e::ToolOutput back = e2e::qbtool("records '" + file + "' People < /dev/null");
  EXPECT_EQ(back.status, 1) << "a file with passwords is read only with one";
  const std::string owner = run_tool("printf 'Secret1\\n' | " + std::string(QB_QBTOOL) + " records '" + file +
                                     "' People 2>/dev/null").out;
  EXPECT_NE(owner.find("Ann\t"), std::string::npos) << owner;
  EXPECT_NE(owner.find("Leeds"), std::string::npos) << owner;
  EXPECT_NE(owner.find("Bob\t"), std::string::npos) << owner;
  EXPECT_EQ(owner.find("hacked"), std::string::npos) << owner;
  EXPECT_EQ(std::count(owner.begin(), owner.end(), '\n'), 3) << owner;
}

}  // namespace QB_FILE_NS
