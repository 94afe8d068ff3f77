// CSV, tab-separated and graph data files opened as databases: their
// fields, their records by every move request, their character sets and
// their errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/cursors/record_cursor.h"
#include "transfer/import_table.h"
#include "transfer/text_driver.h"
#include "transfer_support.h"

namespace QB_FILE_NS {

using namespace transfertest;
using Names = std::vector<std::string>;

// Gives each test a folder to write its data files in. The destructor's check runs after the test
// body, so a test that leaves early through a failed ASSERT with its file still open fails here as
// well. Tests must therefore close each handle they open.
class TextDriverTest : public ::testing::Test {
 protected:
  TextDriverTest() : dir_("text_driver") {}
  ~TextDriverTest() override { EXPECT_EQ(blockfile_list(), nullptr) << "a test left a file open"; }
  std::string file(const std::string& leaf, const std::string& bytes) {
    const std::string path = dir_.path(leaf);
    write_file(path, bytes);
    return path;
  }
  TestDir dir_;
};

TEST_F(TextDriverTest, TheFirstLineNamesTheFieldsAndTheWidestRecordCountsThem) {
  ProfileScope profile(dir_, true);
  Names names;
  // The heading names two fields but the Ann record has three, so the table gets a third field
  // under a made-up name and Bob's record is filled up with empty values. The dot in "Town.Name"
  // becomes a space. The blank line is not skipped: it counts as a record of empty values.
  const Rows rows = read_as(file("people.csv", "Name,Town.Name\r\nAnn,\"Leeds, UK\",extra\r\n\r\nBob\r\n"),
                            kFileCsv, &names);
  EXPECT_EQ(names, (Names{"Name", "Town Name", "CSV field"}));
  EXPECT_EQ(rows, (Rows{{"Ann", "Leeds, UK", "extra"}, {"", "", ""}, {"Bob", "", ""}}));
}

TEST_F(TextDriverTest, WithoutHeadingsEveryLineIsARecord) {
  ProfileScope profile(dir_, false);
  Names names;
  EXPECT_EQ(read_as(file("t.txt", "a\tb\nc\n"), kFileText, &names), (Rows{{"a", "b"}, {"c", ""}}));
  EXPECT_EQ(names, (Names{"Tab field", "Tab field_2"}));
  // Unlike a blank line, a comment line gives no record, so "1,2" is the first one.
  EXPECT_EQ(read_as(file("c.csv", "#only a comment\n1,2\n"), kFileCsv, &names), (Rows{{"1", "2"}}));
  EXPECT_EQ(names, (Names{"CSV field", "CSV field_2"}));
  EXPECT_EQ(read_as(file("empty.csv", ""), kFileCsv, &names), Rows{});
  EXPECT_EQ(names, Names{});
}

TEST_F(TextDriverTest, GraphDataFilesReadTheirLabelsWhateverTheChoice) {
  ProfileScope profile(dir_, false);
  Names names;
  // The profile asks for no headings, yet "Month,Total" names the fields and is no record; the
  // lines starting with "##" give no records either.
  const Rows rows =
      read_as(file("g.gr1", "##DataSet \"Sales\"\r\n##ColumnLabelsRow 1\r\nMonth,Total\r\nJan,3\r\n"), kFileGraphData,
              &names);
  EXPECT_EQ(names, (Names{"Month", "Total"}));
  EXPECT_EQ(rows, (Rows{{"Jan", "3"}}));
}

TEST_F(TextDriverTest, EveryMoveRequestReachesItsRecord) {
  ProfileScope profile(dir_, true);
  const std::string path = file("moves.csv", "N\n\"zero\nstill zero\"\none\n#skipped\ntwo\nthree");
  DatabaseHandle* h = nullptr;
  ASSERT_FALSE(open_as(path, kFileCsv, &h));
  TableDesc* t = first_table(h);
  ASSERT_NE(t, nullptr);
  RecordCursor* c = nullptr;
  ASSERT_FALSE(cursor_open_on_table(t, nullptr, kLockNone, table_cursor_kind(t), &c));
  // The steps share one cursor and depend on their order, since a relative move starts where the
  // step before ended. Requests 1, 3 and 7 are record numbers counted from 0. Running off the
  // front leaves the cursor before record 0, so kMoveNext then gives 0; running off the end makes
  // kMovePrevious give 3.
  struct Step {
    int32_t request;
    int32_t position;
    const char* value;
  } steps[] = {
      {kMoveLast, 3, "three"},    {kMovePrevious, 2, "two"}, {kMoveCurrent, 2, "two"}, {1, 1, "one"},
      {kMoveFirst, 0, "zero\nstill zero"}, {kMovePrevious, kPositionNone, nullptr}, {kMoveNext, 0, "zero\nstill zero"},
      {3, 3, "three"},            {kMoveNext, kPositionNone, nullptr}, {kMovePrevious, 3, "three"},
      {7, kPositionNone, nullptr},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.request);
    // The variable carries the request in and the record reached out; the count stays 4 even when
    // no record is reached.
    int32_t position = s.request, count = 0;
    ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
    EXPECT_EQ(count, 4);
    EXPECT_EQ(position, s.position);
    if (s.value) {
      EXPECT_EQ(record_row(c), Row{s.value});
    }
  }
  // Two cursors keep their own places.
  RecordCursor* d = nullptr;
  ASSERT_FALSE(cursor_open_on_table(t, nullptr, kLockNone, table_cursor_kind(t), &d));
  int32_t at_c = 1, at_d = kMoveLast, count = 0;
  ASSERT_FALSE(cursor_locate(c, &at_c, &count, nullptr));
  ASSERT_FALSE(cursor_locate(d, &at_d, &count, nullptr));
  // Were the place shared, this move would start from d's record 3 and run off the end instead of
  // reaching "two".
  at_c = kMoveNext;
  ASSERT_FALSE(cursor_locate(c, &at_c, &count, nullptr));
  EXPECT_EQ(record_row(c), Row{"two"});
  EXPECT_EQ(record_row(d), Row{"three"});
  ASSERT_FALSE(cursor_close(d, Err()));
  ASSERT_FALSE(cursor_close(c, Err()));
  ASSERT_FALSE(dbfile_close(h, Err()));
}

TEST_F(TextDriverTest, TheCharacterSetIsDecidedOnceForTheFile) {
  ProfileScope profile(dir_, true);
  // Expected rows and names are Latin-1 bytes: C3 A9 in a UTF-8 file comes out as the single byte
  // E9. In euro.csv the euro sign and two curly quotes make 3 characters, but they lie in 2
  // values. An empty warning means nothing was replaced.
  struct Case {
    const char* leaf;
    std::string bytes;
    Rows rows;
    Names names;
    std::string warning;
  } cases[] = {
      {"utf8.csv", "Caf\xC3\xA9\n\xC3\xA9t\xC3\xA9\n", {{"\xE9t\xE9"}}, {"Caf\xE9"}, ""},
      {"mark.csv", "\xEF\xBB\xBF#c\nName\nx\n", {{"x"}}, {"Name"}, ""},
      {"latin1.csv", "Caf\xE9\n\xE9t\xE9\n", {{"\xE9t\xE9"}}, {"Caf\xE9"}, ""},
      // A mark before bytes that are not UTF-8 is Latin-1 text of the first line.
      {"marklatin.csv", "\xEF\xBB\xBFName\n\xE9\n", {{"\xE9"}}, {"\xEF\xBB\xBFName"}, ""},
      {"euro.csv", "Price\n\xE2\x82\xAC" "5,\xE2\x80\x9Cq\xE2\x80\x9D\n",
       {{"?5", "?q?"}}, {"Price", "CSV field"},
       "3 characters that Latin-1 cannot hold were read as '?', changing 2 values; the first is at line 2, column 1"},
      // Values are counted once however many such characters they hold; a
      // name counts as a value, and quoted values by their columns.
      {"names.csv", "A,B\xE2\x82\xAC\nx,y\n\"p,q\",\"\xE2\x80\x9C\xE2\x80\x9D\"\n",
       {{"x", "y"}, {"p,q", "??"}}, {"A", "B"},
       "3 characters that Latin-1 cannot hold were read as '?', changing 2 values; the first is at line 1, column 2"},
      // A file that is not UTF-8 after all replaces nothing.
      {"mixed.csv", "A\n\xE2\x82\xAC\n\xE9\n", {{"\xE2\x82\xAC"}, {"\xE9"}}, {"A"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    DatabaseHandle* h = nullptr;
    ASSERT_FALSE(open_as(file(c.leaf, c.bytes), kFileCsv, &h));
    EXPECT_EQ(field_names(first_table(h)), c.names);
    EXPECT_EQ(list_records(first_table(h)), c.rows);
    EXPECT_EQ(std::string(text_open_warning(h).text()), c.warning);
    ASSERT_FALSE(dbfile_close(h, Err()));
  }
}

TEST_F(TextDriverTest, ARecordThatDoesNotSplitFailsTheOpenNamingItsLine) {
  ProfileScope profile(dir_, true);
  EXPECT_EQ(read_as(file("bad.csv", "A,B\n\"x\ny\",1\n2\t3\n"), kFileCsv),
            (Rows{{"!Sorry, tab-separated files cannot be imported - only CSV or Graph files at line 4 in CSV file"}}));
  EXPECT_EQ(read_as(file("bad.txt", "A\tB\nx\x07y\n"), kFileText),
            (Rows{{"!Invalid control character &7 in CSV file at line 2 in Tab file"}}));
  // Commas and quotes are ordinary characters in tab-separated text, so the lone quote opens
  // nothing and the file reads without error.
  EXPECT_EQ(read_as(file("ok.txt", "A\tB\nx,y\t\"z\n"), kFileText), (Rows{{"x,y", "\"z"}}));
}

TEST_F(TextDriverTest, LongFieldsAndLongFilesReadWhole) {
  ProfileScope profile(dir_, false);
  // One field of 3,145,745 characters, more than 3 MiB, which must come back in one piece.
  const std::string big(3 * 1024 * 1024 + 17, 'x');
  std::string text = "\"" + big + "\",1\n";
  // Each line reads like r0,"q""" where the doubled quote stands for one, giving the value q".
  // With the long line as record 0, these are records 1 to 50000, and the last holds r49999.
  for (int i = 0; i < 50000; ++i) text += "r" + std::to_string(i) + ",\"q\"\"\"\n";
  const Rows rows = read_as(file("long.csv", text), kFileCsv);
  ASSERT_EQ(rows.size(), 50001u);
  EXPECT_EQ(rows[0][0].size(), big.size());
  EXPECT_EQ(rows[50000], (Row{"r49999", "q\""}));
}

}  // namespace
