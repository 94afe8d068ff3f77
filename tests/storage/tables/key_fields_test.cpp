/*
 * Tests how a table's key fields are ordered and compared, how a field's check accepts or refuses
 * a value, and how an opened file finds layouts and releases unused tables. The key tests work on
 * a table node built in memory, with no file. The check tests put fake compile and evaluate
 * functions in place of the real language; these are installed program-wide, so each user must
 * take them out again. The last test joins the parts: a cursor stores records in a real file and
 * the checks decide which get in.
 */
#include "storage/tables/key_fields.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "storage/records/byte_buffer.h"
#include "storage/system/catalogue_loading.h"
#include "storage/trees/db_tree_file.h"
#include "storage/records/field_checks.h"
#include "storage/trees/key_ref.h"
#include "storage/records/record_values.h"
#include "storage/trees/tree.h"
#include "storage/files/update_bracket.h"
#include "handle_support.h"
#include "support/test_dir.h"

#include "cursor_support.h"

namespace QB_FILE_NS {

// A free-standing table node built field by field.
class TableFixture {
 public:
  TableFixture() { EXPECT_FALSE(fieldlist_new(&table_)); }
  // The fixture owns the node and its fields. Tests leave the address of a plain int in
  // check_code, so it is cleared first and the release of the list never meets it.
  ~TableFixture() {
    for (FieldDesc* f = table_->fields; f; f = f->next) f->check_code = nullptr;  // never real code
    EXPECT_FALSE(fieldlist_free(table_, Err()));
  }
  // Appends at the end of the list, so the order of the calls is the starting order of the fields.
  // The pointer stays owned by the table, and a test that frees the field must not use it
  // afterwards.
  FieldDesc* add(const char* name, FieldType type, uint32_t flags = 0) {
    FieldDesc* f = nullptr;
    EXPECT_FALSE(fieldlist_append_new(table_, &f));
    EXPECT_FALSE(field_set_name(f, name));
    f->type = f->result_type = type;
    f->flags |= flags;
    return f;
  }
  TableDesc* table() { return table_; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const FieldDesc* f = table_->fields; f; f = f->next) out.emplace_back(field_name(f) ? field_name(f) : "");
    return out;
  }

 private:
  TableDesc* table_ = nullptr;
};

using Names = std::vector<std::string>;


TEST(KeyFields, AKeyThatCannotBeAKeyMovesBehindTheKeyRun) {
  TableFixture t;
  t.add("Title", kTypeText, kFieldKey);
  t.add("Photo", kTypeGraphic, kFieldKey);
  t.add("Notes", kTypeText);
  // Photo is a graphic and loses its key flag. The key is not marked unique, so an ID field is
  // made to close the key run: Title, ID, then Photo and Notes.
  ASSERT_FALSE(table_reorder_fields(t.table()));
  EXPECT_EQ(t.names(), (Names{"Title", "ID", "Photo", "Notes"}));
  const FieldDesc* title = t.table()->fields;
  const FieldDesc* id = title->next;
  const FieldDesc* photo = id->next;
  EXPECT_TRUE(title->flags & kFieldKey);
  EXPECT_EQ(id->flags & (kFieldKey | kFieldSurrogate), kFieldKey | kFieldSurrogate);
  EXPECT_EQ(id->type, kTypeInteger);
  EXPECT_FALSE(photo->flags & kFieldKey);
  // Key types: a key field's value type, any other field's declared type.
  EXPECT_EQ(title->key_type, kTypeText);
  EXPECT_EQ(id->key_type, kTypeInteger);
  EXPECT_EQ(photo->key_type, kTypeGraphic);

  // Reordering again changes nothing.
  ASSERT_FALSE(table_reorder_fields(t.table()));
  EXPECT_EQ(t.names(), (Names{"Title", "ID", "Photo", "Notes"}));
  // Numbers count the fields without the ID: Title is 1 and Photo 2, though Photo is third in the
  // list.
  table_number_fields(t.table());
  EXPECT_EQ(field_number(title), 1);
  EXPECT_EQ(field_number(photo), 2) << "the ID field is not numbered";
}

TEST(KeyFields, FieldsThatLeaveTheKeyKeepTheirOrder) {
  TableFixture t;
  t.add("A", kTypeFile, kFieldKey);
  t.add("B", kTypeInteger, kFieldKey);
  t.add("C", kTypeGraphic, kFieldKey);
  t.add("D", kTypeDate, kFieldKey);
  t.add("E", kTypeText);
  // Marked unique so that no ID field joins the list. B and D stay as the key; A and C drop out
  // and stand in their old order ahead of E, which never was a key.
  table_set_unique_key(t.table(), true);
  ASSERT_FALSE(table_reorder_fields(t.table()));
  EXPECT_EQ(t.names(), (Names{"B", "D", "A", "C", "E"}));
}

TEST(KeyFields, AUniqueKeyHasNoIdField) {
  TableFixture t;
  t.add("Code", kTypeText, kFieldKey);
  t.add("Serial", kTypeInteger, kFieldKey | kFieldSurrogate);
  table_set_unique_key(t.table(), true);
  // Serial is removed from the list here, so a pointer to it would be dead after this call.
  ASSERT_FALSE(table_ensure_id_field(t.table()));
  EXPECT_EQ(t.names(), (Names{"Code"})) << "the old ID field is freed";
  FieldDesc* id = nullptr;
  Err e = table_id_field(t.table(), &id);
  EXPECT_STREQ(e.text(), "Sorry, you can't use the SERIAL function if the primary key is unique");
  EXPECT_EQ(id, nullptr);

  // Not unique: the ID is made on demand, after the key run.
  table_set_unique_key(t.table(), false);
  // The same call that failed above now makes the field, because only the unique mark stood in its
  // way.
  ASSERT_FALSE(table_id_field(t.table(), &id));
  ASSERT_NE(id, nullptr);
  EXPECT_STREQ(field_name(id), "ID");
  EXPECT_EQ(t.names(), (Names{"Code", "ID"}));
}

TEST(KeyFields, AnIdFieldKeepsItsOwnName) {
  TableFixture t;
  t.add("Counter", kTypeInteger, kFieldSurrogate);
  t.add("Name", kTypeText, kFieldKey);
  // Counter is marked as the ID but stands before the key and lacks the key flag. It is moved
  // behind Name and given the flag, not replaced by a new field called ID.
  ASSERT_FALSE(table_ensure_id_field(t.table()));
  EXPECT_EQ(t.names(), (Names{"Name", "Counter"}));
  EXPECT_TRUE(t.table()->fields->next->flags & kFieldKey);
}

TEST(KeyFields, UniquenessIsReadFromTheFields) {
  struct Case {
    uint32_t first, second;
    bool unique;
  } cases[] = {
      {kFieldKey, 0, true},
      {kFieldKey, kFieldKey | kFieldSurrogate, false},
      {0, 0, false},
  };
  for (const Case& c : cases) {
    TableFixture t;
    t.add("A", kTypeText, c.first);
    t.add("B", kTypeInteger, c.second);
    // Unique means that there is a key field and none of them is the ID. With no key at all the
    // answer is false, as the third case shows.
    table_infer_unique_key(t.table());
    EXPECT_EQ(t.table()->key_unique, c.unique) << c.first << " " << c.second;
  }
}

TEST(KeyFields, NameCompare) {
  struct Case {
    const char* a;
    const char* b;
    int result;
  } cases[] = {
      {nullptr, "", -1}, {"", nullptr, 1}, {nullptr, nullptr, 0}, {"a", "b", -1},
      {"b", "a", 1},     {"ab", "a", 1},   {"a", "a", 0},         {"\xE9", "z", 1},  // unsigned bytes
  };
  // The results are exactly -1, 0 or 1. A null name sorts before an empty one, and a name before
  // any longer one that it begins. Byte 0xE9 must count as 233, above 'z' (122); as a signed char
  // it would be negative and sort first.
  for (const Case& c : cases)
    EXPECT_EQ(name_compare(c.a, c.b), c.result) << (c.a ? c.a : "(null)") << " " << (c.b ? c.b : "(null)");
}

TEST(KeyFields, FieldListsCompareFieldByField) {
  TableFixture a;
  a.add("Name", kTypeText, kFieldKey);
  a.add("Age", kTypeInteger);
  TableDesc* copy = nullptr;
  ASSERT_FALSE(tabledesc_new(&copy, a.table()));
  EXPECT_TRUE(table_fields_equal(a.table(), copy));
  // These two bits are left out of the comparison, so lists that differ only in them are still
  // equal.
  copy->fields->flags |= 0x20 | 0x10000000;  // transient bits
  EXPECT_TRUE(table_fields_equal(a.table(), copy));
  ASSERT_FALSE(field_set_name(copy->fields->next, "Years"));
  EXPECT_FALSE(table_fields_equal(a.table(), copy));
  ASSERT_FALSE(field_set_name(copy->fields->next, "Age"));
  copy->fields->next->format.places = 2;
  EXPECT_FALSE(table_fields_equal(a.table(), copy));
  // Each difference is undone before the next is made, so that every inequality has one cause;
  // here only the extra field is left.
  copy->fields->next->format.places = 0;
  FieldDesc* extra = nullptr;
  ASSERT_FALSE(fieldlist_append_new(copy, &extra));
  EXPECT_FALSE(table_fields_equal(a.table(), copy)) << "one list is longer";
  // The copy belongs to the test, not to the fixture, and is freed here.
  ASSERT_FALSE(fieldlist_free(copy, Err()));
}

// --- Field checks ---------------------------------------------------------------------


// A record of plain values, one per field.
class ValuesRecord final : public FieldCheckRecord {
 public:
  explicit ValuesRecord(TableDesc* table) : values_(table) {}
  RecordValues& values() { return values_; }
  // The position is counted in the list of the field's own table, so the record must have been
  // made for that table with its fields in the same order. The value is handed out by pointer into
  // this record, which must outlive its use.
  Err field_value(FieldDesc* field, FieldType* type_out, const TypedValue** value_out) override {
    int position = 0;
    for (FieldDesc* f = field->owner->fields; f && f != field; f = f->next) ++position;
    *type_out = values_.type(position);
    *value_out = &values_.value(position);
    return {};
  }

 private:
  RecordValues values_;
};

// The language of the check tests: a check text names the answer.
int g_compiles = 0;
// A non-null mark for "compiled", which is never run: the fakes only hand it out or ignore it.
CodeBlock* const kCompiled = reinterpret_cast<CodeBlock*>(&g_compiles);
std::string g_answer;

// Keeps the check text for fake_evaluate, which ignores the code it is given. The answer therefore
// belongs to the text compiled last, whichever field is evaluated.
Err fake_compile(TableDesc*, FieldDesc*, int, const char* text, const char*, int kind, CodeBlock** out) {
  ++g_compiles;
  EXPECT_EQ(kind, 2) << "checks compile as kind 2";
  g_answer = text;
  *out = g_answer == "nothing" ? nullptr : kCompiled;
  return {};
}

// A text that is not in the table gives an error. That includes "nothing" and the empty text, so
// their cases pass only if no evaluation takes place.
Err fake_evaluate(CodeBlock*, FieldDesc*, RecordBuffer*, int which, FieldType* type, TypedValue* value) {
  EXPECT_EQ(which, 0) << "the new values";
  const std::map<std::string, std::pair<FieldType, int32_t>> answers = {
      {"true", {kTypeBoolean, 1}}, {"null", {kTypeBoolean, kBoolNull}}, {"false", {kTypeBoolean, 0}},
      {"seven", {kTypeInteger, 7}}};
  auto it = answers.find(g_answer);
  if (it == answers.end()) return err_make(1, "ErFi", "x", "broken");
  *type = it->second.first;
  value->word = it->second.second;
  return {};
}

class FieldChecks : public ::testing::Test {
 protected:
  // Installs the fakes for the whole program and starts the count at zero; the destructor takes
  // them out, which the test without a language relies on.
  FieldChecks() {
    field_check_set_language({fake_compile, fake_evaluate});
    g_compiles = 0;
  }
  ~FieldChecks() override { field_check_set_language({}); }

  // Drops the kept code first, or the new text would never be compiled and the previous answer
  // would stand. Only the required flag is changed; the field's other flags stay.
  Err check(const char* text, bool required = false) {
    field_->check_code = nullptr;
    EXPECT_FALSE(flex_set_string(&field_->check, text));
    field_->flags = (field_->flags & ~kFieldRequired) | (required ? uint32_t(kFieldRequired) : 0u);
    return field_validate(field_, record_, false);
  }

  // The order of these members matters: the table comes first, then its field, then the record,
  // which is made for a table that already has its one field.
  TableFixture t_;
  FieldDesc* field_ = t_.add("Amount", kTypeText);
  ValuesRecord record_{t_.table()};
};


TEST_F(FieldChecks, ChecksPassUnlessFalse) {
  // A filled value keeps the required rule out of the way, so each result comes from the check
  // alone.
  ASSERT_FALSE(record_.values().set_text(0, "12"));
  struct Case {
    const char* check;
    const char* error;
  } cases[] = {
      {"true", nullptr},
      {"null", nullptr},  // a null Boolean lets the value pass
      {"nothing", nullptr},  // compiled to no code
      {"", nullptr},
      {"false", "The value in field 'Amount' is not allowed"},
      {"seven", "The value in field 'Amount' is not allowed"},  // not a Boolean
      {"broken", "Error in field 'x': broken"},  // evaluation errors come back as they are
  };
  for (const Case& c : cases) {
    Err e = check(c.check);
    if (c.error)
      EXPECT_STREQ(e.text(), c.error) << c.check;
    else
      EXPECT_FALSE(e) << c.check << ": " << e.text();
  }
}

TEST_F(FieldChecks, AnEmptyRequiredFieldFailsBeforeItsCheck) {
  Err e = check("true", true);
  EXPECT_STREQ(e.text(), "Field 'Amount' must be filled in");
  // No compile was counted, so the empty value was refused before the check was looked at.
  EXPECT_EQ(g_compiles, 0);
  EXPECT_FALSE(check("true", false)) << "not required: an empty value is allowed";
  field_->check_code = nullptr;
  // The last argument asks for a value even though the field is not marked as required.
  EXPECT_STREQ(field_validate(field_, record_, true).text(), "Field 'Amount' must be filled in") << "forced";
}

TEST_F(FieldChecks, AChecksCodeIsKeptAfterItsFirstUse) {
  ASSERT_FALSE(record_.values().set_text(0, "12"));
  ASSERT_FALSE(check("true"));
  // Calls field_validate directly, since check() would drop the kept code and force a second
  // compile.
  ASSERT_FALSE(field_validate(field_, record_, false));
  EXPECT_EQ(g_compiles, 1);
  EXPECT_EQ(field_->check_code, kCompiled);
}

TEST_F(FieldChecks, ChecksOfViewFieldsAreTheirTablesChecks) {
  TableFixture view;
  FieldDesc* shown = view.add("Shown", kTypeText);
  shown->source = field_;
  ASSERT_FALSE(flex_set_string(&field_->check, "false"));
  ValuesRecord unused(view.table());
  // The record is the one of the source field's table, and the message names Amount, not Shown.
  // Its value is empty, so a check also runs on an empty value and may refuse it.
  EXPECT_STREQ(field_validate(shown, record_, false).text(), "The value in field 'Amount' is not allowed");
}

TEST(FieldChecksLanguage, WithoutTheLanguageACheckIsAnError) {
  TableFixture t;
  FieldDesc* f = t.add("Qty", kTypeInteger);
  ASSERT_FALSE(flex_set_string(&f->check, "Qty > 0"));
  ValuesRecord record(t.table());
  // No fixture installs the fakes here. The check must fail with an error instead of letting the
  // value pass, and leave no code behind.
  Err e = field_validate(f, record, false);
  EXPECT_STREQ(e.text(), "Internal error: FieldCheckLanguage.compile is not installed");
  EXPECT_EQ(f->check_code, nullptr);
}

// --- Catalogue loading on first use -------------------------------------------------------


class CatalogueLoading : public ::testing::Test {
 protected:
  CatalogueLoading() : dir_("catalogue_loading"), path_(dir_.path("load.qb1")) {}
  // Runs after each test body, so a handle that was not closed is reported in the test that left
  // it.
  ~CatalogueLoading() override { EXPECT_EQ(blockfile_list(), nullptr) << "a test left a file open"; }
  TestDir dir_;
  std::string path_;
};


TEST_F(CatalogueLoading, LayoutsAreFoundByNumberAndName) {
  DatabaseHandle* h = open_handle(path_, kKindDatabase);
  ASSERT_NE(h, nullptr);
  DatabaseCatalogue* c = h->catalogue;
  LayoutEntry* hidden = nullptr;
  LayoutEntry* list = nullptr;
  LayoutEntry* form = nullptr;
  ASSERT_FALSE(cat_layout_new(c, 3, 256, "Hidden", &hidden));
  ASSERT_FALSE(cat_layout_new(c, 3, 257, "List", &list));
  ASSERT_FALSE(cat_layout_new(c, 3, 258, "Form", &form));
  hidden->mask = 1;  // not shown in windows
  form->order = 0;   // first in the menu
  LayoutEntry* found = nullptr;
  ASSERT_FALSE(dbfile_find_record(h, 257, &found));
  EXPECT_EQ(found, list);
  // Asking for a layout that cannot be shown is no error: the answer falls back to Form, whose
  // order of 0 puts it ahead of List although its number is higher.
  ASSERT_FALSE(dbfile_find_record(h, 256, &found));
  EXPECT_EQ(found, form) << "a layout windows do not show is not found: the first one is";
  ASSERT_FALSE(dbfile_find_record(h, 1, &found));
  EXPECT_EQ(found, form) << "no special key 1 in the header: the first one";
  int32_t number = 0;
  // The case of the letters does not matter: "list" finds "List". A hidden layout is not found by
  // name either, and gives number 0 without an error, with no fallback to the first one.
  ASSERT_FALSE(dbfile_find_layout_by_name(h, "list", &number));
  EXPECT_EQ(number, 257);
  ASSERT_FALSE(dbfile_find_layout_by_name(h, "Hidden", &number));
  EXPECT_EQ(number, 0);
  EXPECT_TRUE(cat_rights(c) & 2) << "access established";
  close_handle(h);
}

TEST_F(CatalogueLoading, TablesNoCatalogueUsesAreReleasedAtOpen) {
  make_empty_database(path_);
  // Records in table 7, which no catalogue table or item names.
  DatabaseHandle* h = open_handle(path_);
  ASSERT_NE(h, nullptr);
  {
    // Builds one record by hand, with key K = 5, and stores it through the tree without telling
    // the catalogue, so that table 7 has data but no owner.
    TableFixture t;
    t.add("K", kTypeInteger, kFieldKey);
    RecordValues values(t.table());
    values.set_word(0, kTypeInteger, 5);
    FlexAnchor packed;
    uint32_t key_length = 0, length = 0;
    ASSERT_FALSE(record_pack(t.table(), values, RecordCodecOptions{}, &packed, &key_length, &length));
    ByteBuffer* entry = nullptr;
    ASSERT_FALSE(buffer_create(0, &entry));
    // The entry takes over the packed bytes and is the one freed at the end. The key is then made
    // over the entry's data, so the entry must live until the record is stored.
    buffer_adopt(entry, &packed, length);
    entry->key_length = key_length;
    KeyRef key = key_ref_for_table(t.table(), &entry->data, 0, key_length);
    TreeFile* tree = nullptr;
    ASSERT_FALSE(tree_file_of(h->file, &tree));
    uint32_t flags = 0;
    blockfile_begin_update();
    // The slot was marked unused at the open; a table takes it again.
    Err e = index_end_rebuild(tree, 7);
    // The record is stored only if the slot could be taken. Either way the error goes to
    // blockfile_end_update, so the bracket opened above is closed on failure too.
    if (!e) e = index_store_record(tree, 7, nullptr, &key, entry, nullptr, &flags);
    ASSERT_FALSE(blockfile_end_update(e));
    ASSERT_FALSE(buffer_free(&entry, Err()));
  }
  save_and_close(h);

  // A read-only open changes nothing.
  DatabaseHandle* r = nullptr;
  // This open comes first because it must still find the record; the ordinary open further down
  // releases the table.
  ASSERT_FALSE(dbfile_open_ex(&r, path_.c_str(), kKindAny, kTypeUnknown, true, true));
  const TableSlot* slot = nullptr;
  ASSERT_FALSE(blockfile_slot(r->file, 7, &slot));
  EXPECT_EQ(slot->record_count, 1u);
  close_handle(r);

  h = open_handle(path_);
  ASSERT_NE(h, nullptr);
  // The earlier slot pointer came from the file just closed, so the slot is asked for again.
  ASSERT_FALSE(blockfile_slot(h->file, 7, &slot));
  EXPECT_EQ(slot->record_count, 0u);
  EXPECT_EQ(slot->root, kNoBlock);
  EXPECT_TRUE(slot->flags & kSlotFlagUnused);
  close_handle(h);
}

// --- Checks when a record cursor stores a record -------------------------------------------



FieldDesc* g_quantity = nullptr;

// Hands out a non-null code, since a null one would mean there is nothing to evaluate and let each
// value pass.
Err quantity_compile(TableDesc*, FieldDesc*, int, const char*, const char*, int, CodeBlock** out) {
  *out = kCompiled;
  return {};
}

// "Qty > 0": null when Qty is null.
Err quantity_evaluate(CodeBlock*, FieldDesc*, RecordBuffer* record, int, FieldType* type, TypedValue* value) {
  // Reads the quantity through the global field, not through the arguments, so g_quantity must be
  // set before a record is stored.
  const TypedValue* qty = recbuf_current_value(g_quantity, record);
  *type = kTypeBoolean;
  // A missing or null quantity gives a null answer, which passes; -1 gives 0 and is refused; 5
  // gives 1.
  value->word = !qty || value_is_null(kTypeInteger, *qty) ? kBoolNull : qty->word > 0 ? 1 : 0;
  return {};
}


TEST_F(CatalogueLoading, RecordsAreCheckedWhenStored) {
  DatabaseHandle* h = open_handle(path_, kKindDatabase);
  ASSERT_NE(h, nullptr);
  int32_t number = 0;
  ASSERT_FALSE(cat_new_table(h->catalogue, "Items", &number));
  TableDesc* t = cat_find_table(h->catalogue, number);
  FieldDesc* name = cursortest::MemCatalogue::add(t, kTypeText, "Name", kFieldKey | kFieldRequired);
  g_quantity = cursortest::MemCatalogue::add(t, kTypeInteger, "Qty");
  ASSERT_FALSE(flex_set_string(&g_quantity->check, "Qty > 0"));
  // Puts the ID that it makes between Name and Qty. The records below therefore list three values
  // in that order, with null for the ID.
  ASSERT_FALSE(table_reorder_fields(t));
  field_check_set_language({quantity_compile, quantity_evaluate});
  {
    cursortest::Cursor c(t);
    ASSERT_NE(c.c, nullptr);
    // Fields in chain order: Name, ID (the key run), Qty.
    EXPECT_EQ(field_first(t), name);
    Err e = cursortest::add_record(c, {nullptr, nullptr, "3"});
    EXPECT_STREQ(e.text(), "Field 'Name' must be filled in");
    // The refused record is still being edited in the cursor, so it is cancelled before the next
    // one is added.
    EXPECT_FALSE(cursor_change_state(c, kStateCancel));
    e = cursortest::add_record(c, {"Bolts", nullptr, "-1"});
    EXPECT_STREQ(e.text(), "The value in field 'Qty' is not allowed");
    EXPECT_FALSE(cursor_change_state(c, kStateCancel));
    EXPECT_FALSE(cursortest::add_record(c, {"Nuts", nullptr, nullptr})) << "a null answer lets it pass";
    EXPECT_FALSE(cursortest::add_record(c, {"Bolts", nullptr, "5"}));
    // The list comes in key order, the IDs in the order of storing: Nuts went in first and has 1,
    // Bolts has 2. The two refused records used up no ID.
    EXPECT_EQ(cursortest::list(c), (std::vector<std::string>{"Bolts|2|5", "Nuts|1|"}));
  }
  field_check_set_language({});
  // This table belongs to the catalogue, not to a fixture that clears the mark, so it is cleared
  // by hand before the handle is closed.
  g_quantity->check_code = nullptr;
  close_handle(h);
}

}  // namespace QB_FILE_NS
