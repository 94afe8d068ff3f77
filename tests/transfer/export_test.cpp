// Exporting a table as CSV, tab-separated text and graph data, read back
// equal through the text driver; importing a file into a new database.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursors/cursor_states.h"
#include "storage/tables/key_fields.h"
#include "storage/files/update_bracket.h"
#include "support/tool_run.h"
#include "transfer/export_text.h"
#include "transfer/import_database.h"
#include "transfer/import_table.h"
#include "transfer_support.h"

namespace QB_FILE_NS {

using namespace transfertest;

// Appends a field to the table and returns it for later use as a column. The caller must call
// table_reorder_fields() once the last field has been added.
FieldDesc* add_field(TableDesc* t, FieldType type, const char* name) {
  FieldDesc* f = nullptr;
  EXPECT_FALSE(fieldlist_append_new(t, &f));
  f->type = f->result_type = type;
  f->flags = kFieldStored | kFieldEditable | (1u << kFieldTerritoryShift);
  EXPECT_FALSE(field_set_name(f, name));
  return f;
}

// Parses a text into one field of the cursor's current record, as typing into it would, and leaves
// the field marked as changed. The record must already be open for change; make_database() puts a
// new blank one there first.
Err set_text(RecordCursor* c, FieldDesc* f, const std::string& text) {
  QB_TRY(cursor_set_mode(c, f, kStateEditing));
  TypedValue v;
  FlexAnchor source;
  QB_TRY(flex_alloc(static_cast<long>(text.size() + 1), &source));
  std::memcpy(source.bytes(), text.data(), text.size());
  Err e = field_parse_text(f, &v, kContentText, &source, 0, static_cast<int32_t>(text.size()));
  if (!e) e = recbuf_store_copy(f, cursor_record_buffer(c), &v);
  // The parsed value may refer to this block, so it is freed after the store. The error is passed
  // on one line later so that the block is released on a failure too.
  flex_free(&source).ignore();
  QB_TRY(e);
  return cursor_set_mode(c, f, kStateFieldChanged);
}

// Gives each test its own folder and the path of a database in it; the file does not exist until
// make_database() is called.
class ExportTest : public ::testing::Test {
 protected:
  ExportTest() : dir_("export"), db_(dir_.path("shop.qb1")) {}
  // Each handle a test opens has to be closed by the time the fixture goes. This body runs before
  // the members are destroyed, so the folder is still there when the list of open files is
  // checked.
  ~ExportTest() override { EXPECT_EQ(blockfile_list(), nullptr) << "a test left a file open"; }

  // The table Items: Name (Text), Count (Integer), Price (Real), Sold
  // (Date), with the given rows of texts.
  void make_database(const Rows& rows) {
    DatabaseHandle* h = nullptr;
    ASSERT_FALSE(dbfile_open(&h, db_.c_str(), kKindDatabase));
    int32_t number = -1;
    ASSERT_FALSE(cat_new_table(h->catalogue, "Items", &number));
    TableDesc* t = cat_find_table(h->catalogue, number);
    // A braced list is evaluated from left to right, so the fields are appended in the order
    // written and fields[i] matches the i-th text of a row. A row may therefore hold at most four
    // texts.
    std::vector<FieldDesc*> fields = {add_field(t, kTypeText, "Name"), add_field(t, kTypeInteger, "Count"),
                                      add_field(t, kTypeReal, "Price"), add_field(t, kTypeDate, "Sold")};
    ASSERT_FALSE(table_reorder_fields(t));
    // The table's fields and the catalogue's row go into the file before a cursor is opened to add
    // records.
    ASSERT_FALSE(catalogue_write_fields(h->catalogue, t, true, true));
    ASSERT_FALSE(catalogue_write_query_row(h->catalogue, 0));
    RecordCursor* c = nullptr;
    ASSERT_FALSE(cursor_open_on_table(t, nullptr, kLockNone, table_cursor_kind(t), &c));
    for (const Row& row : rows) {
      ASSERT_FALSE(cursor_change_state(c, kStateNewBlank));
      for (size_t i = 0; i < row.size(); ++i) {
        Err e = set_text(c, fields[i], row[i]);
        ASSERT_FALSE(e) << e.text();
      }
      // There is no separate call to store the record: going back to the reading state is what
      // stores the new one, so this step must follow the last field.
      ASSERT_FALSE(cursor_change_state(c, kStateReading));
    }
    ASSERT_FALSE(cursor_close(c, Err()));
    ASSERT_FALSE(dbfile_close(h, dbfile_flush(h, Err())));
  }

  Err export_to(const std::string& path, int32_t type, ExportCounts* counts) {
    DatabaseHandle* h = nullptr;
    QB_TRY(dbfile_open_ex(&h, db_.c_str(), kKindAny, kKindDatabase, true, true));
    const CatalogueItem* item = cat_find_item_by_name(h->catalogue, "Items");
    TableDesc* t = item ? cat_find_table(h->catalogue, item->number) : nullptr;
    // With counts wanted the table is exported twice to the same path, and the file left behind is
    // the second one's. With null the file comes from export_table_to_file() alone.
    Err e = t ? export_table_to_file(t, path.c_str(), type) : err_make(1, "ErBadRec");
    if (!e && counts) e = export_table_to_text_file(t, path.c_str(), type, counts);
    // The export's error is handed to the close, so the database is closed in either case and the
    // error still reaches the caller.
    return dbfile_close(h, e);
  }

  TestDir dir_;
  std::string db_;
};

// Each row holds something a text format could garble: separators and quotes, line ends and tabs
// inside a value, backslashes, outer spaces, a leading #, and a Latin-1 byte above 127. The last
// row is wholly empty and must still count as a record.
const Rows kTricky = {
    {"plain", "1", "2.5", "1/2/1999"},
    {"comma, \"quote\"", "-7", "0.125", ""},
    {"line\nfeed\rreturn\ttab", "", "", "3/4/2001"},
    {"back\\slash \\n", "0", "-1.5", ""},
    {" spaced ", "3", "", ""},
    {"#not a comment", "4", "", ""},
    {"caf\xE9", "5", "", ""},
    {"", "", "", ""},
};

TEST_F(ExportTest, EveryTextTypeReadsBackEqual) {
  ProfileScope profile(dir_, true);
  make_database(kTricky);
  Rows expected;
  for (const Row& r : kTricky) {
    expected.push_back(r);
    // Dates come back in the long form and were typed with the day first, so 1/2/1999 is expected
    // as 1st Feb 1999. Empty dates stay empty.
    if (!r[3].empty()) expected.back()[3] = r[3] == "1/2/1999" ? "1st Feb 1999" : "3rd Apr 2001";
  }
  for (int32_t type : {kFileCsv, kFileText, kFileGraphData}) {
    SCOPED_TRACE(type);
    const std::string out = dir_.path("out." + std::to_string(type));
    ExportCounts counts;
    Err e = export_to(out, type, &counts);
    ASSERT_FALSE(e) << e.text();
    EXPECT_EQ(counts.records, static_cast<int32_t>(kTricky.size()));
    std::vector<std::string> names;
    Rows back = read_as(out, type, &names);
    EXPECT_EQ(names, (std::vector<std::string>{"Name", "Count", "Price", "Sold"}));
    if (type == kFileText) {
      // Tab text is never quoted: spaces at either end of a value go.
      EXPECT_EQ(back[4][0], "spaced");
      // The lost spaces were checked just above; putting them back lets the comparison below cover
      // the rest of the rows exactly.
      back[4][0] = " spaced ";
    }
    EXPECT_EQ(back, expected);
    const std::string bytes = read_file(out);
    // The single Latin-1 byte E9 must appear in the file as the two bytes C3 A9.
    EXPECT_NE(bytes.find("caf\xC3\xA9"), std::string::npos) << "written as UTF-8";
    EXPECT_NE(bytes.rfind("\xEF\xBB\xBF", 0), 0u) << "without a byte-order mark";
    if (type == kFileGraphData) {
      // The data set is called shop, as the database file is without its extension, and the line
      // of names follows the two header lines.
      EXPECT_EQ(bytes.rfind("##DataSet \"shop\"\r\n##ColumnLabelsRow 1\r\nName,", 0), 0u);
    }
  }
}

TEST_F(ExportTest, WithoutHeadingsThereIsNoNamesLineAndAFailedExportKeepsTheOldFile) {
  ProfileScope profile(dir_, false);
  make_database({{"a", "1", "", ""}});
  const std::string out = dir_.path("out.csv");
  ASSERT_FALSE(export_to(out, kFileCsv, nullptr));
  // Text is quoted and numbers are not. The empty Price leaves nothing between its commas, while
  // the empty Sold, a date, is written as a pair of quotes.
  EXPECT_EQ(read_file(out), "\"a\",1,,\"\"\r\n");
  write_file(out, "old");
  // This type is one the export refuses; the refusal has to come before the existing file is
  // touched.
  EXPECT_TRUE(export_to(out, kFileDataKing, nullptr).is_error());
  EXPECT_EQ(read_file(out), "old");
}

TEST_F(ExportTest, AFileImportsIntoANewDatabaseAndExportsAgain) {
  ProfileScope profile(dir_, true);
  const std::string csv = dir_.path("people.csv");
  write_file(csv, "Name,Town\nAnn,Leeds\nBob,\"York, UK\"\n");
  ImportCounts counts;
  const std::string db = dir_.path("people.qb1");
  Err e = import_into_new_database(csv.c_str(), kFileCsv, db.c_str(), &counts);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(counts.records, 2);
  EXPECT_EQ(counts.fields, 2);
  // The first import made the file, so the same call now fails with a message instead of replacing
  // it.
  EXPECT_EQ(import_into_new_database(csv.c_str(), kFileCsv, db.c_str(), nullptr).text(),
            "File '" + db + "' already exists");
  const ToolRun r = run_tool(std::string(QB_QBTOOL) + " records " + db + " people 2>&1");
  EXPECT_EQ(r.out, "ID\tName\tTown\n1\tAnn\tLeeds\n2\tBob\tYork, UK\n");
  const ToolRun x = run_tool(std::string(QB_QBTOOL) + " export " + db + " people " + dir_.path("again.txt") + " 2>&1");
  EXPECT_EQ(x.out, "2 records\n");
  // Tab-separated text needs no quotes round a comma, and the identifier the import added is not
  // written out.
  EXPECT_EQ(read_file(dir_.path("again.txt")), "Name\tTown\r\nAnn\tLeeds\r\nBob\tYork, UK\r\n");
  const ToolRun bad = run_tool(std::string(QB_QBTOOL) + " text " + csv + " --type 42F85 2>&1");
  EXPECT_EQ(bad.status, 1);
}

// Characters Latin-1 lacks are told with the values they changed and where
// the first is, before the import stores anything; a file without them is
// imported without a word.
TEST_F(ExportTest, AnImportTellsTheValuesItReadWithQuestionMarksBeforeStoring) {
  ProfileScope profile(dir_, true);
  const struct {
    const char* leaf;
    const char* bytes;
    const char* told;  // "" none
    const char* counted;
  } cases[] = {
      {"plain.csv", "Name,Town\nZo\xC3\xAB,York\n", "", "1 records, 2 fields\n"},
      {"euro.csv", "Name,Town\nAnn,Y\xE2\x82\xACrk\nBob,Leeds\n\xE2\x82\xAC\xE2\x82\xAC,\xE2\x80\x9Cq\xE2\x80\x9D\n",
       "5 characters that Latin-1 cannot hold were read as '?', changing 3 values; the first is at line 2, column 2",
       "3 records, 2 fields\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leaf);
    const std::string csv = dir_.path(c.leaf), db = dir_.path(std::string(c.leaf) + ".qb1");
    write_file(csv, c.bytes);
    // Nothing is written beside the source (the new database, or the file
    // it is built in) when the warning is told.
    const auto files = [&] {
      return std::distance(std::filesystem::directory_iterator(dir_.path("")), std::filesystem::directory_iterator());
    };
    // Counted after the source was written, so that file does not pass for something the import
    // stored.
    const auto before = files();
    std::vector<std::string> told;
    bool stored_before = false;
    ImportCounts counts;
    counts.changed = [&](const Err& warning) {
      told.emplace_back(warning.text());
      // Once set, the mark stays set, so a later warning cannot hide that an earlier one came
      // after something had been stored.
      stored_before = stored_before || files() != before;
    };
    ASSERT_FALSE(import_into_new_database(csv.c_str(), kFileCsv, db.c_str(), &counts));
    EXPECT_EQ(told, *c.told ? std::vector<std::string>{c.told} : std::vector<std::string>{});
    EXPECT_FALSE(stored_before);
    const ToolRun again = run_tool(std::string(QB_QBTOOL) + " import " + csv + " " + dir_.path("tool.qb1") + " 2>&1");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, (*c.told ? "qbtool: " + std::string(c.told) + "\n" : "") + c.counted);
    // The next case imports to the same path, and an import refuses a database that already
    // exists.
    std::remove(dir_.path("tool.qb1").c_str());
  }
}

// The tool's own commands: import into a new database (never over one),
// export as graph data, and a Key file's sub-file chosen by number.
TEST_F(ExportTest, TheToolImportsExportsAndReadsASubFile) {
  const std::string csv = dir_.path("towns.csv"), db = dir_.path("towns.qb1"), out = dir_.path("towns.gr");
  write_file(csv, "Name,Town\nAnn,Leeds\nBob,\"York, UK\"\n");
  const std::string tool = std::string(QB_QBTOOL);
  // Standard error is dropped here so that the output is compared alone; the refused import below
  // joins the two to find its message.
  const ToolRun made = run_tool(tool + " import " + csv + " " + db + " 2>/dev/null");
  EXPECT_EQ(made.status, 0);
  EXPECT_EQ(made.out, "2 records, 2 fields\n");
  const ToolRun again = run_tool(tool + " import " + csv + " " + db + " 2>&1");
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.out.find("File '" + db + "' already exists"), std::string::npos) << again.out;
  const ToolRun exported = run_tool(tool + " export " + db + " towns " + out + " --type c28 2>/dev/null");
  EXPECT_EQ(exported.status, 0) << exported.out;
  // In graph data the line of names is unquoted while the text values are quoted, and each line
  // ends in a carriage return and a line feed.
  EXPECT_EQ(read_file(out), "##DataSet \"towns\"\r\n##ColumnLabelsRow 1\r\nName,Town\r\n\"Ann\",\"Leeds\"\r\n"
                            "\"Bob\",\"York, UK\"\r\n");
  const std::string key = std::string(QB_TEST_FIXTURES) + "/foreign/key-two.dat";
  const ToolRun second = run_tool(tool + " text " + key + " --type 42F81 --subfile 1 --json 2>/dev/null");
  EXPECT_EQ(second.status, 0);
  EXPECT_NE(second.out.find("[\"Bob\",\"41\""), std::string::npos) << second.out;
  // Sub-file 1 was read above; asking for 2 must end with status 1 and a message, not with an
  // empty listing.
  const ToolRun none = run_tool(tool + " text " + key + " --type 42F81 --subfile 2 2>&1");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.out.find("Invalid Key file"), std::string::npos) << none.out;
}

}  // namespace
