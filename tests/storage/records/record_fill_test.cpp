// Records filled with nulls, bounds and markers, edits compared with stored
// values, the surrogate field and the key tests.
#include "storage/records/record_fill.h"

#include <gtest/gtest.h>

#include <string>

#include "catalogue/database/db_error.h"
#include "cursor_support.h"
#include "storage/records/field_values.h"
#include "storage/tables/key_fields.h"
#include "storage/records/record_buffer.h"
#include "test_table.h"

namespace QB_FILE_NS {

// Checks how a record buffer is filled, compared and questioned about its key, through small
// helpers: put_text and put_word store a value as an edit would, and text_of and word_of read back
// the current or the stored one. The RecordFill tests need no cursor; the later ones use an
// in-memory catalogue or hand-set formula fields. Buffer owns its RecordBuffer and frees it at the
// end of its scope, so it is declared after its table and goes before it.
struct Buffer {
  RecordBuffer* b = nullptr;
  // EXPECT rather than ASSERT, since a fatal assertion returns from the function and does not
  // compile in a constructor or destructor.
  explicit Buffer(TableDesc* table) { EXPECT_FALSE(recbuf_create(table, &b)); }
  ~Buffer() { EXPECT_FALSE(recbuf_free(&b, Err())); }
};

// A failed ASSERT leaves this helper only; the calling test carries on with the field as it then
// stands.
void put_text(FieldDesc* f, RecordBuffer* b, const char* text) {
  TypedValue v;
  value_init_text(&v);
  ASSERT_FALSE(value_set_text(&v, text));
  ASSERT_FALSE(recbuf_store_value(f, b, &v));
}
void put_word(FieldDesc* f, RecordBuffer* b, int32_t word) {
  TypedValue v;
  v.word = word;
  ASSERT_FALSE(recbuf_store_value(f, b, &v));
}
// With `stored` set, the value before any edit is read instead of the current one. A null comes
// back as "<null>", so it cannot be mistaken for an empty text, and the string is built from the
// length, not up to a terminator.
std::string text_of(FieldDesc* f, RecordBuffer* b, bool stored = false) {
  TypedValue v;
  EXPECT_FALSE(field_get_value_ex(f, b, stored ? 1 : 0, &v));
  return value_is_null(kTypeText, v) ? "<null>" : std::string(v.text.bytes(), v.text.length);
}
// A null is not translated: it comes back as kIntNull, which the tests compare with directly.
int32_t word_of(FieldDesc* f, RecordBuffer* b, bool stored = false) {
  TypedValue v;
  EXPECT_FALSE(field_get_value_ex(f, b, stored ? 1 : 0, &v));
  return v.word;
}

// Name (key), ID (key, surrogate), Age.
class RecordFill : public ::testing::Test {
 protected:
  // The order matters to the tests: Name comes before ID, so the table's first field is no
  // surrogate and Name is the first key examined.
  RecordFill() {
    name_ = t_.add(kTypeText, kFieldKey, "Name");
    id_ = t_.add(kTypeInteger, kFieldKey | kFieldSurrogate, "ID");
    age_ = t_.add(kTypeInteger, 0, "Age");
  }
  // Lives in the fixture, so it outlasts the Buffers declared inside a test body.
  TestTable t_;
  FieldDesc* name_;
  FieldDesc* id_;
  FieldDesc* age_;
};

TEST_F(RecordFill, EditsAreComparedWithTheStoredValue) {
  Buffer r(t_.get());
  put_text(name_, r.b, "Ann");
  // Starts at 1 so that a call that never wrote its result would fail the check for 0.
  int d = 1;
  ASSERT_FALSE(field_value_changed(name_, r.b, &d));
  EXPECT_EQ(d, 0) << "a first value is the stored one, not an edit";
  put_text(name_, r.b, "ANN");
  ASSERT_FALSE(field_value_changed(name_, r.b, &d));
  EXPECT_EQ(d, 0) << "names compare without case";
  // The stored value is still "Ann", as the edit to "ANN" did not replace it. "Bob" sorts after
  // "Ann", so the result is positive: the current value is compared with the stored one, in that
  // order.
  put_text(name_, r.b, "Bob");
  ASSERT_FALSE(field_value_changed(name_, r.b, &d));
  EXPECT_GT(d, 0);
  TypedValue bob;
  value_init_text(&bob);
  ASSERT_FALSE(value_set_text(&bob, "bob"));
  bool equal = false;
  // The current value "Bob" is what is compared here, not the stored "Ann", and again without
  // case.
  ASSERT_FALSE(field_value_equals(name_, r.b, bob, &equal));
  EXPECT_TRUE(equal);
  ASSERT_FALSE(value_free_text(&bob, Err()));
}

TEST_F(RecordFill, SortBoundsFollowTheFieldsDirection) {
  struct Case {
    uint32_t flags;
    bool first;
    // True when kIntStart is expected, false for kIntNull. Ascending runs from kIntStart to
    // kIntNull; descending swaps the two, so its first bound is kIntNull.
    bool start;
  } cases[] = {{0, true, true}, {0, false, false}, {kFieldDescending, true, false}, {kFieldDescending, false, true}};
  for (const Case& c : cases) {
    FieldDesc* f = t_.add(kTypeInteger, c.flags, "Bound");
    TypedValue v;
    field_sort_bound(f, &v, c.first);
    EXPECT_EQ(v.word, c.start ? kIntStart : kIntNull) << c.flags << " " << c.first;
  }
}

TEST_F(RecordFill, FieldsTakeNullsZerosBoundsAndMarkers) {
  Buffer r(t_.get());
  // A value other than zero goes in first, so that the 0 read next must come from field_set_zero.
  put_word(age_, r.b, 40);
  ASSERT_FALSE(field_set_zero(age_, r.b));
  EXPECT_EQ(word_of(age_, r.b), 0);
  // Age has no descending flag, so its first bound is kIntStart.
  ASSERT_FALSE(field_set_bound(age_, r.b, true));
  EXPECT_EQ(word_of(age_, r.b), kIntStart);
  ASSERT_FALSE(field_set_deleted(age_, r.b, false));
  EXPECT_EQ(word_of(age_, r.b), kIntDeleted);
  ASSERT_FALSE(field_set_null(age_, r.b, true));
  EXPECT_EQ(word_of(age_, r.b), kIntNull);
  // A field the record does not hold is refused, not written anywhere.
  TestTable other;
  FieldDesc* stranger = other.add(kTypeInteger, 0, "Stranger");
  EXPECT_STREQ(field_set_null(stranger, r.b, false).token(), "BadType");

  ASSERT_FALSE(record_set_deleted_values(r.b));
  TypedValue name;
  ASSERT_FALSE(field_get_value(name_, r.b, &name));
  EXPECT_TRUE(value_is_deleted(kTypeText, name));
  EXPECT_TRUE(record_key_incomplete(r.b)) << "a deleted marker is no key";
}

TEST_F(RecordFill, InitialisingKeepsOrClearsTheValues) {
  {
    Buffer r(t_.get());
    put_text(name_, r.b, "Ann");
    put_word(id_, r.b, 7);
    // Mode 0 discards even the values just put in, while modes 1 and 2 below keep them and fill
    // only what is lacking, apart from the surrogate in mode 1.
    ASSERT_FALSE(record_init_values(r.b, 0));
    EXPECT_EQ(text_of(name_, r.b), "<null>");
    EXPECT_EQ(word_of(id_, r.b), kIntNull);
    EXPECT_TRUE(recbuf_whole_record(r.b));
  }
  for (int mode : {1, 2}) {
    Buffer r(t_.get());
    put_text(name_, r.b, "Ann");
    put_word(id_, r.b, 7);
    ASSERT_FALSE(record_init_values(r.b, mode));
    EXPECT_EQ(text_of(name_, r.b, true), "Ann");
    EXPECT_EQ(word_of(id_, r.b), mode == 1 ? kIntNull : 7) << "mode 1 clears the surrogate";
    EXPECT_EQ(word_of(age_, r.b), kIntNull) << "a field never read becomes null";
    EXPECT_TRUE(recbuf_whole_record(r.b));
  }
}

TEST_F(RecordFill, TheSurrogateField) {
  Buffer r(t_.get());
  EXPECT_EQ(table_surrogate_of(t_.get()), id_);
  EXPECT_TRUE(table_first_not_surrogate(t_.get()));
  EXPECT_TRUE(record_surrogate_missing(r.b)) << "not read";
  ASSERT_FALSE(record_set_surrogate(r.b, 12));
  int32_t n = 0;
  ASSERT_FALSE(record_surrogate_value(r.b, &n));
  EXPECT_EQ(n, 12);
  EXPECT_FALSE(record_surrogate_missing(r.b));

  TestTable plain;
  plain.add(kTypeText, kFieldKey, "Code");
  Buffer p(plain.get());
  EXPECT_EQ(table_surrogate_of(plain.get()), nullptr);
  // n still holds 12 from the other table, so reading 0 shows that the call writes its result even
  // where there is no surrogate.
  ASSERT_FALSE(record_surrogate_value(p.b, &n));
  EXPECT_EQ(n, 0);
  EXPECT_STREQ(record_set_surrogate(p.b, 1).token(), "BadType");
  // A table without a surrogate field has none to miss, so the answer is false, unlike the unread
  // ID above.
  EXPECT_FALSE(record_surrogate_missing(p.b));
}

TEST_F(RecordFill, KeyTests) {
  Buffer r(t_.get());
  TypedValue v;
  EXPECT_TRUE(db_error_is(field_get_value(name_, r.b, &v), kDbErrNotFetchable)) << "a key never read names no record";
  EXPECT_FALSE(field_get_value(age_, r.b, &v)) << "another field of no cursor's record is null";
  EXPECT_EQ(v.word, kIntNull);
  // Nothing read: every test says what cannot be known.
  EXPECT_TRUE(record_key_incomplete(r.b));
  EXPECT_TRUE(record_keys_all_null(r.b, false));
  // The second argument limits the test to key fields. It asks whether a value is absent from the
  // buffer, not whether it is null.
  EXPECT_TRUE(record_any_field_test(r.b, true));
  put_text(name_, r.b, "Ann");
  EXPECT_FALSE(record_keys_all_null(r.b, false)) << "the first key decides before the ID is reached";
  // A null ID tells the two tests apart: the value is present, so no key field is lacking, yet a
  // null cannot complete a key.
  put_word(id_, r.b, kIntNull);
  EXPECT_TRUE(record_key_incomplete(r.b));
  EXPECT_FALSE(record_any_field_test(r.b, true)) << "both keys are here";
  EXPECT_TRUE(record_any_field_test(r.b, false)) << "Age is not";
  put_word(id_, r.b, 3);
  EXPECT_FALSE(record_key_incomplete(r.b));
  put_word(age_, r.b, 30);
  EXPECT_FALSE(record_any_field_test(r.b, false));

  Buffer q(t_.get());
  ASSERT_FALSE(field_set_null(name_, q.b, false));
  EXPECT_TRUE(record_keys_all_null(q.b, false)) << "a null key, then one that cannot be read";
  // As the first value put in, 5 becomes the stored ID. The null set below is an edit over it, so
  // the current keys are all null while the stored ones are not.
  put_word(id_, q.b, 5);
  EXPECT_FALSE(record_keys_all_null(q.b, false));
  ASSERT_FALSE(field_set_null(id_, q.b, false));
  EXPECT_TRUE(record_keys_all_null(q.b, false));
  EXPECT_FALSE(record_keys_all_null(q.b, true)) << "the stored ID is 5";

  TestTable keyless;
  keyless.add(kTypeInteger, 0, "N");
  Buffer k(keyless.get());
  // With no key fields there is nothing to be null or incomplete, so both tests answer false.
  EXPECT_FALSE(record_keys_all_null(k.b, false)) << "no key fields";
  EXPECT_FALSE(record_key_incomplete(k.b));
}

}  // namespace

namespace QB_FILE_NS {

// Surrogate numbers come from the table's file and go back to it.

TEST(RecordSurrogates, TakenPeekedAndGivenBack) {
  cursortest::MemCatalogue db;
  TableDesc* t = db.table("People");
  cursortest::MemCatalogue::add(t, kTypeText, "Name", kFieldKey);
  FieldDesc* id = cursortest::MemCatalogue::add(t, kTypeInteger, "ID", kFieldKey | kFieldSurrogate);
  Buffer r(t);
  uint32_t next = 0;
  ASSERT_FALSE(table_peek_surrogate(t, &next));
  // Writes the number peeked at into ID and moves the table on by one: if next is n, ID becomes n
  // and the following peek gives n + 1.
  ASSERT_FALSE(record_assign_surrogates(r.b));
  EXPECT_EQ(word_of(id, r.b), static_cast<int32_t>(next));
  uint32_t after = 0;
  ASSERT_FALSE(table_peek_surrogate(t, &after));
  EXPECT_EQ(after, next + 1) << "peeking takes nothing, assigning takes one";

  // Does two things: the number goes back to the table and the field becomes null, which is why a
  // second reset finds nothing to return.
  ASSERT_FALSE(record_reset_surrogate(r.b));
  EXPECT_EQ(word_of(id, r.b), kIntNull);
  ASSERT_FALSE(table_peek_surrogate(t, &after));
  EXPECT_EQ(after, next) << "the last number taken is handed out again";
  ASSERT_FALSE(record_reset_surrogate(r.b)) << "a null surrogate gives nothing back";

  // A negative number is refused before the field is touched, so the record keeps -4 after the
  // error.
  put_word(id, r.b, -4);
  const Err bad = record_reset_surrogate(r.b);
  EXPECT_STREQ(bad.token(), "BadSur");
  EXPECT_STREQ(bad.text(), "Internal error: attempt to reset to bad surrogate value -4");
  EXPECT_EQ(word_of(id, r.b), -4) << "left as it was";
  // -3 is no number the table gave out either.
  put_word(id, r.b, -3);
  EXPECT_STREQ(record_reset_surrogate(r.b).text(), "Internal error: attempt to reset to bad surrogate value -3");
  EXPECT_EQ(word_of(id, r.b), -3);
}

}  // namespace

namespace QB_FILE_NS {

// A field whose stored value is not in the buffer is read with the record
// its key names; a key that names no record gives null.
TEST(RecordValuesByKey, AMissingValueIsReadWithItsRecord) {
  cursortest::MemCatalogue db;
  TableDesc* t = db.table("People");
  FieldDesc* name = cursortest::MemCatalogue::add(t, kTypeText, "Name", kFieldKey);
  FieldDesc* age = cursortest::MemCatalogue::add(t, kTypeInteger, "Age");
  // The name alone has to identify one record for Age to be found through it.
  table_set_unique_key(t, true);
  cursortest::Cursor c(t);
  ASSERT_FALSE(cursortest::add_record(c, {"Ann", "31"}));
  ASSERT_FALSE(cursortest::add_record(c, {"Bob", "40"}));
  RecordBuffer* b = cursor_record_buffer(c);
  // One buffer serves all three names, and "Cy", which has no record, comes last: its Age must be
  // null, not the 31 left from Ann.
  for (const char* who : {"Bob", "Ann", "Cy"}) {
    // Forgets the values of the previous pass, so that Age has to be fetched by the name put in
    // next.
    recbuf_mark_all_unread(b);
    put_text(name, b, who);
    EXPECT_EQ(word_of(age, b), std::string(who) == "Bob" ? 40 : std::string(who) == "Ann" ? 31 : kIntNull) << who;
  }
}

}  // namespace

namespace QB_FILE_NS {

TEST(FormulaTypes, AFormulaOfAnotherTypeIsRefusedAndNulled) {
  TestTable t;
  FieldDesc* a = t.add(kTypeInteger, kFieldRequired, "A");
  FieldDesc* f = t.add(kTypeFormula, 0, "F");
  // The type the field declares; result_cache is the type the formula yields. The check compares
  // the two, so setting them by hand brings about a mismatch without compiling anything.
  f->result_type = kTypeInteger;
  f->result_cache = kTypeText;  // as compiled
  Buffer r(t.get());
  // A is required, so it needs a value for the first validating call below to pass; nulling it
  // later gives "BadNull".
  put_word(a, r.b, 1);
  const Err e = field_check_formula_type(r.b, false, false);
  EXPECT_STREQ(e.token(), "ErFTypeS");
  EXPECT_NE(std::string(e.text()).find("'F'"), std::string::npos) << e.text();
  // The slot is read directly to see that the refusal itself left a null there.
  EXPECT_EQ(recbuf_old_value_slot(f, r.b)->word, kIntNull);

  // Agreeing, the formula is worked out into the stored slot (no code: null).
  f->result_cache = kTypeInteger;
  ASSERT_FALSE(field_check_formula_type(r.b, false, false));
  EXPECT_TRUE(recbuf_has_old(f, r.b));
  EXPECT_TRUE(recbuf_is_current(f, r.b));
  // Validation: a field that must be filled in may not be null.
  ASSERT_FALSE(field_check_formula_type(r.b, false, true));
  // Only A changes between the two validating calls, so the error that follows comes from its null
  // and not from the formula.
  ASSERT_FALSE(field_set_null(a, r.b, false));
  EXPECT_STREQ(field_check_formula_type(r.b, false, true).token(), "BadNull");
}

}  // namespace

namespace QB_FILE_NS {

// Storing a record checks its Formula fields' types: a formula of another
// type than its field declares is refused and nothing is stored.
TEST(FormulaTypes, ARecordWhoseFormulaIsOfAnotherTypeIsNotStored) {
  cursortest::MemCatalogue db;
  TableDesc* t = db.table("Parts");
  cursortest::MemCatalogue::add(t, kTypeInteger, "Id", kFieldKey);
  FieldDesc* f = cursortest::MemCatalogue::add(t, kTypeFormula, "F");
  f->result_type = kTypeInteger;
  f->result_cache = kTypeText;  // as compiled
  table_set_unique_key(t, true);
  cursortest::Cursor c(t);
  const Err e = cursortest::add_record(c, {"1"});
  EXPECT_STREQ(e.token(), "ErFTypeS");
  // The refused record is still being entered on the cursor, so it is cancelled before another is
  // added.
  ASSERT_FALSE(cursor_change_state(c, kStateCancel));
  f->result_cache = kTypeInteger;
  ASSERT_FALSE(cursortest::add_record(c, {"2"}));
  // Locating from the first record also counts them: Id 1 was refused and Id 2 stored, which gives
  // 1.
  int32_t position = kMoveFirst, count = 0;
  ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
  EXPECT_EQ(count, 1) << "only the record whose formula agrees";
}

}  // namespace QB_FILE_NS
