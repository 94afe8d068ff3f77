// The foreign card-index formats and "JnDb" files opened as databases:
// the fixtures of tests/fixtures/make_foreign.py give their fields and
// records, and their damaged twins the format's own error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

#include "storage/remote/request_link.h"
#include "transfer/foreign_driver.h"
#include "transfer/import_choice.h"
#include "transfer/import_table.h"
#include "transfer/jndb_format.h"
#include "transfer/key_directory.h"
#include "transfer_support.h"

namespace QB_FILE_NS {

using namespace transfertest;
using Names = std::vector<std::string>;

// Besides locating the file, the path it gives is part of the expected text for the JnDb errors,
// which quote the name exactly as it was passed in.
std::string fixture(const std::string& leaf) { return std::string(QB_TEST_FIXTURES) + "/foreign/" + leaf; }

// The check in the destructor runs after each test body, so a test that opens a handle has to
// close it. An ASSERT that returns early can therefore bring a second failure here, about the file
// it left open.
class ForeignTest : public ::testing::Test {
 protected:
  ~ForeignTest() override { EXPECT_EQ(blockfile_list(), nullptr) << "a test left a file open"; }
};

TEST_F(ForeignTest, EachFormatGivesItsFieldsAndRecords) {
  struct Case {
    const char* leaf;
    int32_t type;
    Names names;
    Rows rows;
  } cases[] = {
      // Record 0 of a DataKing file is never shown.
      {"dataking.dat", kFileDataKing, {"Name", "Town"}, {{"Ann", "Leeds"}, {"Bob", "York"}}},
      {"ourfacts.dat", kFileOurFacts, {"Name", "Town"}, {{"Ann", "Leeds"}, {"Bob", "York"}}},
      // A Quest record ending with '|' gives the field after it the empty value.
      {"quest.dat", kFileQuest, {"Name", "Town", "Age"}, {{"Ann", "Leeds", "1"}, {"Bob", "York", ""}}},
      {"questd.dat", kFileQuestD, {"Name", "Town", "Age"}, {{"Ann", "Leeds", "1"}, {"Bob", "York", ""}}},
      {"grass.dat", kFileGrass, {"Name", "Town"}, {{"Ann", "Leeds"}, {"Bob", "York"}}},
      // Three "%%Field" lines: five fields.
      {"datacard.dat", kFileDataCard, {"Name", "Title", "Author", "Year", "Description"},
       {{"Ann", "T1", "A1", "1999", "A fine book"}, {"Bob", "T2", "A2", "2001", ""}}},
      {"brindle.dat", kFileBrindle,
       {"Name", "Key pictures", "Field", "Field_2", "Field_3", "Field_4", "Field_5", "Description"},
       {{"Ann", "p1", "p2", "p3", "p4", "p5", "p6", "About Ann"}}},
      {"key.dat", kFileKey, {"Name", "Age", "Member", "Colours", "Price", "Pos"},
       {{"Ann", "30", "Yes", "Red,Blue", "12.5", "3,-4"}, {"Bob", "41", "No", "Green", "-0.99", "0,7"}}},
      // A value that fills its width runs on into the next (the second
      // record's name).  The sort keys (Age descending, then Name) lead.
      {"jndb.dat", kFileJnDb, {"Age", "Name", "Score"}, {{"30", "Ann", "2.5"}, {"41", "Robertsons41", "7"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    Names names;
    // The read fills `names`, so it has to come before the comparison of the names. Both are
    // EXPECTs, so one bad format does not hide the results of those after it.
    EXPECT_EQ(read_as(fixture(c.leaf), c.type, &names), c.rows);
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(ForeignTest, KeyPlusReadsItsCompanions) {
  Names names;
  const Rows rows = read_as(fixture("keyplus/Data"), kFileKeyPlus, &names);
  EXPECT_EQ(names, (Names{"Name", "Count", "Price", "Born", "Tags", "Notes", "Range", "Spot"}));
  // An ASSERT, because the lines below index both rows.
  ASSERT_EQ(rows.size(), 2u);
  // Two-digit years are 1900-based when the field says so; a float keeps
  // seven significant digits.
  EXPECT_EQ(rows[0], (Row{"Ann", "7", "1.1", "3rd Apr 1995", "Old,New", "Line one\nLine two", "1, 4-9", "(2,-3)"}));
  // Bob's other fields come back as empty text, but Spot still reads as the point (0,0).
  EXPECT_EQ(rows[1], (Row{"Bob", "", "", "", "", "", "", "(0,0)"}));
}

// The argument is the bit pattern of a 32-bit float. 0x3F8CCCCD widened to a double is
// 1.10000002384, and rounding to seven significant digits brings back 1.1. 1000001.0 has exactly
// seven digits, so it must come through unchanged.
TEST_F(ForeignTest, KeyPlusNumbersRoundAsTheFormatKeepsThem) {
  bool null = false;
  EXPECT_DOUBLE_EQ(keyplus_real(0x3F8CCCCD, &null), 1.1);  // 1.10000002384
  EXPECT_DOUBLE_EQ(keyplus_real(0x40A00000, &null), 5.0);
  EXPECT_DOUBLE_EQ(keyplus_real(0xC2F6E979, &null), -123.456);
  EXPECT_DOUBLE_EQ(keyplus_real(0x49742410, &null), 1000001.0);
  EXPECT_DOUBLE_EQ(keyplus_real(0x00000000, &null), 0.0);
  // The flag started false, so this shows that none of the five calls above set it. The all-zero
  // pattern is the number 0, not a null.
  EXPECT_FALSE(null);
  // Read as a float this pattern would be a finite number, about -1.7e38, so the null can only be
  // told by the flag.
  keyplus_real(0xFEFFF023, &null);
  EXPECT_TRUE(null);
}

// read_as reports a failure as a last row of one value, "!" and the error text. Records read
// before the damage may stand ahead of it, so only the last row is compared.
TEST_F(ForeignTest, DamagedFilesGiveTheirFormatsError) {
  struct Case {
    const char* leaf;
    int32_t type;
    // An owning string, because the JnDb messages are put together at run time from the fixture's
    // path; a bare pointer into one would dangle.
    std::string error;
  } cases[] = {
      {"dataking-bad.dat", kFileDataKing, "Invalid DataKing file in record 2"},
      {"ourfacts-bad.dat", kFileOurFacts, "Invalid OurFacts file"},
      {"quest-bad.dat", kFileQuest, "Invalid Quest file in record 2"},
      {"grass-bad.dat", kFileGrass, "Invalid Grass file"},
      {"datacard-bad.dat", kFileDataCard, "Invalid DataCard file"},
      // A directory entry beyond the end of the file is refused before any sub-file is read.
      {"key-bad.dat", kFileKey, "Invalid Key file"},
      {"keyplus-bad/Data", kFileKeyPlus, "Invalid Key+ file"},
      {"jndb-small-blocks.dat", kFileJnDb, "Invalid database file '" + fixture("jndb-small-blocks.dat") + "'"},
      {"jndb-loop.dat", kFileJnDb, "Invalid database file '" + fixture("jndb-loop.dat") + "'"},
      {"jndb-bad-index.dat", kFileJnDb, "Invalid database file '" + fixture("jndb-bad-index.dat") + "'"},
      {"jndb-bad-magic.dat", kFileJnDb, "Invalid database file '" + fixture("jndb-bad-magic.dat") + "'"},
      {"jndb-long-descs.dat", kFileJnDb, "Invalid database file '" + fixture("jndb-long-descs.dat") + "'"},
      {"dataking.dat", kFileJnDb, "Invalid database file '" + fixture("dataking.dat") + "'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    const Rows rows = read_as(fixture(c.leaf), c.type);
    // back() on an empty vector is undefined, so the test stops here if nothing came back.
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), Row{"!" + c.error});
  }
}

TEST_F(ForeignTest, TheKeySubFileIsChosenByScope) {
  // The directory as the sub-file menu lists it.
  const std::string bytes = read_file(fixture("key-two.dat"));
  MemoryByteSource source(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  std::vector<KeySubfile> entries;
  // An Err tests true when it holds an error, so ASSERT_FALSE means the call succeeded.
  ASSERT_FALSE(key_read_directory(&source, &entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "People");
  EXPECT_EQ(entries[1].name, "Again");
  {
    // Entries count from 0, so 1 picks "Again". The braces end this scope before the next one
    // begins.
    KeySubfileScope second(1);
    EXPECT_EQ(read_as(fixture("key-two.dat"), kFileKey).size(), 2u) << "both entries name the same sub-file";
  }
  // Only entries 0 and 1 exist. The whole result is compared here, so no record may come before
  // the error.
  KeySubfileScope missing(5);
  EXPECT_EQ(read_as(fixture("key-two.dat"), kFileKey), (Rows{{"!Invalid Key file"}}));
}

TEST_F(ForeignTest, JnDbFilesGiveTheirFormAndSortOrder) {
  DatabaseHandle* h = nullptr;
  ASSERT_FALSE(open_as(fixture("jndb.dat"), kFileJnDb, &h));
  // The reader is reached through the open handle, so everything asked of it comes before the
  // close at the end.
  auto* reader = dynamic_cast<JndbReader*>(foreign_reader_of(h));
  ASSERT_NE(reader, nullptr);
  std::vector<FieldType> types;
  // The reader keeps the file's order: Name, Age, Score. Field 1 in the sort order below is
  // therefore Age and field 0 is Name, although the table itself puts Age first.
  for (const ForeignField& f : reader->fields()) types.push_back(f.type);
  // Age stays Integer; Score holds 2.5 and becomes Real.
  EXPECT_EQ(types, (std::vector<FieldType>{kTypeText, kTypeInteger, kTypeReal}));
  ASSERT_EQ(reader->sort_order().size(), 2u);
  EXPECT_EQ(reader->sort_order()[0].field, 1);
  // Direction 9 becomes a descending key in the table and 1 an ascending one, as the flags checked
  // at the end show.
  EXPECT_EQ(reader->sort_order()[0].direction, 9);
  EXPECT_EQ(reader->sort_order()[1].field, 0);
  EXPECT_EQ(reader->sort_order()[1].direction, 1);
  const std::vector<JndbFrame>& form = reader->form();
  ASSERT_EQ(form.size(), 8u);  // the title, three values with their labels, one label alone
  EXPECT_EQ(form[0].kind, JndbFrame::kTitle);
  EXPECT_EQ(form[0].text, "Club");
  EXPECT_EQ(form[0].x1, 20 * 400);
  EXPECT_EQ(form[0].y0, -19200);
  const JndbFrame& age = form[3];
  EXPECT_EQ(age.kind, JndbFrame::kValue);
  // Positions come out in steps of 400 and y falls going down the form. Here x0 is 1200 and x1 is
  // 1200 + 25600 = 26800; y1, the upper edge, is -1200 and y0 is -1200 - 14400 = -15600.
  EXPECT_EQ(age.x0, (5 - 2) * 400);
  EXPECT_EQ(age.y1, -3 * 400);
  EXPECT_EQ(age.y0, -3 * 400 - 14400);
  EXPECT_EQ(age.x1, age.x0 + 4 * 6400);
  EXPECT_EQ(age.foreground, 2);
  EXPECT_EQ(age.background, 7);
  EXPECT_EQ(age.justification, 1);
  // `label` is an index into the same list of frames, where the label stands as a frame of its
  // own.
  EXPECT_EQ(form[static_cast<size_t>(age.label)].text, "Age");
  EXPECT_EQ(form[static_cast<size_t>(age.label)].mode, 3);
  const JndbFrame& notes = form[7];
  EXPECT_EQ(notes.text, "Notes:");
  // 11200 - 44800 = -33600: a label that stands alone can start left of zero.
  EXPECT_EQ(notes.x0, (30 - 2) * 400 - 7 * 6400);
  EXPECT_EQ(notes.style_flags, 1u);
  // The table's sort order: Age descending, then Name ascending, the keys
  // first in key order; Score is no key.
  std::vector<std::pair<std::string, uint32_t>> keys;
  // The mask drops the other flags, so only the key and its direction are compared.
  for (const FieldDesc* f = field_first(first_table(h)); f; f = f->next)
    keys.emplace_back(field_name(f), f->flags & (kFieldKey | kFieldDescending));
  EXPECT_EQ(keys, (std::vector<std::pair<std::string, uint32_t>>{
                      {"Age", kFieldKey | kFieldDescending}, {"Name", kFieldKey}, {"Score", 0}}));
  ASSERT_FALSE(dbfile_close(h, Err()));
}

// Global because the hook is a plain function that is given nothing but the percentage.
std::vector<int> g_percents;
Err record_percent(int percent) {
  g_percents.push_back(percent);
  return Err();
}
// Fails on its first call, so the scan is stopped at its first report.
Err escape_at_start(int) { return err_make(1, "Escape"); }

TEST_F(ForeignTest, TheJnDbTypeScanShowsItsProgressAndEscapeStopsIt) {
  // Blocks 0 and 1 hold the index and the descriptions, 2 and 3 the records.
  g_percents.clear();
  storage_set_request_link_hooks({nullptr, record_percent});
  DatabaseHandle* h = nullptr;
  Err e = open_as(fixture("jndb.dat"), kFileJnDb, &h);
  // The hooks are taken off before any ASSERT, which could return and leave them in place for
  // later tests.
  storage_set_request_link_hooks(RequestLinkHooks());
  ASSERT_FALSE(e) << e.text();
  ASSERT_FALSE(dbfile_close(h, Err()));
  // Four blocks make 25 percent each. The first report is already 50, as the two leading blocks
  // hold no records, and one call above 100 ends the series.
  EXPECT_EQ(g_percents, (std::vector<int>{50, 75, 100, 101}));
  storage_set_request_link_hooks({nullptr, escape_at_start});
  e = open_as(fixture("jndb.dat"), kFileJnDb, &h);
  // The failed open gives no handle to close here; the fixture's destructor would notice a file
  // left open.
  storage_set_request_link_hooks(RequestLinkHooks());
  EXPECT_STREQ(e.token(), "Escape");
}

}  // namespace

namespace QB_FILE_NS {

// An answer of -1 means the type is not settled. A text import type replaces kFileText and the
// unknown 0x123, but leaves kFileDataKing alone; without one, kFileText stands and 0x123 gives -1.
TEST(ImportChoiceTest, TypesPassThroughOrNeedAChoice) {
  struct Case {
    int32_t type, text_import_type, answer;
  } cases[] = {
      {kFileCsv, -1, kFileCsv},        {kFileText, -1, kFileText},     {kFileText, kFileGrass, kFileGrass},
      {kFileDataKing, kFileKey, kFileDataKing}, {0x123, -1, -1},       {0x123, kFileQuest, kFileQuest},
      {kFileKey, -1, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(import_passed_type(c.type, c.text_import_type), c.answer) << c.type;
}

TEST(ImportChoiceTest, KeyPlusFamiliesAreFoundByName) {
  TestDir dir("import_choice");
  ::mkdir(dir.path("shop").c_str(), 0777);
  // One byte is enough, because the families are recognised by name and the contents play no part.
  write_file(dir.path("shop/DATA"), "x");
  write_file(dir.path("stock.KYH"), "x");
  write_file(dir.path("stock.kyd"), "x");
  std::string path;
  int32_t type = 0;
  ASSERT_FALSE(import_resolve_file(dir.path("shop"), 0x1000, &path, &type));
  EXPECT_EQ(path, dir.path("shop/DATA"));
  EXPECT_EQ(type, kFileKeyPlus);
  // The header's name leads to the data file beside it, and the 0x123 passed in gives way to
  // kFileKeyPlus.
  ASSERT_FALSE(import_resolve_file(dir.path("stock.KYH"), 0x123, &path, &type));
  EXPECT_EQ(path, dir.path("stock.kyd"));
  EXPECT_EQ(type, kFileKeyPlus);
  // This file was never created, yet with a known type the call succeeds; with -1, as below, a
  // missing file is an error.
  ASSERT_FALSE(import_resolve_file(dir.path("other.txt"), kFileText, &path, &type));
  EXPECT_EQ(type, kFileText);
  EXPECT_STREQ(import_resolve_file(dir.path("gone"), -1, &path, &type).text(),
               ("File '" + dir.path("gone") + "' not found").c_str());
  // A file called Data takes its folder's name as title, a .kyd file its own name without the
  // extension, and a bare name stays as it is.
  EXPECT_EQ(import_keyplus_title("/a/shop/Data"), "shop");
  EXPECT_EQ(import_keyplus_title("/a/stock.kyd"), "stock");
  EXPECT_EQ(import_keyplus_title("plain"), "plain");
}

}  // namespace
