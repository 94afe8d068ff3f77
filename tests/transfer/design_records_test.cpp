// A whole design saved into another file with its records: tables, stored
// queries, relationships and layouts as the source has them, and every
// record of every table with its identifier, pictures included; a record
// added afterwards gets a fresh identifier.  A failure at any write leaves
// the target as it was.
#include <gtest/gtest.h>

#include <cerrno>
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
#include "dbwindows/queries/join_list.h"
#include "fields/field_desc.h"
#include "host/base/bytes.h"
#include "platform/fault_fs.h"
#include "sql/symbols/catalogue_symbols.h"
#include "storage/system/catalogue_loading.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursors/cursor_states.h"
#include "storage/handles/database_handle.h"
#include "storage/tables/key_fields.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "support/tool_run.h"
#include "transfer/record_merge.h"
#include "transfer_support.h"

namespace QB_FILE_NS {

using namespace transfertest;

// Flag bits that say how an item stands in this session, not what it is.
constexpr uint32_t kSessionFlags = (1u << 0) | (1u << 3) | (1u << 5) | (1u << 9) | (1u << 11) | (1u << 12) |
                                   (1u << 14);

// Opens the file and makes it load its catalogue at once, so callers may walk h->catalogue
// straight away. A failure is recorded but does not stop the test, and the handle comes back as it
// stands, possibly null. Pass kKindDatabase where the file is still to be made, as make_source()
// and save_as() do.
DatabaseHandle* open_db(const std::string& path, int32_t kind = kKindAny) {
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open(&h, path.c_str(), kind);
  if (!e) e = dbfile_ensure_loaded(h, false);
  EXPECT_FALSE(e) << e.text();
  return h;
}

// The flush runs first, as an argument of the close, and its error is handed on, so the file is
// closed even after a failed flush and one check covers both steps. With flush false nothing is
// flushed here, which suits a file that was just read.
void close_db(DatabaseHandle* h, bool flush) {
  Err e = dbfile_close(h, flush ? dbfile_flush(h, Err()) : Err());
  EXPECT_FALSE(e) << e.text();
}

// The item as the file row holds it, its flag word without session bits.
std::map<int32_t, std::string> items_of(DatabaseCatalogue* c) {
  std::map<int32_t, std::string> out;
  for (CatalogueItem* i = c->items; i; i = i->next) {
    // Items under temporary numbers are left out, so the two maps compare what the design holds
    // under lasting numbers.
    if (cat_is_temporary_number(i->number)) continue;
    FlexAnchor block;
    long length = 0;
    Err e = cat_write_chunks(c, &block, &length, i, false, false, kWriteFileRow | kWriteTableFields | kWriteFullFields);
    EXPECT_FALSE(e) << e.text();
    // The bytes are copied out by length, since a row may hold zero bytes, and before the block
    // they lie in is freed.
    std::string bytes(block.bytes(), static_cast<size_t>(length));
    flex_free(&block).ignore();
    // The flag word is the little-endian word at bytes 24 to 27, hence the test for 28 bytes; a
    // shorter row is compared as it is. Clearing the session bits turns a word of 0x4003, say,
    // into 0x0002, as bits 14 and 0 go and bit 1 stays.
    if (bytes.size() >= 28) {
      const uint32_t flags = get_le32(reinterpret_cast<const uint8_t*>(bytes.data()) + 24) & ~kSessionFlags;
      put_le32(reinterpret_cast<uint8_t*>(bytes.data()) + 24, flags);
    }
    out[i->number] = bytes;
  }
  return out;
}

// Gives for each layout number its name, its table's number and its definition bytes, joined by
// bars, so one comparison covers them together. The definition is read back from the file through
// the entry's stored table and number, not taken from memory, so a layout whose bytes were not
// saved shows up as a difference.
std::map<int32_t, std::string> layouts_of(DatabaseHandle* h) {
  std::map<int32_t, std::string> out;
  for (LayoutEntry* e = h->catalogue->layouts; e; e = e->next) {
    FlexAnchor block;
    long length = 0;
    EXPECT_FALSE(h->catalogue->handle->read_layout_definition(e->stored_table, e->stored_number, &block, &length));
    out[e->number] = std::string(cat_layout_name(e) ? cat_layout_name(e) : "") + "|" + std::to_string(e->table) +
                     "|" + (length > 0 ? std::string(block.bytes(), static_cast<size_t>(length)) : "");
    flex_free(&block).ignore();
  }
  return out;
}

// A value as a cell: pictures by their bytes and kind, the rest as shown.
std::string cell(FieldDesc* f, RecordBuffer* b) {
  const FieldType type = field_value_type(f);
  if (type != kTypeGraphic && type != kTypeFile) return value_text(f, b);
  TypedValue v;
  // A value that cannot be read becomes "!", which makes the comparison of rows fail at that cell
  // instead of ending the walk.
  if (field_get_value(f, b, &v)) return "!";
  if (value_is_null(type, v)) return "";
  const char* bytes = v.text.bytes();
  // The content type stands before the bytes, so the same bytes saved under another kind compare
  // unequal. The length is given because picture bytes may contain zeros.
  return std::to_string(v.text.content_type) + ":" +
         (bytes ? std::string(bytes, static_cast<size_t>(v.text.length)) : "");
}

// Every record of each table, identifier first, by table name.
std::map<std::string, Rows> records_of(DatabaseHandle* h) {
  std::map<std::string, Rows> out;
  for (TableDesc* t = first_table(h); t; t = cat_next_real_table(h->catalogue, t)) {
    const CatalogueItem* item = cat_find_item_by_number(h->catalogue, t->table_number);
    // The entry is made before the first record is read, so an empty table still appears, with no
    // rows, and a table missing from one file makes the maps differ.
    Rows& rows = out[item && cat_item_name(item) ? cat_item_name(item) : "?"];
    RecordCursor* c = nullptr;
    EXPECT_FALSE(cursor_open_on_table(t, nullptr, kLockNone, table_cursor_kind(t), &c));
    // The position goes both ways: it carries the move asked for into cursor_locate() and brings
    // back where the cursor landed. It therefore has to be set to kMoveNext again after each row,
    // and kPositionNone coming back means the records are at an end.
    int32_t position = kMoveFirst, count = 0, record = 0;
    while (!cursor_locate(c, &position, &count, &record) && position != kPositionNone) {
      Row row;
      for (FieldDesc* f = field_first(t); f; f = f->next) row.push_back(cell(f, cursor_record_buffer(c)));
      rows.push_back(row);
      position = kMoveNext;
    }
    EXPECT_FALSE(cursor_close(c, Err()));
  }
  return out;
}

// Stores one record: texts parsed per field (picture fields take the
// bytes as a Draw file); fields past the texts stay null.
void add_record(TableDesc* t, const Row& values) {
  // The checks in this helper return from the helper alone, so a failed one is recorded and the
  // calling test runs on.
  RecordCursor* c = nullptr;
  ASSERT_FALSE(cursor_open_on_table(t, nullptr, kLockNone, table_cursor_kind(t), &c));
  ASSERT_FALSE(cursor_change_state(c, kStateNewBlank));
  size_t i = 0;
  for (FieldDesc* f = field_first(t); f && i < values.size(); f = f->next) {
    // The identifier field is passed over without using up a text, so the values line up with the
    // remaining fields: {"Bob", "1", ""} for Orders means Customer, Qty and Due.
    if (f->flags & kFieldSurrogate) continue;
    const std::string& s = values[i++];
    // An empty text uses up its place but stores nothing, which leaves that field null and lets a
    // later field still be given.
    if (s.empty()) continue;
    ASSERT_FALSE(cursor_set_mode(c, f, kStateEditing));
    TypedValue v;
    value_init_text(&v);
    FlexAnchor text;  // a parsed text value may borrow it
    if (f->type == kTypeGraphic) {
      // A picture is copied into the value's own block, with no terminator, and is released
      // through value_free_text() once the record buffer has its copy. A parsed text relies on the
      // separate block instead, which must therefore last until after recbuf_store_copy().
      ASSERT_FALSE(flex_alloc(long(s.size()), v.text.own_anchor()));
      std::memcpy(v.text.own_anchor()->bytes(), s.data(), s.size());
      v.text.length = int32_t(s.size());
      v.text.content_type = kContentDraw;
    } else {
      ASSERT_FALSE(flex_alloc(long(s.size()) + 1, &text));
      std::memcpy(text.bytes(), s.c_str(), s.size() + 1);
      ASSERT_FALSE(field_parse_text(f, &v, 0xFFF, &text, 0, int32_t(s.size())));
    }
    ASSERT_FALSE(recbuf_store_copy(f, cursor_record_buffer(c), &v));
    if (f->type == kTypeGraphic) { ASSERT_FALSE(value_free_text(&v, Err())); }
    flex_free(&text).ignore();
  }
  { Err stored = cursor_store_new(c, 0); ASSERT_FALSE(stored) << stored.text(); }
  ASSERT_FALSE(cursor_close(c, Err()));
}

// Deletes the records at these positions (from 0, highest first).
void delete_at(TableDesc* t, std::vector<int32_t> positions) {
  RecordCursor* c = nullptr;
  ASSERT_FALSE(cursor_open_on_table(t, nullptr, kLockNone, table_cursor_kind(t), &c));
  // The order matters because a deletion moves the later records down one position. Of five
  // records, 3 then 1 removes the fourth and the second; 1 then 3 would remove the second and the
  // fifth.
  for (int32_t p : positions) {
    int32_t position = p, count = 0, record = 0;
    // Locating makes the record at this position the cursor's current one, which is what
    // cursor_delete() then removes.
    ASSERT_FALSE(cursor_locate(c, &position, &count, &record));
    { Err deleted = cursor_delete(c, 0); ASSERT_FALSE(deleted) << deleted.text(); }
  }
  ASSERT_FALSE(cursor_close(c, Err()));
}

// Finds a table by the exact name of its catalogue item, case included, and returns null when
// there is none. The result points into the handle's catalogue, so use it while the handle is
// open.
TableDesc* table_named(DatabaseHandle* h, const char* name) {
  for (TableDesc* t = first_table(h); t; t = cat_next_real_table(h->catalogue, t)) {
    const CatalogueItem* item = cat_find_item_by_number(h->catalogue, t->table_number);
    if (item && cat_item_name(item) && std::strcmp(cat_item_name(item), name) == 0) return t;
  }
  return nullptr;
}

// Runs the check as a separate process on the file as it lies on disk, so close the file with a
// flush first. Standard error is joined to the output, so comparing with "ok\n" also fails on a
// stray message.
std::string check_file(const std::string& path) {
  ToolRun r = run_tool(std::string(QB_QBTOOL) + " check '" + path + "' 2>&1");
  return r.out;
}

// Builds a fresh source file for each test in a folder of its own. The service tables are shared
// by the whole process, so they are copied before the fixture installs anything and put back
// afterwards.
class DesignRecords : public ::testing::Test {
 protected:
  // The copies must be taken before the two install calls, or TearDown() would restore the
  // installed services. The source comes last because building its query and relationship uses
  // those services.
  void SetUp() override {
    saved_catalogue_ = catalogue_services();
    saved_models_ = query_model_services();
    sql_install_catalogue_symbols();
    dbwin_install_join_list();
    make_source();
  }
  // GoogleTest runs this even when SetUp() or the test stopped at a fatal failure, so later tests
  // in the process still find the services as they were.
  void TearDown() override {
    catalogue_services() = saved_catalogue_;
    query_model_services() = saved_models_;
  }

  // Adds a table with the given fields to a catalogue in memory; nothing reaches a file until the
  // design is saved. The number returned is what the relationship and the layouts use to refer to
  // the table.
  static int32_t table(DatabaseCatalogue* c, const char* name,
                       std::initializer_list<std::pair<const char*, FieldType>> fields) {
    int32_t number = -1;
    EXPECT_FALSE(cat_new_table(c, name, &number));
    TableDesc* t = cat_find_table(c, number);
    for (const auto& [field, type] : fields) {
      FieldDesc* f = nullptr;
      EXPECT_FALSE(fieldlist_append_new(t, &f));
      EXPECT_FALSE(field_set_name(f, field));
      f->type = f->result_type = type;
      f->flags = kFieldStored | kFieldEditable | (1u << kFieldTerritoryShift);
    }
    // No key of its own: records are told apart by their identifier.
    table_set_unique_key(t, false);
    EXPECT_FALSE(table_reorder_fields(t));
    return number;
  }

  // Three tables whose records have gaps in their identifiers, a picture
  // field, a stored query, a relationship and two layouts.
  void make_source() {
    DatabaseCatalogue* c = nullptr;
    // The design starts from no catalogue at all and is completed in memory. It is then saved into
    // the new file and released, and the records are added through the catalogue of the open file.
    ASSERT_FALSE(cat_derive(nullptr, &c));
    const int32_t customers = table(c, "Customers", {{"Name", kTypeText}, {"Photo", kTypeGraphic}});
    const int32_t orders = table(c, "Orders", {{"Customer", kTypeText}, {"Qty", kTypeInteger}, {"Due", kTypeDate}});
    table(c, "Notes", {{"Text", kTypeText}});
    CatalogueItem* query = nullptr;
    ASSERT_FALSE(cat_item_create(&query, c, nullptr, -1, -1, nullptr));
    ASSERT_FALSE(cat_item_set_name(query, "Big orders"));
    ASSERT_FALSE(cat_query_set_sql(query, 2, "SELECT * FROM Orders WHERE Qty > 5"));
    ASSERT_FALSE(cat_store_query(c, query, 0, 0, true));
    // The item was a scratch one: cat_store_query() has put the query into the catalogue, so the
    // item itself can go.
    ASSERT_FALSE(cat_query_discard(query, Err()));
    CatalogueItem* rel = nullptr;
    ASSERT_FALSE(cat_item_new(&rel));
    rel->number = 0x30000;
    ASSERT_FALSE(cat_item_set_name(rel, "Relationships"));
    cat_item_link(c, rel);
    QueryModel* model = nullptr;
    ASSERT_FALSE(query_model_new(c, rel, &model));
    QueryTable *a = nullptr, *b = nullptr;
    ASSERT_FALSE(query_table_new(model, cat_find_item_by_number(c, customers), nullptr, -1, &a));
    ASSERT_FALSE(query_table_new(model, cat_find_item_by_number(c, orders), nullptr, -1, &b));
    ASSERT_FALSE(join_add(model, a, 1, b, 1, kJoinEnforced));
    ASSERT_FALSE(query_write_definition(model, &rel->definition.data, &rel->definition.length));
    ASSERT_FALSE(query_free(&model, Err()));
    // The definition was written straight into the item, so the item has to be marked as changed
    // by hand; the layouts below need the same for theirs.
    rel->flags |= kItemChanged;
    for (auto [number, table_number, name] : {std::tuple{256, customers, "Card"}, {257, orders, "List"}}) {
      LayoutEntry* e = nullptr;
      ASSERT_FALSE(cat_layout_new(c, table_number, number, name, &e));
      const std::string data = std::string(name) + " layout bytes";
      // The definition's length is kept beside the block, so no terminator is stored: "Card layout
      // bytes" takes 17 bytes.
      ASSERT_FALSE(flex_alloc(static_cast<long>(data.size()), &e->definition));
      std::memcpy(e->definition.bytes(), data.data(), data.size());
      e->definition_length = static_cast<long>(data.size());
      e->stored_table = e->stored_number = -1;
      e->state |= kLayoutChanged;
    }
    DatabaseHandle* h = open_db(source_, kKindDatabase);
    ASSERT_NE(h, nullptr);
    Err e = cat_design_save(h->catalogue->handle, c, true, false);
    ASSERT_FALSE(e) << e.text();
    ASSERT_FALSE(cat_release(c, Err()));
    TableDesc* people = table_named(h, "Customers");
    for (const char* name : {"Ann", "Bob", "Cy", "Di", "Ed"})
      add_record(people, {name, std::string("draw\0of ", 8) + name});
    delete_at(people, {3, 1});  // identifiers 1, 3, 5 stay
    TableDesc* due = table_named(h, "Orders");
    // Record i gets the quantity 3 * i, so the records left after the deletions hold 6, 9, 12 and
    // 15 and cannot be mistaken for one another.
    for (int i = 1; i <= 6; ++i) add_record(due, {"Ann", std::to_string(i * 3), std::to_string(i) + ".5.2024"});
    delete_at(due, {5, 0});  // 2 to 5; the counter stays at 6
    add_record(table_named(h, "Notes"), {"only"});
    close_db(h, true);
  }

  // Saves the whole design of the source, as a design window would from a
  // working copy (changed by `edit` first), into `target`.
  template <class Edit>
  Err save_as(const std::string& target, Edit edit) {
    DatabaseHandle* from = open_db(source_);
    DatabaseCatalogue* working = nullptr;
    // The working copy is derived from the source's catalogue, so the source stays open through
    // the save and is closed after the copy has been released.
    EXPECT_FALSE(cat_derive(from->catalogue, &working));
    edit(working);
    DatabaseHandle* to = open_db(target, kKindDatabase);
    Err e = cat_design_save(to->catalogue->handle, working, true, false);
    // The target is flushed and closed even when the save failed, so no handle is left open. The
    // save's own error is the one returned; the closing error counts when the save went well.
    Err closed = dbfile_close(to, dbfile_flush(to, Err()));
    if (!e) e = closed;
    EXPECT_FALSE(cat_release(working, Err()));
    close_db(from, false);
    return e;
  }
  Err save_as(const std::string& target) {
    return save_as(target, [](DatabaseCatalogue*) {});
  }

  // The folder must be declared before source_, as members are initialised in the order of
  // declaration and the path is made from the folder.
  TestDir dir_{"design_records"};
  std::string source_ = dir_.path("source.qb1");
  CatalogueServices saved_catalogue_;
  QueryModelServices saved_models_;
};

TEST_F(DesignRecords, ASaveAsCopiesTheDesignAndEveryRecord) {
  const std::string copy = dir_.path("copy.qb1");
  Err e = save_as(copy);
  ASSERT_FALSE(e) << e.text();
  DatabaseHandle* a = open_db(source_);
  DatabaseHandle* b = open_db(copy);
  const auto records = records_of(a);
  ASSERT_EQ(records.at("Customers").size(), 3u);
  // Bob, the second customer, was deleted, so Cy with identifier 3 now comes second. His picture
  // is 10 bytes long: the 8 of the common start, zero byte included, and 2 for the name.
  EXPECT_EQ(records.at("Customers")[1], (Row{"3", "Cy", std::to_string(kContentDraw) + ":" +
                                                              std::string("draw\0of Cy", 10)}));
  EXPECT_EQ(records.at("Orders").front().front(), "2");
  EXPECT_EQ(records_of(b), records) << "every record, identifiers and pictures included";
  EXPECT_EQ(items_of(b->catalogue), items_of(a->catalogue)) << "tables, the query, the relationship";
  EXPECT_NE(cat_find_item_by_name(b->catalogue, "Big orders"), nullptr);
  EXPECT_NE(cat_find_item_by_number(b->catalogue, 0x30000), nullptr);
  EXPECT_EQ(layouts_of(b), layouts_of(a));
  EXPECT_EQ(layouts_of(b).size(), 2u);
  // A record added to the copy takes an identifier neither file has used.
  add_record(table_named(b, "Orders"), {"Bob", "1", ""});
  add_record(table_named(b, "Customers"), {"Flo", ""});
  const auto after = records_of(b);
  // The highest identifier left in Orders is 5, yet 6 had been given out before its record was
  // deleted. Getting 7 shows that the table's counter was copied and not worked out again from the
  // records.
  EXPECT_EQ(after.at("Orders").back().front(), "7");
  // Five customers were added and the fifth is still there, so the next identifier is 6.
  EXPECT_EQ(after.at("Customers").back().front(), "6");
  close_db(a, false);
  // The copy is flushed here so that the check below sees the two added records as well.
  close_db(b, true);
  EXPECT_EQ(check_file(copy), "ok\n");
}

TEST_F(DesignRecords, AFieldAddedToTheDesignComesEmptyAndTheRestStays) {
  const std::string copy = dir_.path("added.qb1");
  Err e = save_as(copy, [](DatabaseCatalogue* working) {
    TableDesc* t = nullptr;
    // The search is written out because table_named() wants an open file's handle, and this is the
    // working catalogue, where the design is changed before the save.
    for (TableDesc* n = cat_next_real_table(working, nullptr); n; n = cat_next_real_table(working, n)) {
      const CatalogueItem* item = cat_find_item_by_number(working, n->table_number);
      if (item && cat_item_name(item) && std::strcmp(cat_item_name(item), "Orders") == 0) t = n;
    }
    ASSERT_NE(t, nullptr);
    FieldDesc* f = nullptr;
    ASSERT_FALSE(fieldlist_append_new(t, &f));
    ASSERT_FALSE(field_set_name(f, "Note"));
    f->type = f->result_type = kTypeText;
    f->flags = kFieldStored | kFieldEditable | (1u << kFieldTerritoryShift);
  });
  ASSERT_FALSE(e) << e.text();
  DatabaseHandle* a = open_db(source_);
  DatabaseHandle* b = open_db(copy);
  auto expected = records_of(a);
  // The new field was appended after the existing ones, so each expected row gains one empty cell
  // at its end and keeps its other cells.
  for (Row& row : expected.at("Orders")) row.push_back("");
  EXPECT_EQ(records_of(b), expected);
  add_record(table_named(b, "Orders"), {"Bob", "1", "", "new"});
  EXPECT_EQ(records_of(b).at("Orders").back(), (Row{"7", "Bob", "1", "", "new"}));
  close_db(a, false);
  close_db(b, true);
  EXPECT_EQ(check_file(copy), "ok\n");
}

TEST_F(DesignRecords, AFailureAtAnyWriteLeavesTheTargetAsItWas) {
  // The target holds a design and a record of its own (in a table whose
  // number the source does not use).
  const std::string target = dir_.path("old.qb1");
  {
    DatabaseCatalogue* c = nullptr;
    ASSERT_FALSE(cat_derive(nullptr, &c));
    // The three spare tables take up as many numbers as the source has tables, which leaves Old
    // with a number beyond them.
    for (const char* name : {"Spare1", "Spare2", "Spare3", "Old"}) table(c, name, {{"Word", kTypeText}});
    DatabaseHandle* h = open_db(target, kKindDatabase);
    ASSERT_FALSE(cat_design_save(h->catalogue->handle, c, true, false));
    ASSERT_FALSE(cat_release(c, Err()));
    add_record(table_named(h, "Old"), {"kept"});
    close_db(h, true);
  }
  DatabaseHandle* h = open_db(target);
  const auto old_records = records_of(h);
  const auto old_items = items_of(h->catalogue);
  close_db(h, false);
  ASSERT_EQ(old_records.at("Old"), (Rows{{"1", "kept"}}));
  int failures = 0;
  bool saved = false;
  // Each round makes a later write fail than the round before, until one saves without meeting the
  // fault. The limit of 400 ends the loop if that does not happen.
  for (int skip = 0; skip < 400 && !saved; ++skip) {
    DatabaseHandle* from = open_db(source_);
    DatabaseCatalogue* working = nullptr;
    ASSERT_FALSE(cat_derive(from->catalogue, &working));
    FaultFs fault;
    FileSystem* old = fs_install(&fault);
    DatabaseHandle* to = open_db(target);
    // The fault is set after the target has been opened, so it strikes during the apply, the flush
    // or the close, and not while the file is being opened.
    fault.fail_nth(FsOp::kWrite, skip, EIO);
    // The tables, items and records go in one bracket.
    Err e = cat_design_apply(to->catalogue->handle, working, true, false);
    Err closed = dbfile_close(to, dbfile_flush(to, Err()));
    // The fault goes and the former file system returns before the file is looked at again. It
    // must also be back before the round ends, because the fault object is local to the loop.
    fault.clear_faults();
    fs_install(old);
    EXPECT_FALSE(cat_release(working, Err()));
    close_db(from, false);
    // A round counts as saved when both the apply and the close succeed, since a write may first
    // fail in the flush.
    if (!e && !closed) {
      saved = true;
      break;
    }
    ++failures;
    // The target is opened afresh through the ordinary file system, so the comparison is with what
    // the failed save left on disk.
    DatabaseHandle* again = open_db(target);
    ASSERT_NE(again, nullptr) << skip;
    EXPECT_EQ(records_of(again), old_records) << skip << ": " << (e ? e.text() : closed.text());
    EXPECT_EQ(items_of(again->catalogue), old_items) << skip;
    close_db(again, false);
    EXPECT_EQ(check_file(target), "ok\n") << skip;
  }
  EXPECT_TRUE(saved);
  // This guards against an empty success: had the fault hardly struck, the checks inside the loop
  // would have shown little.
  EXPECT_GT(failures, 3);
  DatabaseHandle* b = open_db(target);
  DatabaseHandle* a = open_db(source_);
  // The maps go by table name, so equality also means that Old and the spare tables are gone from
  // the target.
  EXPECT_EQ(records_of(b), records_of(a));
  close_db(a, false);
  close_db(b, false);
}

}  // namespace
