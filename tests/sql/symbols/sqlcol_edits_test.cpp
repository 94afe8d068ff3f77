// Field edits: reading a field into an edit and applying one back, and
// changing or deleting a field of a table that holds records without
// losing the values of the other fields, also after the file is reopened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fields/field_edit.h"
#include "sql/plan_fixture.h"
#include "sql/symbols/sqlcol_fields.h"
#include "storage/system/catalogue_loading.h"
#include "storage/trees/db_tree_file.h"
#include "storage/trees/tree_file.h"
#include "storage/records/field_values.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

using Rows = std::vector<std::string>;

// A null shows as "-", a value that cannot be formatted as "?" and a text of no length as an empty
// string, so the three stay apart when rows are compared. The formatted text starts at offset
// inside the anchor's bytes, and the returned string holds its own copy of it.
std::string text_of(FieldDesc* f, RecordBuffer* b) {
  const FieldType type = field_value_type(f);
  TypedValue v;
  EXPECT_FALSE(field_get_value(f, b, &v));
  if (value_is_null(type, v)) return "-";
  uint32_t content = 0, offset = 0;
  FlexAnchor* anchor = nullptr;
  int32_t length = 0;
  if (value_format(type, v, field_territory(f), nullptr, nullptr, &content, &anchor, &offset, &length)) return "?";
  return length > 0 ? std::string(anchor->bytes() + offset, static_cast<size_t>(length)) : std::string();
}

// Every record, its fields' texts joined by "|".
Rows rows_of(TableDesc* t) {
  RecordCursor* c = nullptr;
  Err e = cursor_open_on_table(t, nullptr, kLockNone, kCursorKindTable, &c);
  EXPECT_FALSE(e) << shop::outcome(e);
  Rows rows;
  // The first pass asks for the first record and later passes for the next one. If the cursor did
  // not open, c is null and the loop body never runs, so the rows come back empty.
  for (int32_t request = kMoveFirst; c; request = kMoveNext) {
    // cursor_locate gets the request and gives its answer through the same variable, so the
    // request is copied afresh on each pass. A negative answer means there are no more records.
    int32_t position = request;
    e = cursor_locate(c, &position, nullptr, nullptr);
    EXPECT_FALSE(e) << shop::outcome(e);
    if (e || position < 0) break;
    std::string row;
    for (FieldDesc* f = t->fields; f; f = f->next) row += (f == t->fields ? "" : "|") + text_of(f, cursor_record_buffer(c));
    rows.push_back(row);
  }
  if (c) { EXPECT_FALSE(cursor_close(c, Err())); }
  return rows;
}

FieldDesc* field_named(TableDesc* t, const char* name) {
  // A null table gives a null field, so a failed table lookup can be passed straight in. Fields
  // without a name are passed over, and case matters in the comparison.
  for (FieldDesc* f = t ? t->fields : nullptr; f; f = f->next)
    if (field_name(f) && std::string(field_name(f)) == name) return f;
  return nullptr;
}

class FieldEdits : public ::testing::Test {
 protected:
  FieldEdits() : dir_("fieldedits") {}
  void SetUp() override {
    path_ = dir_.path("shop.qb1");
    h_ = shop::make_shop(path_);
    ASSERT_NE(h_, nullptr);
  }
  // The handle is null here if the shop was not made or a reopen failed, and there is then nothing
  // to close.
  void TearDown() override {
    if (h_) { EXPECT_FALSE(dbfile_close(h_, Err())); }
  }
  TableDesc* table(const char* name) {
    for (TableDesc* t = cat_next_real_table(h_->catalogue, nullptr); t; t = cat_next_real_table(h_->catalogue, t))
      if (std::string(tabledesc_item_name(t)) == name) return t;
    return nullptr;
  }
  // The flush runs first and its error is handed to the close, so a failure of either one stops
  // the test. Table and field pointers taken before this call belong to the closed handle, so the
  // tests look them up again by name afterwards.
  void reopen() {
    ASSERT_FALSE(dbfile_close(h_, dbfile_flush(h_, Err())));
    // Cleared before the open, so that a failed open does not leave TearDown closing the old
    // handle a second time.
    h_ = nullptr;
    Err e = dbfile_open(&h_, path_.c_str(), kKindDatabase);
    ASSERT_FALSE(e) << shop::outcome(e);
    ASSERT_FALSE(dbfile_ensure_loaded(h_, false));
  }
  TestDir dir_;
  std::string path_;
  DatabaseHandle* h_ = nullptr;
};

TEST_F(FieldEdits, ANewTypeConvertsTheStoredValuesAndKeepsTheOthers) {
  TableDesc* orders = table("Orders");
  ASSERT_NE(orders, nullptr);
  const Rows before = rows_of(orders);
  // The fields stand in the order Id, Customer, Quantity, Amount, Placed, so the third text of a
  // row is the Quantity and the fourth the Amount.
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(before[0], "10|1|3|7.5|1st Feb 2001");
  // Quantity becomes Text: its numbers become their texts.
  FieldDesc* quantity = field_named(orders, "Quantity");
  FieldEdit edit;
  field_to_edit(quantity, &edit);
  EXPECT_STREQ(edit.name, "Quantity");
  EXPECT_EQ(edit.type, kTypeInteger);
  edit.type = kTypeText;
  // The edit holds every part of the field, but the kEditType mask lets only the type through.
  Err e = sqlcol_bind_field(quantity, nullptr, orders, edit, kEditType, true);
  ASSERT_FALSE(e) << shop::outcome(e);
  EXPECT_EQ(quantity->type, kTypeText);
  EXPECT_EQ(rows_of(orders), before) << "the same texts, now stored as text";
  // Amount becomes Integer: 3 stays 3.
  FieldDesc* amount = field_named(orders, "Amount");
  field_to_edit(amount, &edit);
  edit.type = kTypeInteger;
  e = sqlcol_bind_field(amount, nullptr, orders, edit, kEditType, true);
  ASSERT_FALSE(e) << shop::outcome(e);
  const Rows after = rows_of(orders);
  ASSERT_EQ(after.size(), 3u);
  // Only the start of the third record is checked, the nine characters up to the Amount's closing
  // bar. Its Amount is a whole 3, while 7.5 and 12.25 in the other records have no exact integer,
  // and the test makes no statement about what they become.
  EXPECT_EQ(after[2].substr(0, 9), "12|1|8|3|");
  reopen();
  orders = table("Orders");
  EXPECT_EQ(field_named(orders, "Quantity")->type, kTypeText);
  EXPECT_EQ(rows_of(orders), after) << "the file holds the new shape and its records";
  // Text back to Integer reads the numbers again.
  quantity = field_named(orders, "Quantity");
  field_to_edit(quantity, &edit);
  edit.type = kTypeInteger;
  ASSERT_FALSE(sqlcol_bind_field(quantity, nullptr, orders, edit, kEditType, true));
  EXPECT_EQ(rows_of(orders), after);
}

TEST_F(FieldEdits, ADeletedFieldTakesOnlyItsOwnValues) {
  TableDesc* orders = table("Orders");
  ASSERT_NE(orders, nullptr);
  Err e = sqlcol_delete_field(field_named(orders, "Customer"));
  ASSERT_FALSE(e) << shop::outcome(e);
  EXPECT_EQ(field_named(orders, "Customer"), nullptr);
  // The rows are those of the fixture without their second text: "10|1|3|7.5|1st Feb 2001" becomes
  // "10|3|7.5|1st Feb 2001".
  const Rows expected = {"10|3|7.5|1st Feb 2001", "11|1|12.25|5th Mar 2001", "12|8|3|9th Apr 2001"};
  EXPECT_EQ(rows_of(orders), expected);
  reopen();
  EXPECT_EQ(rows_of(table("Orders")), expected);
  EXPECT_EQ(rows_of(table("Customers")).size(), 4u) << "other tables untouched";
}

TEST_F(FieldEdits, AChangeTheRecordsCannotTakeLeavesEverythingAsItWas) {
  // Ids 10, 11 and 12 of a unique key as Booleans would collide.
  TableDesc* orders = table("Orders");
  const Rows before = rows_of(orders);
  FieldDesc* id = field_named(orders, "Id");
  FieldEdit edit;
  field_to_edit(id, &edit);
  edit.type = kTypeBoolean;
  Err e = sqlcol_bind_field(id, nullptr, orders, edit, kEditType, true);
  ASSERT_TRUE(e.is_error());
  // The refusal has to show in the descriptor and in the records, and after the reopen in the file
  // as well, since a half-made change could have been written there.
  EXPECT_EQ(id->type, kTypeInteger);
  EXPECT_EQ(rows_of(orders), before);
  reopen();
  EXPECT_EQ(rows_of(table("Orders")), before);
}

TEST_F(FieldEdits, ManyRecordsStreamIntoATreeThatTakesTheTablesPlace) {
  TableDesc* people = table("People");
  ASSERT_NE(people, nullptr);
  // The 500 records join the 4 of the fixture, which gives the 504 rows expected below. Years runs
  // from 0 to 89 and starts over.
  for (int i = 0; i < 500; ++i) {
    const std::string name = "P" + std::to_string(i), years = std::to_string(i % 90);
    ASSERT_FALSE(shop::add_record(people, {name.c_str(), years.c_str(), "Town"}));
  }
  TreeFile* tree = nullptr;
  ASSERT_FALSE(tree_file_of(h_->file, &tree));
  // The slot is returned by value. The copy taken before the change therefore keeps the old
  // counts, where a pointer into the tree could show the new ones.
  auto slot_of = [&](uint32_t table) {
    const TableSlot* slot = nullptr;
    EXPECT_FALSE(tree->slot(table, &slot));
    return *slot;
  };
  // Gathers the numbers of all slots in use. Equal lists before and after the change show that no
  // slot was left occupied and none was lost.
  auto used_slots = [&] {
    std::vector<uint32_t> used;
    for (uint32_t t = 0; t < h_->file->header.slot_count; ++t)
      if (!slot_of(t).is_empty()) used.push_back(t);
    return used;
  };
  const std::vector<uint32_t> used = used_slots();
  const TableSlot was = slot_of(static_cast<uint32_t>(people->table_number));
  ASSERT_NE(was.first_leaf, was.last_leaf) << "a tree of more than one leaf";
  const Rows before = rows_of(people);
  ASSERT_EQ(before.size(), 504u);

  FieldDesc* years = field_named(people, "Years");
  FieldEdit edit;
  field_to_edit(years, &edit);
  edit.type = kTypeText;
  Err e = sqlcol_bind_field(years, nullptr, people, edit, kEditType, true);
  ASSERT_FALSE(e) << shop::outcome(e);
  EXPECT_EQ(rows_of(people), before);
  const TableSlot now = slot_of(static_cast<uint32_t>(people->table_number));
  EXPECT_EQ(now.record_count, was.record_count);
  EXPECT_EQ(now.surrogate, was.surrogate) << "new records go on numbering where they were";
  EXPECT_EQ(used_slots(), used) << "the slot the new tree was built in is empty again";
  reopen();
  people = table("People");
  EXPECT_EQ(field_named(people, "Years")->type, kTypeText);
  EXPECT_EQ(rows_of(people), before);
}

TEST(FieldEdit, AppliedPartsFollowTheMask) {
  TableDesc* t = nullptr;
  ASSERT_FALSE(fieldlist_new(&t));
  FieldDesc *a = nullptr, *b = nullptr;
  ASSERT_FALSE(fieldlist_append_new(t, &a));
  ASSERT_FALSE(fieldlist_append_new(t, &b));
  ASSERT_FALSE(field_set_name(a, "Price"));
  ASSERT_FALSE(field_set_name(b, "Cost"));
  ASSERT_FALSE(flex_set_string(&b->check, "Cost > 0"));
  FieldEdit edit;
  field_to_edit(b, &edit);
  EXPECT_STREQ(edit.check, "Cost > 0");
  // With every mask bit set, the flag rule used below comes down to the value alone: (old & ~mask)
  // leaves 0, and 0 ^ value is value.
  EXPECT_EQ(edit.flag_mask, ~0u);
  // The name changes; an empty check goes; a part outside the mask stays.
  std::snprintf(edit.name, sizeof edit.name, "Outlay");
  edit.check[0] = '\0';
  // Filled in on purpose but left out of the mask, to show that the mask decides what is applied
  // and not the contents of the edit.
  std::snprintf(edit.text3, sizeof edit.text3, "kept out");
  ASSERT_FALSE(field_apply_changes(b, edit, kEditName | kEditCheck));
  EXPECT_STREQ(field_name(b), "Outlay");
  EXPECT_FALSE(b->flags & kFieldGeneratedName) << "given by the user";
  EXPECT_TRUE(b->check.empty());
  EXPECT_TRUE(b->text3.empty()) << "text3 was not in the mask";
  // Flags: (old & ~mask) ^ value; kind bits are not given to a field without a source.
  edit.flag_value = kFieldKey | (1u << 8);
  // Both the key bit and the kind bits are cleared and then taken from the value. The key bit
  // arrives, but the kind 0x100 is dropped because b has no source, so field_kind stays 0.
  edit.flag_mask = kFieldKey | kFieldKindMask;
  ASSERT_FALSE(field_apply_changes(b, edit, kEditFlags));
  EXPECT_TRUE(b->flags & kFieldKey);
  EXPECT_EQ(field_kind(b), 0);
  // A derived field passes the edit to its base; the name of the nearest named field.
  FieldDesc* view = nullptr;
  TableDesc* v = nullptr;
  ASSERT_FALSE(fieldlist_new(&v));
  ASSERT_FALSE(fieldlist_append_new(v, &view));
  // The view's field has no name of its own, so the edit shows "Price" from a. The type change
  // below goes through this link and has to appear on both fields.
  view->source = a;
  field_to_edit(view, &edit);
  EXPECT_STREQ(edit.name, "Price");
  EXPECT_EQ(edit.source, nullptr);
  edit.type = kTypeReal;
  ASSERT_FALSE(field_apply_changes(view, edit, kEditType));
  EXPECT_EQ(a->type, kTypeReal);
  EXPECT_EQ(view->type, kTypeReal);
  // v is freed first because its field points at a, which belongs to t. The other order would
  // leave that pointer dangling while v still exists.
  EXPECT_FALSE(fieldlist_free(v, Err()));
  EXPECT_FALSE(fieldlist_free(t, Err()));
}

}  // namespace
