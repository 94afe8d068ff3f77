/*
 * Tests the buffer that holds one record of a table as a pair of values for each field, old and
 * new, with state bits that say which of them count. The tables are built in memory, so no
 * database file is involved. Values get in by single stores, from a loaded key, or from a packed
 * entry: put_entry packs a record into the buffer's entry copy, and recbuf_unpack_entry must
 * follow before its fields can be read. Out of memory is provoked by making a chosen allocation
 * fail. The last tests put a small map in place of compiled formulas to follow which fields depend
 * on which.
 */
#include "storage/records/record_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "storage/records/record_codec.h"
#include "storage/records/record_values.h"
#include "storage/tables/table_fields.h"
#include "test_table.h"

namespace QB_FILE_NS {

// A buffer that frees itself, failing the test on a free error.
struct Buffer {
  RecordBuffer* b = nullptr;
  // Uses EXPECT because a constructor cannot return early through ASSERT; if creation fails the
  // test goes on with b null.
  explicit Buffer(TableDesc* table) {
    Err e = recbuf_create(table, &b);
    EXPECT_FALSE(e) << e.text();
  }
  ~Buffer() {
    Err e = recbuf_free(&b, Err());
    EXPECT_FALSE(e) << e.text();
  }
  RecordBuffer* operator->() const { return b; }
};

// The bits are 1 for an old value, 2 for current and 4 for a new value. So 2 is a field not read
// yet, 3 one that is loaded, and 7 one that is loaded and then edited.
std::vector<int> states(const RecordBuffer* b) {
  return std::vector<int>(b->states, b->states + b->slot_count);
}

// An owned text value.
void make_text(TypedValue* v, const char* text) {
  // Sets v up as text before giving it a value, so a test can use the same v again after a store
  // has taken its block over.
  value_init_text(v);
  ASSERT_FALSE(value_set_text(v, text));
}

// Packs a record of the table into the buffer's entry copy.
void put_entry(RecordBuffer* b, RecordValues& values) {
  // This only places the bytes; the field states do not change until recbuf_unpack_entry is
  // called.
  ByteBuffer* entry = nullptr;
  ASSERT_FALSE(recbuf_entry_copy(b, &entry));
  uint32_t key_length = 0, length = 0;
  ASSERT_FALSE(record_pack(b->table, values, {}, &entry->data, &key_length, &length));
  // record_pack knows only the data anchor, so the entry's capacity, offset and lengths are set by
  // hand to match what it wrote.
  entry->capacity = static_cast<uint32_t>(flex_size(&entry->data));
  entry->offset = 0;
  entry->length = length;
  entry->key_length = key_length;
}

// Text key, Integer, Date: the shape of the tables that users make first.
class RecordBufferTest : public ::testing::Test {
 protected:
  // The order of adding fixes the positions 0, 1 and 2 that fill() relies on, and the order of the
  // states in the expected lists.
  RecordBufferTest() {
    name_ = t_.add(kTypeText, kFieldKey, "Name");
    age_ = t_.add(kTypeInteger, 0, "Age");
    born_ = t_.add(kTypeDate, 0, "Born");
  }
  // A date is given as the year and a packed rest, here month 3 and day 14; the time parts are
  // marked as absent.
  void fill(RecordValues& v, const char* name, int age) {
    ASSERT_FALSE(v.set_text(0, name));
    v.set_word(1, kTypeInteger, age);
    v.set_date(2, 1990, date_pack(3, 14, kNoHour, kNoMinute, kNoSecond));
  }

  // Owns the three fields below. A Buffer made in a test body is destroyed before the fixture, so
  // the table outlives every buffer on it.
  TestTable t_;
  FieldDesc* name_;
  FieldDesc* age_;
  FieldDesc* born_;
};

TEST_F(RecordBufferTest, CreationNumbersTheFieldsAndResets) {
  Buffer b(t_.get());
  EXPECT_EQ(b->slot_count, 3u);
  EXPECT_EQ(name_->slot, 0);
  EXPECT_EQ(born_->slot, 2);
  // Current is set but neither old nor new is, so there is no value to show and
  // recbuf_current_value gives null.
  EXPECT_EQ(states(b.b), (std::vector<int>{2, 2, 2}));
  EXPECT_FALSE(recbuf_whole_record(b.b));
  EXPECT_EQ(recbuf_table(b.b), t_.get());
  // Nothing has been read, so nothing is shown.
  EXPECT_EQ(recbuf_current_value(age_, b.b), nullptr);
}

// A field with a source only refers to another table's field and gets slot -1. With no slots the
// state array is null, and each bulk operation must cope with that.
TEST(RecordBufferShapes, ATableOfOnlyReferencesHasNoArrays) {
  TestTable source;
  FieldDesc* shown = source.add(kTypeText);
  TestTable view;
  FieldDesc* f = view.add(kTypeText);
  f->source = shown;
  Buffer b(view.get());
  EXPECT_EQ(b->slot_count, 0u);
  EXPECT_EQ(b->states, nullptr);
  EXPECT_EQ(f->slot, -1);
  recbuf_mark_all_loaded(b.b);
  recbuf_clear_bit2(b.b);
  recbuf_set_all_current(b.b, false);
  recbuf_mark_all_unread(b.b);
  recbuf_mark_all_unread(nullptr);
  TypedValue v;
  make_text(&v, "x");
  // Without a slot there is nowhere to put the value, so the call fails and v still has to be
  // freed by the test.
  EXPECT_TRUE(recbuf_put(f, b.b, &v, false, false).is_error());
  ASSERT_FALSE(value_free_text(&v, Err()));
  EXPECT_FALSE(recbuf_has_old(f, b.b));
}

// The fields stand at 0, 1 and 2. Positions outside that range give null and a null field gives
// -1. Both counts are 2 for different reasons: the surrogate ID is left out of the first, while
// the second takes Integer key and ID but not the text.
TEST(RecordBufferShapes, FieldPositionsAndCounts) {
  TestTable t;
  FieldDesc* key = t.add(kTypeInteger, kFieldKey);
  FieldDesc* id = t.add(kTypeInteger, kFieldKey | kFieldSurrogate, "ID");
  FieldDesc* text = t.add(kTypeText);
  EXPECT_EQ(table_field_index(key), 0);
  EXPECT_EQ(table_field_index(text), 2);
  EXPECT_EQ(table_field_index(nullptr), -1);
  EXPECT_EQ(table_field_at(t.get(), 1), id);
  EXPECT_EQ(table_field_at(t.get(), -1), nullptr);
  EXPECT_EQ(table_field_at(t.get(), 3), nullptr);
  EXPECT_EQ(table_field_count(t.get()), 3u);
  EXPECT_EQ(table_non_surrogate_count(t.get()), 2);
  EXPECT_EQ(table_key_count(t.get()), 2);
}

TEST_F(RecordBufferTest, AFailedCreationLeavesNothing) {
  for (int n = 1; n <= 3; ++n) {
    RecordBuffer* b = nullptr;
    // Makes the n-th allocation from here fail, so that each step of the creation gets its turn at
    // failing.
    FlexFailNext fail(n);
    Err e = recbuf_create(t_.get(), &b);
    // Disarmed before anything else allocates or frees, so that a failure not yet used up cannot
    // hit the code after the creation.
    fail.arm(0);
    // With fewer than n allocations nothing failed; the buffer is then a good one and has to be
    // freed.
    if (!e) {
      ASSERT_FALSE(recbuf_free(&b, Err()));
      continue;
    }
    EXPECT_STREQ(e.text(), "Not enough memory available");
    EXPECT_EQ(b, nullptr);
  }
}

TEST_F(RecordBufferTest, FreeingANeverWrittenBufferFreesNoValue) {
  // Every slot of a new buffer is filled with 0xAA, which reads as a borrow:
  // releasing such a slot must free nothing (the sanitizer build checks).
  Buffer b(t_.get());
  // Checks the condition that the release relies on; the release itself happens in Buffer's
  // destructor at the end of the test.
  for (uint32_t i = 0; i < b->slot_count; ++i) EXPECT_FALSE(b->old_values[i].text.owns());
}

TEST_F(RecordBufferTest, StoresGoToOldFirstThenToNew) {
  Buffer b(t_.get());
  TypedValue v;
  make_text(&v, "first");
  // With no old value yet, the store fills the old slot. The block moves into the slot, which
  // leaves v empty and ready for the next make_text.
  ASSERT_FALSE(recbuf_store_value(name_, b.b, &v));
  EXPECT_EQ(v.text.length, 0);  // the slot took the block over
  EXPECT_EQ(b->states[0], kSlotOld | kSlotCurrent);

  make_text(&v, "edit one");
  // An old value is there now, so this and the next store go to the new slot, and the old one
  // keeps "first".
  ASSERT_FALSE(recbuf_store_value(name_, b.b, &v));
  make_text(&v, "edit two");
  ASSERT_FALSE(recbuf_store_value(name_, b.b, &v));  // releases "edit one"
  EXPECT_EQ(b->states[0], kSlotOld | kSlotCurrent | kSlotNew);
  EXPECT_EQ(text_of(*recbuf_old_value_slot(name_, b.b)), "first");
  EXPECT_EQ(text_of(*recbuf_current_value(name_, b.b)), "edit two");

  // Forced into the old value although one is there.
  make_text(&v, "replaced");
  // The last argument sends the value to the old slot. The pending edit stays in front of it, so
  // the current value does not change.
  ASSERT_FALSE(recbuf_put(name_, b.b, &v, false, true));
  EXPECT_EQ(text_of(*recbuf_old_value_slot(name_, b.b)), "replaced");
  EXPECT_EQ(text_of(*recbuf_current_value(name_, b.b)), "edit two");

  // Forgetting the edits shows the old value again.
  recbuf_clear_bit2(b.b);
  EXPECT_EQ(text_of(*recbuf_current_value(name_, b.b)), "replaced");
}

TEST_F(RecordBufferTest, ACopiedValueOutlivesItsSource) {
  Buffer b(t_.get());
  TypedValue v;
  make_text(&v, "kept");
  // Unlike recbuf_store_value, this leaves the source its block: the length stays 4, and the test
  // must free v itself.
  ASSERT_FALSE(recbuf_store_copy(name_, b.b, &v));
  EXPECT_EQ(v.text.length, 4);
  ASSERT_FALSE(value_free_text(&v, Err()));
  EXPECT_EQ(text_of(*recbuf_current_value(name_, b.b)), "kept");
  // Storing a slot's own value into it again keeps it.
  ASSERT_FALSE(recbuf_put(name_, b.b, recbuf_old_value_slot(name_, b.b), true, true));
  EXPECT_EQ(text_of(*recbuf_current_value(name_, b.b)), "kept");

  TypedValue n;
  n.word = 42;
  ASSERT_FALSE(recbuf_store_copy(age_, b.b, &n));
  EXPECT_EQ(recbuf_current_value(age_, b.b)->word, 42);
  // The false picks the old value, which is the slot found empty afterwards.
  recbuf_release_value(b.b, name_, false);
  EXPECT_EQ(recbuf_old_value_slot(name_, b.b)->text.length, 0);
}

// Each step changes one bit in one field or in all, and the other bits must stay. Age goes 3, 7,
// 7, 7, 5, 1, 2 and Born 3, 1, 3, 7, 5, 1, 2 through the listed states.
TEST_F(RecordBufferTest, StateBitsAndTheirBulkOperations) {
  Buffer b(t_.get());
  recbuf_mark_all_loaded(b.b);
  EXPECT_EQ(states(b.b), (std::vector<int>{3, 3, 3}));
  EXPECT_TRUE(recbuf_whole_record(b.b));
  recbuf_set_new(age_, b.b, true);
  EXPECT_TRUE(recbuf_has_new(age_, b.b));
  recbuf_set_current(born_, b.b, false);
  EXPECT_FALSE(recbuf_is_current(born_, b.b));
  EXPECT_EQ(states(b.b), (std::vector<int>{3, 7, 1}));
  recbuf_set_all_current(b.b, true);
  EXPECT_EQ(states(b.b), (std::vector<int>{3, 7, 3}));
  recbuf_set_all_new(b.b);
  EXPECT_EQ(states(b.b), (std::vector<int>{7, 7, 7}));
  recbuf_set_all_current(b.b, false);
  EXPECT_EQ(states(b.b), (std::vector<int>{5, 5, 5}));
  recbuf_clear_bit2(b.b);
  EXPECT_EQ(states(b.b), (std::vector<int>{1, 1, 1}));
  recbuf_set_old(name_, b.b, false);
  EXPECT_FALSE(recbuf_has_old(name_, b.b));
  // Not a single-bit change but a reset to the state of a new buffer; it also ends the
  // whole-record state that recbuf_mark_all_loaded set.
  recbuf_mark_all_unread(b.b);
  EXPECT_EQ(states(b.b), (std::vector<int>{2, 2, 2}));
  EXPECT_FALSE(recbuf_whole_record(b.b));
}

TEST_F(RecordBufferTest, UnpackingAnEntryFillsTheOldValues) {
  RecordValues v(t_.get());
  fill(v, "Ada", 36);
  Buffer b(t_.get());
  // A pending edit is forgotten by the read.
  TypedValue edit;
  edit.word = 1;
  // Age has to read 36 after the unpacking; a 1 would mean that this value had survived the read.
  ASSERT_FALSE(recbuf_store_value(age_, b.b, &edit));
  put_entry(b.b, v);
  ASSERT_FALSE(recbuf_unpack_entry(b.b));
  EXPECT_EQ(states(b.b), (std::vector<int>{3, 3, 3}));
  EXPECT_TRUE(recbuf_whole_record(b.b));
  EXPECT_EQ(text_of(*recbuf_current_value(name_, b.b)), "Ada");
  EXPECT_EQ(recbuf_current_value(age_, b.b)->word, 36);
  EXPECT_EQ(recbuf_current_value(born_, b.b)->date.year, 1990);
  EXPECT_EQ(recbuf_current_type(name_, b.b), kTypeText);
  // The text borrows the entry copy until it is detached.
  EXPECT_FALSE(recbuf_old_value_slot(name_, b.b)->text.owns());
  // Until here the name points into the entry's bytes and would change or vanish with them.
  // Detaching gives it a block of its own with the same text.
  ASSERT_FALSE(recbuf_detach_texts(b.b));
  EXPECT_TRUE(recbuf_old_value_slot(name_, b.b)->text.owns());
  EXPECT_EQ(text_of(*recbuf_current_value(name_, b.b)), "Ada");
}

TEST_F(RecordBufferTest, ValuesAreMadeWhenAskedForFromTheRecordReadLast) {
  // Records read one after another, fields asked for in any order or not
  // at all: every value asked for is the last record's.
  Buffer b(t_.get());
  const char* names[] = {"Ada", "Grace", "Edsger"};
  for (int i = 0; i < 3; ++i) {
    RecordValues v(t_.get());
    fill(v, names[i], 30 + i);
    put_entry(b.b, v);
    ASSERT_FALSE(recbuf_unpack_entry(b.b));
    // A field counts as loaded as soon as the entry is unpacked, even if its value has not been
    // made yet, so the states cannot tell the two apart.
    EXPECT_EQ(states(b.b), (std::vector<int>{3, 3, 3}));
    // Grace's record is replaced before anyone looks at it; nothing of it may show up in Edsger's.
    if (i == 1) continue;  // read, never asked
    EXPECT_EQ(recbuf_current_value(age_, b.b)->word, 30 + i);
    EXPECT_EQ(recbuf_current_type(born_, b.b), kTypeDate);
  }
  EXPECT_EQ(text_of(*recbuf_current_value(name_, b.b)), "Edsger");
  EXPECT_EQ(recbuf_current_value(born_, b.b)->date.year, 1990);

  // Whoever takes the entry copy to write into it finds every value made
  // first: values that do not borrow keep what the record said.
  RecordValues next(t_.get());
  fill(next, "Barbara", 50);
  put_entry(b.b, next);
  ASSERT_FALSE(recbuf_unpack_entry(b.b));
  ByteBuffer* entry = nullptr;
  // Asking for the entry copy is what makes the outstanding values, because the caller may
  // overwrite the bytes they come from.
  ASSERT_FALSE(recbuf_entry_copy(b.b, &entry));
  // Wipes the record's bytes. Age and Born were copied out and survive; Name is not checked, since
  // a text borrows these bytes.
  std::memset(entry->data.bytes(), 0xEE, entry->length);
  EXPECT_EQ(recbuf_current_value(age_, b.b)->word, 50);
  EXPECT_EQ(recbuf_current_value(born_, b.b)->date.year, 1990);

  // A packed image is made from the values asked for or not.
  put_entry(b.b, next);
  ASSERT_FALSE(recbuf_unpack_entry(b.b));
  ByteBuffer* image = nullptr;
  ASSERT_FALSE(buffer_create(0, &image));
  // Packed right after the unpacking, with no field asked for in between, so packing itself must
  // fetch the values. The image has to equal the entry byte for byte.
  ASSERT_FALSE(recbuf_pack(b.b, image, false));
  EXPECT_EQ(image->length, b->entry->length);
  EXPECT_EQ(std::memcmp(buffer_bytes(image), buffer_bytes(b->entry), image->length), 0);
  ASSERT_FALSE(buffer_free(&image, Err()));
}

TEST_F(RecordBufferTest, ADamagedEntryIsNeverReadAsLoaded) {
  RecordValues v(t_.get());
  fill(v, "Grace", 40);
  Buffer b(t_.get());
  put_entry(b.b, v);
  // Done after put_entry, which would set the full length again.
  b->entry->length -= 4;  // cut the Date short
  Err e = recbuf_unpack_entry(b.b);
  EXPECT_STREQ(e.text(), "Internal error: record lookup failed");
  // No field is left half loaded: even Name and Age, which lie before the cut, go back to unread,
  // and the entry is dropped.
  EXPECT_EQ(states(b.b), (std::vector<int>{2, 2, 2}));
  EXPECT_FALSE(recbuf_whole_record(b.b));
  EXPECT_EQ(b->entry, nullptr);
}

TEST_F(RecordBufferTest, LoadingAKeyFillsOnlyTheKeyFields) {
  RecordValues v(t_.get());
  fill(v, "Key", 7);
  Block packed;
  uint32_t key_length = 0, length = 0;
  ASSERT_FALSE(record_pack(t_.get(), v, {}, &packed.anchor, &key_length, &length));
  Buffer b(t_.get());
  // The key fields come first in a packed record, so its first key_length bytes are a complete
  // key. Only Name gets the loaded state; Age and Born stay unread.
  ASSERT_FALSE(recbuf_load_key(b.b, &packed.anchor, 0, key_length));
  EXPECT_EQ(states(b.b), (std::vector<int>{3, 2, 2}));
  EXPECT_EQ(text_of(*recbuf_current_value(name_, b.b)), "Key");
  EXPECT_FALSE(recbuf_whole_record(b.b));
  // Starts at the end of the packed bytes, so the four bytes asked for are not there and the call
  // must fail.
  EXPECT_TRUE(recbuf_load_key(b.b, &packed.anchor, length, 4).is_error());
}

TEST_F(RecordBufferTest, NullsForARecordThatIsNotThere) {
  Buffer b(t_.get());
  // Fills in the null values; the fields are then marked as loaded, because a slot with neither an
  // old nor a new value shows nothing at all, not even a null.
  recbuf_set_nulls(b.b);
  recbuf_mark_all_loaded(b.b);
  EXPECT_TRUE(value_is_null(kTypeText, *recbuf_current_value(name_, b.b)));
  EXPECT_TRUE(value_is_null(kTypeInteger, *recbuf_current_value(age_, b.b)));
  EXPECT_TRUE(value_is_null(kTypeDate, *recbuf_current_value(born_, b.b)));
}

TEST_F(RecordBufferTest, TheDataAreaGrowsByWholeSteps) {
  Buffer b(t_.get());
  Block bytes(std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e'});
  FlexAnchor* anchor = nullptr;
  uint32_t at = 99;
  // One byte takes up four: space is handed out in multiples of 4, so the next piece starts at
  // offset 4.
  ASSERT_FALSE(recbuf_add_data(b.b, &bytes.anchor, 0, 1, &anchor, &at));
  EXPECT_EQ(anchor, &b->data);
  EXPECT_EQ(at, 0u);
  EXPECT_EQ(b->data_used, 4u);
  EXPECT_GE(b->data_capacity, 4u + kDataAreaStep);
  // Fill the area up to its end: the next byte grows it by a whole step.
  const uint32_t room = b->data_capacity - b->data_used;
  std::vector<uint8_t> big(room - 4, 'x');
  Block filler(big);
  ASSERT_FALSE(recbuf_add_data(b.b, &filler.anchor, 0, room - 4, &anchor, &at));
  const uint32_t used = b->data_used;
  ASSERT_FALSE(recbuf_add_data(b.b, &bytes.anchor, 4, 1, &anchor, &at));
  EXPECT_EQ(at, used);
  EXPECT_GE(b->data_capacity - b->data_used, kDataAreaStep);
  // The piece is found by anchor and offset, which still holds after the area has grown.
  EXPECT_EQ(b->data.bytes()[at], 'e');
  // A source outside its block is refused.
  EXPECT_TRUE(recbuf_add_data(b.b, &bytes.anchor, 3, 5, &anchor, &at).is_error());
  // A failed growth leaves the area as it was.
  const uint32_t capacity = b->data_capacity;
  // As large as the whole area, so it cannot fit in what is free and the store has to grow the
  // area, where the armed failure hits it.
  std::vector<uint8_t> huge(capacity, 'y');
  Block more(huge);
  FlexFailNext fail(1);
  Err e = recbuf_add_data(b.b, &more.anchor, 0, capacity, &anchor, &at);
  fail.arm(0);
  EXPECT_TRUE(e.is_error());
  EXPECT_EQ(b->data_capacity, capacity);
  EXPECT_EQ(b->data_used, used + 4);
}

// Formulas that read fields, for the dependants walk: a code block stands
// for the list of fields it reads.
std::map<const CodeBlock*, std::vector<FieldDesc*>>& code_reads() {
  // Shared by all the tests that use it and keyed by block address, so the fixture empties it at
  // the end; otherwise a later block at the same address would find old entries.
  static std::map<const CodeBlock*, std::vector<FieldDesc*>> reads;
  return reads;
}

// Visits the fields that the code reads directly and stops with false as soon as a visit returns
// false. Code without an entry reads nothing and gives true.
bool walk_code(const CodeBlock* code, bool (*visit)(FieldDesc*, void*), void* context) {
  for (FieldDesc* f : code_reads()[code])
    if (!visit(f, context)) return false;
  return true;
}

class DependantsTest : public RecordBufferTest {
 protected:
  // Builds a chain: Twice reads Age, and More reads Twice but not Age. The code pointers are
  // addresses of code_ elements, used here only as map keys and not as real code blocks.
  DependantsTest() {
    recbuf_set_code_walk(walk_code);
    twice_ = t_.add(kTypeFormula, 0, "Twice");
    twice_->result_type = twice_->result_cache = kTypeInteger;
    twice_->code = reinterpret_cast<CodeBlock*>(&code_[0]);
    code_reads()[twice_->code] = {age_};
    more_ = t_.add(kTypeFormula, 0, "More");
    more_->result_type = more_->result_cache = kTypeInteger;
    more_->code = reinterpret_cast<CodeBlock*>(&code_[1]);
    code_reads()[more_->code] = {twice_};
  }
  ~DependantsTest() override {
    // Runs before the base class destroys the table, so the table is not left holding code
    // pointers that lead into code_.
    twice_->code = more_->code = nullptr;
    code_reads().clear();
    recbuf_set_code_walk(nullptr);
  }
  FieldDesc* twice_;
  FieldDesc* more_;
  int code_[2] = {};
};

TEST_F(DependantsTest, AChangeMakesEveryFormulaThatReadsItStale) {
  Buffer b(t_.get());
  recbuf_mark_all_loaded(b.b);
  // More lists only Twice, so it becomes stale only if the walk goes on from one formula to the
  // next. Age itself stays current, being the field that changed.
  recbuf_invalidate_dependants(age_, b.b);
  EXPECT_FALSE(recbuf_is_current(twice_, b.b));
  EXPECT_FALSE(recbuf_is_current(more_, b.b));  // through Twice
  EXPECT_TRUE(recbuf_is_current(born_, b.b));
  EXPECT_TRUE(recbuf_is_current(age_, b.b));
}

TEST_F(DependantsTest, AvailabilityFollowsWhatFormulasRead) {
  Buffer b(t_.get());
  EXPECT_FALSE(recbuf_field_available(age_, b.b));
  EXPECT_FALSE(recbuf_field_available(twice_, b.b));
  // One stored value is enough for all three: Age has it, Twice reads Age, and More reads Twice.
  recbuf_set_old(age_, b.b, true);
  EXPECT_TRUE(recbuf_field_available(age_, b.b));
  EXPECT_TRUE(recbuf_field_available(twice_, b.b));
  EXPECT_TRUE(recbuf_field_available(more_, b.b));
  // No code means no field to wait for.
  EXPECT_TRUE(code_fields_available(nullptr, b.b));
  // A real table's formulas are available once the whole record is.
  recbuf_set_old(age_, b.b, false);
  t_.get()->real_table = 1;
  recbuf_mark_all_loaded(b.b);
  // Takes away the one value that Twice reads. In a table that is not real this made Twice
  // unavailable; here the loaded record decides.
  recbuf_set_old(age_, b.b, false);
  EXPECT_TRUE(recbuf_field_available(twice_, b.b));
}

}  // namespace
