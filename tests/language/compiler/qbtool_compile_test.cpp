// qbtool against a database file: `compile` prints a formula's type, its
// instructions and its listing, and `records` prints stored texts; both
// speak UTF-8 on the command line while the database holds Latin-1.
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
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class QbtoolCompile : public ::testing::Test {
 protected:
  QbtoolCompile() : dir_("qbtool_compile"), path_(dir_.path("people.qb1")) {}

  // People: Name (the key), Age, and Größe (the name in Latin-1), with two
  // records whose names Latin-1 holds and ASCII does not.
  void SetUp() override {
    DatabaseHandle* h = open_handle(path_, kKindDatabase);
    ASSERT_NE(h, nullptr);
    int32_t number = -1;
    ASSERT_FALSE(cat_new_table(h->catalogue, "People", &number));
    TableDesc* t = cat_find_table(h->catalogue, number);
    cursortest::MemCatalogue::add(t, kTypeText, "Name", kFieldKey | kFieldStored | kFieldEditable);
    cursortest::MemCatalogue::add(t, kTypeInteger, "Age", kFieldStored | kFieldEditable);
    cursortest::MemCatalogue::add(t, kTypeInteger, "Gr\xF6\xDF" "e", kFieldStored | kFieldEditable);
    ASSERT_FALSE(table_reorder_fields(t));
    ASSERT_FALSE(catalogue_write_fields(h->catalogue, t, true, true));
    ASSERT_FALSE(catalogue_write_query_row(h->catalogue, 0));
    {
      cursortest::Cursor c(t);
      ASSERT_FALSE(cursortest::add_record(c, {"Stra\xDF", nullptr, "40", "180"}));
      ASSERT_FALSE(cursortest::add_record(c, {"Zo\xEB", nullptr, "7", "120"}));
    }
    save_and_close(h);
  }

  ToolRun qbtool(const std::string& args) { return run_tool(std::string(QB_QBTOOL) + " " + args + " 2>&1"); }
  ToolRun compile(const std::string& formula) {
    return qbtool("compile " + path_ + " People " + quoted(formula));
  }

  TestDir dir_;
  std::string path_;
};


TEST_F(QbtoolCompile, RecordsPrintStoredTextsAsUtf8) {
  const ToolRun r = qbtool("records " + path_ + " People");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Name\tID\tAge\tGr\xC3\xB6\xC3\x9F" "e\n"
            "Stra\xC3\x9F\t1\t40\t180\n"
            "Zo\xC3\xAB\t2\t7\t120\n");
}

TEST_F(QbtoolCompile, PrintsTypeInstructionsAndListing) {
  ToolRun r = compile("'Age' * 2 + 1");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "type 3 integer\n"
            "0\t10\t0\t1\t'Age'\n"
            "2\t6\t2\n"
            "3\t0\t10\t*\n"
            "4\t6\t1\n"
            "5\t0\t12\t+\n"
            "listing 'Age' * 2 + 1\n");
  // Names and texts cross the command line as UTF-8.
  r = compile("'Gr\xC3\xB6\xC3\x9F" "e' > 150 => \"Zo\xC3\xAB\" : \"\"");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "type 1 text\n"
            "0\t10\t0\t1\t'Gr\xC3\xB6\xC3\x9F" "e'\n"
            "2\t6\t150\n"
            "3\t0\t9\t>\n"
            "4\t12\t3\n"
            "5\t3\t0\t3\t\"Zo\xC3\xAB\"\n"
            "7\t13\t2\n"
            "8\t3\t0\t4\t\"\"\n"
            "listing 'Gr\xC3\xB6\xC3\x9F" "e' > 150 => \"Zo\xC3\xAB\" : \"\"\n");
  r = compile("Sum('Age', 1.5)");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\t11\t30\t2\t4\tSum\n"), std::string::npos) << r.out;
}

TEST_F(QbtoolCompile, AnErrorPrintsItsText) {
  ToolRun r = compile("'Age' +");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Syntax error: end of line encountered unexpectedly\n");
  r = compile("'Nobody'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Fieldname 'Nobody' is invalid in this context\n");
  r = qbtool("compile " + path_ + " Nothing 1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Cannot find the table 'Nothing'\n");
  // An argument that Latin-1 cannot hold is refused before anything runs.
  r = compile("\"\xE2\x82\xAC\"");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "qbtool: The text '\"?\"' holds characters that Quillbase cannot store\n");
}

}  // namespace QB_FILE_NS
