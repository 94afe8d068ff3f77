// Words that read as constants (Y, Yes, No, True, On, numbers) used where a
// field could be meant: a field of that name is never compared as a
// constant by mistake, so no condition turns silently into one that every
// row passes; CREATE TABLE refuses such a word as a field's name.
#include <gtest/gtest.h>

#include <string>

#include "plan_fixture.h"
#include "sql/sql_support.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

using sqltest::SqlCatalogue;

// Flags (X Integer, Y Integer, Done Boolean) beside the shop's tables.
class ConstantWordNames : public SqlCatalogue {
 protected:
  void SetUp() override {
    SqlCatalogue::SetUp();
    table("Flags", {{"X", kTypeInteger, kFieldKey}, {"Y", kTypeInteger}, {"Done", kTypeBoolean}});
  }
};

TEST_F(ConstantWordNames, ABareWordThatNamesAFieldIsRefused) {
  const struct {
    const char* sql;
    const char* token;
    int mode = kModeUser;
  } cases[] = {
      {"Select * From Flags Where Y > 1", "ErNameConst"},
      {"Select * From Flags Where X > 1 And Y > 1", "ErNameConst"},
      {"Select * From Flags Where 1 < Y", "ErNameConst"},
      {"Select * From Flags Where Y", "ErNameConst"},
      {"Select Y From Flags", "ErNameConst"},
      {"Select X From Flags Order By Y", "ErNameConst"},
      {"Update Flags Set X = Y", "ErNameConst"},
      {"Delete From Flags Where Y = 0", "ErNameConst"},
      // Bare in the stored syntax a word is a constant too.
      {"Select * From 'Flags' Where Y > 1", "ErNameConst", kModeStored},
      // Named with its table, or quoted in the stored syntax, it is the field.
      {"Select * From Flags Where Flags.Y > 1", ""},
      {"Select Flags.Y From Flags Order By Flags.Y", ""},
      {"Select * From 'Flags' Where 'Y' > 1", "", kModeStored},
      // Where no field has its name the word stays the constant it reads as.
      {"Select * From Flags Where Done = Yes", ""},
      {"Select * From Flags Where Done = True", ""},
      {"Select * From Customers Where Region = Y", ""},
      {"Select * From Flags Where X > 1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(token_of(c.sql, c.mode), c.token) << c.sql;
  EXPECT_EQ(tree("Select * From Flags Where Y > 1"),
            "ErNameConst: 'Y' names a field but reads as a constant (Yes, No, a number, a date or an interval); "
            "write the field with its table's name in front, as Table.Field");
}

TEST_F(ConstantWordNames, CreateTableRefusesAWordThatReadsAsAConstant) {
  const struct {
    const char* sql;
    const char* token;
  } cases[] = {
      {"Create Table T (X Integer, Y Integer)", "ErSQLCreate8"},
      {"Create Table T (Y Integer, X Integer)", "ErSQLCreate8"},
      {"Create Table T (Yes Integer)", "ErSQLCreate8"},
      {"Create Table T (No Integer)", "ErSQLCreate8"},
      {"Create Table T (12 Integer)", "ErSQLCreate8"},
      // Keywords are the language's own words.
      {"Create Table T (True Boolean)", "ErSQLCreate9"},
      {"Create Table T (X Integer, On Integer)", "ErSQLCreate9"},
      {"Create Table T (Integer Integer)", "ErSQLCreate9"},
      {"Create Table T (X Integer, Yv Integer)", ""},
      {"Create Table T (X Integer, )", "ErSQLCreate7"},
      {"Create Table T (X Integer,", "ErSQLCreate7"},
      {"Create Table T ('X' Integer)", "ErSQLCreate7"},
  };
  for (const auto& c : cases) EXPECT_EQ(token_of(c.sql), c.token) << c.sql;
  EXPECT_EQ(tree("Create Table T (X Integer, Y Integer)"),
            "ErSQLCreate8: 'Y' reads as a constant (Yes, No, a number, a date or an interval) and cannot name a "
            "field; choose another name");
}

// The same through qbtool, on a file with rows: the refused statement says
// why and changes nothing; the qualified name filters as it should.
class ConstantWordNamesTool : public ::testing::Test {
 protected:
  ConstantWordNamesTool() : dir_("constant_word_names"), path_(dir_.path("flags.qb1")) {}
  void SetUp() override {
    DatabaseHandle* h = nullptr;
    Err e = dbfile_open_ex(&h, path_.c_str(), kKindDatabase, kTypeUnknown, false, true);
    ASSERT_FALSE(e) << shop::outcome(e);
    TableDesc* t = shop::make_table(h, "Tb", {{"X", kTypeInteger, true}, {"Y", kTypeInteger}}, true);
    ASSERT_FALSE(catalogue_write_query_row(h->catalogue, 0));
    for (const auto& row : {std::vector<const char*>{"1", "0"}, {"2", "5"}, {"3", "1"}})
      EXPECT_FALSE(shop::add_record(t, row));
    e = h->catalogue->handle->write_catalogue_rows(h->catalogue);
    EXPECT_FALSE(e) << shop::outcome(e);
    e = dbfile_flush(h, Err());
    EXPECT_FALSE(e) << shop::outcome(e);
    e = dbfile_close(h, Err());
    ASSERT_FALSE(e) << shop::outcome(e);
  }
  ToolRun sql(const std::string& statement) {
    return run_tool(std::string(QB_QBTOOL) + " sql " + path_ + " \"" + statement + "\" 2>&1");
  }
  TestDir dir_;
  std::string path_;
};

TEST_F(ConstantWordNamesTool, AConditionIsAppliedOrRefusedNeverDropped) {
  ToolRun r = sql("Select * From Tb Where Tb.Y > 1");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Tb.X\tTb.Y\n2\t5\n") << r.out;
  r = sql("Select * From Tb Where Y > 1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("ErNameConst: 'Y' names a field", 0), 0u) << r.out;
  r = sql("Delete From Tb Where Y > 1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("ErNameConst: ", 0), 0u) << r.out;
  r = sql("Select X From Tb");
  EXPECT_EQ(r.out, "Tb.X\n1\n2\n3\n") << "the refused delete removed rows";
  r = sql("Create Table Tc (X Integer, Y Integer)");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("ErSQLCreate8: 'Y' reads as a constant", 0), 0u) << r.out;
  r = sql("Create Table Tc (X Integer, Yv Integer)");
  EXPECT_EQ(r.status, 0) << r.out;
  r = sql("Select * From Tc Where Yv > 1");
  EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// CREATE TABLE takes every type a table can store, Date and Interval and
// File among them, and the file then lists each field with its type; a
// type name of the language that no table can store (Database) is refused
// and leaves the file whole.
TEST_F(ConstantWordNamesTool, CreateTableTakesEveryStorableType) {
  ToolRun r = sql("Create Table Kinds (T Text, B Boolean, I Integer, R Real, G Graphic, F File, D Date, V Interval)");
  ASSERT_EQ(r.status, 0) << r.out;
  r = sql("Create Table Bad (X Database)");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("ErSQLCreate5", 0), 0u) << r.out;
  r = run_tool(std::string(QB_QBTOOL) + " tables " + path_ + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.out;
  const size_t at = r.out.find("\tKinds\t");
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
  for (const char* field : {"\tT\t1\t", "\tB\t2\t", "\tI\t3\t", "\tR\t4\t", "\tG\t5\t", "\tF\t6\t", "\tD\t7\t", "\tV\t9\t"})
    EXPECT_NE(line.find(field), std::string::npos) << field << " in " << line;
  EXPECT_EQ(r.out.find("\tBad\t"), std::string::npos) << r.out;
  r = run_tool(std::string(QB_QBTOOL) + " check " + path_ + " 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace QB_FILE_NS
