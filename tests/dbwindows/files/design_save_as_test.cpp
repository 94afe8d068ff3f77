// Save as: a whole design (tables, a unique field, stored queries with SQL
// text, a search, a relationship with its join constraint and cascade,
// layouts and a password row) saved from one database file into a new one
// reopens item for item, layout for layout, with the same password row.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/catalogue_services.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/design_save.h"
#include "catalogue/items/item_chunks.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/queries/query_definition.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_model.h"
#include "catalogue/queries/query_operations.h"
#include "catalogue/tables/table_list.h"
#include "catalogue/items/text_entries.h"
#include "dbwindows/queries/join_list.h"
#include "host/base/bytes.h"
#include "sql/symbols/catalogue_symbols.h"
#include "storage/system/catalogue_loading.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

// A names record holding the group "secret": a password row that asks
// nobody to log in.
const uint8_t kPasswords[] = {0, 0x40, 0, 0, 28, 0, 0, 0, 0x11, 0, 0, 0xC0, 0, 0, 0, 0x80,
                              0x10, 0, 0, 0xC0, 's', 'e', 'c', 'r', 'e', 't', 0, 0};

// Flag bits that say how an item stands in this session, not what it is.
constexpr uint32_t kSessionFlags = (1u << 0) | (1u << 3) | (1u << 5) | (1u << 9) | (1u << 11) | (1u << 12) |
                                   (1u << 14);

std::string temp_path(const char* leaf) {
  const std::string path = std::string(QB_TEST_TMP) + "/" + leaf;
  std::remove(path.c_str());
  return path;
}

// Opened as a window shows it: layouts and passwords loaded.
DatabaseHandle* open_db(const std::string& path, int32_t kind = kKindAny) {
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open(&h, path.c_str(), kind);
  if (!e) e = dbfile_ensure_loaded(h, false);
  EXPECT_FALSE(e) << e.text();
  return h;
}

void close_db(DatabaseHandle* h, bool flush) {
  Err e = dbfile_close(h, flush ? dbfile_flush(h, Err()) : Err());
  EXPECT_FALSE(e) << e.text();
}

// The item as the file row holds it, its flag word without session bits.
std::string item_bytes(DatabaseCatalogue* c, CatalogueItem* item) {
  FlexAnchor block;
  long length = 0;
  Err e = cat_write_chunks(c, &block, &length, item, false, false,
                           kWriteFileRow | kWriteTableFields | kWriteFullFields);
  EXPECT_FALSE(e) << e.text();
  std::string out(block.bytes(), static_cast<size_t>(length));
  flex_free(&block).ignore();
  if (out.size() >= 28) {
    const uint32_t flags = get_le32(reinterpret_cast<const uint8_t*>(out.data()) + 24) & ~kSessionFlags;
    put_le32(reinterpret_cast<uint8_t*>(out.data()) + 24, flags);
  }
  return out;
}

std::map<int32_t, std::string> items_of(DatabaseCatalogue* c) {
  std::map<int32_t, std::string> out;
  for (CatalogueItem* i = c->items; i; i = i->next)
    if (!cat_is_temporary_number(i->number)) out[i->number] = item_bytes(c, i);
  return out;
}

struct LayoutShape {
  int32_t table, order;
  std::string name, page, definition;
  bool operator==(const LayoutShape&) const = default;
};

std::map<int32_t, LayoutShape> layouts_of(DatabaseHandle* h) {
  std::map<int32_t, LayoutShape> out;
  for (LayoutEntry* e = h->catalogue->layouts; e; e = e->next) {
    FlexAnchor block;
    long length = 0;
    EXPECT_FALSE(h->catalogue->handle->read_layout_definition(e->stored_table, e->stored_number, &block, &length));
    LayoutShape s{e->table, e->order, cat_layout_name(e) ? cat_layout_name(e) : "",
                  std::string(reinterpret_cast<const char*>(e->page), sizeof e->page),
                  length > 0 ? std::string(block.bytes(), static_cast<size_t>(length)) : std::string()};
    flex_free(&block).ignore();
    out[e->number] = s;
  }
  return out;
}

std::string password_row(DatabaseHandle* h) {
  TypedValue v;
  value_init_text(&v);
  EXPECT_FALSE(catalogue_read_password_row(h->catalogue, &v));
  std::string out = v.text.length > 0 ? std::string(v.text.bytes(), static_cast<size_t>(v.text.length)) : "";
  EXPECT_FALSE(value_free_text(&v, Err()));
  return out;
}

// What qbtool says of a file's catalogue, without the lines naming the file.
std::string catalogue_listing(const std::string& path) {
  ToolRun r = run_tool(std::string(QB_QBTOOL) + " catalogue '" + path + "' 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
  std::string out, line;
  for (char ch : r.out) {
    if (ch != '\n') {
      line += ch;
      continue;
    }
    if (line.find(path) == std::string::npos) out += line + "\n";
    line.clear();
  }
  return out;
}

class DesignSaveAs : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_catalogue_ = catalogue_services();
    saved_models_ = query_model_services();
    sql_install_catalogue_symbols();
    dbwin_install_join_list();
  }
  void TearDown() override {
    catalogue_services() = saved_catalogue_;
    query_model_services() = saved_models_;
  }

  static int32_t table(DatabaseCatalogue* c, const char* name, std::initializer_list<const char*> fields) {
    int32_t number = -1;
    EXPECT_FALSE(cat_new_table(c, name, &number));
    TableDesc* t = cat_find_table(c, number);
    bool first = true;
    for (const char* f : fields) {
      FieldDesc* field = nullptr;
      EXPECT_FALSE(fieldlist_append_new(t, &field));
      EXPECT_FALSE(field_set_name(field, f));
      field->type = kTypeText;
      if (first) field->flags |= kFieldKey;
      first = false;
    }
    return number;
  }

  template <class Fill>
  static int32_t store(DatabaseCatalogue* c, const char* name, Fill fill) {
    CatalogueItem* item = nullptr;
    EXPECT_FALSE(cat_item_create(&item, c, nullptr, -1, -1, nullptr));
    EXPECT_FALSE(cat_item_set_name(item, name));
    EXPECT_FALSE(fill(item));
    EXPECT_FALSE(cat_store_query(c, item, 0, 0, true));
    const int32_t n = item->number;
    EXPECT_FALSE(cat_query_discard(item, Err()));
    return n;
  }

  static void layout(DatabaseCatalogue* c, int32_t table, int32_t number, const char* name, const std::string& data) {
    LayoutEntry* e = nullptr;
    ASSERT_FALSE(cat_layout_new(c, table, number, name, &e));
    ASSERT_FALSE(flex_alloc(static_cast<long>(data.size()), &e->definition));
    std::memcpy(e->definition.bytes(), data.data(), data.size());
    e->definition_length = static_cast<long>(data.size());
    e->page[0] = table;
    e->page[2] = 0x1234 + number;
    e->stored_table = e->stored_number = -1;
    e->state |= kLayoutChanged;
  }

  // The fixture's design, in a catalogue of its own.
  static DatabaseCatalogue* design() {
    DatabaseCatalogue* c = nullptr;
    EXPECT_FALSE(cat_derive(nullptr, &c));
    const int32_t customers = table(c, "Customers", {"Code", "Name"});
    const int32_t orders = table(c, "Orders", {"Code", "Customer", "Amount"});
    const int32_t parts = table(c, "Parts", {"Code", "Name"});
    cat_find_table(c, parts)->fields->next->flags |= kFieldUnique;
    store(c, "Big orders", [](CatalogueItem* i) { return cat_query_set_sql(i, 2, "SELECT * FROM Orders"); });
    store(c, "Named parts",
          [](CatalogueItem* i) { return cat_query_set_sql(i, 2, "SELECT Code, Name FROM Parts WHERE Name > 'M'"); });
    store(c, "Smiths", [customers](CatalogueItem* i) {
      i->table = customers;
      return cat_stream_add_text(i, 0, 0x1000101, "Customers.Name", 1, "Smith", 5);
    });
    // The relationship: each order's customer, enforced, deletions cascading.
    CatalogueItem* rel = nullptr;
    EXPECT_FALSE(cat_item_new(&rel));
    rel->number = 0x30000;
    EXPECT_FALSE(cat_item_set_name(rel, "Relationships"));
    cat_item_link(c, rel);
    QueryModel* model = nullptr;
    EXPECT_FALSE(query_model_new(c, rel, &model));
    QueryTable *a = nullptr, *b = nullptr;
    EXPECT_FALSE(query_table_new(model, cat_find_item_by_number(c, customers), nullptr, -1, &a));
    EXPECT_FALSE(query_table_new(model, cat_find_item_by_number(c, orders), nullptr, -1, &b));
    EXPECT_FALSE(join_add(model, a, 0, b, 1, kJoinEnforced | kJoinCascadeDelete));
    EXPECT_FALSE(query_write_definition(model, &rel->definition.data, &rel->definition.length));
    EXPECT_FALSE(query_free(&model, Err()));
    rel->flags |= kItemChanged;
    layout(c, customers, 256, "Customer card", std::string("card layout\0bytes", 17));
    layout(c, orders, 257, "Order list", std::string(300, 'L'));
    EXPECT_FALSE(passwd_load(&c->passwd_locks, kPasswords, sizeof kPasswords));
    c->passwd_locks.modified = 1;
    return c;
  }

  CatalogueServices saved_catalogue_;
  QueryModelServices saved_models_;
};

TEST_F(DesignSaveAs, ASaveAsCopyReopensAsTheSameDesign) {
  const std::string source = temp_path("save_as_source.qb1");
  const std::string copy = temp_path("save_as_copy.qb1");

  // The source database, saved from the design.
  DatabaseCatalogue* d = design();
  DatabaseHandle* h = open_db(source, kKindDatabase);
  ASSERT_NE(h, nullptr);
  Err e = cat_design_save(h->catalogue->handle, d, true, false);
  ASSERT_FALSE(e) << e.text();
  close_db(h, true);
  ASSERT_FALSE(cat_release(d, Err()));

  // Save as: the source's design, derived and saved whole into a new file.
  DatabaseHandle* from = open_db(source);
  ASSERT_NE(from, nullptr);
  ASSERT_NE(cat_find_item_by_number(from->catalogue, 0x40000), nullptr) << "the join constraint";
  ASSERT_NE(cat_find_item_by_number(from->catalogue, 0x50000), nullptr) << "its cascade";
  ASSERT_NE(cat_find_item_by_number(from->catalogue, 0x30001), nullptr) << "the unique constraint";
  DatabaseCatalogue* working = nullptr;
  ASSERT_FALSE(cat_derive(from->catalogue, &working));
  DatabaseHandle* to = open_db(copy, kKindDatabase);
  ASSERT_NE(to, nullptr);
  e = cat_design_save(to->catalogue->handle, working, true, false);
  ASSERT_FALSE(e) << e.text();
  close_db(to, true);
  ASSERT_FALSE(cat_release(working, Err()));
  close_db(from, false);

  DatabaseHandle* a = open_db(source);
  DatabaseHandle* b = open_db(copy);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->file->header.version, 27u);
  EXPECT_EQ(b->file->header.version, 27u);
  const auto items_a = items_of(a->catalogue);
  const auto items_b = items_of(b->catalogue);
  EXPECT_GE(items_a.size(), 10u);  // three tables, their keys, three queries, relations and constraints
  EXPECT_EQ(items_a.size(), items_b.size());
  for (const auto& [number, bytes] : items_a) {
    auto found = items_b.find(number);
    ASSERT_NE(found, items_b.end()) << std::hex << number;
    EXPECT_EQ(found->second, bytes) << "item " << std::hex << number;
  }
  const auto layouts_a = layouts_of(a);
  EXPECT_EQ(layouts_a.size(), 2u);
  EXPECT_EQ(layouts_a.at(257).definition, std::string(300, 'L'));
  EXPECT_EQ(layouts_of(b), layouts_a);
  EXPECT_EQ(password_row(a), std::string(reinterpret_cast<const char*>(kPasswords), sizeof kPasswords));
  EXPECT_EQ(password_row(b), password_row(a));
  close_db(a, false);
  close_db(b, false);

  EXPECT_EQ(catalogue_listing(copy), catalogue_listing(source));
  ToolRun check = run_tool(std::string(QB_QBTOOL) + " check '" + copy + "' 2>&1");
  EXPECT_EQ(check.status, 0) << check.out;
}

}  // namespace

namespace QB_FILE_NS {

// A design saved into its own file, one table at a time (the way a design
// window saves), leaves a file whose every catalogue row reads: the file's
// version changes as the design grows, and the field rows of tables saved
// before must still unpack under the new one.
TEST_F(DesignSaveAs, AddingTablesOneSaveAtATimeLeavesACleanFile) {
  const std::string path = temp_path("save_adds_tables.qb1");
  const struct {
    const char* table;
    bool full;
    uint32_t version;
  } steps[] = {
      {"First", false, 21},   // one table numbered 3: the small version
      {"Second", false, 26},  // a second table: the general version
      {"Third", false, 26},
  };
  {
    DatabaseHandle* h = open_db(path, kKindDatabase);
    ASSERT_NE(h, nullptr);
    close_db(h, true);
  }
  for (const auto& step : steps) {
    DatabaseHandle* h = open_db(path);
    ASSERT_NE(h, nullptr);
    DatabaseCatalogue* working = nullptr;
    ASSERT_FALSE(cat_derive(h->catalogue, &working));
    table(working, step.table, {"Code", "Name"});
    Err e = cat_design_save(h->catalogue->handle, working, step.full, false);
    ASSERT_FALSE(e) << step.table << ": " << e.text();
    ASSERT_FALSE(cat_release(working, Err()));
    EXPECT_EQ(h->file->header.version, step.version) << step.table;
    close_db(h, true);
    ToolRun check = run_tool(std::string(QB_QBTOOL) + " check '" + path + "' 2>&1");
    EXPECT_EQ(check.status, 0) << "after " << step.table << ": " << check.out;
    ToolRun tables = run_tool(std::string(QB_QBTOOL) + " tables '" + path + "' 2>&1");
    EXPECT_NE(tables.out.find(step.table), std::string::npos) << tables.out;
  }
  // Reopened, every table has its two fields.
  DatabaseHandle* h = open_db(path);
  ASSERT_NE(h, nullptr);
  int tables = 0;
  for (TableDesc* t = cat_next_real_table(h->catalogue, nullptr); t; t = cat_next_real_table(h->catalogue, t)) {
    ++tables;
    int fields = 0;
    for (FieldDesc* f = t->fields; f; f = f->next) ++fields;
    EXPECT_EQ(fields, 2) << t->table_number;
  }
  EXPECT_EQ(tables, 3);
  close_db(h, false);
}


// A file whose one table's fields were written as rows (the small version)
// takes a second table by a design save: the version changes, and the
// rows written before leave with it rather than stay unreadable.
TEST_F(DesignSaveAs, ASecondTableSavedIntoAFileWithFieldRowsLeavesACleanFile) {
  const std::string path = temp_path("save_second_table.qb1");
  {
    DatabaseHandle* h = open_db(path, kKindDatabase);
    ASSERT_NE(h, nullptr);
    table(h->catalogue, "Old", {"Code", "Name"});
    ASSERT_FALSE(catalogue_write_all(h->catalogue));
    EXPECT_EQ(h->file->header.version, 21u);
    close_db(h, true);
  }
  ToolRun check = run_tool(std::string(QB_QBTOOL) + " check '" + path + "' 2>&1");
  ASSERT_EQ(check.out, "ok\n");
  DatabaseHandle* h = open_db(path);
  ASSERT_NE(h, nullptr);
  DatabaseCatalogue* working = nullptr;
  ASSERT_FALSE(cat_derive(h->catalogue, &working));
  table(working, "New", {"Code", "Name", "Note"});
  Err e = cat_design_save(h->catalogue->handle, working, false, false);
  ASSERT_FALSE(e) << e.text();
  ASSERT_FALSE(cat_release(working, Err()));
  EXPECT_EQ(h->file->header.version, 26u);
  close_db(h, true);
  check = run_tool(std::string(QB_QBTOOL) + " check '" + path + "' 2>&1");
  EXPECT_EQ(check.out, "ok\n");
  const ToolRun tables = run_tool(std::string(QB_QBTOOL) + " tables '" + path + "' 2>&1");
  EXPECT_EQ(tables.out.find("3\tOld\t0\tCode\t"), 0u) << tables.out;
  EXPECT_NE(tables.out.find("\tName\t"), std::string::npos) << tables.out;
  EXPECT_NE(tables.out.find("\n4\tNew\t0\tCode\t1\t50397185\tName\t1\t50397184\tNote\t1\t50397184\n"),
            std::string::npos)
      << tables.out;
}

}  // namespace
