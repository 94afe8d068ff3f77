/*
 * Writes rows through the catalogue row layer into a real file in a test folder, then reads them
 * back, often after the file has been closed and opened again. A test builds its state in memory
 * with the fixture's helpers, calls the catalogue_write functions, saves, and takes a new handle,
 * since pointers into the old catalogue do not outlive the old handle. Raw row counts through a
 * cursor show where the data went: table 0 holds the numbered values, table 1 the field rows of
 * older files, table 2 the layouts and the password row. Error boxes are caught in a list the
 * tests can compare.
 */
#include "storage/system/catalogue_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/layouts/page_settings.h"
#include "catalogue/tables/table_list.h"
#include "host/services/upcalls.h"
#include "storage/system/catalogue_loading.h"
#include "storage/handles/database_handle.h"
#include "storage/tables/key_fields.h"
#include "storage/system/system_rows.h"
#include "storage/system/system_tables.h"
#include "handle_support.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

// One field for add_table. The flags come on top of kFieldStored and kFieldEditable, which
// add_table sets itself, so 0 means a plain field and kFieldKey a key.
struct FieldSpec {
  const char* name;
  FieldType type;
  uint32_t flags;
};

class CatalogueRowsTest : public ::testing::Test {
 protected:
  // path_ is built from dir_, so dir_ has to stay declared before it: members are initialised in
  // the order of declaration.
  CatalogueRowsTest() : dir_("catalogue_rows"), path_(dir_.path("rows.qb1")) {
    previous_box_ = set_error_box_hook([this](const std::string& text) { boxes_.push_back(text); });
  }
  ~CatalogueRowsTest() override {
    // The hook holds this fixture's address, so the earlier one must be back before boxes_ goes.
    // The open file list is global, and a handle left open by one test would otherwise carry over
    // into the next.
    set_error_box_hook(previous_box_);
    EXPECT_EQ(blockfile_list(), nullptr) << "a test left a file open";
  }

  // A new database of the given version with nothing in it yet.
  DatabaseHandle* create(uint32_t version = 21) {
    DatabaseHandle* h = open_handle(path_, kKindDatabase);
    // Version 21 is taken as what a new file already has, so only another version is set in the
    // header. This happens before any row is written, because the version decides where the fields
    // go.
    if (h && version != 21) {
      uint32_t v = 0;
      EXPECT_FALSE(blockfile_version(h->file, &v, version));
    }
    return h;
  }

  DatabaseHandle* reopen() { return open_handle(path_); }

  // A table of the catalogue with these fields (keys first), ordered as the
  // record layer wants them: a table without a unique key gets its "ID".
  TableDesc* add_table(DatabaseHandle* h, const char* name, std::initializer_list<FieldSpec> fields,
                       bool unique = false) {
    int32_t number = -1;
    EXPECT_FALSE(cat_new_table(h->catalogue, name, &number));
    TableDesc* t = cat_find_table(h->catalogue, number);
    table_set_unique_key(t, unique);
    for (const FieldSpec& s : fields) {
      FieldDesc* f = nullptr;
      EXPECT_FALSE(fieldlist_append_new(t, &f));
      EXPECT_FALSE(field_set_name(f, s.name));
      f->type = f->result_type = s.type;
      f->flags = s.flags | kFieldStored | kFieldEditable;
    }
    // The new table's ID stood alone at the front; the keys go before it.
    FieldDesc* id = t->fields;
    if (id && (id->flags & kFieldSurrogate)) {
      t->fields = id->next;
      // Unlinked first, so that the freed field no longer points into the list that stays.
      id->next = nullptr;
      fielditem_free(id);
    }
    // Puts the list in its final order and supplies the ID where the table has no unique key: Name
    // (key) and Age end as Name, ID, Age, while Note alone with unique set stays as it is.
    EXPECT_FALSE(table_reorder_fields(t));
    return t;
  }

  // A null table gives an empty list, so a table that was not found shows up as a failed
  // comparison and not as a crash.
  static std::vector<std::string> field_names(const TableDesc* t) {
    std::vector<std::string> names;
    for (const FieldDesc* f = t ? t->fields : nullptr; f; f = f->next)
      names.emplace_back(field_name(f) ? field_name(f) : "");
    return names;
  }

  static std::string value_text(const TypedValue& v) {
    return v.text.length > 0 ? std::string(v.text.bytes(), static_cast<size_t>(v.text.length)) : std::string();
  }

  TestDir dir_;
  std::string path_;
  std::vector<std::string> boxes_;
  ErrorBoxHook previous_box_;
};

// The text is released whether or not the write worked. The error goes through value_free_text and
// comes out again, which is how the read-only test gets to see the refusal of the write.
Err write_text_value(DatabaseCatalogue* c, uint32_t id, const char* text) {
  TypedValue v;
  catalogue_empty_value(&v);
  Err e = value_set_text(&v, text);
  if (!e) e = catalogue_write_value(c, id, &v, 0);
  return value_free_text(&v, e);
}

// A failed read is recorded as a test failure, yet the function goes on, frees the value and
// returns what text there is. A row that does not exist counts as a successful read of "".
std::string read_text_value(DatabaseCatalogue* c, uint32_t id) {
  TypedValue v;
  value_init_text(&v);
  Err e = catalogue_read_value(c, id, &v);
  EXPECT_FALSE(e) << e.text();
  std::string text = v.text.length > 0 ? std::string(v.text.bytes(), static_cast<size_t>(v.text.length)) : "";
  value_free_text(&v, Err()).ignore();
  return text;
}

// The number of rows of a catalogue table (the cursor goes before the file).
uint32_t row_count(DatabaseHandle* h, int32_t table) {
  SystemRowCursor rows;
  Err e = rows.open(h, table);
  EXPECT_FALSE(e) << e.text();
  return rows.count();
}


TEST_F(CatalogueRowsTest, NumberedValuesAreWrittenReplacedAndDeleted) {
  DatabaseHandle* h = create();
  ASSERT_NE(h, nullptr);
  DatabaseCatalogue* c = h->catalogue;
  EXPECT_EQ(read_text_value(c, kRowFieldMaps), "") << "a missing row is an empty value, not an error";

  ASSERT_FALSE(write_text_value(c, kRowFieldMaps, "first maps"));
  ASSERT_FALSE(write_text_value(c, kRowDatabaseAction, "on open"));
  EXPECT_EQ(read_text_value(c, kRowFieldMaps), "first maps");
  ASSERT_FALSE(write_text_value(c, kRowFieldMaps, "second maps"));
  EXPECT_EQ(read_text_value(c, kRowFieldMaps), "second maps") << "replaced, not added";

  ASSERT_FALSE(write_text_value(c, kRowFieldMaps, ""));
  EXPECT_EQ(read_text_value(c, kRowFieldMaps), "") << "an empty value deletes the row";
  ASSERT_FALSE(write_text_value(c, kRowFieldMaps, "back again"));
  save_and_close(h);

  h = reopen();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(read_text_value(h->catalogue, kRowFieldMaps), "back again");
  EXPECT_EQ(read_text_value(h->catalogue, kRowDatabaseAction), "on open");
  // Four writes to kRowFieldMaps, one of them the deleting one, leave a single row;
  // kRowDatabaseAction is the second.
  EXPECT_EQ(row_count(h, 0), 2u);
  close_handle(h);
}

TEST_F(CatalogueRowsTest, TablesOfOlderFilesLiveInTableOne) {
  DatabaseHandle* h = create(21);
  ASSERT_NE(h, nullptr);
  TableDesc* t = add_table(h, "People", {{"Name", kTypeText, kFieldKey}, {"Age", kTypeInteger, 0}});
  // The list is now Name, ID, Age, so the second step from the front lands on Age.
  FieldDesc* age = t->fields->next->next;
  ASSERT_FALSE(field_set_name(age, "Age"));
  ASSERT_FALSE(flex_set_string(&age->check, "Age > 0"));
  age->format.flags = kFormatFixedPlaces;
  age->format.places = 2;
  // Three bytes: the two letters and the closing zero.
  std::memcpy(age->format.suffix, "yr", 3);
  FieldDesc* calc = nullptr;
  ASSERT_FALSE(fieldlist_append_new(t, &calc));
  ASSERT_FALSE(field_set_name(calc, "Twice"));
  calc->type = kTypeFormula;
  calc->result_type = kTypeReal;
  // kFieldNoCopy is set here only so that its absence from the written row can be checked below.
  calc->flags = kFieldStored | kFieldEditable | kFieldNoCopy;  // bit 5 is not stored
  ASSERT_FALSE(flex_set_string(&calc->expression, "Age * 2"));
  // A pointer in memory, but an id in the file; reading has to turn the id back into a pointer to
  // the newly made field.
  calc->source = age;
  // Copied out now, because age belongs to the catalogue that goes when the handle is closed.
  const uint32_t age_id = age->id;

  ASSERT_FALSE(catalogue_write_fields(h->catalogue, t, true, true));
  ASSERT_FALSE(catalogue_write_query_row(h->catalogue, 0));
  {
    // The cursor lives in a block of its own so that it is gone before the file is saved and
    // closed.
    SystemRowCursor rows;
    ASSERT_FALSE(rows.open(h, 1));
    // One row for each field, the added ID included: Name, ID, Age, Twice.
    EXPECT_EQ(rows.count(), 4u);
    ASSERT_FALSE(rows.first());
    // The kSysField constants count from one and value() counts from zero, hence the - 1 at each
    // use.
    EXPECT_EQ(rows.row().value(kSysFieldExtra - 1).text.length, 24) << "version 21 keeps EXTRA";
    // Three steps from the first row reach the fourth, that of Twice, whose type and result type
    // differ and so fill both halves of the type word.
    ASSERT_FALSE(rows.next());
    ASSERT_FALSE(rows.next());
    ASSERT_FALSE(rows.next());
    // 0x0408 is 4 * 256 + 8, two type codes packed into one word.
    EXPECT_EQ(rows.row().value(kSysFieldType - 1).word, 0x0408) << "type + declared type * 256";
    EXPECT_EQ(rows.row().value(kSysFieldFlags - 1).word & kFieldNoCopy, 0u);
  }
  save_and_close(h);

  h = reopen();
  ASSERT_NE(h, nullptr);
  // The first table made in a new catalogue gets number 3; the tests rely on this throughout.
  TableDesc* back = cat_find_table(h->catalogue, 3);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(field_names(back), (std::vector<std::string>{"Name", "ID", "Age", "Twice"}));
  EXPECT_STREQ(cat_item_name(cat_find_item_by_number(h->catalogue, 3)), "People");
  EXPECT_FALSE(back->key_unique) << "it has its ID";
  EXPECT_EQ(back->fields->next->flags & (kFieldKey | kFieldSurrogate), kFieldKey | kFieldSurrogate);
  const FieldDesc* age2 = back->fields->next->next;
  EXPECT_EQ(age2->id, age_id);
  EXPECT_STREQ(age2->check.bytes(), "Age > 0");
  EXPECT_EQ(age2->format.places, 2);
  EXPECT_STREQ(age2->format.suffix, "yr");
  EXPECT_TRUE(age2->flags & kFieldStored);
  const FieldDesc* twice = age2->next;
  EXPECT_EQ(twice->type, kTypeFormula);
  EXPECT_EQ(twice->result_type, kTypeReal);
  EXPECT_EQ(twice->source, age2) << "the source found by its id";
  EXPECT_STREQ(twice->expression.bytes(), "Age * 2");
  // A new field takes its id from this counter. If it stayed at or below an id read from the file,
  // two fields could share one, and a formula's source, found by id, could be the wrong field.
  EXPECT_GT(h->catalogue->next_serial, age_id) << "serials move past the ids read";
  close_handle(h);
}

TEST_F(CatalogueRowsTest, NewerFilesKeepFieldsInTheCatalogueRow) {
  DatabaseHandle* h = create(26);
  ASSERT_NE(h, nullptr);
  TableDesc* t = add_table(h, "Stock", {{"Code", kTypeText, kFieldKey}, {"Count", kTypeInteger, 0}});
  ASSERT_FALSE(catalogue_write_fields(h->catalogue, t, true, false));
  EXPECT_EQ(row_count(h, 1), 0u) << "no table-1 rows from version 25 on";
  // Table 1 is empty here, so the fields found after reopening can only have come by way of this
  // row.
  ASSERT_FALSE(catalogue_write_query_row(h->catalogue, 0));
  save_and_close(h);

  h = reopen();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(field_names(cat_find_table(h->catalogue, 3)), (std::vector<std::string>{"Code", "ID", "Count"}));
  close_handle(h);
}

TEST_F(CatalogueRowsTest, WritingFieldsNeedsAKeyWhenAsked) {
  DatabaseHandle* h = create(21);
  ASSERT_NE(h, nullptr);
  TableDesc* loose = add_table(h, "Loose", {{"Note", kTypeText, 0}}, true);
  ASSERT_EQ(field_names(loose), (std::vector<std::string>{"Note"})) << "a unique key has no ID";
  // The third argument demands a key. Note is no key and the unique setting kept the ID away, so
  // the write is refused.
  Err e = catalogue_write_fields(h->catalogue, loose, true, false);
  EXPECT_STREQ(e.text(), "Internal error: the database must have a primary key");
  // Without the flag only the leading surrogate fields are written.
  ASSERT_FALSE(catalogue_write_fields(h->catalogue, loose, false, false));
  EXPECT_EQ(row_count(h, 1), 0u);
  TableDesc* counted = add_table(h, "Counted", {{"Note", kTypeText, 0}});
  // The list is ID, Note. Writing takes the ID and stops at Note, the first field that is not a
  // surrogate, which leaves one row. Loose starts with Note and so gave none.
  ASSERT_FALSE(catalogue_write_fields(h->catalogue, counted, false, false));
  EXPECT_EQ(row_count(h, 1), 1u) << "its ID";
  close_handle(h);
}

TEST_F(CatalogueRowsTest, TablesTheCatalogueHasAreNotReadAgain) {
  DatabaseHandle* h = create(21);
  ASSERT_NE(h, nullptr);
  TableDesc* t = add_table(h, "Kept", {{"A", kTypeText, kFieldKey}});
  ASSERT_FALSE(catalogue_write_fields(h->catalogue, t, true, false));
  // Loading meets the rows of table 3 while the catalogue already holds that table. It must leave
  // it alone: a second TableDesc would double the list, and a replaced one would leave t dangling.
  ASSERT_FALSE(catalogue_load_fields(h->catalogue, -1));
  int tables = 0;
  for (TableDesc* n = h->catalogue->tables; n; n = n->catalogue_link) ++tables;
  EXPECT_EQ(tables, 1);
  EXPECT_EQ(cat_find_table(h->catalogue, 3), t);
  ASSERT_FALSE(catalogue_delete_fields(h->catalogue, 3));
  EXPECT_EQ(row_count(h, 1), 0u);
  close_handle(h);
}

TEST_F(CatalogueRowsTest, LayoutRowsWithoutADirectory) {
  DatabaseHandle* h = create();
  ASSERT_NE(h, nullptr);
  DatabaseCatalogue* c = h->catalogue;
  const uint8_t definition[] = {1, 2, 3, 4};
  int32_t page[31] = {};
  // One value that is not zero, to recognise the page settings by after the round trip.
  page[16] = 150;
  FlexAnchor view;
  long view_length = 0;
  ASSERT_FALSE(page_settings_write_block(page, &view, &view_length));
  // The span only points into view, so view may be freed only after both rows are written.
  const ChunkSpan view_span{reinterpret_cast<const uint8_t*>(view.bytes()), view_length};
  ASSERT_FALSE(catalogue_write_layout_row(c, 3, -1, 3, 300, "Main", view_span, {definition, 4}));
  ASSERT_FALSE(catalogue_write_layout_row(c, 4, -1, 4, 300, "Other", view_span, {definition, 4}));
  ASSERT_FALSE(flex_free(&view));
  save_and_close(h);

  h = reopen();
  ASSERT_NE(h, nullptr);
  c = h->catalogue;
  // No directory was written, so the layouts have to be found from their rows. Their definitions
  // come along even though the flag is false.
  ASSERT_FALSE(dbfile_ensure_loaded(h, false));
  ASSERT_EQ(cat_layout_count(c), 2);
  LayoutEntry* main = cat_find_layout_by_name(c, "Main", 0);
  LayoutEntry* other = cat_find_layout_by_name(c, "Other", 0);
  ASSERT_NE(main, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(main->definition_length, 4);
  EXPECT_EQ(main->page[16], 150);
  // Both rows said 300: one of them moves on to 301 and is stored so.
  EXPECT_EQ(main->number + other->number, 601);
  // Which of the two gives way is left open, so the test picks out the one that moved.
  LayoutEntry* moved = main->number == 301 ? main : other;
  EXPECT_EQ(moved->stored_number, 301);
  TypedValue data;
  value_init_text(&data);
  // Asking by the new number shows that the row in the file was renumbered too, and not just the
  // entry in memory.
  ASSERT_FALSE(catalogue_read_layout_data(c, moved->stored_table, 301, &data));
  EXPECT_EQ(data.text.length, 4) << "its definition went with it";
  ASSERT_FALSE(value_free_text(&data, Err()));
  close_handle(h);
}

TEST_F(CatalogueRowsTest, TheDirectoryListsLayoutsAndRowsFollowOnDemand) {
  DatabaseHandle* h = create();
  ASSERT_NE(h, nullptr);
  DatabaseCatalogue* c = h->catalogue;
  LayoutEntry* e = nullptr;
  ASSERT_FALSE(cat_layout_new(c, 3, 256, "Form", &e));
  const char definition[] = "frames";
  ASSERT_FALSE(flex_alloc(6, &e->definition));
  std::memcpy(e->definition.bytes(), definition, 6);
  e->definition_length = 6;
  // Marks the entry as having no row yet; storing it puts its own number, 256, here.
  e->stored_number = -1;
  ASSERT_FALSE(h->link.store_layout(e));
  EXPECT_EQ(e->stored_number, 256);
  ASSERT_FALSE(catalogue_write_layout_directory(c));
  // The password row stands in table 2 too, but is no layout.
  // (A names record without entries: a block without users.)
  const uint8_t block[] = {0, 0x40, 0, 0, 16, 0, 0, 0, 0x10, 0, 0, 0xC0, 0, 0, 0, 0x80};
  ASSERT_FALSE(catalogue_write_password_row(c, block, sizeof block));
  save_and_close(h);

  h = reopen();
  ASSERT_NE(h, nullptr);
  c = h->catalogue;
  ASSERT_FALSE(dbfile_ensure_loaded(h, false));
  // Form alone: the password row in the same table must not be taken for a layout.
  ASSERT_EQ(cat_layout_count(c), 1);
  LayoutEntry* form = cat_first_layout(c);
  EXPECT_STREQ(cat_layout_name(form), "Form");
  EXPECT_EQ(form->definition_length, -1) << "not read until asked for";
  ASSERT_FALSE(catalogue_reload_layout(form));
  EXPECT_EQ(form->definition_length, 6);

  // A layout whose row has gone.
  LayoutEntry* ghost = nullptr;
  // The entry exists in memory only, nothing was stored under 400, so reloading finds no row and
  // marks the entry.
  ASSERT_FALSE(cat_layout_new(c, 3, 400, "Ghost", &ghost));
  Err err = catalogue_reload_layout(ghost);
  EXPECT_EQ(err.number(), 0x81A05u);
  EXPECT_TRUE(ghost->state & kLayoutMissing);
  // Emptied so that the count below covers the next call alone.
  boxes_.clear();
  // With the flag set, a row that is not found is no error to the caller: it is told in a box, and
  // an entry marked kLayoutMissing stands in for the layout.
  ASSERT_FALSE(catalogue_load_layout(c, 5, 500, true));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "Internal error: No layout found with rootno 5, relid 500");
  LayoutEntry* made = cat_find_layout(c, 500, 0);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->state & kLayoutMissing);
  ASSERT_FALSE(catalogue_load_layout(c, 6, 600, false));
  EXPECT_EQ(cat_find_layout(c, 600, 0), nullptr) << "without the flag nothing happens";
  close_handle(h);

  // With every row asked for, the rows' definitions come at once.
  h = reopen();
  ASSERT_NE(h, nullptr);
  ASSERT_FALSE(dbfile_ensure_loaded(h, true));
  EXPECT_EQ(cat_first_layout(h->catalogue)->definition_length, 6);
  EXPECT_EQ(cat_layout_count(h->catalogue), 1);
  ASSERT_FALSE(catalogue_delete_layout_row(h->catalogue, 3, 256));
  // The second delete finds nothing and gives the same error number as reloading a layout without
  // a row.
  EXPECT_EQ(catalogue_delete_layout_row(h->catalogue, 3, 256).number(), 0x81A05u);
  close_handle(h);
}

TEST_F(CatalogueRowsTest, APasswordBlockScramblesTheFile) {
  DatabaseHandle* h = create(26);
  ASSERT_NE(h, nullptr);
  // A names record holding the group "secret".
  const uint8_t block[] = {0, 0x40, 0, 0, 28, 0, 0, 0, 0x11, 0, 0, 0xC0, 0, 0, 0, 0x80,
                           0x10, 0, 0, 0xC0, 's', 'e', 'c', 'r', 'e', 't', 0, 0};
  // Built with its length, since the block contains zero bytes that would cut a plain C string
  // short.
  const std::string stored(reinterpret_cast<const char*>(block), sizeof block);
  ASSERT_FALSE(catalogue_write_password_row(h->catalogue, block, sizeof block));
  // Storing a block with a group raises version 26 to 27, and removing it below takes the version
  // back to 26.
  EXPECT_EQ(h->file->header.version, 27u);
  TypedValue v;
  value_init_text(&v);
  ASSERT_FALSE(catalogue_read_password_row(h->catalogue, &v));
  EXPECT_EQ(value_text(v), stored);
  ASSERT_FALSE(value_free_text(&v, Err()));
  save_and_close(h);

  h = reopen();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->file->header.version, 27u);
  ASSERT_FALSE(catalogue_read_password_row(h->catalogue, &v));
  EXPECT_EQ(value_text(v), stored) << "read back through the scrambling";
  ASSERT_FALSE(value_free_text(&v, Err()));
  // A null block of length 0 removes the password; reading then gives an empty value and no error.
  ASSERT_FALSE(catalogue_write_password_row(h->catalogue, nullptr, 0));
  EXPECT_EQ(h->file->header.version, 26u);
  ASSERT_FALSE(catalogue_read_password_row(h->catalogue, &v));
  EXPECT_EQ(v.text.length, 0);
  close_handle(h);
}

TEST_F(CatalogueRowsTest, ReadOnlyFilesAreNotWritten) {
  DatabaseHandle* h = create();
  ASSERT_NE(h, nullptr);
  // The file is first made and saved with an ordinary handle, so that there is something to open
  // read-only.
  save_and_close(h);
  DatabaseHandle* r = nullptr;
  ASSERT_FALSE(dbfile_open_ex(&r, path_.c_str(), kKindAny, kTypeUnknown, true, true));
  ASSERT_TRUE(r->file->read_only());
  // Layout rows and the directory are skipped without an error on a read-only file, so callers
  // cannot tell from the result that nothing was stored. Numbered values and passwords return an
  // error instead.
  EXPECT_FALSE(catalogue_write_layout_row(r->catalogue, 3, -1, 3, 256, "X", {}, {}));
  EXPECT_FALSE(catalogue_write_layout_directory(r->catalogue));
  EXPECT_EQ(row_count(r, 2), 0u);
  Err e = write_text_value(r->catalogue, kRowFieldMaps, "no");
  EXPECT_STREQ(e.text(), "Sorry, this file is read-only");
  // Passwords are refused out loud: a change must not look saved.
  EXPECT_STREQ(catalogue_write_password_row(r->catalogue, nullptr, 0).text(), "Sorry, this file is read-only");
  close_handle(r);
}

}  // namespace QB_FILE_NS
