// Comma joins of many tables, written in any order: the tables are read in
// an order where each is linked to those before it, so that a chain of 64
// tables answers at once, whatever order the statement lists its tables
// and conditions in, and an order cannot change the rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

std::string shell_quoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (!lines.empty()) std::sort(lines.begin() + 1, lines.end());  // the header stays first
  return lines;
}

// Tables t1..tN (aK INTEGER, bK INTEGER, xK TEXT), each holding the rows
// (r, r, "vr") for r = 0..9, made by one batch of the tool.
class ManyTableJoin : public ::testing::Test {
 protected:
  ManyTableJoin() : dir_("many_table_join"), path_(dir_.path("chain.qb1")) {}

  void make_tables(int n) {
    std::ofstream(dir_.path("seed.csv")) << "a,b,x\n0,0,v0\n1,1,v1\n2,2,v2\n3,3,v3\n4,4,v4\n5,5,v5\n6,6,v6\n"
                                            "7,7,v7\n8,8,v8\n9,9,v9\n";
    std::ofstream batch(dir_.path("make.txt"));
    batch << "import\t" << dir_.path("seed.csv") << "\t" << path_ << "\n";
    for (int k = 1; k <= n; ++k) {
      const std::string K = std::to_string(k);
      batch << "sql\t" << path_ << "\tCREATE TABLE t" << K << " (a" << K << " INTEGER, b" << K << " INTEGER, x" << K
            << " TEXT)\n";
      batch << "sql\t" << path_ << "\tINSERT INTO t" << K << " (a" << K << ", b" << K << ", x" << K
            << ") SELECT a, b, x FROM seed\n";
    }
    batch.close();
    const ToolRun made = run_tool(std::string(QB_QBTOOL) + " batch " + shell_quoted(dir_.path("make.txt")) + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;
  }

  // The chain t1.b1 = t2.a2 = ... = tN.aN and one value, tables and
  // conditions in the order a seeded shuffle gives.
  static std::string chain_query(int n, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> tables, conditions;
    for (int k = 1; k <= n; ++k) tables.push_back("t" + std::to_string(k));
    for (int k = 1; k < n; ++k) {
      const std::string K = std::to_string(k), L = std::to_string(k + 1);
      conditions.push_back("t" + K + ".b" + K + " = t" + L + ".a" + L);
    }
    const std::string M = std::to_string(n / 2);
    conditions.push_back("t" + M + ".a" + M + " = 3");
    std::shuffle(tables.begin(), tables.end(), random);
    std::shuffle(conditions.begin(), conditions.end(), random);
    std::string q = "SELECT t1.x1, t" + std::to_string(n) + ".x" + std::to_string(n) + " FROM ";
    for (size_t i = 0; i < tables.size(); ++i) q += (i ? ", " : "") + tables[i];
    q += " WHERE ";
    for (size_t i = 0; i < conditions.size(); ++i) q += (i ? " AND " : "") + conditions[i];
    return q;
  }

  // The tool under a time limit far above the answer's (a poor order takes
  // hours), so that a regression fails rather than hangs the run.
  ToolRun sql(const std::string& options, const std::string& statement) {
    return run_tool("timeout 120 " + std::string(QB_QBTOOL) + " sql " + options + " " + shell_quoted(path_) + " " +
                    shell_quoted(statement) + " 2>&1");
  }

  TestDir dir_;
  std::string path_;
};

TEST_F(ManyTableJoin, AChainOfSixtyFourTablesInAnyOrderIsReadWithoutAProductStep) {
  constexpr int kTables = 64;
  make_tables(kTables);
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const std::string query = chain_query(kTables, seed);
    // Every join of the plan is linked by a condition: none pairs every row
    // with every row.
    const ToolRun plan = sql("--plan", query);
    ASSERT_EQ(plan.status, 0) << plan.out;
    std::istringstream lines(plan.out);
    int joins = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.find("join inner") == std::string::npos) continue;
      ++joins;
      EXPECT_NE(line.find(" where "), std::string::npos) << line;
    }
    EXPECT_EQ(joins, kTables - 1);
    const ToolRun rows = sql("", query);
    EXPECT_EQ(rows.status, 0);
    EXPECT_EQ(rows.out, "t1.x1\tt64.x64\nv3\tv3\n");
  }
}

// Where the conditions cannot link every table, the rows are those of the
// written order all the same; where the written order links each table to
// those before it, it is kept.
TEST_F(ManyTableJoin, AnotherOrderGivesTheSameRows) {
  make_tables(4);
  const struct {
    const char* reordered;
    const char* as_written;
  } cases[] = {
      // t1 and t3 linked, t2 and t4 linked, nothing between the pairs.
      {"SELECT t1.x1, t2.x2, t3.x3, t4.x4 FROM t1, t2, t3, t4 WHERE t1.a1 = t3.b3 AND t2.a2 = t4.b4 AND t1.a1 < 2 "
       "AND t4.a4 > 7",
       "SELECT t1.x1, t2.x2, t3.x3, t4.x4 FROM t1, t3, t2, t4 WHERE t1.a1 = t3.b3 AND t2.a2 = t4.b4 AND t1.a1 < 2 "
       "AND t4.a4 > 7"},
      {"SELECT t4.x4, t1.x1 FROM t4, t2, t1, t3 WHERE t3.a3 = 5 AND t1.b1 = t2.a2 AND t3.b3 = t4.a4 AND "
       "t2.b2 + 1 = t3.a3",
       "SELECT t4.x4, t1.x1 FROM t3, t4, t2, t1 WHERE t3.a3 = 5 AND t1.b1 = t2.a2 AND t3.b3 = t4.a4 AND "
       "t2.b2 + 1 = t3.a3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reordered);
    const ToolRun a = sql("", c.reordered), b = sql("", c.as_written);
    ASSERT_EQ(a.status, 0) << a.out;
    ASSERT_EQ(b.status, 0) << b.out;
    EXPECT_EQ(sorted_lines(a.out), sorted_lines(b.out));
    EXPECT_GT(sorted_lines(a.out).size(), 1u);
  }
}

}  // namespace QB_FILE_NS
