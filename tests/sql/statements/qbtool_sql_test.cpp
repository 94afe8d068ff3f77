// qbtool sql against a database file made by code: the tree and the text of
// compiled statements, the token and text of refused ones, and UTF-8 on the
// command line while the database holds Latin-1.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursor_support.h"
#include "storage/handle_support.h"
#include "storage/tables/key_fields.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

// An argument for the shell, in single quotes.
std::string quoted(const std::string& arg) {
  std::string q = "'";
  // Nothing is special to the shell between single quotes except the quote itself, so each one
  // closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'. Without
  // this the quotes round 'North' would be lost on the way to qbtool.
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// SetUp writes the tables and closes the file before a test starts qbtool on it. No records are
// added, so the tests look at trees, texts and messages and not at rows.
class QbtoolSql : public ::testing::Test {
 protected:
  QbtoolSql() : dir_("qbtool_sql"), path_(dir_.path("shop.qb1")) {}

  // Customers (Id, Name, Region) and Orders (Id, Customer, Amount).
  void SetUp() override {
    DatabaseHandle* h = open_handle(path_, kKindDatabase);
    ASSERT_NE(h, nullptr);
    // The first field of the list becomes the key, here Id, so the order of the list matters.
    make_table(h, "Customers", {{kTypeInteger, "Id"}, {kTypeText, "Name"}, {kTypeText, "Region"}});
    make_table(h, "Orders", {{kTypeInteger, "Id"}, {kTypeInteger, "Customer"}, {kTypeReal, "Amount"}});
    ASSERT_FALSE(catalogue_write_query_row(h->catalogue, 0));
    // qbtool opens the file as a separate process, so the tables must be saved and the handle
    // given up by now.
    save_and_close(h);
  }

  // Must stay void, since the ASSERT macros leave it by a plain return.
  void make_table(DatabaseHandle* h, const char* name, std::initializer_list<std::pair<FieldType, const char*>> fields) {
    int32_t number = -1;
    ASSERT_FALSE(cat_new_table(h->catalogue, name, &number));
    TableDesc* t = cat_find_table(h->catalogue, number);
    bool first = true;
    for (const auto& [type, field] : fields) {
      // For Customers, Id gets key, stored and editable, while Name and Region get stored and
      // editable alone.
      cursortest::MemCatalogue::add(t, type, field, (first ? uint32_t(kFieldKey) : 0u) | kFieldStored | kFieldEditable);
      first = false;
    }
    ASSERT_FALSE(table_reorder_fields(t));
    ASSERT_FALSE(catalogue_write_fields(h->catalogue, t, true, true));
  }

  // Options come before the path and go unquoted, so one string can hold several, as "--tree --sql
  // 3". The statement is quoted whole, which keeps its * and double quotes from the shell. Error
  // output is joined to r.out, so a refusal can be compared like a result.
  ToolRun sql(const std::string& options, const std::string& statement) {
    return run_tool(std::string(QB_QBTOOL) + " sql " + options + (options.empty() ? "" : " ") + path_ + " " +
                    quoted(statement) + " 2>&1");
  }

  TestDir dir_;
  std::string path_;
};


// The whole output is compared, so any change to the printed form shows here. In the grouped case
// Sum(Amount) is worked out in the group node as __Aggr_1 and the root above it reads that value
// as Total.
TEST_F(QbtoolSql, PrintsTheTreeOfEachStatement) {
  const struct {
    const char* statement;
    const char* tree;
  } cases[] = {
      {"Select Name From Customers Where Region = 'North'",
       "kind 0 select\n"
       "0\troot\tselect\tjoin=0\tflags=0x00000000\titem=temporary\tfields=Name:text=Customers.Name"
       "\twhere='Customers.Region' = \"North\"\n"
       "1\tleft\ttable\tjoin=0\tflags=0x00000000\titem=Customers\tfields=view\n"},
      {"Select Region, Sum(Amount) As Total From Orders Inner Join Customers On Orders.Customer = Customers.Id "
       "Group By Region",
       "kind 0 select\n"
       "0\troot\tselect\tjoin=0\tflags=0x00000110\titem=temporary\tfields=Region:text=Region, "
       "Total:real=__Aggr_1\n"
       "1\tleft\tgroup\tjoin=0\tflags=0x00000008\titem=-\tfields=Region:text=Customers.Region/group key, "
       "__Aggr_1:real{'Orders.Amount'}/sum, __Aggr_2:integer/count\n"
       "2\tleft\tjoin\tjoin=77\tflags=0x00000000\titem=-\tfields=\twhere='Orders.Customer' = 'Customers.Id'\n"
       "3\tright\ttable\tjoin=0\tflags=0x00000000\titem=Customers\tfields=view\n"
       "3\tleft\ttable\tjoin=0\tflags=0x00000000\titem=Orders\tfields=view\n"},
      {"Update Orders Set Amount = Amount * 2",
       "kind 4 update\n"
       "0\troot\tupdate\tjoin=0\tflags=0x00000000\titem=temporary\tfields=Amount:real=Orders.Amount\n"
       "1\tleft\ttable\tjoin=0\tflags=0x00000000\titem=Orders\tfields=view\n"},
      {"Drop Table Orders", "kind 6 drop\n0\troot\tdrop\tjoin=0\tflags=0x00000000\titem=temporary\tname=Orders\tfields=\n"},
  };
  for (const auto& c : cases) {
    const ToolRun r = sql("--tree", c.statement);
    EXPECT_EQ(r.status, 0) << c.statement;
    EXPECT_EQ(r.out, c.tree) << c.statement;
  }
  // The stored syntax is read when asked for.
  EXPECT_EQ(sql("--syntax 2 --tree", "Select 'Name' From 'Customers' Where 'Region' = \"North\"").out, cases[0].tree);
}

TEST_F(QbtoolSql, PrintsTheStatementWrittenInEitherSyntax) {
  const std::string statement = "Select Name From Customers Where Region = 'North' Order By Name Desc";
  ToolRun r = sql("--sql 2", statement);
  EXPECT_EQ(r.status, 0);
  // Syntax 2 puts names in single quotes and syntax 3 leaves them bare; both write the text in
  // double quotes, though the statement had it in single ones. Region comes back with its table's
  // name in the condition, while Name stays short in the list and the order.
  EXPECT_EQ(r.out, "Select 'Name'\nFrom 'Customers'\nWhere 'Customers.Region' = \"North\"\nOrder By 'Name' Desc\n");
  r = sql("--sql 3", statement);
  EXPECT_EQ(r.out, "Select Name\nFrom Customers\nWhere Customers.Region = \"North\"\nOrder By Name Desc\n");
  // The tree and the text together.
  r = sql("--tree --sql 3", "Select * From Orders");
  EXPECT_EQ(r.status, 0);
  // Two searches, so the test does not fix which of the two parts is printed first.
  EXPECT_NE(r.out.find("kind 0 select\n"), std::string::npos);
  EXPECT_NE(r.out.find("Select *\nFrom Orders\n"), std::string::npos);
}

// Comparing the full output also proves that no part of a tree is printed before the refusal.
TEST_F(QbtoolSql, ARefusedStatementPrintsTokenAndText) {
  const struct {
    const char* statement;
    const char* out;
  } cases[] = {
      {"Select * From Nowhere", "ErSQL6: Table/Query 'Nowhere' not found\n"},
      {"Parameters P; Select * From Customers", "ErSQL5: Syntax error in table list\n"},
      {"Select * From Orders Left Outer Join Customers On Orders.Customer = Customers.Id",
       "ErSQL7: Syntax error: JOIN expected\n"},
      {"Insert Into Customers (Id, Name) Select Id From Orders",
       "ErSQLInsert6: The number of fields in the select list of an Insert query must match the number of fields in "
       "the 'Insert Into' list\n"},
      {"Select Nobody From Customers", "ErField: Field 'Nobody' not found\n"},
      {"Select Name From Customers Group By Name",
       "ErAggr: Group By is illegal unless there are aggregate fields (eg. Sum, Count etc.) in the Select list\n"},
      {"Select Name From Customers Where Name = 'Bob", "ErQ1: Mismatched quotes\n"},
  };
  for (const auto& c : cases) {
    const ToolRun r = sql("--tree", c.statement);
    EXPECT_EQ(r.status, 1) << c.statement;
    EXPECT_EQ(r.out, c.out) << c.statement;
  }
  // Action statements run (the record sets' tests check what they do); one
  // that deletes nothing says so.
  const ToolRun r = sql("", "Delete From Customers Where Id = 0");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "qbtool: Records deleted: 0\n");
  // A bad option value ends with status 2, apart from the 1 of a refused statement.
  EXPECT_EQ(sql("--tree --sql 4", "Select * From Customers").status, 2);
}

TEST_F(QbtoolSql, TextsCrossTheCommandLineAsUtf8) {
  // The two names hold ß and ë, two bytes each in UTF-8 and one in Latin-1. One text is in single
  // quotes and the other in double, and both are read as texts. A hex escape takes in any hex
  // digit that follows it, so take care when changing these words.
  const std::string statement = "Select Name From Customers Where Name = 'Stra\xC3\x9F' Or Name = \"Zo\xC3\xAB\"";
  ToolRun r = sql("--sql 3", statement);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Select Name\nFrom Customers\n"
            "Where Customers.Name = \"Stra\xC3\x9F\" Or Customers.Name = \"Zo\xC3\xAB\"\n");
  r = sql("--tree", statement);
  EXPECT_NE(r.out.find("where='Customers.Name' = \"Stra\xC3\x9F\" Or 'Customers.Name' = \"Zo\xC3\xAB\""),
            std::string::npos)
      << r.out;
  // A character that Latin-1 cannot hold is refused before anything runs.
  r = sql("--tree", "Select Name From Customers Where Name = '\xE2\x82\xAC'");
  EXPECT_EQ(r.status, 1);
  // The euro sign is the character here. The message must begin with the tool's own name, not with
  // an Er token as the refused statements above do.
  EXPECT_EQ(r.out.rfind("qbtool: ", 0), 0u) << r.out;
}

}  // namespace QB_FILE_NS
