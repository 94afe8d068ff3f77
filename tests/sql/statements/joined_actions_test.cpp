// UPDATE and DELETE over joined tables, run by qbtool on a file and by
// sqlite3 on the same rows (UPDATE ... FROM, DELETE with a sub-select):
// the records left are the same, each statement changes all it chooses or
// nothing, and a statement that cannot say which records it changes is
// refused in the system's words.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

std::string sh(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class JoinedActions : public ::testing::Test {
 protected:
  JoinedActions() : dir_("joined_actions"), db_(dir_.path("shop.qb1")), lite_(dir_.path("shop.sqlite")) {}

  // people (Name, Years) and Orders (Who, Qty), the same rows on both sides.
  void SetUp() override {
    std::ofstream(dir_.path("people.csv")) << "Name,Years\nAda,36\nAlan,41\nGrace,50\nEdsger,72\n";
    std::ofstream(dir_.path("orders.csv")) << "Who,Qty\nAda,3\nGrace,7\nGrace,9\nNobody,1\n";
    ASSERT_EQ(tool("new " + sh(db_)).status, 0);
    ASSERT_EQ(sql("CREATE TABLE people (Name TEXT, Years INTEGER)").status, 0);
    ASSERT_EQ(tool("merge " + sh(dir_.path("people.csv")) + " " + sh(db_) + " people").status, 0);
    ASSERT_EQ(sql("CREATE TABLE Orders (Who TEXT, Qty INTEGER)").status, 0);
    ASSERT_EQ(tool("merge " + sh(dir_.path("orders.csv")) + " " + sh(db_) + " Orders").status, 0);
    lite("CREATE TABLE people (ID INTEGER PRIMARY KEY, Name TEXT, Years INTEGER);"
         "INSERT INTO people VALUES (1,'Ada',36),(2,'Alan',41),(3,'Grace',50),(4,'Edsger',72);"
         "CREATE TABLE Orders (Who TEXT, Qty INTEGER);"
         "INSERT INTO Orders VALUES ('Ada',3),('Grace',7),('Grace',9),('Nobody',1);");
  }

  ToolRun tool(const std::string& arguments) { return run_tool(std::string(QB_QBTOOL) + " " + arguments + " 2>&1"); }
  ToolRun sql(const std::string& statement) { return tool("sql " + sh(db_) + " " + sh(statement)); }
  std::string lite(const std::string& statements) {
    return run_tool("sqlite3 -separator '\t' " + sh(lite_) + " " + sh(statements)).out;
  }
  // The people as both sides hold them: "ID\tName\tYears" lines in ID order.
  std::string ours() {
    const ToolRun r = tool("records " + sh(db_) + " people");
    return r.out.substr(r.out.find('\n') + 1);
  }
  std::string theirs() { return lite("SELECT ID, Name, Years FROM people ORDER BY ID"); }

  TestDir dir_;
  std::string db_, lite_;
};

TEST_F(JoinedActions, TheRecordsLeftAreSQLitesRecords) {
  const struct {
    const char* ours;
    const char* theirs;
  } cases[] = {
      // Each person with exactly one order takes its quantity.
      {"UPDATE people, Orders SET people.Years = Orders.Qty + 100 WHERE people.Name = Orders.Who AND Orders.Qty < 5",
       "UPDATE people SET Years = Orders.Qty + 100 FROM Orders WHERE people.Name = Orders.Who AND Orders.Qty < 5"},
      // Matched twice, changed once; a value of the record's own table.
      {"UPDATE people, Orders SET people.Years = people.Years * 2 WHERE people.Name = Orders.Who",
       "UPDATE people SET Years = Years * 2 FROM Orders WHERE people.Name = Orders.Who"},
      // An inner join written out, under aliases.
      {"UPDATE people p INNER JOIN Orders o ON p.Name = o.Who SET p.Years = 0 WHERE o.Qty > 8",
       "UPDATE people SET Years = 0 FROM Orders o WHERE people.Name = o.Who AND o.Qty > 8"},
      // The first table of the list loses the records some row passes.
      {"DELETE FROM people, Orders WHERE people.Name = Orders.Who AND Orders.Qty > 5",
       "DELETE FROM people WHERE Name IN (SELECT Who FROM Orders WHERE Qty > 5)"},
      {"DELETE FROM people, Orders WHERE people.Name = Orders.Who",
       "DELETE FROM people WHERE Name IN (SELECT Who FROM Orders)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ours);
    const ToolRun r = sql(c.ours);
    EXPECT_EQ(r.status, 0) << r.out;
    lite(c.theirs);
    EXPECT_EQ(ours(), theirs());
    EXPECT_EQ(sql("SELECT Who, Qty FROM Orders").out,
              "Orders.Who\tOrders.Qty\nAda\t3\nGrace\t7\nGrace\t9\nNobody\t1\n")
        << "the other table is only read";
  }
}

TEST_F(JoinedActions, AStatementThatCannotSayWhatItChangesChangesNothing) {
  const std::string before = ours();
  const struct {
    const char* statement;
    const char* said;
  } cases[] = {
      {"UPDATE people, Orders SET people.Years = 1, Orders.Qty = 2 WHERE people.Name = Orders.Who",
       "ErJoinSets: An UPDATE over joined tables changes the fields of one table; this one sets fields of 'people' "
       "and 'Orders'\n"},
      {"UPDATE people a, people b SET a.Years = 1 WHERE a.Name = b.Name",
       "ErJoinTwice: Table 'people' is read more than once in this statement, so it cannot be told which of its "
       "records to change\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    const ToolRun r = sql(c.statement);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.said);
    EXPECT_EQ(ours(), before);
  }
  // Two records would take one key: refused whole, none changed.
  const ToolRun r = sql("UPDATE people, Orders SET people.ID = 9 WHERE people.Name = Orders.Who");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(ours(), before);
}

}  // namespace QB_FILE_NS
