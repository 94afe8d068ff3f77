/*
 * Exercises record cursors on tables whose records live in an in-memory tree file. The fixtures
 * create tables in a MemCatalogue; tests then open cursors on them, drive these through new, edit,
 * store, cancel, delete and lock states, and read the results back as text. Cursors on one table
 * share its records, its surrogate counter and its lock counts, so many tests change the table
 * through one cursor and look through another. Seeks by key and scans that judge stored images
 * have fixtures of their own. The progress hook and the record check are global, so a test that
 * installs one takes it out again before its assertions.
 */
#include "storage/cursors/record_cursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cursor_support.h"
#include "net/transport/rpc_calls.h"
#include "storage/cursors/cursor_states.h"
#include "storage/records/field_values.h"
#include "storage/tables/key_fields.h"
#include "storage/records/record_image_test.h"
#include "storage/records/record_values.h"
#include "storage/trees/tree.h"

namespace QB_FILE_NS {

using namespace cursortest;
using Rows = std::vector<std::string>;

// People: a Name key that is not unique, so the table ends its key with an
// "ID" surrogate; then Age and Born.
class RecordCursorTest : public ::testing::Test {
 protected:
  // The order of these calls is the field chain's order, which add_record's texts and the columns
  // of list both follow: Name, ID, Age, Born. A new field belongs at the end, or the expected rows
  // change.
  RecordCursorTest() {
    people_ = db_.table("People");
    name_ = MemCatalogue::add(people_, kTypeText, "Name", kFieldKey);
    id_ = MemCatalogue::add(people_, kTypeInteger, "ID", kFieldKey | kFieldSurrogate);
    age_ = MemCatalogue::add(people_, kTypeInteger, "Age");
    born_ = MemCatalogue::add(people_, kTypeDate, "Born");
  }
  // The IDs follow the order of adding, the positions follow the names: Alice has ID 2 at position
  // 0, Bob ID 3 at 1, Carol ID 1 at 2. The tests below rely on both numberings. The null second
  // text leaves ID to be numbered by the store, and Bob has no birth date.
  void add_three(RecordCursor* c) {
    ASSERT_FALSE(add_record(c, {"Carol", nullptr, "52", "1/2/1970"}));
    ASSERT_FALSE(add_record(c, {"Alice", nullptr, "30", "3/4/1994"}));
    ASSERT_FALSE(add_record(c, {"Bob", nullptr, "41", nullptr}));
  }

  MemCatalogue db_;
  // These descriptors belong to the catalogue in db_, so the fixture does not free them. Cursors
  // are locals of the tests and are closed before db_ releases the catalogue.
  TableDesc* people_;
  FieldDesc* name_;
  FieldDesc* id_;
  FieldDesc* age_;
  FieldDesc* born_;
};

TEST_F(RecordCursorTest, RecordsComeBackInKeyOrderWithTheirSurrogates) {
  Cursor c(people_);
  add_three(c);
  // Dates are read day first, so 1/2/1970 comes back as 1st Feb. Bob's missing date leaves the
  // last column empty, but its separator stays.
  EXPECT_EQ(list(c), (Rows{"Alice|2|30|3rd Apr 1994", "Bob|3|41|", "Carol|1|52|1st Feb 1970"}));
  uint32_t next = 0;
  ASSERT_FALSE(db_.file.next_surrogate(static_cast<uint32_t>(people_->table_number), 0, &next));
  EXPECT_EQ(next, 4u);
}

TEST_F(RecordCursorTest, ASecondCursorSeesTheChange) {
  Cursor a(people_);
  Cursor b(people_);
  add_three(a);
  // B was opened while the table was still empty, yet it lists all three records, as it reads from
  // the shared store and not from a copy made at opening.
  EXPECT_EQ(list(b).size(), 3u);
  // A changes Bob's age; B reads it at its next move.
  int32_t position = 1, count = 0;
  ASSERT_FALSE(cursor_locate(a, &position, &count, nullptr));
  ASSERT_FALSE(set_field(a, age_, "42"));
  // Stores the edit in place, without a move or a change of state being asked for; the cursor is
  // back to reading afterwards.
  ASSERT_FALSE(cursor_store_changed(a, kCursorBracket));
  EXPECT_EQ(cursor_state(a), kStateReading);
  position = 1;
  ASSERT_FALSE(cursor_locate(b, &position, &count, nullptr));
  EXPECT_EQ(shown(b, age_), "42");
  // A key change moves the record.
  position = 0;
  ASSERT_FALSE(cursor_locate(a, &position, &count, nullptr));
  ASSERT_FALSE(set_field(a, name_, "Dora"));
  ASSERT_FALSE(cursor_change_state(a, kStateReading));  // stores the edit
  // The record keeps ID 2, age and date under its new name and goes from the first place to the
  // last, since Dora sorts after Carol.
  EXPECT_EQ(list(b), (Rows{"Bob|3|42|", "Carol|1|52|1st Feb 1970", "Dora|2|30|3rd Apr 1994"}));
}

TEST_F(RecordCursorTest, MovingOffAnEditedRecordStoresIt) {
  Cursor c(people_);
  add_three(c);
  int32_t position = kMoveFirst, count = 0;
  ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
  ASSERT_FALSE(set_field(c, age_, "31"));
  // No store is asked for here: the move itself writes the pending age. Age is not part of the
  // key, so Alice stays at position 0 and the next record is Bob at 1.
  position = kMoveNext;
  ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
  EXPECT_EQ(position, 1);
  EXPECT_EQ(shown(c, name_), "Bob");
  EXPECT_EQ(list(c)[0], "Alice|2|31|3rd Apr 1994");
}

TEST_F(RecordCursorTest, ACancelledEditIsForgotten) {
  Cursor c(people_);
  add_three(c);
  int32_t position = 0, count = 0;
  ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
  ASSERT_FALSE(set_field(c, age_, "99"));
  // Cancel is a request and not a state the cursor stays in: it drops the edit and ends in
  // reading, with the stored 30 back in the buffer.
  ASSERT_FALSE(cursor_change_state(c, kStateCancel));
  EXPECT_EQ(cursor_state(c), kStateReading);
  EXPECT_EQ(shown(c, age_), "30");
  EXPECT_EQ(list(c)[0], "Alice|2|30|3rd Apr 1994");
}

TEST_F(RecordCursorTest, PositionsOfAnEmptyTableAndOfANewRecord) {
  Cursor c(people_);
  // The count starts at -1 so that the 0 expected below proves that the locate wrote it, even with
  // no record to stand on.
  int32_t position = kMoveFirst, count = -1;
  ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
  EXPECT_EQ(position, kPositionNone);
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(cursor_has_record(c));
  ASSERT_FALSE(cursor_change_state(c, kStateNewBlank));
  EXPECT_EQ(cursor_state(c), kStateNewRoot);  // a cursor without a parent
  // A new record has no place in key order yet, so the position is the special value kPositionNew
  // and not an index.
  ASSERT_FALSE(cursor_get_position(c, &position, &count, nullptr, nullptr));
  EXPECT_EQ(position, kPositionNew);
  // An untouched new record stores nothing.
  ASSERT_FALSE(cursor_change_state(c, kStateReading));
  EXPECT_TRUE(list(c).empty());
}

TEST_F(RecordCursorTest, ReversedOrderCountsFromTheLastRecord) {
  Cursor c(people_);
  add_three(c);
  // The table's first record is the last one of the reversed order.
  int32_t position = 2, count = 0;
  ASSERT_FALSE(cursor_locate_from_end(c, &position, &count, nullptr, true));
  EXPECT_EQ(shown(c, name_), "Alice");
  // Position 2 asked from the end is Alice, who is at 0 in key order; with three records the last
  // reversed position is count - 1 = 2.
  EXPECT_EQ(position, count - 1);
  position = kMoveFirst;
  ASSERT_FALSE(cursor_locate_from_end(c, &position, &count, nullptr, true));
  EXPECT_EQ(shown(c, name_), "Carol");
  EXPECT_EQ(position, 0);
  // Next also goes by the reversed order here, from Carol at 0 to Bob at 1, which is a step back
  // in key order.
  position = kMoveNext;
  ASSERT_FALSE(cursor_locate_from_end(c, &position, &count, nullptr, true));
  EXPECT_EQ(shown(c, name_), "Bob");
  EXPECT_EQ(position, 1);
}

TEST_F(RecordCursorTest, ReferencesDecideWhenACursorCloses) {
  RecordCursor* c = nullptr;
  ASSERT_FALSE(cursor_open_on_table(people_, nullptr, kLockNone, kCursorKindTable, &c));
  // Opening gives the cursor its first reference and this adds a second, so two closes are needed.
  // The first close merely lowers the count and c stays usable; after the second it must not be
  // touched.
  cursor_add_ref(c);
  EXPECT_EQ(c->references, 2);
  ASSERT_FALSE(cursor_close(c, Err()));
  EXPECT_EQ(c->references, 1);
  // The cursor is the one open at this point, so it is the head of the list of open cursors, and
  // the list is empty once the last reference goes.
  EXPECT_EQ(cursor_open_list(), c);
  ASSERT_FALSE(cursor_close(c, Err()));
  EXPECT_EQ(cursor_open_list(), nullptr);
  // The pending error wins.
  ASSERT_FALSE(cursor_open_on_table(people_, nullptr, kLockNone, kCursorKindTable, &c));
  // An error handed to cursor_close comes back as its result, so a caller can close on its way out
  // without losing the first failure. The cursor is closed all the same, which is why nothing here
  // closes it again.
  Err e = cursor_close(c, err_make(1, "Locked"));
  EXPECT_STREQ(e.text(), "Sorry, this record is already being edited");
}

TEST_F(RecordCursorTest, DeletingANewRecordDeletesNothing) {
  Cursor c(people_);
  add_three(c);
  ASSERT_FALSE(cursor_change_state(c, kStateNewBlank));
  ASSERT_FALSE(set_field(c, name_, "Eve"));
  // The record being deleted was never stored, so the three stored ones must stay. The buffer no
  // longer holds a whole record afterwards, which leaves the next move nothing to store.
  ASSERT_FALSE(cursor_delete(c, 0));
  EXPECT_FALSE(recbuf_whole_record(cursor_record_buffer(c)));
  // Moving on stores nothing, and the surrogate it took is given back.
  EXPECT_EQ(list(c).size(), 3u);
  uint32_t next = 0;
  ASSERT_FALSE(db_.file.next_surrogate(static_cast<uint32_t>(people_->table_number), 0, &next));
  EXPECT_EQ(next, 4u);
}

TEST_F(RecordCursorTest, DeletingOneRecord) {
  Cursor c(people_);
  Cursor other(people_);
  add_three(c);
  int32_t position = 1, count = 0;
  ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
  // The locate above left position at 1, the index it reached, so the same variable sends the
  // second cursor to Bob too.
  ASSERT_FALSE(cursor_locate(other, &position, &count, nullptr));
  ASSERT_FALSE(cursor_delete(c, kCursorBracket));
  EXPECT_EQ(cursor_state(c), kStateReading);
  EXPECT_FALSE(recbuf_whole_record(cursor_record_buffer(c)));
  // The other cursor stood on Bob: now between Alice and Carol.
  position = kMoveCurrent;
  // Current, asked for after the record has gone, gives the one that took its place: Carol, now at
  // index 1 of 2.
  ASSERT_FALSE(cursor_locate(other, &position, &count, nullptr));
  EXPECT_EQ(shown(other, name_), "Carol");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(list(c), (Rows{"Alice|2|30|3rd Apr 1994", "Carol|1|52|1st Feb 1970"}));
}

// One list shared by both hooks below and the tests. It lives as long as the program, so a test
// clears it before it installs a hook.
std::vector<int>& progress() {
  static std::vector<int> seen;
  return seen;
}

Err note_progress(int percent) {
  progress().push_back(percent);
  return Err();
}

// Records the step like note_progress, but answers 33 with an error. With three records that is
// the second report, so the run is stopped partway.
Err escape_at_33(int percent) {
  progress().push_back(percent);
  return percent == 33 ? err_make(1, "Locked") : Err();
}

TEST_F(RecordCursorTest, DeletingAllRecordsReportsProgress) {
  Cursor c(people_);
  add_three(c);
  progress().clear();
  escape_poll_hook = note_progress;
  // Taken before the run, so the last check asks for at least one more flush without fixing how
  // many there are.
  const int flushes = db_.file.flushes();
  Err e = cursor_delete_all_records(c);
  // The hook goes before the first assertion, because a failed ASSERT leaves the test at once and
  // would leave the hook in place for the tests after it.
  escape_poll_hook = nullptr;
  ASSERT_FALSE(e) << e.text();
  // Three records make steps of a third, rounded down: 0, 33, 66. Then come 100 and, as the last
  // report, 101.
  EXPECT_EQ(progress(), (std::vector<int>{0, 33, 66, 100, 101}));
  EXPECT_TRUE(list(c).empty());
  EXPECT_GT(db_.file.flushes(), flushes);
}

TEST_F(RecordCursorTest, TheProgressCheckCanStopDeletingAll) {
  Cursor c(people_);
  add_three(c);
  progress().clear();
  escape_poll_hook = escape_at_33;
  Err e = cursor_delete_all_records(c);
  escape_poll_hook = nullptr;
  // The hook's own error is what the caller gets back.
  EXPECT_STREQ(e.text(), "Sorry, this record is already being edited");
  // The 66 is missing because the run stopped at 33, but the closing 100 and 101 are still
  // reported. One record is left, so two had gone by the time the run ended: the stop does not
  // bring deleted records back.
  EXPECT_EQ(progress(), (std::vector<int>{0, 33, 100, 101}));
  EXPECT_EQ(list(c).size(), 1u);
}

TEST_F(RecordCursorTest, DeletingAllStopsAtARecordThatCannotBeDeleted) {
  Cursor c(people_);
  add_three(c);
  // A stored record whose key fields are all null cannot be deleted.
  RecordValues nulls(people_);
  ByteBuffer* image = nullptr;
  // The record is packed and put into the index by hand, past the cursor and its checks. The 64 is
  // the size the buffer is created with; the lengths that count are those record_pack writes.
  ASSERT_FALSE(buffer_create(64, &image));
  uint32_t key_length = 0;
  ASSERT_FALSE(record_pack(people_, nulls, {}, &image->data, &key_length, &image->length));
  image->key_length = key_length;
  // The key is made over the image's own data and is not a second buffer, so the image must stay
  // alive until index_update is done with it.
  const KeyRef key = key_ref_for_table(people_, &image->data, 0, key_length);
  uint32_t flags = 0;
  ASSERT_FALSE(index_update(&db_.file, static_cast<uint32_t>(people_->table_number), nullptr, &key, image, nullptr,
                            &flags));
  ASSERT_FALSE(buffer_free(&image, Err()));
  progress().clear();
  escape_poll_hook = note_progress;
  Err e = cursor_delete_all_records(c);
  escape_poll_hook = nullptr;
  ASSERT_FALSE(e) << e.text();
  // Four records now make steps of 25. The record that cannot be deleted brings no error: the run
  // still reports 100 and 101, returns success and leaves that one record behind.
  EXPECT_EQ(progress(), (std::vector<int>{0, 25, 50, 75, 100, 101}));
  EXPECT_EQ(list(c).size(), 1u);
}

TEST_F(RecordCursorTest, ARecordThatMustBeFilledInIsRefused) {
  // The flag is set on the table's own descriptor, so it holds for every cursor on the table. It
  // has to come before the store that is meant to fail.
  age_->flags |= kFieldRequired;
  Cursor c(people_);
  Err e = add_record(c, {"Fred", nullptr, nullptr, nullptr});
  EXPECT_STREQ(e.text(), "Field 'Age' must be filled in");
  EXPECT_EQ(cursor_state(c), kStateNewBlankChanged);  // still editing
  // The refusal kept the record and the name typed so far, so filling in Age and asking for
  // reading again is enough to store it. The stored ID is 1: the refused attempt did not use up a
  // number.
  ASSERT_FALSE(set_field(c, age_, "7"));
  ASSERT_FALSE(cursor_change_state(c, kStateReading));
  EXPECT_EQ(list(c), (Rows{"Fred|1|7|"}));
}

TEST_F(RecordCursorTest, AnInstalledCheckRunsBeforeEveryStore) {
  // The check refuses whatever it is shown, with Age as the name for the message, so the failure
  // does not depend on the values of the record.
  cursor_set_record_check([](RecordCursor*, RecordBuffer*) { return err_make(1, "BadCheck", "Age"); });
  Cursor c(people_);
  Err e = add_record(c, {"Fred", nullptr, "7", nullptr});
  // The check is global, so it is removed before the assertions; a failed one could otherwise
  // leave it refusing the stores of later tests.
  cursor_set_record_check(nullptr);
  EXPECT_STREQ(e.text(), "The value in field 'Age' is not allowed");
  // The refused record is still in the buffer, so it is cancelled before the list, whose first
  // move would otherwise try to store it again.
  ASSERT_FALSE(cursor_change_state(c, kStateCancel));
  EXPECT_TRUE(list(c).empty());
}

TEST_F(RecordCursorTest, TwoCursorsCannotEditOneRecord) {
  Cursor a(people_);
  Cursor b(people_);
  add_three(a);
  int32_t position = 0, count = 0;
  ASSERT_FALSE(cursor_locate(a, &position, &count, nullptr));
  ASSERT_FALSE(cursor_locate(b, &position, &count, nullptr));
  ASSERT_FALSE(cursor_change_state(a, kStateEditing));
  Err e = cursor_change_state(b, kStateEditing);
  EXPECT_STREQ(e.text(), "Sorry, this record is already being edited");
  // A refused edit does not leave B where it was: it falls back from reading to idle.
  EXPECT_EQ(cursor_state(b), kStateIdle);
  // A goes back to reading without having changed a field, and that alone lets go of the record. B
  // can then edit it without another locate.
  ASSERT_FALSE(cursor_change_state(a, kStateReading));
  ASSERT_FALSE(cursor_change_state(b, kStateEditing));
}

TEST_F(RecordCursorTest, ParametersMustAllBeFilledIn) {
  RecordBuffer* params = nullptr;
  // A buffer fresh from recbuf_create has no values in it, which makes it a set of parameters with
  // nothing filled in.
  ASSERT_FALSE(recbuf_create(people_, &params));
  RecordCursor* c = nullptr;
  Err e = cursor_open_on_table(people_, params, kLockNone, kCursorKindTable, &c);
  EXPECT_STREQ(e.text(), "One or more parameters have not been filled in");
  EXPECT_EQ(c, nullptr);
  // The failed open did not take the buffer over, so it is still the test's to free.
  ASSERT_FALSE(recbuf_free(&params, Err()));
}

TEST_F(RecordCursorTest, SyncFindsTheSameRecordByKey) {
  Cursor a(people_);
  Cursor b(people_);
  add_three(a);
  int32_t position = 2, count = 0;
  ASSERT_FALSE(cursor_locate(a, &position, &count, nullptr));
  bool found = false;
  ASSERT_FALSE(cursor_sync_to(b, a, 1, &found));
  EXPECT_TRUE(found);
  // Sync moves B's place and the locate then reads it. Current must not move B, so position 2 here
  // is the place that sync found.
  position = kMoveCurrent;
  ASSERT_FALSE(cursor_locate(b, &position, &count, nullptr));
  EXPECT_EQ(position, 2);
  EXPECT_EQ(shown(b, name_), "Carol");
}

TEST_F(RecordCursorTest, ACopiedRecordGetsItsOwnSurrogate) {
  Cursor c(people_);
  add_three(c);
  int32_t position = 0, count = 0;
  ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
  ASSERT_FALSE(cursor_change_state(c, kStateNewCopy));
  EXPECT_EQ(shown(c, name_), "Alice");
  // The copy takes over the other fields but not the ID, which stays empty until the store gives
  // it a number.
  EXPECT_EQ(shown(c, id_), "");
  ASSERT_FALSE(set_field(c, age_, "31"));
  EXPECT_EQ(cursor_state(c), kStateNewCopyChanged);
  ASSERT_FALSE(cursor_change_state(c, kStateReading));
  // The copy gets ID 4, the next after three records. Both Alices share a name, so the ID decides
  // and the copy comes right after the first one, at index 1.
  EXPECT_EQ(list(c)[1], "Alice|4|31|3rd Apr 1994");
}

TEST_F(RecordCursorTest, ABufferLooksItsKeyUp) {
  Cursor c(people_);
  add_three(c);
  RecordBuffer* b = cursor_record_buffer(c);
  // Bob with ID 3: found and read.
  ASSERT_FALSE(cursor_change_state(c, kStateNewBlank));
  TypedValue v;
  value_init_text(&v);
  ASSERT_FALSE(value_set_text(&v, "Bob"));
  ASSERT_FALSE(recbuf_store_value(name_, b, &v));
  v.word = 3;
  ASSERT_FALSE(recbuf_store_value(id_, b, &v));
  bool found = false;
  ASSERT_FALSE(recbuf_lookup_by_key(b, &found));
  EXPECT_TRUE(found);
  EXPECT_EQ(cursor_state(c), kStateReading);
  EXPECT_EQ(shown(c, age_), "41");
  // A key that is not there: nothing read, nulls.
  value_init_text(&v);
  ASSERT_FALSE(value_set_text(&v, "Bz"));
  // Just the name is replaced, so the key looked up is Bz with Bob's ID 3, which no record has.
  // Asking for found turns the miss into an answer: the call succeeds, the fields are null and the
  // cursor is idle.
  ASSERT_FALSE(recbuf_put(name_, b, &v, false, true));
  ASSERT_FALSE(recbuf_lookup_by_key(b, &found));
  EXPECT_FALSE(found);
  EXPECT_EQ(cursor_state(c), kStateIdle);
  EXPECT_EQ(shown(c, age_), "");
  // Without asking for found, the next record is read.
  recbuf_mark_all_loaded(b);
  value_init_text(&v);
  ASSERT_FALSE(value_set_text(&v, "Bz"));
  ASSERT_FALSE(recbuf_put(name_, b, &v, false, true));
  // With a null in place of found, the same miss lands on the first record after the key. Bz sorts
  // after Bob and before Carol, so Carol is read.
  ASSERT_FALSE(recbuf_lookup_by_key(b, nullptr));
  EXPECT_EQ(shown(c, name_), "Carol");
  // All key fields null: a blank new record.
  recbuf_mark_all_unread(b);
  recbuf_set_nulls(b);
  ASSERT_FALSE(recbuf_lookup_by_key(b, &found));
  EXPECT_FALSE(found);
  EXPECT_EQ(cursor_state(c), kStateNewRoot);
  // The lookup left a new record open, and it is cancelled so that it is not stored later.
  ASSERT_FALSE(cursor_change_state(c, kStateCancel));
}

TEST_F(RecordCursorTest, ABufferFindsItsOwnRecord) {
  Cursor c(people_);
  add_three(c);
  int32_t position = 1, count = 0;
  ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
  bool found = false;
  ASSERT_FALSE(recbuf_seek_own_key(cursor_record_buffer(c), 0, &found));
  EXPECT_TRUE(found);
  EXPECT_EQ(cursor_state(c), kStateReading);
  EXPECT_EQ(shown(c, name_), "Bob");  // its texts kept their own copies
  // The buffer's own key is now Bo with ID 3, while the stored record is still Bob with ID 3. The
  // seek goes by the edited values and so finds nothing.
  ASSERT_FALSE(set_field(c, name_, "Bo"));
  ASSERT_FALSE(recbuf_seek_own_key(cursor_record_buffer(c), 0, &found));
  EXPECT_FALSE(found);
  ASSERT_FALSE(cursor_change_state(c, kStateCancel));
}

// Seeks by key land on the record with that key, or on the first that
// sorts after it when there is none, on tables keyed by one Integer (either
// direction), by one Text, and by a Text shared by several records.  The
// tables hold enough records for several leaves.
class SeekTest : public ::testing::Test {
 protected:
  struct Case {
    const char* key;   // the key field's text; the ID's for People
    const char* id;    // People only: the ID, or null for none
    bool found;
    const char* lands_on;  // the record's first two fields, "" for none
  };

  // Makes 202 records: -40, -20 and the even numbers from 0 to 398. The odd numbers and -30 are
  // left out on purpose, as keys for seeks that must miss. The key is unique, so no surrogate is
  // added to it.
  TableDesc* numbers(uint32_t flags) {
    TableDesc* t = db_.table(flags & kFieldDescending ? "Down" : "Up");
    table_set_unique_key(t, true);
    MemCatalogue::add(t, kTypeInteger, "N", flags);
    MemCatalogue::add(t, kTypeText, "Label");
    Cursor c(t);
    std::vector<int> keys{-40, -20};
    for (int n = 0; n < 400; n += 2) keys.push_back(n);
    // Adding in a mixed order makes the tree insert in the middle of its leaves as well as at the
    // end; the fixed seed gives the same order on each run.
    std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
    for (int n : keys) {
      // Both strings are named because add_record takes bare pointers, which have to stay valid
      // until it returns.
      const std::string key = std::to_string(n), label = "n" + key;
      EXPECT_FALSE(add_record(c, {key.c_str(), label.c_str()}));
    }
    return t;
  }
  TableDesc* words() {
    TableDesc* t = db_.table("Words");
    table_set_unique_key(t, true);
    MemCatalogue::add(t, kTypeText, "W", kFieldKey);
    MemCatalogue::add(t, kTypeInteger, "Len");
    Cursor c(t);
    // Three words of different lengths, then w000 to w149, so a seek can miss before the first
    // word, between two neighbours or after the last. With its terminator such a w word takes five
    // of the eight bytes.
    std::vector<std::string> keys{"apple", "banana", "cherry"};
    for (int n = 0; n < 150; ++n) {
      char w[8];
      std::snprintf(w, sizeof w, "w%03d", n);
      keys.push_back(w);
    }
    // The second text is a temporary, which lives until the end of the whole expression and so
    // through the call. Len is the word's length: 5 for apple, 4 for w075.
    for (const std::string& w : keys) EXPECT_FALSE(add_record(c, {w.c_str(), std::to_string(w.size()).c_str()}));
    return t;
  }
  TableDesc* people() {
    TableDesc* t = db_.table("People");
    MemCatalogue::add(t, kTypeText, "Name", kFieldKey);
    MemCatalogue::add(t, kTypeInteger, "ID", kFieldKey | kFieldSurrogate);
    Cursor c(t);
    // The order matters: the IDs count up as the names are added, which gives the Bobs 1, 3 and 5,
    // Alice 2 and Carol 4.
    for (const char* name : {"Bob", "Alice", "Bob", "Carol", "Bob"}) EXPECT_FALSE(add_record(c, {name}));
    return t;
  }

  // Seeks each case's key through a buffer of the table and reads where
  // the cursor landed.
  void check(TableDesc* t, const std::vector<Case>& cases) {
    Cursor c(t);
    RecordBuffer* keys = nullptr;
    ASSERT_FALSE(recbuf_create(t, &keys));
    FieldDesc* first = field_first(t);
    FieldDesc* second = field_next(first);
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.key) + (k.id ? std::string("/") + k.id : ""));
      // One buffer serves all the cases. Clearing it here keeps the ID of the case before from
      // joining the key of a case that gives none.
      recbuf_mark_all_unread(keys);
      recbuf_set_nulls(keys);
      TypedValue v;
      if (first->type == kTypeText) {
        value_init_text(&v);
        ASSERT_FALSE(value_set_text(&v, k.key));
      } else {
        v.word = std::atoi(k.key);
      }
      ASSERT_FALSE(recbuf_put(first, keys, &v, false, true));
      if (k.id) {
        TypedValue id;
        id.word = std::atoi(k.id);
        ASSERT_FALSE(recbuf_put(second, keys, &id, false, true));
      }
      // Starts as the opposite of what is expected, so a seek that forgets to set it fails the
      // check below.
      bool found = !k.found;
      ASSERT_FALSE(cursor_seek_record(c, keys, 1, &found));
      EXPECT_EQ(found, k.found);
      // The seek only places the cursor; this locate reads the record there without moving. No
      // record at that place means that the key sorts after the last one, which the cases write as
      // an empty string.
      int32_t position = kMoveCurrent, count = 0;
      ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
      const std::string landed = position == kPositionNone ? "" : shown(c, first) + "|" + shown(c, second);
      EXPECT_EQ(landed, k.lands_on);
    }
    ASSERT_FALSE(recbuf_free(&keys, Err()));
  }

  MemCatalogue db_;
};

TEST_F(SeekTest, AnIntegerKey) {
  // A miss lands on the next larger key: -30 on -20, 3 on 4, 201 on 202. Negative keys must sort
  // before 0 by value. For 399 and the far larger key there is nothing after 398 to land on.
  check(numbers(kFieldKey), {{"-40", nullptr, true, "-40|n-40"},
                             {"-100", nullptr, false, "-40|n-40"},
                             {"-30", nullptr, false, "-20|n-20"},
                             {"0", nullptr, true, "0|n0"},
                             {"3", nullptr, false, "4|n4"},
                             {"200", nullptr, true, "200|n200"},
                             {"201", nullptr, false, "202|n202"},
                             {"398", nullptr, true, "398|n398"},
                             {"399", nullptr, false, ""},
                             {"2000000000", nullptr, false, ""}});
}

TEST_F(SeekTest, ADescendingIntegerKey) {
  // The same numbers in falling order, so the record after a missing key is the next smaller one:
  // 3 lands on 2 and -30 on -40. The ends change places as well: 399 comes before the first
  // record, -100 after the last.
  check(numbers(kFieldKey | kFieldDescending), {{"398", nullptr, true, "398|n398"},
                                                {"399", nullptr, false, "398|n398"},
                                                {"3", nullptr, false, "2|n2"},
                                                {"200", nullptr, true, "200|n200"},
                                                {"-20", nullptr, true, "-20|n-20"},
                                                {"-30", nullptr, false, "-40|n-40"},
                                                {"-40", nullptr, true, "-40|n-40"},
                                                {"-100", nullptr, false, ""}});
}

// A text that is the start of another sorts before it, so b lands on banana, while w0755 comes
// after w075 and lands on w076.
TEST_F(SeekTest, ATextKey) {
  check(words(), {{"apple", nullptr, true, "apple|5"},
                  {"aardvark", nullptr, false, "apple|5"},
                  {"BANANA", nullptr, true, "banana|6"},  // case does not matter
                  {"b", nullptr, false, "banana|6"},
                  {"cherry", nullptr, true, "cherry|6"},
                  {"w075", nullptr, true, "w075|4"},
                  {"w0755", nullptr, false, "w076|4"},
                  {"w149", nullptr, true, "w149|4"},
                  {"x", nullptr, false, ""}});
}

// The ID decides among equal names: Bob with 4 falls between Bobs 3 and 5 and lands on 5. For Al
// the name alone settles the place, so its null ID makes no difference.
TEST_F(SeekTest, ATextSharedBySeveralRecords) {
  // Bobs 1, 3 and 5 in ID order, between Alice 2 and Carol 4.
  check(people(), {{"Bob", "0", false, "Bob|1"},
                   {"Bob", "1", true, "Bob|1"},
                   {"Bob", "3", true, "Bob|3"},
                   {"Bob", "4", false, "Bob|5"},
                   {"Bob", "5", true, "Bob|5"},
                   {"Bob", nullptr, false, "Carol|4"},  // no ID: a null, after every number
                   {"Alice", "2", true, "Alice|2"},
                   {"Al", nullptr, false, "Alice|2"}});
}

// ---- States and whole-table locks ----

TEST_F(RecordCursorTest, WholeTableLocksCountTheirHolders) {
  Cursor a(people_);
  add_three(a);
  // Open cursors without a lock do not stand in the way of whole-table locks; the counts concern
  // just those that asked for one.
  Cursor s1(people_), s2(people_), x(people_);
  ASSERT_FALSE(cursor_change_state(s1, kStateLockShared));
  ASSERT_FALSE(cursor_change_state(s2, kStateLockShared));
  EXPECT_EQ(people_->lock_counts[kLockShared], 2);
  EXPECT_STREQ(cursor_change_state(x, kStateLockExclusive).text(),
               "Sorry, someone else is currently sorting, saving or printing this database");
  // A refused request must leave the cursor without a lock, or its close would give back one it
  // never had.
  EXPECT_EQ(x->lock_mode, kLockNone);
  // A store under a shared lock is refused.
  int32_t position = 0, count = 0;
  ASSERT_FALSE(cursor_locate(a, &position, &count, nullptr));
  // Editing is still allowed under the shared lock; the refusal comes at the store, so the edit
  // has to be cancelled afterwards.
  ASSERT_FALSE(set_field(a, age_, "1"));
  Err e = cursor_store_changed(a, 0);
  EXPECT_STREQ(e.text(), "Sorry, someone else is currently sorting, saving or printing this database");
  ASSERT_FALSE(cursor_change_state(a, kStateCancel));
  ASSERT_FALSE(cursor_close(s1.c, Err()));
  ASSERT_FALSE(cursor_close(s2.c, Err()));
  // The cursors were closed by hand to let go of their locks. Setting the pointers to null keeps
  // the destructors of s1 and s2 from closing them a second time.
  s1.c = s2.c = nullptr;
  EXPECT_EQ(people_->lock_counts[kLockShared], 0);
  ASSERT_FALSE(cursor_change_state(x, kStateLockExclusive));
}

TEST_F(RecordCursorTest, AnExclusiveLockKeepsOthersOut) {
  Cursor a(people_);
  add_three(a);
  RecordCursor* x = nullptr;
  // Opens the cursor and takes the lock in one call. This one is held by a bare pointer, so the
  // test itself must close it, and that close is what lifts the lock.
  ASSERT_FALSE(cursor_open_locked(people_, nullptr, kLockExclusive, &x));
  EXPECT_EQ(people_->lock_counts[kLockExclusive], 1);
  Cursor s(people_);
  EXPECT_STREQ(cursor_change_state(s, kStateLockShared).text(),
               "Sorry, someone else is currently merging into or deleting all records in this database");
  RecordCursor* refused = nullptr;
  EXPECT_TRUE(cursor_open_locked(people_, nullptr, kLockShared, &refused).is_error());
  // When the lock is refused there is no cursor left to close: the pointer stays null.
  EXPECT_EQ(refused, nullptr);
  Err e = add_record(a, {"Gina", nullptr, "5", nullptr});
  EXPECT_STREQ(e.text(), "Sorry, someone else is currently merging into or deleting all records in this database");
  ASSERT_FALSE(cursor_change_state(a, kStateCancel));
  // The holder itself may store.
  ASSERT_FALSE(add_record(x, {"Hal", nullptr, "6", nullptr}));
  // This check goes by file and table number, with no cursor at hand, and still sees the lock. The
  // std::string on one side makes the comparison go by the characters and not by the address.
  EXPECT_EQ(table_check_unlocked(&db_.file, people_->table_number).text(),
            std::string("Sorry, someone else is currently merging into or deleting all records in this database"));
  ASSERT_FALSE(cursor_close(x, Err()));
  EXPECT_FALSE(table_check_unlocked(&db_.file, people_->table_number));
  ASSERT_FALSE(cursor_change_state(s, kStateLockShared));
  // The three first records and Hal. Gina was refused and cancelled, so she is not among them.
  EXPECT_EQ(list(a).size(), 4u);
}

TEST_F(RecordCursorTest, EditingNeedsARecordAnEditableFieldAndAWritableFile) {
  FieldDesc* formula = MemCatalogue::add(people_, kTypeFormula, "Older");
  // The helper gave the field the formula type as its result too; a formula needs a result type of
  // its own, here Integer.
  formula->result_type = formula->result_cache = kTypeInteger;
  Cursor c(people_);
  int32_t position = kMoveFirst, count = 0;
  // The table is still empty, so First finds no record and the edit asked for next has nothing to
  // lock.
  ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
  EXPECT_STREQ(cursor_change_state(c, kStateEditing).text(), "This cursor cannot be locked as it is not on a record");
  add_three(c);
  position = 0;
  ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
  // The refusal comes before the cursor's state changes, so it is still reading and needs no
  // cancel.
  EXPECT_STREQ(cursor_set_mode(c, formula, kStateEditing).text(), "Field 'Older' is read-only");
  EXPECT_EQ(cursor_state(c), kStateReading);
  // The resolver passes this flag on, and it takes effect for a cursor that is already open. A
  // delete is refused in the same words as an edit.
  db_.link.read_only = true;
  EXPECT_STREQ(cursor_change_state(c, kStateEditing).text(),
               "Sorry, you cannot edit this record as the file is readonly");
  EXPECT_STREQ(cursor_change_state(c, kStatePrepareDelete).text(),
               "Sorry, you cannot edit this record as the file is readonly");
}

TEST_F(RecordCursorTest, EditStatesOfTheCursorAndItsPosition) {
  Cursor c(people_);
  add_three(c);
  int32_t position = 0, count = 0;
  uint32_t flags = 0;
  ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
  EXPECT_FALSE(cursor_in_edit_state(c, false, false));
  ASSERT_FALSE(cursor_change_state(c, kStateHolding));
  EXPECT_EQ(cursor_state(c), kStateHolding);
  // The two switches widen what counts as an edit. Holding counts when the first is on and not
  // when the second alone is; a new record that nobody has touched, further down, counts with the
  // second on.
  EXPECT_TRUE(cursor_in_edit_state(c, true, false));
  EXPECT_FALSE(cursor_in_edit_state(c, false, true));
  ASSERT_FALSE(cursor_get_position(c, &position, &count, nullptr, &flags));
  EXPECT_EQ(flags & (kPositionHolding | kPositionEditing), kPositionHolding);
  ASSERT_FALSE(cursor_change_state(c, kStateEditing));
  ASSERT_FALSE(cursor_get_position(c, &position, &count, nullptr, &flags));
  // Editing does not replace holding: both bits are set, so code that wants to know whether the
  // record is being edited must look at the editing bit.
  EXPECT_EQ(flags & (kPositionHolding | kPositionEditing), kPositionHolding | kPositionEditing);
  ASSERT_FALSE(cursor_change_state(c, kStateReading));
  ASSERT_FALSE(cursor_change_state(c, kStateNewBlank));
  EXPECT_EQ(cursor_state(c), kStateNewRoot) << "a cursor without a parent starts its new record in state 10";
  EXPECT_TRUE(cursor_in_edit_state(c, false, true));
  EXPECT_FALSE(cursor_in_edit_state(c, false, false));  // 10 is not an edit yet
  // A cancel with nothing to cancel changes nothing.
  ASSERT_FALSE(cursor_change_state(c, kStateReading));
  ASSERT_FALSE(cursor_change_state(c, kStateCancel));
  EXPECT_EQ(cursor_state(c), kStateReading);
}

TEST_F(RecordCursorTest, CatalogueTablesOfANewFileCannotBeLockedShared) {
  TableDesc* fields_table = nullptr;
  // This table is made outside the catalogue and given its number and catalogue by hand, so that
  // the lock call can reach the file flags and name through it.
  ASSERT_FALSE(fieldlist_new(&fields_table));
  fields_table->table_number = 1;
  fields_table->catalogue = db_.catalogue;
  db_.link.flags = 1u << 8;
  EXPECT_STREQ(table_lock_account(fields_table, kLockNone, kLockShared).text(),
               "Sorry, the file 'People.qb1' has not yet been fully created");
  // The same flags and the same lock, but table 0: it is granted and counted. The number of the
  // table decides, not the flag alone.
  fields_table->table_number = 0;
  EXPECT_FALSE(table_lock_account(fields_table, kLockNone, kLockShared));
  EXPECT_EQ(fields_table->lock_counts[kLockShared], 1);
  fields_table->catalogue = nullptr;
  ASSERT_FALSE(fieldlist_free(fields_table, Err()));
}

}  // namespace

namespace QB_FILE_NS {

// cursor_get_position reports, without moving, what the cursor_locate
// before it reached: the same 0-based index, count and record number, on
// one leaf or many, after stores and deletes, and after a key seek.
TEST_F(RecordCursorTest, GetPositionAgreesWithTheLocateBeforeIt) {
  Cursor c(people_);
  add_three(c);
  // Locates first and then asks for the position, and compares all three answers. The request is
  // copied because cursor_locate overwrites it with the index it reached.
  auto check = [&](int32_t request, const std::string& what) {
    int32_t position = request, count = 0, record = 0, got = 0, got_count = 0, got_record = 0;
    ASSERT_FALSE(cursor_locate(c, &position, &count, &record));
    ASSERT_FALSE(cursor_get_position(c, &got, &got_count, &got_record, nullptr));
    EXPECT_EQ(got, position) << what << ", request " << request;
    EXPECT_EQ(got_count, count) << what;
    EXPECT_EQ(got_record, record) << what;
  };
  // The order is part of the test. Request 3 is one past the last record, and of the three Nexts
  // after First the last one steps off the end too, so the two calls must also agree where there
  // is no record.
  for (int32_t r : {0, 1, 2, 3, kMoveFirst, kMoveNext, kMoveNext, kMoveNext, kMoveLast, kMovePrevious, kMoveCurrent})
    check(r, "three records");
  check(1, "on Bob");
  ASSERT_FALSE(add_record(c, {"Aaron", nullptr, "5", nullptr}));
  check(kMoveCurrent, "after a store");
  // The delete is prepared as a state first, and cursor_delete is then told with kCursorByState to
  // go by it.
  ASSERT_FALSE(cursor_change_state(c, kStatePrepareDelete));
  ASSERT_FALSE(cursor_delete(c, kCursorByState | kCursorBracket));
  ASSERT_FALSE(cursor_change_state(c, kStateReading));
  check(kMoveCurrent, "after a delete");
  check(kMoveNext, "next after a delete");
  bool found = false;
  ASSERT_FALSE(cursor_seek_key(c, nullptr, 1, &found));
  check(kMoveCurrent, "after a seek");
  // The names N1000 to N1399 have the same length, so they sort as their numbers do. One record
  // was added and one deleted before, which makes 403 in all.
  for (int i = 0; i < 400; ++i) {
    const std::string name = "N" + std::to_string(1000 + i);
    ASSERT_FALSE(add_record(c, {name.c_str(), nullptr, "5", nullptr}));
  }
  check(kMoveFirst, "many leaves");
  // There are 403 records, so 405 steps go past the end and the last few check the position beyond
  // it. The walk back does the same at the front.
  for (int i = 0; i < 405; ++i) check(kMoveNext, "walking on, step " + std::to_string(i));
  check(kMoveLast, "many leaves");
  for (int i = 0; i < 405; ++i) check(kMovePrevious, "walking back, step " + std::to_string(i));
  for (int i = 0; i < 405; i += 29) check(i, "by number");
}

// A walk step by step while another cursor adds records before and after
// it and deletes one: each step's position, count and record are what the
// position asked afresh says, and the names come in key order.
TEST_F(RecordCursorTest, AWalkFollowsRecordsAnotherCursorAddsBetweenItsSteps) {
  Cursor c(people_);
  Cursor other(people_);
  for (int i = 0; i < 200; ++i) {
    // The numbers go up by two and have the same length, so the names are already in key order as
    // they are added.
    const std::string name = "M" + std::to_string(1000 + 2 * i);
    ASSERT_FALSE(add_record(other, {name.c_str(), nullptr, "5", nullptr}));
  }
  int32_t position = kMoveFirst, count = 0, record = 0;
  ASSERT_FALSE(cursor_locate(c, &position, &count, &record));
  std::string last = shown(c, name_);
  for (int step = 0; step < 150; ++step) {
    // One before the walk (A...), one just after where it stands.
    const std::string before = "A" + std::to_string(1000 + step);
    // A text with one more character sorts right after the text itself: M10005 comes between M1000
    // and M1002. The next step adds another 5 to that, so the walk keeps landing on the records
    // just added and never gets to M1002.
    const std::string after = last + "5";
    ASSERT_FALSE(add_record(other, {before.c_str(), nullptr, "1", nullptr}));
    ASSERT_FALSE(add_record(other, {after.c_str(), nullptr, "1", nullptr}));
    position = kMoveNext;
    ASSERT_FALSE(cursor_locate(c, &position, &count, &record));
    int32_t got = 0, got_count = 0, got_record = 0;
    // The record put in front moves the walk up by one and Next by one more: from 0 the first step
    // ends at position 2. A position merely counted up from the last one would be wrong.
    ASSERT_FALSE(cursor_get_position(c, &got, &got_count, &got_record, nullptr));
    EXPECT_EQ(position, got) << step;
    EXPECT_EQ(count, got_count) << step;
    EXPECT_EQ(record, got_record) << step;
    ASSERT_EQ(shown(c, name_), after) << step;
    last = after;
  }
}

// The text of a field's value as field_get_value gives it (a number of the
// record just read straight from its bytes, anything else made first).
std::string read_text(RecordCursor* c, FieldDesc* field) {
  TypedValue v;
  Err e = field_get_value(field, cursor_record_buffer(c), &v);
  EXPECT_FALSE(e) << e.text();
  // A null gives the same empty string as shown does, so the two can be compared directly.
  if (e || value_is_null(field->type, v)) return "";
  uint32_t content = 0;
  FlexAnchor* anchor = nullptr;
  uint32_t offset = 0;
  int32_t length = 0;
  if (value_format(field->type, v, field_territory(field), nullptr, nullptr, &content, &anchor, &offset, &length))
    return "?";
  return length > 0 ? std::string(anchor->bytes() + offset, static_cast<size_t>(length)) : std::string();
}

// Fields read in any order, each found only when asked for, give what the
// whole record gives: on a walk across many leaves, over records deleted
// before it, with a null last field (which the record leaves out), and
// while another cursor adds and deletes records around it.
TEST_F(RecordCursorTest, FieldsReadInAnyOrderGiveTheRecordsValues) {
  Cursor c(people_);
  Cursor other(people_);
  for (int i = 0; i < 400; ++i) {
    const std::string name = "N" + std::to_string(10000 + 2 * i), age = std::to_string(i % 90);
    // The names run from N10000 to N10798, six characters each, and the age is the index modulo
    // 90. The test works the age out of the name again later. Records whose index divides by 3
    // have no date.
    ASSERT_FALSE(add_record(other, {name.c_str(), nullptr, age.c_str(), i % 3 ? "5/6/1980" : nullptr}));
  }
  // Every seventh record goes before the walks.
  int32_t position = 0, count = 0;
  // A step of six is enough for every seventh record, because each delete moves the rest down by
  // one: with record 0 gone, record 7 is at index 6. In all 58 go and 342 stay.
  for (int32_t at = 0;; at += 6) {
    position = at;
    ASSERT_FALSE(cursor_locate(other, &position, &count, nullptr));
    if (position == kPositionNone) break;
    ASSERT_FALSE(cursor_delete(other, kCursorBracket));
  }
  // The orders start with the last field, ask for one field twice, mix key and plain fields, or
  // read a single field from the middle of nowhere else being read, so no order can count on an
  // earlier field having been found.
  const std::vector<std::vector<FieldDesc*>> orders = {
      {born_, age_, name_, id_}, {age_, age_}, {id_, born_, name_, age_}, {name_}, {born_}};
  int added = 0;
  for (size_t o = 0; o < orders.size(); ++o) {
    int seen = 0;
    position = kMoveFirst;
    for (;;) {
      ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
      if (position == kPositionNone) break;
      std::vector<std::string> read;
      // All the values are read before shown is called for the first time, as shown reads through
      // the buffer and could load fields that this order has not asked for yet.
      for (FieldDesc* f : orders[o]) read.push_back(read_text(c, f));
      for (size_t k = 0; k < orders[o].size(); ++k)
        ASSERT_EQ(read[k], shown(c, orders[o][k])) << "order " << o << ", record " << seen << ", field " << k;
      const std::string name = shown(c, name_);
      if (name.size() == 6) {  // one of the first records, not one added on the way
        // Undoes the naming: N10014 gives (10014 - 10000) / 2 = 7, so the age must be 7. This
        // checks against the data itself and not just one way of reading against another.
        ASSERT_EQ(shown(c, age_), std::to_string((std::stoi(name.substr(1)) - 10000) / 2 % 90)) << name;
      }
      ++seen;
      if (seen % 25 == 0) {
        // Another cursor adds a record right after this one and deletes
        // one well before it: the walk goes on from where it stands.
        const std::string after = name + "5";
        ASSERT_FALSE(add_record(other, {after.c_str(), nullptr, "1", nullptr}));
        ++added;
        // At least 25 records have been passed by now, so index 1 lies well behind the walk and
        // the delete shifts its position without touching its record.
        int32_t early = 1;
        ASSERT_FALSE(cursor_locate(other, &early, &count, nullptr));
        ASSERT_FALSE(cursor_delete(other, kCursorBracket));
        position = kMoveNext;
        // This step lands on the record just added, which is checked here and not counted in seen;
        // the move at the end of the loop then goes on from it.
        ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
        ASSERT_NE(position, kPositionNone);
        EXPECT_EQ(read_text(c, name_), after);
        EXPECT_EQ(read_text(c, age_), "1");
        EXPECT_EQ(read_text(c, born_), "");
      }
      position = kMoveNext;
    }
    // Each pass adds as many records as it deletes, so the 342 left at the start hold for all the
    // orders. A walk that ended early would fall below 300.
    EXPECT_GT(seen, 300) << "order " << o;
  }
  EXPECT_GT(added, 0);
}

// The position is the store cursor's, asked again: it follows records that
// another cursor adds or deletes before it, which a copy of what the last
// locate said does not.
TEST_F(RecordCursorTest, GetPositionFollowsChangesMadeThroughAnotherCursor) {
  Cursor a(people_);
  Cursor b(people_);
  add_three(a);
  int32_t position = 1, count = 0;
  ASSERT_FALSE(cursor_locate(b, &position, &count, nullptr));
  ASSERT_EQ(shown(b, name_), "Bob");
  // Aaron sorts before Alice, so Bob goes from 1 to 2 although B has not moved. The position is
  // asked for before any new locate, so a remembered 1 would show up here.
  ASSERT_FALSE(add_record(a, {"Aaron", nullptr, "5", nullptr}));
  ASSERT_FALSE(cursor_get_position(b, &position, &count, nullptr, nullptr));
  EXPECT_EQ(position, 2);
  EXPECT_EQ(count, 4);
  position = kMoveCurrent;
  ASSERT_FALSE(cursor_locate(b, &position, &count, nullptr));
  EXPECT_EQ(shown(b, name_), "Bob");
  EXPECT_EQ(position, 2);
}

}  // namespace

namespace QB_FILE_NS {

// A scan that judges records by their stored images passes over those
// that fail without reading them, and stops on every one that passes, in
// either direction and across leaves, the same as reading each record and
// comparing its value.
class ImageTestScan : public ::testing::Test {
 protected:
  ImageTestScan() {
    items_ = db_.table("Items");
    id_ = MemCatalogue::add(items_, kTypeInteger, "Id", kFieldKey);
    qty_ = MemCatalogue::add(items_, kTypeInteger, "Qty");
    price_ = MemCatalogue::add(items_, kTypeReal, "Price");
    made_ = MemCatalogue::add(items_, kTypeDate, "Made");
  }
  // A plain copy of what was stored. The expected ids are worked out from these values and not
  // from the table.
  struct Item {
    int id;
    bool qty_null, made_null;
    int qty;
    double price;
    int year;
  };
  void fill(RecordCursor* c) {
    for (int k = 1; k <= 400; ++k) {
      // The periods 11, 5, 7 and 50 differ, so nulls and values meet in many combinations. Prices
      // are halves, which a double holds exactly, so going through text does not change them.
      Item it{k, k % 11 == 0, k % 5 == 0, k % 7, k * 0.5, 1960 + k % 50};
      const std::string id = std::to_string(k), qty = std::to_string(it.qty), price = std::to_string(it.price),
                        made = "1/2/" + std::to_string(it.year);
      ASSERT_FALSE(add_record(c, {id.c_str(), it.qty_null ? nullptr : qty.c_str(), price.c_str(),
                                  it.made_null ? nullptr : made.c_str()}));
      // Record k goes to index k - 1, which lets scan find an item from the id it reads.
      items.push_back(it);
    }
  }
  // The ids the scan stops on, from the first (or the last) record.
  std::vector<int> scan(RecordCursor* c, const RecordImageTest& test, bool backward) {
    std::vector<int> ids;
    int32_t position = backward ? kMoveLast : kMoveFirst;
    Err e = cursor_locate(c, &position, nullptr, nullptr);
    EXPECT_FALSE(e) << e.text();
    bool first = true;
    while (!e && position >= 0) {
      // After the first record the ids are taken as they come, without asking passes, so a stop on
      // a record that should have failed shows up in the result.
      const int id = std::stoi(shown(c, id_));
      // The first record is read, not judged: the caller decides it.
      if (!first || passes(items[static_cast<size_t>(id - 1)])) ids.push_back(id);
      first = false;
      position = backward ? kMovePrevious : kMoveNext;
      e = cursor_locate_passing(c, &position, test);
      EXPECT_FALSE(e) << e.text();
    }
    return ids;
  }

  // Must be set to match the image test before scan is called, as scan uses it for the first
  // record; calling it while empty would throw.
  std::function<bool(const Item&)> passes;
  std::vector<Item> items;
  MemCatalogue db_;
  TableDesc* items_;
  FieldDesc *id_, *qty_, *price_, *made_;
};

TEST_F(ImageTestScan, StopsOnEveryRecordThatPassesAndNoOther) {
  Cursor c(items_);
  fill(c);
  // The compares below keep pointers to these three values, so they have to outlive both the cases
  // and the tests built from them.
  TypedValue three, hundred, year;
  three.word = 3;
  hundred.real = 100.0;
  year.date.year = 1990;
  // The constant is 1st January without a time, while the stored dates are all 1st February. The
  // year alone therefore decides, as it does in the expected results.
  year.date.packed = date_pack(1, 1, kNoHour, kNoMinute, kNoSecond);
  struct Case {
    const char* name;
    std::vector<RecordImageCompare> compares;
    std::function<bool(const Item&)> passes;
  };
  // A null fails every comparison on its field, also the less-than ones, hence the null checks on
  // Qty and Made. Price is filled in for all items and needs none. Item 200 costs exactly 100,
  // which tells <= from >.
  const std::vector<Case> cases = {
      {"Qty = 3", {{qty_, ImageCompareOp::kEqual, &three}}, [](const Item& i) { return !i.qty_null && i.qty == 3; }},
      {"Qty < 3", {{qty_, ImageCompareOp::kLess, &three}}, [](const Item& i) { return !i.qty_null && i.qty < 3; }},
      {"Qty >= 3 and Price <= 100",
       {{qty_, ImageCompareOp::kGreaterEqual, &three}, {price_, ImageCompareOp::kLessEqual, &hundred}},
       [](const Item& i) { return !i.qty_null && i.qty >= 3 && i.price <= 100.0; }},
      {"Price > 100", {{price_, ImageCompareOp::kGreater, &hundred}}, [](const Item& i) { return i.price > 100.0; }},
      {"Made < 1st Jan 1990", {{made_, ImageCompareOp::kLess, &year}},
       [](const Item& i) { return !i.made_null && i.year < 1990; }},
      {"Id > 3 and Made >= 1st Jan 1990",
       {{id_, ImageCompareOp::kGreater, &three}, {made_, ImageCompareOp::kGreaterEqual, &year}},
       [](const Item& i) { return i.id > 3 && !i.made_null && i.year >= 1990; }},
  };
  for (const Case& k : cases) {
    for (const RecordImageCompare& one : k.compares)
      ASSERT_TRUE(RecordImageTest::can_compare(items_, one.field, one.field->type, *one.constant)) << k.name;
    const RecordImageTest test(items_, k.compares);
    passes = k.passes;
    std::vector<int> want;
    for (const Item& i : items)
      if (k.passes(i)) want.push_back(i.id);
    // An empty expectation would let a scan that never stops on anything pass.
    ASSERT_FALSE(want.empty()) << k.name;
    EXPECT_EQ(scan(c, test, false), want) << k.name;
    // Ids go up in key order, so the backward scan must give the same ids turned round.
    std::reverse(want.begin(), want.end());
    EXPECT_EQ(scan(c, test, true), want) << k.name << " (backward)";
  }
}

TEST_F(ImageTestScan, OnlyFixedSizeFieldsOfTheTableAgainstNonNullConstantsAreJudged) {
  TableDesc* other = db_.table("Other");
  FieldDesc* name = MemCatalogue::add(other, kTypeText, "Name", kFieldKey);
  FieldDesc* count = MemCatalogue::add(other, kTypeInteger, "Count");
  TypedValue three, null;
  three.word = 3;
  value_set_null(kTypeInteger, &null);
  // The accepted case comes first, so the refusals after it can be put down to what they change: a
  // null constant, a type that is not the field's, a field of another table and a text field,
  // whose size is not fixed.
  EXPECT_TRUE(RecordImageTest::can_compare(items_, qty_, kTypeInteger, three));
  EXPECT_FALSE(RecordImageTest::can_compare(items_, qty_, kTypeInteger, null));
  EXPECT_FALSE(RecordImageTest::can_compare(items_, qty_, kTypeReal, three));
  EXPECT_FALSE(RecordImageTest::can_compare(items_, count, kTypeInteger, three));
  EXPECT_FALSE(RecordImageTest::can_compare(other, name, kTypeText, three));
}

}  // namespace QB_FILE_NS
