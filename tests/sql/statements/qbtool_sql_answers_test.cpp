// qbtool sql on a small table made the way a user makes one (a CSV file
// imported, a typed table created and filled by INSERT ... SELECT): the rows
// of self-joins, literals in aggregates and conversions are SQLite's for the
// same table; what SQLite answers with a 64-bit number, or a clause this
// dialect does not have, is refused in the system's words and changes
// nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

std::string quoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class QbtoolSqlAnswers : public ::testing::Test {
 protected:
  QbtoolSqlAnswers() : dir_("qbtool_sql_answers"), path_(dir_.path("t.qb1")) {}

  // t (num INTEGER, amt REAL) holding (1, 1.5), (2, -2.5), (null, 3.0);
  // src, the imported texts, beside it.
  void SetUp() override {
    const std::string csv = dir_.path("src.csv");
    std::ofstream(csv) << "num,amt\n1,1.5\n2,-2.5\n,3.0\n";
    ASSERT_EQ(tool("import " + csv + " " + path_).status, 0);
    ASSERT_EQ(sql("Create Table t (num Integer, amt Real)").status, 0);
    ASSERT_EQ(sql("Insert Into t (num, amt) Select num, amt From src").status, 0);
  }

  ToolRun tool(const std::string& arguments) { return run_tool(std::string(QB_QBTOOL) + " " + arguments + " 2>&1"); }
  ToolRun sql(const std::string& statement) { return tool("sql " + path_ + " " + quoted(statement)); }

  // The rows a SELECT printed, without its line of column names.
  std::string rows(const std::string& statement) {
    const ToolRun r = sql(statement);
    EXPECT_EQ(r.status, 0) << statement << "\n" << r.out;
    const size_t first = r.out.find('\n');
    return first == std::string::npos ? r.out : r.out.substr(first + 1);
  }

  TestDir dir_;
  std::string path_;
};

TEST_F(QbtoolSqlAnswers, RowsAreSQLites) {
  const struct {
    const char* statement;
    const char* rows;  // SQLite's rows for the same table, tab-separated, nulls empty
  } cases[] = {
      // A table read twice, once without an alias: each read its own copy.
      {"Select t.num, c.num From t, t c Where t.num = 1", "1\t1\n1\t2\n1\t\n"},
      {"Select t.num, c.num From t, t c Where 1 = 1", "1\t1\n1\t2\n1\t\n2\t1\n2\t2\n2\t\n\t1\n\t2\n\t\n"},
      {"Select c.num, t.num From t c, t Where t.num = 2", "1\t2\n2\t2\n\t2\n"},
      {"Select c.num, t.num From t c Inner Join t On t.num = c.num + 1", "1\t2\n"},
      {"Select t.num From t Inner Join t d On t.num = d.num Where d.amt < 0", "2\n"},
      // A literal in an aggregate is a number.
      {"Select Sum(27) From t", "81\n"},
      {"Select Min(81) + 1 From t", "82\n"},
      {"Select Max(2.5) * 2, Count(7) From t", "5\t3\n"},
      {"Select Sum(num), Max(amt), Min(amt) From t", "3\t3\t-2.5\n"},
      // A converted literal keeps the type asked for.
      {"Select (Integer (65)) + 93 From t Where num = 1", "158\n"},
      {"Select Real (1.5) + 1 From t Where num = 1", "2.5\n"},
      {"Select Integer 78 * 42 From t Where num = 1", "3276\n"},
      {"Select Count(*) As Cnt From t", "3\n"},
      // Summaries without GROUP BY over no records are one row (a Sum of
      // no values is 0 here, where SQLite's is null).
      {"Select Count(*) From t Where 1 = 0", "0\n"},
      {"Select Count(num), Min(num), Max(amt), Average(amt) From t Where num > 5", "0\t\t\t\n"},
      {"Select Sum(num) From t Where num > 5", "0\n"},
      {"Select Count(*) + 1 From t, t c Where t.num > 5 And c.num = t.num", "1\n"},
      {"Select num, Count(*) From t Where 1 = 0 Group By num", ""},
      // A sign before the first item is the item's sign, not part of a name.
      {"Select -num From t", "-1\n-2\n\n"},
      {"Select - num, amt From t", "-1\t1.5\n-2\t-2.5\n\t3\n"},
      {"Select -num * 2 As d From t Where num = 2", "-4\n"},
      {"Select -(num + 1) From t Where num = 1", "-2\n"},
      {"Select -Sum(num) From t", "-3\n"},
      {"Select +amt From t Where num = 2", "-2.5\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(rows(c.statement), c.rows) << c.statement;
}

TEST_F(QbtoolSqlAnswers, WhatCannotBeAnsweredIsRefusedInTheSystemsWords) {
  const char* const overflow = "Expression cannot be calculated due to arithmetic overflow";
  const struct {
    const char* statement;
    const char* says;
  } cases[] = {
      {"Select num From t Limit 3", "ErSQLAlias: Syntax error: 'Limit 3' after the table 't': an alias is one word"},
      {"Select num From t As c Limit 3", "'c Limit 3' after the table 't': an alias is one word"},
      {"Select Count(*) As N From t", "ErSQLCreate8: 'N' reads as a constant"},
      {"Select Count(*) As Integer From t", "ErSQLCreate9: 'Integer' is a reserved word"},
      {"Select num * 100000 * 100000 From t", overflow},
      {"Select num + 2147483645 From t", overflow},
      {"Select num - 2147483645 - 5 From t", overflow},
      {"Select 0 - (num - 2147483645 - 3) From t Where num = 1", overflow},
      {"Select num ^ 40 From t", overflow},
      {"Select (amt * 1e10) Div 2 From t", overflow},
      {"Select num Mod (amt * 1e10) From t", overflow},
      {"Select Int(amt * 1e10) From t", overflow},
      {"Select Sum(num) From src", "ErExpr7: Type mismatch: number expected but found text"},
      {"Select Average(amt) From src", "ErExpr7: Type mismatch: number expected but found text"},
  };
  for (const auto& c : cases) {
    const ToolRun r = sql(c.statement);
    EXPECT_EQ(r.status, 1) << c.statement << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.statement << "\n" << r.out;
  }
}

// An UPDATE whose sum does not fit an Integer on one record changes no
// record; the same sum worked out in eval is refused alike.
TEST_F(QbtoolSqlAnswers, AnOverflowInAnUpdateChangesNothing) {
  ASSERT_EQ(sql("Update t Set num = num + 2147483640").status, 0);
  const std::string before = rows("Select num From t");
  EXPECT_EQ(before, "2147483641\n2147483642\n\n");
  const ToolRun r = sql("Update t Set num = num + 4");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("arithmetic overflow"), std::string::npos) << r.out;
  EXPECT_EQ(rows("Select num From t"), before);
  EXPECT_EQ(tool("eval " + quoted("2147483640 + 100")).status, 1);
}

// An INSERT into a table its SELECT reads twice takes the SELECT's rows as
// SQLite gives them.
TEST_F(QbtoolSqlAnswers, AnInsertFromASelfJoinAddsItsRows) {
  const ToolRun r = sql("Insert Into t (num, amt) Select t.num + 10, c.amt From t, t c Where t.num = 1 And c.amt > 0");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(rows("Select num, amt From t Where num > 10"), "11\t1.5\n11\t3\n");
  EXPECT_EQ(rows("Select Count(*) From t"), "5\n");
  EXPECT_EQ(tool("eval " + quoted("2147483640 + 5")).out, "2147483645\n");
}

}  // namespace QB_FILE_NS
