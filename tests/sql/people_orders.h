// people (Name, Years) and Orders (Who, Qty), the same rows in a database
// file that qbtool makes and changes and in an SQLite file beside it, for
// tests that run a statement on both and compare the records left.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/test_dir.h"
#include "support/tool_run.h"

namespace people_orders {

inline std::string sh(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class PeopleAndOrders : public ::testing::Test {
 protected:
  explicit PeopleAndOrders(const char* dir) : dir_(dir), db_(dir_.path("shop.qb1")), lite_(dir_.path("shop.sqlite")) {}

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
  // The same without the identifiers (which each side numbers for new
  // records in its own way): "Name\tYears" lines in ID order.
  std::string ours_unnumbered() {
    const std::string numbered = ours();
    std::string lines;
    for (size_t at = 0; at < numbered.size();) {
      const size_t end = numbered.find('\n', at), tab = numbered.find('\t', at);
      lines += numbered.substr(tab + 1, end - tab);
      at = end + 1;
    }
    return lines;
  }
  std::string theirs_unnumbered() { return lite("SELECT Name, Years FROM people ORDER BY ID"); }
  // The Orders rows as the SQL of this file prints them.
  std::string orders() { return sql("SELECT Who, Qty FROM Orders").out; }
  static constexpr const char* kOrders = "Orders.Who\tOrders.Qty\nAda\t3\nGrace\t7\nGrace\t9\nNobody\t1\n";

  TestDir dir_;
  std::string db_, lite_;
};

}  // namespace people_orders
