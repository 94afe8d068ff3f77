/*
 * Checks how record values become stored bytes and how they come back, by comparing exact byte
 * images and by round trips through small tables built field by field. The usual path is a
 * TestTable for the layout, a RecordValues filled by field index, pack() to get the bytes, then
 * unpack() into a second RecordValues that is compared with the first. Tests that depend on where
 * the bytes live, such as borrowing, offsets and packing in place, skip those helpers and hold a
 * Block themselves. The last group feeds in damaged or impossible input and checks both the error
 * and what is left in the values or the block.
 */
#include "storage/records/record_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/records/record_values.h"
#include "test_table.h"

namespace QB_FILE_NS {

using Bytes = std::vector<uint8_t>;

// What one pack gave. The bytes are filled in only when error is clear, so callers check error
// before they look at them.
struct Packed {
  Err error;
  Bytes bytes;
  uint32_t key_length = 0;
};

// Packs into a fresh empty block and copies the first length bytes out, so the result outlives the
// block and can be compared or damaged freely.
Packed pack(const TableDesc* table, RecordValues& values, RecordCodecOptions options = {}) {
  Block block;
  Packed p;
  uint32_t length = 0;
  p.error = record_pack(table, values, options, &block.anchor, &p.key_length, &length);
  if (!p.error) p.bytes = block.first(length);
  return p;
}

// Unpacks from a block that lives only for this call. Values unpacked with the borrow option would
// still refer to its anchor after the return, so borrowing tests must hold their own Block.
Err unpack(const TableDesc* table, RecordValues& values, const Bytes& bytes,
           RecordCodecOptions options = {}) {
  Block block(bytes);
  return record_unpack(table, values, options, &block.anchor, 0, static_cast<uint32_t>(bytes.size()));
}

// The record of a Text key "abc" and an Integer 5, in a table of those two.
Packed pack_abc_five(TestTable& t) {
  t.add(kTypeText, kFieldKey);
  t.add(kTypeInteger);
  RecordValues v(t.get());
  EXPECT_FALSE(v.set_text(0, "abc"));
  v.set_word(1, kTypeInteger, 5);
  return pack(t.get(), v);
}

// One field of every storable type, in type order.
struct EveryType {
  // The loop adds the types in order, so a field's index is its distance from kTypeText: 0 is the
  // Text, 2 the Integer, 8 the Interval. The index numbers in the two helpers below rest on this
  // order.
  TestTable t;
  EveryType() {
    for (FieldType type = kTypeText; type <= kTypeInterval; ++type) t.add(type);
  }
};

// Gives fixed values to the fields of an EveryType table, leaving field 7 unset. The values must
// stay in step with expect_every_type. A failing ASSERT here returns from this helper only; the
// calling test goes on.
void fill_every_type(RecordValues& v) {
  ASSERT_FALSE(v.set_text(0, "hello"));
  v.set_word(1, kTypeBoolean, 1);
  v.set_word(2, kTypeInteger, -123456);
  v.set_real(3, -2.5e-7);
  // The bytes hold a zero in the middle, so the length 4 is passed explicitly; anything that
  // stopped at the zero would keep two bytes.
  ASSERT_FALSE(v.set_bytes(4, kTypeGraphic, "\x01\x02\x00\x03", 4, kContentDraw));
  ASSERT_FALSE(v.set_bytes(5, kTypeFile, "file bytes", 10, kContentText));
  v.set_date(6, 1999, date_pack(12, 31, 23, 59, 58));
  // Mixes a negative part and an absent one with plain numbers, so that a lost sign or a lost
  // absent mark shows up.
  v.set_interval(8, IntervalValue{{1, -2, 3, kIntervalAbsent, 5, 6}});
}

void expect_every_type(const RecordValues& v) {
  EXPECT_EQ(text_of(v.value(0)), "hello");
  EXPECT_EQ(v.value(0).text.content_type, kContentText);
  EXPECT_EQ(v.value(1).word, 1);
  EXPECT_EQ(v.value(2).word, -123456);
  EXPECT_EQ(v.value(3).real, -2.5e-7);
  // The length argument keeps the embedded zero in the expected string; without it the string
  // would end after two bytes.
  EXPECT_EQ(text_of(v.value(4)), std::string("\x01\x02\x00\x03", 4));
  EXPECT_EQ(v.value(4).text.content_type, kContentDraw);
  EXPECT_EQ(text_of(v.value(5)), "file bytes");
  EXPECT_EQ(v.value(6).date.year, 1999);
  EXPECT_EQ(v.value(6).date.packed, date_pack(12, 31, 23, 59, 58));
  const int32_t parts[6] = {1, -2, 3, kIntervalAbsent, 5, 6};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(v.value(8).interval.part[i], parts[i]);
}


// --- The stored layout -----------------------------------------------------------

TEST(RecordPack, TextKeyThenInteger) {
  // The length byte and three letters fill exactly four bytes, so the Integer follows at offset 4
  // with no padding, low byte first. The key part ends there too, hence the key length of 4.
  TestTable t;
  Packed p = pack_abc_five(t);
  ASSERT_FALSE(p.error) << p.error.text();
  EXPECT_EQ(p.bytes, (Bytes{3, 'a', 'b', 'c', 5, 0, 0, 0}));
  EXPECT_EQ(p.key_length, 4u);
}

// A text below 128 bytes has a one-byte length. From 128 on the length takes four bytes, high byte
// first, with the top bit of the first byte set as the mark: 70000 is 0x11170, stored as 80 01 11
// 70.
TEST(RecordPack, TextLengthForms) {
  struct Case {
    size_t length;
    Bytes header;
  } cases[] = {
      {0, {0}},
      {127, {0x7F}},
      {128, {0x80, 0, 0, 0x80}},
      {200, {0x80, 0, 0, 0xC8}},
      {70000, {0x80, 0x01, 0x11, 0x70}},
  };
  for (const Case& c : cases) {
    TestTable t;
    t.add(kTypeText);
    RecordValues v(t.get());
    const std::string text(c.length, 'x');
    // The length goes in explicitly, which also covers the empty text.
    ASSERT_FALSE(v.set_bytes(0, kTypeText, text.data(), static_cast<uint32_t>(text.size()), kContentText));
    Packed p = pack(t.get(), v);
    ASSERT_FALSE(p.error);
    ASSERT_GE(p.bytes.size(), c.header.size());
    EXPECT_EQ(Bytes(p.bytes.begin(), p.bytes.begin() + static_cast<long>(c.header.size())), c.header)
        << c.length;
    // Header and text together are rounded up to a multiple of 4: an empty text takes 1 byte and
    // is stored in 4, while 200 bytes with a 4-byte header take exactly 204.
    EXPECT_EQ(p.bytes.size(), (c.header.size() + c.length + 3) / 4 * 4) << c.length;

    RecordValues back(t.get());
    ASSERT_FALSE(unpack(t.get(), back, p.bytes));
    EXPECT_EQ(text_of(back.value(0)), text);
  }
}

// The double 1.0 is 0x3FF0000000000000. Its two halves are swapped compared with a plain
// little-endian double, so copying the eight bytes straight from memory on such a machine would
// fail here.
TEST(RecordPack, RealStoresHighWordFirst) {
  TestTable t;
  t.add(kTypeReal);
  RecordValues v(t.get());
  v.set_real(0, 1.0);
  Packed p = pack(t.get(), v);
  ASSERT_FALSE(p.error);
  // The words 0x3FF00000 then 0x00000000, each little-endian.
  EXPECT_EQ(p.bytes, (Bytes{0x00, 0x00, 0xF0, 0x3F, 0, 0, 0, 0}));
}

// The Boolean takes one byte, then three zero bytes bring the Integer to offset 4. The Text at 8
// uses two bytes and is padded to 12, where the Graphic puts its content word, its length word and
// its single byte, padded again to 24. The gaps must be zero, or equal records would have
// different images.
TEST(RecordPack, AlignmentAndZeroPadding) {
  TestTable t;
  t.add(kTypeBoolean);
  t.add(kTypeInteger);
  t.add(kTypeText);
  t.add(kTypeGraphic);
  RecordValues v(t.get());
  v.set_word(0, kTypeBoolean, 2);
  v.set_word(1, kTypeInteger, 0x01020304);
  ASSERT_FALSE(v.set_text(2, "z"));
  ASSERT_FALSE(v.set_bytes(3, kTypeGraphic, "q", 1, kContentDraw));
  Packed p = pack(t.get(), v);
  ASSERT_FALSE(p.error);
  EXPECT_EQ(p.bytes, (Bytes{2,    0,    0, 0, 4, 3, 2, 1, 1,   'z', 0, 0,  //
                            0xFF, 0x0A, 0, 0, 1, 0, 0, 0, 'q', 0,   0, 0}));
  EXPECT_EQ(p.key_length, 0u);  // no field is a key
}

// Small fields follow each other without gaps: "ab" takes three bytes and the Boolean the fourth,
// so the key part is exactly 4 bytes and the next Text starts at offset 4.
TEST(RecordPack, KeyLengthIsAlignedAfterTheKeyFields) {
  TestTable t;
  t.add(kTypeText, kFieldKey);
  t.add(kTypeBoolean, kFieldKey);
  t.add(kTypeText);
  RecordValues v(t.get());
  ASSERT_FALSE(v.set_text(0, "ab"));
  v.set_word(1, kTypeBoolean, 0);
  ASSERT_FALSE(v.set_text(2, "c"));
  Packed p = pack(t.get(), v);
  ASSERT_FALSE(p.error);
  EXPECT_EQ(p.bytes, (Bytes{2, 'a', 'b', 0, 1, 'c', 0, 0}));
  EXPECT_EQ(p.key_length, 4u);

  // With key_only the packing stops after the key fields, and the result equals the first
  // key_length bytes of the full record.
  RecordCodecOptions key_only;
  key_only.key_only = true;
  Packed k = pack(t.get(), v, key_only);
  ASSERT_FALSE(k.error);
  EXPECT_EQ(k.bytes, (Bytes{2, 'a', 'b', 0}));
  EXPECT_EQ(k.key_length, 4u);

  // The key part alone unpacks the key fields; the rest stays as it was.
  RecordValues back(t.get());
  // Field 2 gets a value beforehand to show that a key-only unpack doesn't touch it, instead of
  // setting it to null as an ordinary unpack does for fields the record lacks.
  ASSERT_FALSE(back.set_text(2, "kept"));
  ASSERT_FALSE(unpack(t.get(), back, k.bytes, key_only));
  EXPECT_EQ(text_of(back.value(0)), "ab");
  EXPECT_EQ(back.value(1).word, 0);
  EXPECT_EQ(text_of(back.value(2)), "kept");
  // A whole record unpacks under key_only too.
  ASSERT_FALSE(unpack(t.get(), back, p.bytes, key_only));
}

// --- Round trips ------------------------------------------------------------------

TEST(RecordRoundTrip, EveryTypeOwnedAndBorrowed) {
  // Unpacks one image twice, first into values that own their bytes and then into values that
  // borrow them. Both must read the same; only the ownership differs.
  EveryType e;
  RecordValues v(e.t.get());
  fill_every_type(v);
  Packed p = pack(e.t.get(), v);
  ASSERT_FALSE(p.error) << p.error.text();
  EXPECT_EQ(p.bytes.size() % 4, 0u);

  RecordValues owned(e.t.get());
  ASSERT_FALSE(unpack(e.t.get(), owned, p.bytes));
  expect_every_type(owned);
  EXPECT_TRUE(owned.value(0).text.owns());

  // Borrowed values point into the record's own block.
  Block block(p.bytes);
  // The block is declared before the borrowing values and so outlives them, as their text refers
  // to its anchor.
  RecordCodecOptions borrow;
  borrow.borrow = true;
  RecordValues borrowed(e.t.get());
  ASSERT_FALSE(
      record_unpack(e.t.get(), borrowed, borrow, &block.anchor, 0, static_cast<uint32_t>(p.bytes.size())));
  expect_every_type(borrowed);
  EXPECT_FALSE(borrowed.value(0).text.owns());
  EXPECT_EQ(borrowed.value(0).text.anchor_ref(), &block.anchor);
}

// Tables of every width, across the number of fields a record's walk
// keeps on the stack: each value comes back, in its place, whether the
// record is packed from owned values or again from its own bytes.
TEST(RecordRoundTrip, TablesOfEveryWidth) {
  // The widths sit on and around 8, 16 and 32, plus 1 for a table of just the key and 70 for one
  // well past the rest.
  for (int width : {1, 7, 8, 9, 16, 17, 31, 32, 33, 70}) {
    TestTable t;
    t.add(kTypeInteger, kFieldKey);
    // The type follows from i % 3: 0 is Text, 1 Integer, 2 Real. The filling and the checking
    // loops below repeat the same rule, so a change here must be made in all three.
    for (int i = 1; i < width; ++i) t.add(i % 3 == 0 ? kTypeText : i % 3 == 1 ? kTypeInteger : kTypeReal);
    RecordValues v(t.get());
    v.set_word(0, kTypeInteger, width);
    for (int i = 1; i < width; ++i) {
      if (i % 3 == 0)
        ASSERT_FALSE(v.set_text(i, ("text " + std::to_string(i)).c_str()));
      else if (i % 3 == 1)
        v.set_word(i, kTypeInteger, i * 1000 + width);
      else
        v.set_real(i, i + width / 100.0);
    }
    Packed p = pack(t.get(), v);
    ASSERT_FALSE(p.error) << width << ": " << p.error.text();
    RecordValues back(t.get());
    ASSERT_FALSE(unpack(t.get(), back, p.bytes)) << width;
    // Packing the unpacked values must give the very same bytes, which also catches differences in
    // padding or headers that comparing values would miss.
    Packed again = pack(t.get(), back);
    ASSERT_FALSE(again.error) << width;
    EXPECT_EQ(again.bytes, p.bytes) << width;
    EXPECT_EQ(back.value(0).word, width);
    for (int i = 1; i < width; ++i) {
      if (i % 3 == 0)
        EXPECT_EQ(text_of(back.value(i)), "text " + std::to_string(i)) << width << ", field " << i;
      else if (i % 3 == 1)
        EXPECT_EQ(back.value(i).word, i * 1000 + width) << width << ", field " << i;
      else
        EXPECT_EQ(back.value(i).real, i + width / 100.0) << width << ", field " << i;
    }
  }
}

// The receiving values are filled first, so a null found afterwards was written by the unpack and
// isn't just the starting state.
TEST(RecordRoundTrip, NullsOfEveryType) {
  EveryType e;
  RecordValues v(e.t.get());  // all null
  Packed p = pack(e.t.get(), v);
  ASSERT_FALSE(p.error);
  RecordValues back(e.t.get());
  fill_every_type(back);
  ASSERT_FALSE(unpack(e.t.get(), back, p.bytes));
  for (int i = 0; i < back.count(); ++i) {
    // A Formula field is passed over here because a record normally stores nothing for it.
    if (back.type(i) != kTypeFormula) {
      EXPECT_TRUE(value_is_null(back.type(i), back.value(i))) << i;
    }
  }
  EXPECT_EQ(back.value(4).text.content_type, kContentDraw);  // a Graphic null keeps its kind
}

TEST(RecordRoundTrip, RecordAtAnOffsetOfItsBlock) {
  EveryType e;
  RecordValues v(e.t.get());
  fill_every_type(v);
  Packed p = pack(e.t.get(), v);
  // Twelve bytes go in front and one behind, all 0xEE. Reading from the block's start, or
  // measuring the record by the block's size, would meet these bytes and fail. The offset 12 is a
  // multiple of 4, so the record's alignment is kept.
  Bytes shifted(12 + p.bytes.size() + 1, 0xEE);
  std::copy(p.bytes.begin(), p.bytes.end(), shifted.begin() + 12);
  Block block(shifted);
  RecordValues back(e.t.get());
  ASSERT_FALSE(record_unpack(e.t.get(), back, {}, &block.anchor, 12, static_cast<uint32_t>(p.bytes.size())));
  expect_every_type(back);
}

TEST(RecordRoundTrip, RepackFromItsOwnBytes) {
  // Values borrowed from the entry are packed back into the same entry,
  // which must grow: they are read before the block moves.
  TestTable t;
  t.add(kTypeText);
  t.add(kTypeText);
  RecordValues v(t.get());
  ASSERT_FALSE(v.set_text(0, "first"));
  ASSERT_FALSE(v.set_text(1, std::string(300, 's').c_str()));
  Block block;
  uint32_t key_length = 0, length = 0;
  ASSERT_FALSE(record_pack(t.get(), v, {}, &block.anchor, &key_length, &length));
  RecordCodecOptions borrow;
  borrow.borrow = true;
  // After this unpack both texts are borrowed from the block. Setting field 0 makes only that one
  // independent; field 1 still reads from the block that the next pack writes to.
  RecordValues in_place(t.get());
  ASSERT_FALSE(record_unpack(t.get(), in_place, borrow, &block.anchor, 0, length));
  ASSERT_FALSE(in_place.set_text(0, std::string(500, 'f').c_str()));  // now longer than the block
  // The block holds a record of a little over 300 bytes and now needs more than 800. If it grew or
  // was overwritten before field 1 had been read, the 300 letters would be lost.
  ASSERT_FALSE(record_pack(t.get(), in_place, {}, &block.anchor, &key_length, &length));
  RecordValues back(t.get());
  ASSERT_FALSE(record_unpack(t.get(), back, {}, &block.anchor, 0, length));
  EXPECT_EQ(text_of(back.value(0)), std::string(500, 'f'));
  EXPECT_EQ(text_of(back.value(1)), std::string(300, 's'));
}

TEST(RecordRoundTrip, AValueBuiltWherePackingPutsItStaysThere) {
  // An Integer key and a File value: the value's bytes built in the block
  // behind room for the head are packed around, not copied; a value built
  // anywhere else is packed as any other.  The record is the same.
  TestTable t;
  t.add(kTypeInteger, kFieldKey);
  t.add(kTypeFile);
  // Builds at least 4000 bytes of changing text; as each chunk has its own number, a shift by a
  // few bytes can't go unnoticed.
  const std::string bytes = [] {
    std::string b;
    for (int k = 0; b.size() < 4000; ++k) b += "chunk " + std::to_string(k) + ";";
    return b;
  }();
  RecordValues plain(t.get());
  plain.set_word(0, kTypeInteger, 65536);
  ASSERT_FALSE(plain.set_bytes(1, kTypeFile, bytes.data(), static_cast<uint32_t>(bytes.size()), kContentText));
  // The ordinary pack sets the standard: both ways of building the value below must give these
  // bytes.
  const Packed expected = pack(t.get(), plain);
  ASSERT_FALSE(expected.error);

  // The value is left empty here, since where its bytes start depends on what precedes them and
  // not on their length: 4 for the key, 4 for the content kind and 4 for the length make 12.
  RecordValues empty(t.get());
  empty.set_word(0, kTypeInteger, 65536);
  ASSERT_FALSE(empty.set_bytes(1, kTypeFile, nullptr, 0, kContentText));
  uint32_t at = 0;
  ASSERT_FALSE(record_pack_bytes_at(t.get(), empty, {}, 1, &at));
  EXPECT_EQ(at, 12u) << "the key word, then the content kind and length words";
  // The first offset is where packing puts the bytes anyway; the second is four bytes off, so the
  // value has to be moved even though it lies in the same block.
  for (const uint32_t offset : {at, at + 4}) {
    Block block;
    // Leaves eight spare bytes behind the value. The 0xEE fill then reveals a head or padding byte
    // that packing failed to write.
    const size_t size = offset + bytes.size() + 8;
    ASSERT_FALSE(flex_alloc(static_cast<long>(size), &block.anchor));
    std::memset(block.anchor.bytes(), 0xEE, size);
    std::memcpy(block.anchor.bytes() + offset, bytes.data(), bytes.size());
    // Taken before packing, so that an unchanged address afterwards shows the block was neither
    // replaced nor moved.
    const void* before = block.anchor.get();
    RecordValues built(t.get());
    built.set_word(0, kTypeInteger, 65536);
    // Ties the value to a place in the block by anchor and offset, without copying it. The anchor
    // is the same one that is passed to record_pack, which lets packing find that source and
    // target coincide.
    built.borrow_bytes(1, kTypeFile, &block.anchor, offset, static_cast<uint32_t>(bytes.size()), kContentText);
    uint32_t key_length = 0, length = 0;
    ASSERT_FALSE(record_pack(t.get(), built, {}, &block.anchor, &key_length, &length));
    EXPECT_EQ(block.first(length), expected.bytes) << offset;
    EXPECT_EQ(key_length, expected.key_length);
    if (offset == at) { EXPECT_EQ(block.anchor.get(), before) << "packed in place"; }
  }
}

TEST(RecordRoundTrip, FieldsAddedLaterReadAsNull) {
  TestTable t;
  Packed old = pack_abc_five(t);
  ASSERT_FALSE(old.error);

  // The old record ends after 8 bytes, while the grown table has two more fields. A record that
  // ends cleanly before a field is no error: the field reads as null, whichever type comes third,
  // and so does the Integer after it.
  for (FieldType type = kTypeText; type <= kTypeInterval; ++type) {
    TestTable grown;
    grown.add(kTypeText, kFieldKey);
    grown.add(kTypeInteger);
    grown.add(type);
    grown.add(kTypeInteger);
    RecordValues back(grown.get());
    EXPECT_FALSE(unpack(grown.get(), back, old.bytes)) << type;
    EXPECT_EQ(back.value(1).word, 5);
    if (type != kTypeFormula) {
      EXPECT_TRUE(value_is_null(type, back.value(2))) << type;
    }
    EXPECT_EQ(back.value(3).word, kIntNull);
  }
}

// By default the formula adds no bytes, so the record is the Integer alone. With by_value_type it
// is stored as its result type, here an Integer.
TEST(RecordRoundTrip, FormulaFieldsPackNothingUnlessByValueType) {
  TestTable t;
  t.add(kTypeInteger);
  FieldDesc* formula = t.add(kTypeFormula);
  formula->result_cache = kTypeInteger;
  RecordValues declared(t.get());
  declared.set_word(0, kTypeInteger, 7);
  Packed p = pack(t.get(), declared);
  ASSERT_FALSE(p.error);
  EXPECT_EQ(p.bytes, (Bytes{7, 0, 0, 0}));

  RecordCodecOptions by_value;
  by_value.by_value_type = true;
  // The second argument makes the values hold formula results by their value type. The values and
  // the codec option must agree, for packing as well as for unpacking.
  RecordValues results(t.get(), true);
  results.set_word(0, kTypeInteger, 7);
  results.set_word(1, kTypeInteger, 9);
  Packed q = pack(t.get(), results, by_value);
  ASSERT_FALSE(q.error);
  EXPECT_EQ(q.bytes, (Bytes{7, 0, 0, 0, 9, 0, 0, 0}));
  RecordValues back(t.get(), true);
  ASSERT_FALSE(unpack(t.get(), back, q.bytes, by_value));
  EXPECT_EQ(back.value(1).word, 9);
}

// With companion_words, each field is followed by an aligned word of its own. The formula stores
// no value yet still has its word, so 0x100 and 0x101 stand next to each other before the text.
TEST(RecordRoundTrip, CompanionWordsOfAViewNode) {
  TestTable t;
  t.add(kTypeBoolean);
  t.add(kTypeFormula);
  t.add(kTypeText);
  RecordValues v(t.get());
  v.set_word(0, kTypeBoolean, 1);
  ASSERT_FALSE(v.set_text(2, "x"));
  for (int i = 0; i < 3; ++i) v.set_companion_word(i, 0x100u + static_cast<uint32_t>(i));
  RecordCodecOptions view;
  view.companion_words = true;
  Packed p = pack(t.get(), v, view);
  ASSERT_FALSE(p.error);
  EXPECT_EQ(p.bytes, (Bytes{1, 0, 0, 0, 0x00, 1, 0, 0, 0x01, 1, 0, 0, 1, 'x', 0, 0, 0x02, 1, 0, 0}));
  RecordValues back(t.get());
  ASSERT_FALSE(unpack(t.get(), back, p.bytes, view));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(back.companion_word(i), 0x100u + static_cast<uint32_t>(i));

  // A record without the later fields gives their companion words as 0.
  RecordValues shorter(t.get());
  // Starts from 77 to prove that the word is reset. The first 12 bytes hold the Boolean and the
  // words of fields 0 and 1, so field 2 and its word are absent.
  shorter.set_companion_word(2, 77);
  ASSERT_FALSE(unpack(t.get(), shorter, Bytes(p.bytes.begin(), p.bytes.begin() + 12), view));
  EXPECT_EQ(shorter.companion_word(1), 0x101u);
  EXPECT_EQ(shorter.companion_word(2), 0u);
  EXPECT_EQ(shorter.value(2).text.length, 0);
}

// The list form stores chosen fields only, each behind a 4-byte position, and closes with a word
// of all ones. "hello" takes 6 bytes and is padded to 8 so that the next position is aligned; the
// total is 56.
TEST(RecordRoundTrip, FieldListForm) {
  EveryType e;
  RecordValues v(e.t.get());
  fill_every_type(v);
  const int32_t positions[] = {0, 3, 8};
  Block block;
  uint32_t length = 0;
  ASSERT_FALSE(record_pack_field_list(e.t.get(), v, {}, positions, 3, &block.anchor, &length));
  const Bytes bytes = block.first(length);
  // Position 0, "hello", aligned position 3, the Real, position 8, the
  // Interval, then the end mark.
  ASSERT_EQ(length, 4u + 8u + 4u + 8u + 4u + 24u + 4u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 10), (Bytes{0, 0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));

  RecordValues back(e.t.get());
  back.set_word(2, kTypeInteger, 42);  // not in the list: left alone
  ASSERT_FALSE(record_unpack_field_list(e.t.get(), back, {}, &block.anchor, 0, length));
  EXPECT_EQ(text_of(back.value(0)), "hello");
  EXPECT_EQ(back.value(3).real, -2.5e-7);
  EXPECT_EQ(back.value(8).interval.part[2], 3);
  EXPECT_EQ(back.value(2).word, 42);

  // Positions must rise, and they must exist: the table's last index is 8, so 9 is just beyond it.
  const int32_t falling[] = {3, 1};
  EXPECT_STREQ(record_pack_field_list(e.t.get(), v, {}, falling, 2, &block.anchor, &length).text(),
               "Internal error: record lookup failed");
  const int32_t beyond[] = {9};
  EXPECT_TRUE(record_pack_field_list(e.t.get(), v, {}, beyond, 1, &block.anchor, &length).is_error());
}

// A linked file name loses the database's directory when stored, and its separators become
// backslashes: the 19 characters of the name shrink to the 11 of "\pics\a.gif". Unpacking with the
// same path builds the full name again.
TEST(RecordRoundTrip, LinkedFileNamesAreRelativeToTheDatabase) {
  TestTable t;
  t.add(kTypeFile);
  t.add(kTypeGraphic);
  RecordValues v(t.get());
  const char* name = "/data/db/pics/a.gif";
  ASSERT_FALSE(v.set_bytes(0, kTypeFile, name, static_cast<uint32_t>(std::strlen(name)), kContentLinkedFile));
  ASSERT_FALSE(v.set_bytes(1, kTypeGraphic, name, static_cast<uint32_t>(std::strlen(name)), kContentDraw));
  RecordCodecOptions options;
  options.database_path = "/data/db/x.qb1";
  Packed p = pack(t.get(), v, options);
  ASSERT_FALSE(p.error);
  // Skips the content kind and length words, 4 bytes each, to reach the name.
  const std::string stored(p.bytes.begin() + 8, p.bytes.begin() + 8 + 11);
  EXPECT_EQ(stored, "\\pics\\a.gif");
  // Only the linked kind is rewritten.
  EXPECT_NE(std::string(p.bytes.begin(), p.bytes.end()).find(name), std::string::npos);

  Block block(p.bytes);
  RecordValues back(t.get());
  // Borrowing is on to show its limit: the full name isn't in the block, so it can't be borrowed
  // from there.
  options.borrow = true;
  ASSERT_FALSE(
      record_unpack(t.get(), back, options, &block.anchor, 0, static_cast<uint32_t>(p.bytes.size())));
  EXPECT_EQ(text_of(back.value(0)), name);
  EXPECT_EQ(back.value(0).text.content_type, kContentLinkedFile);
  EXPECT_TRUE(back.value(0).text.owns());  // a made name is the value's own
  EXPECT_EQ(text_of(back.value(1)), name);

  // Without a database path the name is kept as it is.
  Packed plain = pack(t.get(), v);
  EXPECT_EQ(std::string(plain.bytes.begin() + 8, plain.bytes.begin() + 8 + 19), name);
}

TEST(RecordRoundTrip, TheDatabasePathIsFoundOnlyForALinkedFile) {
  TestTable t;
  t.add(kTypeFile);
  t.add(kTypeInteger);
  // Being static, the counter can be used by a lambda that captures nothing; the path itself
  // reaches the lambda through path_context.
  static int asked;
  asked = 0;  // each run of the test counts afresh
  RecordCodecOptions options;
  options.find_database_path = [](const void* context) {
    ++asked;
    return static_cast<const char*>(context);
  };
  options.path_context = "/data/db/x.qb1";
  RecordValues v(t.get());
  const char* name = "/data/db/pics/a.gif";
  // The same name under another content kind is ordinary data, so neither packing nor unpacking
  // asks for the path.
  ASSERT_FALSE(v.set_bytes(0, kTypeFile, name, static_cast<uint32_t>(std::strlen(name)), kContentDraw));
  v.set_word(1, kTypeInteger, 7);
  Packed p = pack(t.get(), v, options);
  ASSERT_FALSE(p.error);
  Block block(p.bytes);
  RecordValues back(t.get());
  ASSERT_FALSE(record_unpack(t.get(), back, options, &block.anchor, 0, static_cast<uint32_t>(p.bytes.size())));
  EXPECT_EQ(asked, 0) << "no linked file, no path";

  ASSERT_FALSE(v.set_bytes(0, kTypeFile, name, static_cast<uint32_t>(std::strlen(name)), kContentLinkedFile));
  Packed linked = pack(t.get(), v, options);
  ASSERT_FALSE(linked.error);
  // One call for the pack, and a second for the unpack further down: the path is asked for again
  // by each operation that meets a linked file.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(std::string(linked.bytes.begin() + 8, linked.bytes.begin() + 8 + 11), "\\pics\\a.gif");
  Block linked_block(linked.bytes);
  ASSERT_FALSE(record_unpack(t.get(), back, options, &linked_block.anchor, 0,
                             static_cast<uint32_t>(linked.bytes.size())));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(text_of(back.value(0)), name);
}

// --- Failures ----------------------------------------------------------------------

TEST(RecordPack, TypesThatCannotBeStored) {
  for (FieldType type : {kTypeComment, kTypeVariant, kTypeDatabase}) {
    TestTable t;
    t.add(kTypeInteger);
    t.add(type);
    RecordValues v(t.get());
    Packed p = pack(t.get(), v);
    EXPECT_TRUE(p.error.is_error()) << type;
    EXPECT_NE(std::string(p.error.text()).find("Unrecognised field type"), std::string::npos);
    RecordValues back(t.get());
    EXPECT_TRUE(unpack(t.get(), back, {1, 0, 0, 0}).is_error());
  }
}

TEST(RecordPack, FailedAllocationLeavesTheEntry) {
  TestTable t;
  t.add(kTypeText);
  RecordValues v(t.get());
  ASSERT_FALSE(v.set_text(0, std::string(100, 'n').c_str()));
  Block block(Bytes{1, 2, 3, 4});
  uint32_t key_length = 99, length = 99;
  // Declared after the block and the values are set up, so that the failure falls on the
  // allocation made by packing. The 4-byte block is too small for a 100-letter text, so packing
  // has to allocate.
  FlexFailNext fail(1);
  EXPECT_TRUE(record_pack(t.get(), v, {}, &block.anchor, &key_length, &length).is_error());
  EXPECT_EQ(flex_size(&block.anchor), 4);
  EXPECT_EQ(block.first(4), (Bytes{1, 2, 3, 4}));
  // The length output is written only on success; the 99 is a value that packing could not give
  // here.
  EXPECT_EQ(length, 99u);
}

// Each case breaks one rule for a table of Text, Integer and Graphic: a length that runs past the
// record, a header or value cut short, bytes left over, or a total that isn't a multiple of 4. In
// the first, the length byte says 9 with only three bytes left.
TEST(RecordUnpack, DamagedRecordsGiveErBadRecAndNulls) {
  TestTable t;
  t.add(kTypeText, kFieldKey);
  t.add(kTypeInteger);
  t.add(kTypeGraphic);
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"text longer than the record", {9, 'a', 'b', 0}},
      {"long length form cut short", {0x80, 0}},
      {"long length beyond the record", {0x80, 0, 0x10, 0, 'a', 0, 0, 0}},
      {"huge long length", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
      {"integer cut short", {1, 'a', 0, 0, 5, 0}},
      {"graphic header cut short", {1, 'a', 0, 0, 5, 0, 0, 0, 0xFF, 0x0A, 0, 0}},
      {"graphic length beyond the record",
       {1, 'a', 0, 0, 5, 0, 0, 0, 0xFF, 0x0A, 0, 0, 9, 0, 0, 0, 'x', 0, 0, 0}},
      {"graphic length over 2 GB", {1, 'a', 0, 0, 5, 0, 0, 0, 0xFF, 0x0A, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF}},
      {"bytes after the last field", {1, 'a', 0, 0, 5, 0, 0, 0, 0xFF, 0x0A, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}},
      {"length not a multiple of 4", {1, 'a', 0, 0, 5}},
      {"text only, not aligned", {2, 'a', 'b'}},
  };
  for (const Case& c : cases) {
    RecordValues v(t.get());
    // Old values are set first, because a failed unpack must leave nulls in the fields, not the
    // old values. That includes fields read before the damage: with "integer cut short" the text
    // "a" was complete, yet field 0 ends up empty.
    ASSERT_FALSE(v.set_text(0, "old"));
    v.set_word(1, kTypeInteger, 17);
    Err e = unpack(t.get(), v, c.bytes);
    EXPECT_STREQ(e.text(), "Internal error: record lookup failed") << c.what;
    EXPECT_EQ(v.value(0).text.length, 0) << c.what;
    EXPECT_EQ(v.value(1).word, kIntNull) << c.what;
    EXPECT_EQ(v.value(2).text.length, 0) << c.what;
  }
}

TEST(RecordUnpack, RecordOutsideItsBlock) {
  TestTable t;
  t.add(kTypeInteger);
  Block block(Bytes{1, 0, 0, 0});
  RecordValues v(t.get());
  EXPECT_TRUE(record_unpack(t.get(), v, {}, &block.anchor, 0, 8).is_error());
  EXPECT_TRUE(record_unpack(t.get(), v, {}, &block.anchor, 4, 4).is_error());
  // Offset and length add up to 0x100000004, which is 4 in 32 bits and would seem to fit this
  // 4-byte block. The bounds check must not rely on a sum that wraps.
  EXPECT_TRUE(record_unpack(t.get(), v, {}, &block.anchor, 0xFFFFFFFCu, 8).is_error());
  Block empty;
  EXPECT_TRUE(record_unpack(t.get(), v, {}, &empty.anchor, 0, 4).is_error());
  // An empty record of an empty block is every field absent.
  EXPECT_FALSE(record_unpack(t.get(), v, {}, &empty.anchor, 0, 0));
}

// The list form has stricter rules than a plain record: it must end with its mark, have nothing
// after it, and its positions must rise without repeats. Position 2 is the Integer, so "value cut
// by the end" names a field and then stops before its four bytes.
TEST(RecordUnpack, DamagedFieldLists) {
  EveryType e;
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"no end mark", {0, 0, 0, 0, 1, 'a', 0, 0}},
      {"falling positions", {2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"repeated position", {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"position beyond the fields", {9, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"value cut by the end", {2, 0, 0, 0}},
      {"bytes after the end mark", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    RecordValues v(e.t.get());
    Block block(c.bytes);
    Err err =
        record_unpack_field_list(e.t.get(), v, {}, &block.anchor, 0, static_cast<uint32_t>(c.bytes.size()));
    EXPECT_TRUE(err.is_error()) << c.what;
  }
}

}  // namespace QB_FILE_NS
