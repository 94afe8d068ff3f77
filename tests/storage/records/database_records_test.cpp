// Records of a real database file through record cursors: made, stored,
// closed, reopened and listed in key order, seen by a second cursor, and
// printed the same by `qbtool records`; damaged records are found by
// `qbtool check`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "cursor_support.h"
#include "handle_support.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursors/cursor_states.h"
#include "storage/trees/db_tree_file.h"
#include "storage/records/field_checks.h"
#include "storage/records/field_values.h"
#include "storage/tables/key_fields.h"
#include "storage/trees/tree.h"
#include "storage/cursors/record_cursor.h"
#include "storage/files/update_bracket.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

using cursortest::add_record;
using cursortest::list;
using cursortest::set_field;
using Rows = std::vector<std::string>;

// Each test opens a file with create(), works through cursors on the table descriptor, closes it
// with save_and_close and then often reopens it or runs the tool on it. The cursors live in inner
// blocks so that they are gone before the handle is closed.
class DatabaseRecordsTest : public ::testing::Test {
 protected:
  DatabaseRecordsTest() : dir_("database_records"), path_(dir_.path("people.qb1")) {}
  // The list of open block files is shared by the whole process, so a handle left open here would
  // carry over into later tests. The body runs before dir_ and path_ are destroyed.
  ~DatabaseRecordsTest() override { EXPECT_EQ(blockfile_list(), nullptr) << "a test left a file open"; }

  // A new database with the table People: Name (a Text key that is not
  // unique), Age and Born; the table gets its "ID" after the key.
  DatabaseHandle* create() {
    // Passing a kind makes a new database; the later calls without one open the file that is
    // already there.
    DatabaseHandle* h = open_handle(path_, kKindDatabase);
    if (!h) return nullptr;
    int32_t number = -1;
    EXPECT_FALSE(cat_new_table(h->catalogue, "People", &number));
    TableDesc* t = cat_find_table(h->catalogue, number);
    cursortest::MemCatalogue::add(t, kTypeText, "Name", kFieldKey | kFieldStored | kFieldEditable);
    cursortest::MemCatalogue::add(t, kTypeInteger, "Age", kFieldStored | kFieldEditable);
    cursortest::MemCatalogue::add(t, kTypeDate, "Born", kFieldStored | kFieldEditable);
    // The order is settled before the fields are written, so the catalogue rows hold Name, ID,
    // Age, Born, the order that the reopened table shows.
    EXPECT_FALSE(table_reorder_fields(t));
    EXPECT_FALSE(catalogue_write_fields(h->catalogue, t, true, true));
    EXPECT_FALSE(catalogue_write_query_row(h->catalogue, 0));
    return h;
  }
  // The descriptor belongs to the handle's catalogue, so a test must fetch it again after each
  // reopen. An unknown name gives null.
  static TableDesc* people(DatabaseHandle* h) {
    const CatalogueItem* item = cat_find_item_by_name(h->catalogue, "People");
    return item ? cat_find_table(h->catalogue, item->number) : nullptr;
  }
  static std::vector<std::string> names(const TableDesc* t) {
    std::vector<std::string> n;
    for (const FieldDesc* f = t->fields; f; f = f->next) n.emplace_back(field_name(f));
    return n;
  }
  // The string is a shell command line; dropping the error stream leaves in `out` only what the
  // tool prints on standard output, which is compared byte for byte.
  ToolRun qbtool(const std::string& args) {
    return run_tool(std::string(QB_QBTOOL) + " " + args + " 2>/dev/null");
  }

  // Declared before path_, because path_ is initialised from it and members are built in the order
  // of declaration.
  TestDir dir_;
  std::string path_;
};

// Numbers follow the order of storing, so Carol gets 1 and the two Alices 2 and 3. The key is Name
// and then ID, so the listing starts with Alice 2 and Alice 3 and ends with Carol 1.
TEST_F(DatabaseRecordsTest, RecordsSurviveClosingAndComeBackInKeyOrder) {
  DatabaseHandle* h = create();
  ASSERT_NE(h, nullptr);
  TableDesc* t = people(h);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(names(t), (std::vector<std::string>{"Name", "ID", "Age", "Born"}));
  {
    cursortest::Cursor a(t);
    cursortest::Cursor b(t);
    // The null stands for ID, which the table fills in itself. The date is read day first:
    // 1/2/1970 comes back as 1st Feb 1970.
    ASSERT_FALSE(add_record(a, {"Carol", nullptr, "52", "1/2/1970"}));
    ASSERT_FALSE(add_record(a, {"Alice", nullptr, "30", "3/4/1994"}));
    ASSERT_FALSE(add_record(a, {"Alice", nullptr, "8", nullptr}));
    // The second cursor sees what the first stored.
    EXPECT_EQ(list(b).size(), 3u);
  }
  save_and_close(h);

  const Rows expected{"Alice|2|30|3rd Apr 1994", "Alice|3|8|", "Carol|1|52|1st Feb 1970"};
  h = open_handle(path_);
  ASSERT_NE(h, nullptr);
  t = people(h);
  ASSERT_NE(t, nullptr);
  {
    cursortest::Cursor a(t);
    cursortest::Cursor b(t);
    EXPECT_EQ(list(a), expected);
    // A change through one cursor is seen through the other.
    int32_t position = 2, count = 0;
    // Positions count from 0 in key order, so 2 is the third and last record, Carol.
    ASSERT_FALSE(cursor_locate(a, &position, &count, nullptr));
    ASSERT_FALSE(set_field(a, t->fields->next->next, "53"));
    // Going back to reading is what stores the edited record; until then the new Age is only in
    // the cursor's buffer.
    ASSERT_FALSE(cursor_change_state(a, kStateReading));
    EXPECT_EQ(list(b).back(), "Carol|1|53|1st Feb 1970");
  }
  save_and_close(h);

  // The tool is a separate process and reads the file itself, so it runs only after the handle has
  // been saved and closed.
  const ToolRun r = qbtool("records " + path_ + " People");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Name\tID\tAge\tBorn\n"
            "Alice\t2\t30\t3rd Apr 1994\n"
            "Alice\t3\t8\t\n"
            "Carol\t1\t53\t1st Feb 1970\n");
  // A table can be named by its number as well; People, the first table a user makes, is number 3.
  EXPECT_EQ(qbtool("records " + path_ + " 3").out, r.out);
  EXPECT_EQ(qbtool("check " + path_).out, "ok\n");
  EXPECT_EQ(qbtool("records " + path_ + " Nobody").status, 1);
}

// A record read from the file finds each field's place only when the field
// is first asked for: whichever fields are asked, in whatever order, each
// reads as stored, and a change stored after a partial read keeps the rest.
TEST_F(DatabaseRecordsTest, FieldsAskedForInAnyOrderReadAsStored) {
  DatabaseHandle* h = create();
  ASSERT_NE(h, nullptr);
  TableDesc* t = people(h);
  {
    cursortest::Cursor a(t);
    ASSERT_FALSE(add_record(a, {"Carol", nullptr, "52", "1/2/1970"}));
    ASSERT_FALSE(add_record(a, {"Alice", nullptr, "30", nullptr}));
  }
  save_and_close(h);
  // The reopen makes the cursors read the records from the file, not from buffers filled while
  // they were typed.
  h = open_handle(path_);
  ASSERT_NE(h, nullptr);
  t = people(h);
  std::vector<FieldDesc*> fields;
  for (FieldDesc* f = field_first(t); f; f = field_next(f)) fields.push_back(f);
  ASSERT_EQ(fields.size(), 4u);
  const Rows whole{"Alice|2|30|", "Carol|1|52|1st Feb 1970"};
  // The lists cover all fields forwards and backwards, one from the middle, pairs with gaps
  // between them, and none. {3, 0} asks for Born, which lies behind all the others, before Name at
  // the front.
  const std::vector<std::vector<int>> orders{{0, 1, 2, 3}, {3, 2, 1, 0}, {2}, {3, 0}, {1, 3}, {}};
  for (const std::vector<int>& order : orders) {
    std::string what = "order";
    for (int i : order) what += " " + std::to_string(i);
    SCOPED_TRACE(what);
    // A new cursor for each order, so that no field place found under the order before can help
    // this one.
    cursortest::Cursor c(t);
    // The position is both request and answer: it goes in as a move such as kMoveFirst and comes
    // back as the place reached, or as kPositionNone past the last record. It must therefore be
    // set to kMoveNext before each further step.
    int32_t position = kMoveFirst, count = 0;
    for (size_t record = 0;; ++record) {
      ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
      if (position == kPositionNone) {
        EXPECT_EQ(record, whole.size());
        break;
      }
      std::string row[4];
      for (int i : order) row[i] = cursortest::shown(c, fields[static_cast<size_t>(i)]);
      // Then every field, after those asked first.
      std::string all;
      for (int i = 0; i < 4; ++i) {
        const std::string s = cursortest::shown(c, fields[static_cast<size_t>(i)]);
        // A field asked for early must read the same when asked for again after the others. Fields
        // outside the order are skipped, since their row entry was never filled.
        if (std::find(order.begin(), order.end(), i) != order.end()) { EXPECT_EQ(row[i], s) << "field " << i; }
        all += (i ? "|" : "") + s;
      }
      // Stops a listing that runs too long before whole[record] would be read past its end.
      ASSERT_LT(record, whole.size());
      EXPECT_EQ(all, whole[record]);
      position = kMoveNext;
    }
  }
  {
    // Age changed after only Born was read: Name and ID stay as they were.
    cursortest::Cursor c(t);
    int32_t position = kMoveFirst, count = 0;
    ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
    EXPECT_EQ(cursortest::shown(c, fields[3]), "");
    // Storing packs the whole record anew, so Name and ID, not asked for so far, have to be
    // fetched from the old record first. Were they not, they would be lost or the record would
    // move in the key order.
    ASSERT_FALSE(cursortest::set_field(c, fields[2], "31"));
    ASSERT_FALSE(cursor_change_state(c, kStateReading));
    EXPECT_EQ(list(c), (Rows{"Alice|2|31|", "Carol|1|52|1st Feb 1970"}));
  }
  save_and_close(h);
}

// A new record takes the table's next surrogate number when its first
// field is typed; abandoned, it gives the number back, so the next new
// record takes it again and no number is skipped.
TEST_F(DatabaseRecordsTest, AnAbandonedNewRecordGivesItsNumberBack) {
  DatabaseHandle* h = create();
  ASSERT_NE(h, nullptr);
  TableDesc* t = people(h);
  FieldDesc* name = t->fields;
  FieldDesc* id = name->next;
  {
    cursortest::Cursor c(t);
    // An ASSERT in here leaves only the lambda, not the test. The value is stored as a copy
    // because v and source end with the call.
    auto type_name = [&](const char* text) {
      ASSERT_FALSE(cursor_change_state(c, kStateNewBlank));
      // Editing has to be entered on the field before its value is stored; the record then has its
      // number, as the check in the loop below shows.
      ASSERT_FALSE(cursor_set_mode(c, name, kStateEditing));
      TypedValue v;
      FlexAnchor source;
      ASSERT_FALSE(flex_strdup(text, &source));
      EXPECT_FALSE(field_parse_text(name, &v, kContentText, &source, 0, static_cast<int32_t>(std::strlen(text))));
      EXPECT_FALSE(recbuf_store_copy(name, cursor_record_buffer(c), &v));
      flex_free(&source).ignore();
    };
    const struct {
      const char* name;
      bool keep;
    } records[] = {{"Ann", false}, {"Bea", true}, {"Cal", false}, {"Dan", false}, {"Eve", true}};
    // Ann takes 1 and gives it back, so Bea is stored as 1. Cal and Dan each take 2 and give it
    // back, and Eve keeps it.
    for (const auto& r : records) {
      type_name(r.name);
      TypedValue number;
      // The number is read while the record is still pending, so it was handed out before the
      // store and not by it.
      ASSERT_FALSE(field_get_value(id, cursor_record_buffer(c), &number));
      EXPECT_GT(number.word, 0) << r.name << " is numbered";
      if (r.keep)
        ASSERT_FALSE(cursor_store_new(c, 0));
      else
        ASSERT_FALSE(cursor_change_state(c, kStateCancel));
    }
    ASSERT_FALSE(cursor_change_state(c, kStateReading));
    EXPECT_EQ(list(c), (Rows{"Bea|1||", "Eve|2||"}));
  }
  save_and_close(h);
  EXPECT_EQ(qbtool("check " + path_).out, "ok\n");
}

// After a bulk store the cursor stands on a new blank record again, so one change to
// kStateNewBlank serves for all three. Bea shows it: she has no Age, although Gus had 41 in the
// same buffer just before.
TEST_F(DatabaseRecordsTest, BulkStoringStoresEveryRecordWithoutReadingItBack) {
  DatabaseHandle* h = create();
  ASSERT_NE(h, nullptr);
  TableDesc* t = people(h);
  FieldDesc* name = t->fields;
  FieldDesc* age = name->next->next;
  {
    cursortest::Cursor c(t);
    // A bulk store needs a cursor that is already on a new record; a fresh cursor is not, and gets
    // an error instead of storing anything.
    EXPECT_STREQ(cursor_store_bulk(c, 0).text(), "Internal error: record lookup failed") << "not on a new record";
    // Each record sets what it has; what it leaves is null, and each gets
    // the next surrogate.
    auto put = [&](FieldDesc* f, const char* text) {
      TypedValue v;
      FlexAnchor source;
      EXPECT_FALSE(flex_strdup(text, &source));
      EXPECT_FALSE(field_parse_text(f, &v, kContentText, &source, 0, static_cast<int32_t>(std::strlen(text))));
      EXPECT_FALSE(recbuf_store_copy(f, cursor_record_buffer(c), &v));
      flex_free(&source).ignore();
    };
    ASSERT_FALSE(cursor_change_state(c, kStateNewBlank));
    // The three stores share one update bracket, which must be closed before the records are
    // listed.
    blockfile_begin_update();
    put(name, "Gus");
    put(age, "41");
    ASSERT_FALSE(cursor_store_bulk(c, 0));
    put(name, "Bea");
    ASSERT_FALSE(cursor_store_bulk(c, 0));
    put(name, "Gus");
    put(age, "7");
    ASSERT_FALSE(cursor_store_bulk(c, 0));
    ASSERT_FALSE(blockfile_end_update(Err()));
    // Leaves the blank record that the last store prepared. Nothing was typed into it, so no
    // fourth record appears in the list.
    ASSERT_FALSE(cursor_change_state(c, kStateReading));
    EXPECT_EQ(list(c), (Rows{"Bea|2||", "Gus|1|41|", "Gus|3|7|"}));
  }
  save_and_close(h);
  EXPECT_EQ(qbtool("check " + path_).out, "ok\n");
}

// A refused record stays pending in the cursor. The test shows both ways on: cancel it, as after
// the missing Age, or correct the field and store again, as after the value 200.
TEST_F(DatabaseRecordsTest, ChecksRunWhenARecordIsStored) {
  DatabaseHandle* h = create();
  ASSERT_NE(h, nullptr);
  TableDesc* t = people(h);
  FieldDesc* age = t->fields->next->next;
  age->flags |= kFieldRequired;
  {
    cursortest::Cursor c(t);
    Err e = add_record(c, {"Dan", nullptr, nullptr, nullptr});
    EXPECT_STREQ(e.text(), "Field 'Age' must be filled in");
    // Cancelling gives the surrogate back, which is why the record stored at the end has number 1.
    ASSERT_FALSE(cursor_change_state(c, kStateCancel));
    // A check expression that gives false refuses the record.
    FieldCheckLanguage language;
    // Stands in for the expression compiler: whatever the text, it hands out the address of a
    // static int. The evaluator below ignores its code argument, so the block only has to be a
    // pointer that is not null.
    language.compile = [](TableDesc*, FieldDesc*, int, const char*, const char*, int, CodeBlock** out) {
      static int code;
      *out = reinterpret_cast<CodeBlock*>(&code);
      return Err();
    };
    // Works out "Age < 150" directly from the record buffer: 200 gives 0 and the record is
    // refused, 20 gives 1 and it is stored. A null value pointer counts as false.
    language.evaluate = [](CodeBlock*, FieldDesc*, RecordBuffer* b, int, FieldType* type, TypedValue* v) {
      const TypedValue* age_value = recbuf_current_value(b->table->fields->next->next, b);
      *type = kTypeBoolean;
      v->word = age_value && age_value->word < 150 ? 1 : 0;
      return Err();
    };
    field_check_set_language(language);
    ASSERT_FALSE(flex_set_string(&age->check, "Age < 150"));
    e = add_record(c, {"Dan", nullptr, "200", nullptr});
    EXPECT_STREQ(e.text(), "The value in field 'Age' is not allowed");
    ASSERT_FALSE(set_field(c, age, "20"));
    ASSERT_FALSE(cursor_change_state(c, kStateReading));
    // The compiled check is the stub's static int and not a real code block, so the field must let
    // go of it before the table is freed with its handle.
    age->check_code = nullptr;
    // The language is set for the whole process; an empty one keeps these stubs out of later
    // tests.
    field_check_set_language(FieldCheckLanguage{});
    EXPECT_EQ(list(c), (Rows{"Dan|1|20|"}));
  }
  save_and_close(h);
}

TEST_F(DatabaseRecordsTest, CheckFindsARecordThatDoesNotUnpack) {
  DatabaseHandle* h = create();
  ASSERT_NE(h, nullptr);
  TableDesc* t = people(h);
  {
    cursortest::Cursor c(t);
    ASSERT_FALSE(add_record(c, {"Eve", nullptr, "1", nullptr}));
    ASSERT_FALSE(add_record(c, {"Fay", nullptr, "2", nullptr}));
    // A record stored under another table's layout: its Age is cut short.
    TreeFile* tree = nullptr;
    ASSERT_FALSE(tree_file_of(h->file, &tree));
    ByteBuffer* image = nullptr;
    ASSERT_FALSE(buffer_create(64, &image));
    const uint8_t bytes[] = {3, 'G', 'u', 'y', 0, 0, 0, 0, 9, 0, 0, 0, 1, 2};
    ASSERT_FALSE(buffer_ensure(image, 16));
    std::memcpy(buffer_bytes(image), bytes, sizeof bytes);
    image->length = 16;
    image->key_length = 8;
    // The key refers to the image's own bytes and does not copy them, so the image has to stay
    // until index_update is done and is freed after it.
    const KeyRef key = key_ref_for_table(t, &image->data, 0, 8);
    uint32_t flags = 0;
    // Writes straight into the table's tree, below the cursor layer. A cursor would pack the
    // record from field values, and that could not produce an entry with a broken layout.
    ASSERT_FALSE(index_update(tree, static_cast<uint32_t>(t->table_number), nullptr, &key, image, nullptr, &flags));
    ASSERT_FALSE(buffer_free(&image, Err()));
  }
  save_and_close(h);
  const ToolRun r = qbtool("check " + path_);
  EXPECT_EQ(r.status, 1);
  // The record is named by its place in key order, counted from 1: Eve, Fay, then the damaged one.
  // The table appears with both number and name.
  EXPECT_EQ(r.out, "table 3 (People) record 3: Sorry, this database appears to be corrupt. Please keep a co"
                   "py of the file as it is and ask your system administrator for help.\n");
  // The records before it still list.
  EXPECT_EQ(qbtool("records " + path_ + " People").status, 1);
}

}  // namespace
