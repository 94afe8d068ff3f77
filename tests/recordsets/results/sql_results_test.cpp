// SQL results on a small shop whose every row is known: comparisons with
// the Null literal in conditions and joins, DISTINCT over calculated items,
// ordering by a calculated column of a query read as a table, group filters
// over an Average with no values, and what `qbtool sql` prints (SELECT
// SUBVIEW rows, Reals, an Integer quotient that overflows).
//
//   Customers  CId  Name  Region  Balance  Vip      Products  PId  PName  Tier  Price
//              1    Ann   North   10.5     Yes                1    Pen    1     2.5
//              2    Bob   -       20       No                 2    Ink    2     7
//              3    Cat   south   -        -                  3    Pad    -     1.25
//              4    Dan   -       -5       Yes                4    Cap    2     3
//              5    Eve   North   7.25     No
//
//   Orders     OId  OCust  OProd  Qty  Amount
//              10   1      1      3    7.5
//              11   2      2      1    7
//              12   1      3      2    2.5
//              13   -      1      1    2.5
//              14   9      -      4    12       (customer 9 does not exist)
//              15   4      2      1    7
//              16   2      2      2    14
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/queries/query_items.h"
#include "shop_views.h"
#include "storage/system/catalogue_rows.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

using Rows = std::vector<std::string>;  // one line per row, values joined by "|"

class SqlResults : public ::testing::Test {
 protected:
  SqlResults() : dir_("sql_results"), path_(dir_.path("shop.qb1")) {}

  void SetUp() override {
    Err e = dbfile_open_ex(&h_, path_.c_str(), kKindDatabase, kTypeUnknown, false, true);
    ASSERT_FALSE(e) << shop::outcome(e);
    TableDesc* customers = shop::make_table(h_, "Customers",
                                            {{"CId", kTypeInteger, true},
                                             {"Name", kTypeText},
                                             {"Region", kTypeText},
                                             {"Balance", kTypeReal},
                                             {"Vip", kTypeBoolean}},
                                            true);
    TableDesc* products = shop::make_table(
        h_, "Products", {{"PId", kTypeInteger, true}, {"PName", kTypeText}, {"Tier", kTypeInteger}, {"Price", kTypeReal}},
        true);
    TableDesc* orders = shop::make_table(h_, "Orders",
                                         {{"OId", kTypeInteger, true},
                                          {"OCust", kTypeInteger},
                                          {"OProd", kTypeInteger},
                                          {"Qty", kTypeInteger},
                                          {"Amount", kTypeReal}},
                                         true);
    ASSERT_FALSE(catalogue_write_query_row(h_->catalogue, 0));
    const std::vector<std::vector<const char*>> customer_rows = {{"1", "Ann", "North", "10.5", "Yes"},
                                                                 {"2", "Bob", nullptr, "20", "No"},
                                                                 {"3", "Cat", "south", nullptr, nullptr},
                                                                 {"4", "Dan", nullptr, "-5", "Yes"},
                                                                 {"5", "Eve", "North", "7.25", "No"}};
    for (const auto& r : customer_rows) ASSERT_FALSE(shop::add_record(customers, r));
    const std::vector<std::vector<const char*>> product_rows = {
        {"1", "Pen", "1", "2.5"}, {"2", "Ink", "2", "7"}, {"3", "Pad", nullptr, "1.25"}, {"4", "Cap", "2", "3"}};
    for (const auto& r : product_rows) ASSERT_FALSE(shop::add_record(products, r));
    const std::vector<std::vector<const char*>> order_rows = {
        {"10", "1", "1", "3", "7.5"}, {"11", "2", "2", "1", "7"},  {"12", "1", "3", "2", "2.5"},
        {"13", nullptr, "1", "1", "2.5"}, {"14", "9", nullptr, "4", "12"}, {"15", "4", "2", "1", "7"},
        {"16", "2", "2", "2", "14"}};
    for (const auto& r : order_rows) ASSERT_FALSE(shop::add_record(orders, r));
    shop::stored_query(h_->catalogue, "Regions",
                       "Select C.Region, Count(*) As Members, Average(C.Balance) As Mean From Customers As C "
                       "Group By C.Region",
                       false);
    e = dbfile_flush(h_, Err());
    ASSERT_FALSE(e) << shop::outcome(e);
  }

  void TearDown() override {
    if (h_) { EXPECT_FALSE(dbfile_close(h_, Err())); }
  }

  // The rows of a statement, through the cursor a record window opens
  // (`reader` false) or a reader's (stepped where the plan allows), or
  // the failure as "TOKEN: text".
  std::string rows(const std::string& sql, Rows* out, bool reader) {
    out->clear();
    return shop_views::each_row(h_->catalogue, sql, reader, [&](RecordCursor* c) {
      std::string line;
      for (TableDesc* node = cursor_table(c); node; node = node->next)
        for (FieldDesc* f = node->fields; f; f = f->next)
          line += (line.empty() && f == cursor_table(c)->fields ? "" : "|") + shop_views::text_of(f, cursor_record_buffer(c));
      out->push_back(line);
    });
  }

  // Each statement gives the rows (in any order, unless `ordered`) through
  // both kinds of cursor.
  struct Case {
    const char* sql;
    Rows expected;
  };
  void expect_rows(const std::vector<Case>& cases, bool ordered = false) {
    for (const Case& c : cases)
      for (const bool reader : {false, true}) {
        Rows got;
        ASSERT_EQ(rows(c.sql, &got, reader), "") << c.sql;
        Rows expected = c.expected;
        if (!ordered) {
          std::sort(got.begin(), got.end());
          std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(got, expected) << c.sql << (reader ? " (reader)" : " (window)");
      }
  }

  // Runs `qbtool sql` on the file (flushed, and closed meanwhile).
  ToolRun qbtool_sql(const std::string& statement) {
    EXPECT_FALSE(dbfile_close(h_, Err()));
    h_ = nullptr;
    std::string quoted = "'";
    for (char c : statement) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    ToolRun r = run_tool(std::string(QB_QBTOOL) + " sql " + path_ + " " + quoted + "' 2>&1");
    Err e = dbfile_open_ex(&h_, path_.c_str(), kKindDatabase, kTypeUnknown, false, true);
    EXPECT_FALSE(e) << shop::outcome(e);
    return r;
  }

  TestDir dir_;
  std::string path_;
  DatabaseHandle* h_ = nullptr;
};

// The Null literal compares as a value: a null field equals it, and every
// other value sorts before it; a null field compared with anything else
// gives no row.
TEST_F(SqlResults, ComparisonsWithTheNullLiteralHoldAsTheLanguageHasThem) {
  expect_rows({
      {"Select C.CId From Customers C Where C.Region = Null", {"2", "4"}},
      {"Select C.CId From Customers C Where C.Region <> Null", {"1", "3", "5"}},
      {"Select C.CId From Customers C Where C.Region < Null", {"1", "3", "5"}},
      {"Select C.CId From Customers C Where C.Region <= Null", {"1", "2", "3", "4", "5"}},
      {"Select C.CId From Customers C Where C.Region >= Null", {"2", "4"}},
      {"Select C.CId From Customers C Where C.Region > Null", {}},
      {"Select C.CId From Customers C Where Null = C.Region", {"2", "4"}},
      {"Select C.CId From Customers C Where Null > C.Region", {"1", "3", "5"}},
      {"Select C.CId From Customers C Where C.Balance = Null", {"3"}},
      {"Select C.CId From Customers C Where C.Balance < Null And C.Balance > 0", {"1", "2", "5"}},
      {"Select C.CId From Customers C Where C.Vip = Null", {"3"}},
      {"Select C.CId From Customers C Where C.CId = Null", {}},
      {"Select C.CId From Customers C Where C.CId < Null", {"1", "2", "3", "4", "5"}},
      {"Select C.CId From Customers C Where C.CId > Null", {}},
      // A null field against another field, or a value, is never true.
      {"Select C.CId From Customers C Where C.Region = C.Region", {"1", "3", "5"}},
      {"Select C.CId From Customers C Where C.Balance < 100", {"1", "2", "4", "5"}},
      // In joins: the ON condition, and WHERE above the join.
      {"Select C.CId, O.OId From Customers C Inner Join Orders O On C.CId = O.OCust And C.Region = Null",
       {"2|11", "2|16", "4|15"}},
      {"Select C.CId, O.OId From Customers C Inner Join Orders O On C.CId = O.OCust Where C.Region = Null",
       {"2|11", "2|16", "4|15"}},
      {"Select O.OId From Orders O Left Join Products P On O.OProd = P.PId Where P.Tier = Null", {"12", "14"}},
      {"Select O.OId From Orders O Left Join Products P On O.OProd = P.PId Where P.Tier < Null",
       {"10", "11", "13", "15", "16"}},
      {"Select C.CId, O.OId From Customers C Inner Join Orders O On C.CId = O.OCust Where O.Qty + 0 < Null "
       "And C.Vip = Null",
       {}},
  });
}

TEST_F(SqlResults, DistinctTakesCalculatedItems) {
  expect_rows({
      {"Select Distinct P.Tier + 1 From Products P", {"2", "3", ""}},
      {"Select Distinct P.Tier, P.Tier * 10 From Products P", {"1|10", "2|20", "|"}},
      {"Select Distinct C.Region, O.Qty + 1 From Customers C Inner Join Orders O On C.CId = O.OCust",
       {"North|4", "North|3", "|2", "|3"}},
  });
}

// Regions: North (2 members, mean 8.875) and south (1 member, no balance:
// mean null); customers without a region form no group.
TEST_F(SqlResults, AQueryReadAsATableIsOrderedByItsCalculatedColumns) {
  expect_rows(
      {
          {"Select Rg.Mean From Regions As Rg Order By Rg.Mean", {"8.875", ""}},
          {"Select Rg.Region, Rg.Mean From Regions As Rg Order By Rg.Mean Desc", {"south|", "North|8.875"}},
          {"Select Rg.Region From Regions As Rg Order By Rg.Members", {"south", "North"}},
          {"Select Rg.Region, Rg.Mean * 2 From Regions As Rg Order By Rg.Mean * 2", {"North|17.75", "south|"}},
      },
      true);
}

// An Average over no values is a missing value: no comparison with a
// number holds for it, and it equals the Null literal.
TEST_F(SqlResults, GroupFiltersOnAnAverageOfNoValuesKeepNoGroup) {
  expect_rows({
      {"Select O.OProd, O.OCust, Count(*) From Orders O Group By O.OProd, O.OCust Having Average(O.OCust) > 1000000",
       {}},
      {"Select O.OProd, O.OCust, Count(*) From Orders O Group By O.OProd, O.OCust Having Average(O.OCust) < 3",
       {"1|1|1", "2|2|2", "3|1|1"}},
      {"Select O.OProd, O.OCust, Count(*) From Orders O Group By O.OProd, O.OCust Having Average(O.OCust) = Null",
       {"1||1"}},
      {"Select C.Region, Average(C.Balance) From Customers C Group By C.Region Having Average(C.Balance) >= 0",
       {"North|8.875"}},
  });
}

TEST_F(SqlResults, QbtoolPrintsTheRowsOfASubviewSelect) {
  const ToolRun r =
      qbtool_sql("Select Subview C.CId, O.OId From Customers C Inner Join Orders O On C.CId = O.OCust Where C.CId = 2");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\n2\t11\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n2\t16\n"), std::string::npos) << r.out;
}

// Reals without a display format print in the shortest text that reads
// back as the same number.
TEST_F(SqlResults, QbtoolPrintsRealsWithEveryDigitTheyHave) {
  const ToolRun r = qbtool_sql("Select 0.1 + 0.2, 1 / 3, -2.5, 10 / 4, P.Price From Products P Where P.PId = 3");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\n0.30000000000000004\t0.3333333333333333\t-2.5\t2.5\t1.25\n"), std::string::npos) << r.out;
}

// The one Integer quotient that does not fit 32 bits is an overflow in the
// system's own words, as is the dividend it would come from.
TEST_F(SqlResults, AnIntegerQuotientThatOverflowsIsRefusedInTheSystemsWords) {
  ToolRun r = qbtool_sql("Select P.PId, (-2147483647 - P.PId) Div (-1) From Products P Where P.PId = 1");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("Expression cannot be calculated due to arithmetic overflow"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Exception type"), std::string::npos) << r.out;
  r = qbtool_sql("Select (-2147483647 - 1) Div (-1) From Products");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("Expression cannot be calculated due to arithmetic overflow"), std::string::npos) << r.out;
  // The dividend itself is past what an Integer holds: refused before the
  // remainder is taken.
  r = qbtool_sql("Select P.PId, (-2147483647 - P.PId) Mod (-1) From Products P Where P.PId = 1");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("Expression cannot be calculated due to arithmetic overflow"), std::string::npos) << r.out;
  r = qbtool_sql("Select P.PId, (-2147483646 - P.PId) Mod (-1) From Products P Where P.PId = 1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\n1\t0\n"), std::string::npos) << r.out;
}

}  // namespace QB_FILE_NS
