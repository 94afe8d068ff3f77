// Databases whose catalogue was laid out by hand (tests/fixtures/
// make_database_seeds.py) open with the catalogue the rows describe, and
// qbtool lists and checks their tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/catalogue_item.h"
#include "catalogue/database_catalogue.h"
#include "catalogue/layout_entry.h"
#include "catalogue/table_list.h"
#include "storage/catalogue_loading.h"
#include "storage/catalogue_rows.h"
#include "storage/database_handle.h"
#include "handle_support.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace {

std::string seed(const std::string& leaf) { return std::string(QB_TEST_FIXTURES) + "/database_open/" + leaf; }

// The redirect drops the tool's error stream, so the exact matches on its output below compare
// what it writes to standard output alone.
ToolRun qbtool(const std::string& args) { return run_tool(std::string(QB_QBTOOL) + " " + args + " 2>/dev/null"); }

// A failed open is reported with EXPECT, since ASSERT cannot be used in a function that returns a
// value; the caller must check for null and close the handle it gets.
DatabaseHandle* open_read_only(const std::string& path) {
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open_ex(&h, path.c_str(), kKindAny, kKindDatabase, true, true);
  EXPECT_FALSE(e) << e.text();
  return h;
}

}  // namespace

TEST(CatalogueFiles, BothVersionsOpenWithTheirTables) {
  for (const char* leaf : {"v21.qb1", "v26.qb1"}) {
    SCOPED_TRACE(leaf);
    DatabaseHandle* h = open_read_only(seed(leaf));
    ASSERT_NE(h, nullptr);
    TableDesc* t = cat_find_table(h->catalogue, 3);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(cat_item_name(cat_find_item_by_number(h->catalogue, 3)), "People");
    ASSERT_NE(t->fields, nullptr);
    ASSERT_NE(t->fields->next, nullptr);
    EXPECT_STREQ(field_name(t->fields), "Name");
    EXPECT_EQ(t->fields->type, kTypeText);
    EXPECT_STREQ(field_name(t->fields->next), "ID");
    // The mask leaves out the other flags, so the check holds whatever else is set on ID but needs
    // both of these bits.
    EXPECT_EQ(t->fields->next->flags & (kFieldKey | kFieldSurrogate), kFieldKey | kFieldSurrogate);
    EXPECT_EQ(t->fields->next->key_type, kTypeInteger);
    EXPECT_FALSE(t->key_unique);

    ASSERT_FALSE(dbfile_ensure_loaded(h, false));
    LayoutEntry* main = nullptr;
    ASSERT_FALSE(dbfile_find_record(h, 0, &main));
    ASSERT_NE(main, nullptr);
    EXPECT_STREQ(cat_layout_name(main), "Main");
    EXPECT_EQ(cat_layout_number(main), 256);
    EXPECT_EQ(cat_layout_table(main), 3);
    close_handle(h);
  }
}

TEST(CatalogueFiles, QbtoolListsTheTables) {
  ToolRun r = qbtool("tables " + seed("v26.qb1"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "3\tPeople\t1\tName\t1\t50331649\tID\t3\t50331665\n");
  r = qbtool("check " + seed("v21.qb1"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "ok\n");
}

TEST(CatalogueFiles, QbtoolFindsATableWithoutItsSlot) {
  TestDir dir("catalogue_files");
  const std::string path = dir.path("noslot.qb1");
  DatabaseHandle* h = open_handle(path, kKindDatabase);
  ASSERT_NE(h, nullptr);
  uint32_t version = 0;
  ASSERT_FALSE(blockfile_version(h->file, &version, 26));
  int32_t number = 0;
  ASSERT_FALSE(cat_new_table(h->catalogue, "Far", &number));
  // The catalogue says table 40; the file has 22 slots.
  cat_find_table(h->catalogue, number)->table_number = 40;
  // The item's number follows the table's, so that the catalogue agrees with itself and what it
  // disagrees with is the file. From here on the old number no longer leads to the table.
  cat_find_item_by_number(h->catalogue, number)->number = 40;
  ASSERT_FALSE(catalogue_write_query_row(h->catalogue, 0));
  // The tool runs as a process of its own and sees what is in the file, so the row has to be saved
  // and the handle closed before it starts.
  save_and_close(h);

  ToolRun r = qbtool("check " + path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "table 40 (Far): no slot in the file\n");

  // A catalogue row that is not a catalogue: the system's words.
  h = open_handle(path);
  ASSERT_NE(h, nullptr);
  const uint8_t junk[] = {0x08, 0x10, 0, 0, 0x40, 0, 0, 0};
  ASSERT_FALSE(database_write_row(h, kRowCatalogue, junk, sizeof junk));
  save_and_close(h);
  r = qbtool("check " + path);
  EXPECT_EQ(r.status, 1);
  // The wording of the message is left open; it has to name the file, and it has to come on
  // standard output, as the error stream is dropped.
  EXPECT_NE(r.out.find("noslot.qb1"), std::string::npos) << r.out;
  r = qbtool("tables " + path);
  EXPECT_EQ(r.status, 1);
}
