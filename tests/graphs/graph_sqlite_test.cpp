// Sums, averages and counts of gathered records against SQLite's GROUP BY
// over the same 10,000 records.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <map>
#include <string>

#include "graphs/graph_file.h"
#include "graphs/graph_gather.h"

namespace QB_FILE_NS {

// The generator starts from a fixed seed and its unsigned arithmetic wraps, so each run builds the
// same records. Different bits of one seed give the region, the units and the hundredths of the
// price. The whole part of the price is the units modulo 17.
std::string records_text(int n) {
  std::string text = "##ColumnLabels \"Region\",\"Units\",\"Price\"\n";
  const char* regions[] = {"North", "South", "East", "West", "Centre"};
  uint32_t seed = 12345;
  for (int i = 0; i < n; i++) {
    seed = seed * 1103515245 + 12345;
    int units = static_cast<int>((seed >> 16) % 100);
    char line[80];
    snprintf(line, sizeof line, "\"%s\",%d,%d.%02d\n", regions[(seed >> 8) % 5], units, units % 17, (seed >> 4) % 100);
    text += line;
  }
  return text;
}

// Parses the same text the graph reads, so both sides start from the same printed digits. Each
// region maps to the chosen aggregate of its prices first and its record count second.
std::map<std::string, std::pair<double, double>> sqlite_groups(const std::string& text, const char* aggregate) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_exec(db, "CREATE TABLE t(region TEXT, units INTEGER, price REAL); BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?)", -1, &ins, nullptr);
  // Skips the column label line, which is not a record.
  size_t at = text.find('\n') + 1;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    at = end + 1;
    // For "North",42,8.07 the closing quote q is at 6 and c2 at 10, so the units are the two
    // characters from 8 and the price starts at 11.
    size_t q = line.find('"', 1), c2 = line.find(',', q + 2);
    std::string region = line.substr(1, q - 1);
    // SQLITE_TRANSIENT makes SQLite take its own copy, because region is destroyed at the end of
    // each turn of the loop.
    sqlite3_bind_text(ins, 1, region.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(ins, 2, std::stoi(line.substr(q + 2, c2 - q - 2)));
    sqlite3_bind_double(ins, 3, std::stod(line.substr(c2 + 1)));
    sqlite3_step(ins);
    // A stepped statement must be reset before new values can be bound for the next record.
    sqlite3_reset(ins);
  }
  // Statements have to be finalized before sqlite3_close, which otherwise refuses with
  // SQLITE_BUSY.
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  std::map<std::string, std::pair<double, double>> out;
  sqlite3_stmt* q = nullptr;
  // A function name cannot be a bound parameter, so the aggregate is joined into the SQL text.
  std::string sql = std::string("SELECT region, ") + aggregate + "(price), COUNT(*) FROM t GROUP BY region";
  sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr);
  while (sqlite3_step(q) == SQLITE_ROW)
    out[reinterpret_cast<const char*>(sqlite3_column_text(q, 0))] = {sqlite3_column_double(q, 1),
                                                                     sqlite3_column_double(q, 2)};
  sqlite3_finalize(q);
  sqlite3_close(db);
  return out;
}

TEST(GraphGather, SumsAveragesAndCountsEqualSqlite) {
  std::string text = records_text(10000);
  const struct {
    const char* y_line;
    int32_t treatment;
    const char* aggregate;
  } cases[] = {{"##YAxis \"Price\"\n", 1, "SUM"}, {"##YAxis \"Price\"\n", 2, "AVG"}, {"", 1, "COUNT"}};
  for (const auto& c : cases) {
    GraphDefaults d;
    GraphRecord g(d);
    ASSERT_FALSE(graphfile_read(&g, &d, 0, text + "##XAxis \"Region\"\n" + c.y_line));
    g.y_treatment = c.treatment;
    GraphChartData chart;
    ASSERT_FALSE(graph_gather_chart(g, &chart));
    auto expected = sqlite_groups(text, c.aggregate);
    ASSERT_EQ(chart.categories.size(), expected.size());
    for (size_t i = 0; i < chart.categories.size(); i++) {
      // Looked up by name, since the map is sorted by region and the chart's categories need not
      // be.
      auto it = expected.find(chart.categories[i]);
      ASSERT_NE(it, expected.end()) << chart.categories[i];
      double want = std::string(c.aggregate) == "COUNT" ? it->second.second : it->second.first;
      // Adding thousands of doubles can differ in the last bits, so the tolerance is relative,
      // with a small absolute part for values near zero.
      EXPECT_NEAR(chart.values[i][0], want, 1e-9 * std::fabs(want) + 1e-9) << c.aggregate << " " << chart.categories[i];
    }
  }
}

}  // namespace
