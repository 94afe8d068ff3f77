// Databases whose catalogue was laid out by hand (tests/fixtures/
// make_database_seeds.py) open with the catalogue the rows describe, and
// qbtool lists and checks their tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "storage/system/catalogue_loading.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/system/system_rows.h"
#include "storage/trees/tree_format.h"
#include "cursor_support.h"
#include "handle_support.h"
#include "storage/tables/key_fields.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

std::string seed(const std::string& leaf) { return std::string(QB_TEST_FIXTURES) + "/database_open/" + leaf; }

ToolRun qbtool(const std::string& args) { return run_tool(std::string(QB_QBTOOL) + " " + args + " 2>/dev/null"); }

DatabaseHandle* open_read_only(const std::string& path) {
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open_ex(&h, path.c_str(), kKindAny, kKindDatabase, true, true);
  EXPECT_FALSE(e) << e.text();
  return h;
}

// One row of a catalogue table as text: each column's type and word, or
// its length for a value held in a block, or "-" for a null.
std::string row_text(const RecordValues& row) {
  std::string s = std::to_string(row.count()) + ":";
  for (int i = 0; i < row.count(); ++i) {
    const FieldType type = row.type(i);
    if (type == 0 || value_is_null(type, row.value(i)))
      s += " -";
    else if (type == kTypeInteger)
      s += " " + std::to_string(row.value(i).word);
    else
      s += " <" + std::to_string(row.value(i).text.length) + ">";
  }
  return s;
}

// Reads the rows of catalogue table `table` of two open databases in turns,
// one row of each at a time.
void read_in_turns(DatabaseHandle* a, DatabaseHandle* b, int32_t table, std::vector<std::string>* rows_a,
                   std::vector<std::string>* rows_b) {
  SystemRowCursor ca, cb;
  ASSERT_FALSE(ca.open(a, table));
  ASSERT_FALSE(cb.open(b, table));
  ASSERT_FALSE(ca.first());
  ASSERT_FALSE(cb.first());
  while (!ca.at_end() || !cb.at_end()) {
    if (!ca.at_end()) {
      rows_a->push_back(row_text(ca.row()));
      ASSERT_FALSE(ca.next());
    }
    if (!cb.at_end()) {
      rows_b->push_back(row_text(cb.row()));
      ASSERT_FALSE(cb.next());
    }
  }
}

// A database of the version with a table "Stock" (Part, its key, Count and
// Checked) holding the records given, its catalogue written to the file;
// the table's number goes to `*number_out` when asked for.
void make_stock(const std::string& path, uint32_t version,
                const std::vector<std::vector<const char*>>& records = {{"Washer", nullptr, "40", "1/2/2003"},
                                                                        {"Bolt", nullptr, "12", nullptr}},
                int32_t* number_out = nullptr) {
  DatabaseHandle* h = open_handle(path, kKindDatabase);
  ASSERT_NE(h, nullptr);
  uint32_t v = 0;
  ASSERT_FALSE(blockfile_version(h->file, &v, version));
  int32_t number = 0;
  ASSERT_FALSE(cat_new_table(h->catalogue, "Stock", &number));
  if (number_out) *number_out = number;
  TableDesc* t = cat_find_table(h->catalogue, number);
  cursortest::MemCatalogue::add(t, kTypeText, "Part", kFieldKey);
  cursortest::MemCatalogue::add(t, kTypeInteger, "Count");
  cursortest::MemCatalogue::add(t, kTypeDate, "Checked");
  ASSERT_FALSE(table_reorder_fields(t));
  {
    cursortest::Cursor c(t);
    for (const auto& record : records) EXPECT_FALSE(cursortest::add_record(c, record));
  }
  ASSERT_FALSE(catalogue_write_all(h->catalogue));
  save_and_close(h);
}


TEST(CatalogueFiles, DatabasesOfTwoVersionsReadTogether) {
  // Each file's catalogue rows read alone, then with the other file open
  // and read in turns, in both orders of opening: table 1 has a column
  // more in a version-21 file than in a version-26 one, and the cursor of
  // either file must not change the other's.
  TestDir dir("two_versions");
  const std::string paths[2] = {dir.path("v21.qb1"), dir.path("v26.qb1")};
  make_stock(paths[0], 21);
  make_stock(paths[1], 26);
  std::vector<std::string> alone[2];
  for (int table = 0; table < 3; ++table) {
    SCOPED_TRACE(table);
    for (int n = 0; n < 2; ++n) {
      alone[n].clear();
      DatabaseHandle* h = open_read_only(paths[n]);
      ASSERT_NE(h, nullptr);
      std::vector<std::string> same;
      read_in_turns(h, h, table, &alone[n], &same);
      close_handle(h);
      EXPECT_EQ(same, alone[n]);
    }
    // Table 1 holds field rows in the older version only.
    if (table < 2) {
      ASSERT_FALSE(alone[0].empty());
    }
    for (int first = 0; first < 2; ++first) {
      DatabaseHandle* a = open_read_only(paths[first]);
      DatabaseHandle* b = open_read_only(paths[1 - first]);
      ASSERT_NE(a, nullptr);
      ASSERT_NE(b, nullptr);
      std::vector<std::string> rows_a, rows_b;
      read_in_turns(a, b, table, &rows_a, &rows_b);
      EXPECT_EQ(rows_a, alone[first]);
      EXPECT_EQ(rows_b, alone[1 - first]);
      // The catalogues load side by side as each loads alone.
      EXPECT_FALSE(dbfile_ensure_loaded(a, false));
      EXPECT_FALSE(dbfile_ensure_loaded(b, false));
      for (DatabaseHandle* h : {a, b}) {
        TableDesc* t = cat_find_table(h->catalogue, 3);
        ASSERT_NE(t, nullptr);
        cursortest::Cursor c(t);
        EXPECT_EQ(cursortest::list(c), (std::vector<std::string>{"Bolt|2|12|", "Washer|1|40|1st Feb 2003"}));
      }
      close_handle(b);
      close_handle(a);
    }
  }
}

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

TEST(CatalogueFiles, QbtoolPrintsTheCatalogueOfADatabaseFile) {
  ToolRun r = qbtool("catalogue " + seed("v26.qb1"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "item 3 table flags 0 name People\n"
            "directory_word 0\n"
            "layout 256 table 3 order 1 name Main\n");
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
  cat_find_item_by_number(h->catalogue, number)->number = 40;
  ASSERT_FALSE(catalogue_write_query_row(h->catalogue, 0));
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
  EXPECT_NE(r.out.find("noslot.qb1"), std::string::npos) << r.out;
  r = qbtool("tables " + path);
  EXPECT_EQ(r.status, 1);
}

// A stored query whose definition block or text stream is damaged inside
// is named by the check, with the system's words for a bad file.
TEST(CatalogueFiles, QbtoolCheckReadsEveryDefinitionAndStream) {
  TestDir dir("catalogue_files_items");
  struct Damage {
    const char* what;
    int part;  // 0, 1: a text stream; 2: the definition
    std::string bytes;
  };
  const Damage damages[] = {
      {"an entry smaller than its head", 2, std::string("\x10\x10\0\0\x04\0\0\0", 8)},
      {"an entry past its block", 2, std::string("\x10\x10\0\0\x40\0\0\0", 8)},
      {"a stream entry past its block", 0, std::string("\x03\x10\0\0\x40\0\0\0", 8)},
      // Refused as the catalogue loads, before any item is looked at.
      {"a second stream cut short", 1, std::string("\x03\x10\0", 3)},
  };
  for (const Damage& d : damages) {
    const std::string path = dir.path("items.qb1");
    DatabaseHandle* h = new_database_of_version(path, 26);
    ASSERT_NE(h, nullptr);
    CatalogueItem* q = nullptr;
    ASSERT_FALSE(cat_item_new(&q));
    q->number = 0x10001;
    ASSERT_FALSE(cat_item_set_name(q, "Broken"));
    ItemBytes& b = d.part == 2 ? q->definition : q->streams[d.part];
    ASSERT_FALSE(flex_alloc(static_cast<long>(d.bytes.size()), &b.data));
    std::memcpy(b.data.bytes(), d.bytes.data(), d.bytes.size());
    b.length = static_cast<long>(d.bytes.size());
    cat_item_link(h->catalogue, q);
    ASSERT_FALSE(catalogue_write_query_row(h->catalogue, 0)) << d.what;
    save_and_close(h);
    const ToolRun r = qbtool("check " + path);
    EXPECT_EQ(r.status, 1) << d.what;
    if (d.part != 1) { EXPECT_EQ(r.out.rfind("item 65537 (Broken): ", 0), 0u) << d.what << ": " << r.out; }
    EXPECT_NE(r.out.find("items.qb1"), std::string::npos) << d.what << ": " << r.out;
  }
}

// --- A database made, filled, closed and opened again ---------------------------------------

TEST(CatalogueFiles, TablesAndRecordsComeBack) {
  for (uint32_t version : {21u, 26u}) {
    SCOPED_TRACE(version);
    TestDir dir("catalogue_round_trip");
    const std::string path = dir.path("stock.qb1");
    int32_t number = 0;
    make_stock(path, version, {{"Washer", nullptr, "40", "1/2/2003"}, {"Bolt", nullptr, "12", nullptr}}, &number);

    DatabaseHandle* h = open_handle(path);
    ASSERT_NE(h, nullptr);
    TableDesc* t = cat_find_table(h->catalogue, number);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(cat_item_name(cat_find_item_by_number(h->catalogue, number)), "Stock");
    {
      cursortest::Cursor c(t);
      EXPECT_EQ(cursortest::list(c), (std::vector<std::string>{"Bolt|2|12|", "Washer|1|40|1st Feb 2003"}));
    }
    close_handle(h);

    ToolRun r = qbtool("tables " + path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find("\tPart")), "3\tStock\t2");
    EXPECT_EQ(qbtool("check " + path).out, "ok\n");
  }
}

TEST(CatalogueFiles, QbtoolCheckReadsEveryCatalogueRow) {
  // A layout row whose stored text runs on past its end: the catalogue
  // does not load, and the check says which row.
  TestDir dir("damaged_layout_row");
  const std::string path = dir.path("bad.qb1");
  HandleBytes b = read_bytes(seed("v21.qb1"));
  ASSERT_GT(b.size(), 1278u);
  b[1278] = 0xE0;
  write_bytes(path, b);
  ToolRun r = qbtool("check " + path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "table 2 row 1: Sorry, this database appears to be corrupt. Please keep a co"
                   "py of the file as it is and ask your system administrator for help.\n");
  EXPECT_EQ(qbtool("catalogue " + path).status, 1);
}

TEST(CatalogueFiles, QbtoolCheckComparesUserKeysByTheirFields) {
  // Three records of one size in one leaf; the middle two entries swap
  // places.  Every block stays sound: only the key fields' order tells.
  TestDir dir("swapped_keys");
  const std::string path = dir.path("stock.qb1");
  make_stock(path, 26, {{"Axle", nullptr, "1", nullptr}, {"Bolt", nullptr, "2", nullptr}, {"Cogs", nullptr, "3", nullptr}});
  ASSERT_EQ(qbtool("check " + path).out, "ok\n");
  DatabaseFile* f = nullptr;
  ASSERT_FALSE(blockfile_open(&f, path.c_str(), kKindAny, kKindDatabase, true, true));
  const TableSlot* slot = nullptr;
  ASSERT_FALSE(blockfile_slot(f, 3, &slot));
  const uint32_t depth = slot->depth, bs = f->header.block_size;
  const uint32_t leaf = tree_block_offset(bs, slot->root);
  ASSERT_FALSE(blockfile_release(f, Err()));
  ASSERT_EQ(depth, 0u);
  HandleBytes bytes = read_bytes(path);
  uint8_t* block = bytes.data() + leaf;
  ASSERT_EQ(leaf_slot_count(block), 4u);
  const uint32_t first = leaf_slot(block, 1), second = leaf_slot(block, 2), size = leaf_slot(block, 0) - first;
  ASSERT_EQ(first - second, size);
  std::swap_ranges(block + first, block + first + size, block + second);
  write_bytes(path, bytes);
  ToolRun r = qbtool("check " + path);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("table 3 (Stock) block "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("keys out of order in a leaf"), std::string::npos) << r.out;
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// Stores a layout of that number and name with a small definition.
void store_layout(DatabaseHandle* h, int32_t number, const char* name) {
  LayoutEntry* e = nullptr;
  ASSERT_FALSE(cat_layout_new(h->catalogue, 3, number, name, &e));
  ASSERT_FALSE(flex_alloc(6, &e->definition));
  std::memcpy(e->definition.bytes(), "frames", 6);
  e->definition_length = 6;
  e->stored_number = -1;
  ASSERT_FALSE(h->link.store_layout(e));
}

// The names of the layouts the file lists, in number order.
std::vector<std::string> stored_layout_names(const std::string& path) {
  std::vector<std::pair<int32_t, std::string>> found;
  DatabaseHandle* h = open_read_only(path);
  if (!h) return {};
  EXPECT_FALSE(dbfile_ensure_loaded(h, false));
  for (LayoutEntry* e = cat_first_layout(h->catalogue); e; e = e->next)
    found.emplace_back(e->number, cat_layout_name(e) ? cat_layout_name(e) : "");
  close_handle(h);
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (const auto& f : found) names.push_back(f.second);
  return names;
}

TEST(CatalogueFiles, WritingTheCatalogueKeepsLayoutsNeverLoaded) {
  TestDir dir("layouts_kept");
  const std::string path = dir.path("kept.qb1");
  make_stock(path, 26);
  DatabaseHandle* h = open_handle(path);
  ASSERT_NE(h, nullptr);
  ASSERT_FALSE(dbfile_ensure_loaded(h, false));
  store_layout(h, 300, "Form");
  ASSERT_FALSE(catalogue_write_layout_directory(h->catalogue));
  save_and_close(h);
  ASSERT_EQ(stored_layout_names(path), std::vector<std::string>{"Form"});

  // The catalogue written whole by a handle that never read its layouts.
  h = open_handle(path);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(cat_first_layout(h->catalogue), nullptr);
  ASSERT_FALSE(catalogue_write_all(h->catalogue));
  save_and_close(h);
  EXPECT_EQ(stored_layout_names(path), std::vector<std::string>{"Form"});
  ToolRun r = qbtool("check " + path);
  EXPECT_EQ(r.status, 0) << r.out;

  // A layout made before the stored ones were read joins them.
  h = open_handle(path);
  ASSERT_NE(h, nullptr);
  store_layout(h, 301, "List");
  ASSERT_FALSE(catalogue_write_layout_directory(h->catalogue));
  save_and_close(h);
  EXPECT_EQ(stored_layout_names(path), (std::vector<std::string>{"Form", "List"}));

  // Deleting every layout still empties the directory.
  h = open_handle(path);
  ASSERT_NE(h, nullptr);
  ASSERT_FALSE(dbfile_ensure_loaded(h, false));
  while (cat_first_layout(h->catalogue)) cat_layout_delete(cat_first_layout(h->catalogue));
  ASSERT_FALSE(catalogue_write_all(h->catalogue));
  save_and_close(h);
  EXPECT_EQ(stored_layout_names(path), std::vector<std::string>{});
  r = qbtool("check " + path);
  EXPECT_EQ(r.status, 0) << r.out;
}

TEST(CatalogueFiles, ADirectoryWrittenFirstKeepsLayoutRowsWithoutOne) {
  // A file whose layouts are rows without a directory.
  TestDir dir("layout_rows_kept");
  const std::string path = dir.path("rows.qb1");
  make_stock(path, 26);
  DatabaseHandle* h = open_handle(path);
  ASSERT_NE(h, nullptr);
  store_layout(h, 300, "Form");
  ASSERT_FALSE(database_write_row(h, kRowLayoutDirectory, nullptr, 0));
  save_and_close(h);
  ASSERT_EQ(stored_layout_names(path), std::vector<std::string>{"Form"});

  h = open_handle(path);
  ASSERT_NE(h, nullptr);
  store_layout(h, 301, "List");
  ASSERT_FALSE(catalogue_write_layout_directory(h->catalogue));
  save_and_close(h);
  EXPECT_EQ(stored_layout_names(path), (std::vector<std::string>{"Form", "List"}));
  ToolRun r = qbtool("check " + path);
  EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace QB_FILE_NS
