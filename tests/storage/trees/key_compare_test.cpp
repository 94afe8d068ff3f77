/*
 * Checks the order of packed record keys and the text that describes them. Most tests build a
 * field list in a TestTable, let Keys pack values with the record codec, and compare the resulting
 * bytes through the table's key fields. Others pass hand-made, cut or damaged bytes, or call the
 * text comparison directly. The later tests go through a KeyRef, whose comparer must agree with
 * key_compare whatever fields the table has. Results are expected to be exactly -1, 0 or 1.
 */
#include "storage/trees/key_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "host/base/bytes.h"
#include "storage/trees/key_ref.h"
#include "storage/records/record_codec.h"
#include "storage/records/record_values.h"
#include "test_table.h"

namespace QB_FILE_NS {

using Bytes = std::vector<uint8_t>;

// Packs the key of one record of the table from texts and words.
class Keys {
 public:
  explicit Keys(const TableDesc* table) : table_(table) {}

  // The codec is asked for the key alone, so fields without kFieldKey leave nothing in the result.
  // The bytes are copied out before the local Block frees its memory on return.
  Bytes key(RecordValues& v) {
    Block block;
    RecordCodecOptions key_only;
    key_only.key_only = true;
    uint32_t key_length = 0, length = 0;
    EXPECT_FALSE(record_pack(table_, v, key_only, &block.anchor, &key_length, &length));
    return block.first(length);
  }
  Bytes text(const std::string& t) {
    RecordValues v(table_);
    // The length is passed explicitly, so a text with a zero byte in it, such as lo("ab"), is
    // packed whole.
    EXPECT_FALSE(v.set_bytes(0, kTypeText, t.data(), static_cast<uint32_t>(t.size()), kContentText));
    return key(v);
  }
  Bytes word(FieldType type, int32_t w) {
    RecordValues v(table_);
    v.set_word(0, type, w);
    return key(v);
  }
  int compare(const Bytes& a, const Bytes& b) const {
    return key_compare(a.data(), static_cast<uint32_t>(a.size()), b.data(), static_cast<uint32_t>(b.size()),
                       table_);
  }

 private:
  const TableDesc* table_;
};

// Sorts keys with the comparison and gives back the order of their labels.
std::vector<std::string> sorted(const Keys& keys, std::vector<std::pair<std::string, Bytes>> items) {
  // The sort is stable: keys that compare equal stay in the order given, which keeps the expected
  // lists definite.
  std::stable_sort(items.begin(), items.end(),
                   [&](const auto& a, const auto& b) { return keys.compare(a.second, b.second) < 0; });
  std::vector<std::string> labels;
  for (auto& i : items) labels.push_back(i.first);
  return labels;
}

// The zero byte needs a string of length 1; adding the literal "\0" would append nothing, because
// a C string ends at its first zero.
std::string lo(const std::string& prefix) { return prefix + std::string(1, '\0'); }
std::string hi(const std::string& prefix) { return prefix + "\x7f"; }


TEST(KeyCompare, IntegersAscendingAndDescending) {
  TestTable up;
  up.add(kTypeInteger, kFieldKey);
  Keys a(up.get());
  EXPECT_EQ(a.compare(a.word(kTypeInteger, 3), a.word(kTypeInteger, 5)), -1);
  EXPECT_EQ(a.compare(a.word(kTypeInteger, -1), a.word(kTypeInteger, 1)), -1);  // signed
  EXPECT_EQ(a.compare(a.word(kTypeInteger, 5), a.word(kTypeInteger, 5)), 0);
  EXPECT_EQ(a.compare(a.word(kTypeInteger, kIntNull), a.word(kTypeInteger, 5)), 1);  // nulls last

  TestTable down;
  down.add(kTypeInteger, kFieldKey | kFieldDescending);
  Keys d(down.get());
  EXPECT_EQ(d.compare(d.word(kTypeInteger, 5), d.word(kTypeInteger, 3)), -1);
}

// A key that starts with an Integer: the first words decide when they
// differ (either direction), the fields after them when they are equal,
// and a key cut before its first word sorts first.
TEST(KeyCompare, AnIntegerFirstThenTheRest) {
  for (const uint32_t flags : {uint32_t{kFieldKey}, uint32_t{kFieldKey | kFieldDescending}}) {
    TestTable t;
    t.add(kTypeInteger, flags);
    t.add(kTypeText, kFieldKey);
    Keys k(t.get());
    auto key = [&](int32_t w, const char* text) {
      RecordValues v(t.get());
      v.set_word(0, kTypeInteger, w);
      EXPECT_FALSE(v.set_text(1, text));
      return k.key(v);
    };
    // Descending turns round only the Integer's part of the result. The Text field is ascending in
    // both runs, so its expectations below carry no sign change.
    const int down = (flags & kFieldDescending) ? -1 : 1;
    // In the ascending run the texts point the other way, "z" against "a", so the result is right
    // only if the Integer decides.
    EXPECT_EQ(k.compare(key(3, "z"), key(5, "a")), -down) << flags;
    EXPECT_EQ(k.compare(key(-7, "a"), key(2, "a")), -down) << flags;  // signed
    EXPECT_EQ(k.compare(key(kIntNull, "a"), key(5, "z")), down) << flags;
    EXPECT_EQ(k.compare(key(4, "a"), key(4, "b")), -1) << flags;  // the text, ascending
    EXPECT_EQ(k.compare(key(4, "b"), key(4, "b")), 0) << flags;
    const Bytes full = key(4, "b");
    // The first four bytes are the packed Integer. A key that stops there sorts before the full
    // one in both runs; the descending flag does not reverse this.
    EXPECT_EQ(k.compare(Bytes(full.begin(), full.begin() + 4), full), -1) << flags;  // the word only
    EXPECT_EQ(k.compare(Bytes{}, full), -1) << flags;
    EXPECT_EQ(k.compare(full, Bytes{}), 1) << flags;
  }
}

// The comparer a key reference takes gives key_compare's order for every
// pair of keys, whole, cut short or longer than their fields, whichever
// comparer the table's key fields choose.
TEST(KeyCompare, AKeyReferenceComparesAsTheTableDoes) {
  struct Shape {
    const char* what;
    std::vector<std::pair<FieldType, uint32_t>> fields;
  } shapes[] = {
      {"one Integer", {{kTypeInteger, kFieldKey}}},
      {"one descending Integer", {{kTypeInteger, kFieldKey | kFieldDescending}}},
      {"an Integer key then a field", {{kTypeInteger, kFieldKey}, {kTypeText, 0}}},
      {"an Integer then a Text key", {{kTypeInteger, kFieldKey}, {kTypeText, kFieldKey}}},
      {"a Real key", {{kTypeReal, kFieldKey}}},
  };
  // 255, 256 and 65536 sort differently as little-endian bytes than as numbers, the negatives show
  // up an unsigned comparison, and kIntNull - 1 lies right beside the null.
  const int32_t words[] = {INT32_MIN, -7, -1, 0, 1, 2, 255, 256, 65536, kIntNull - 1, kIntNull};
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    TestTable t;
    for (const auto& [type, flags] : shape.fields) t.add(type, flags);
    // These three are shorter than one word. With two keys for each of the 11 words there are 25
    // keys, so every shape compares 625 ordered pairs.
    std::vector<Bytes> keys{Bytes{}, Bytes{1}, Bytes{1, 2, 3}};
    for (int32_t w : words) {
      Bytes k(4);
      put_le32(k.data(), static_cast<uint32_t>(w));
      keys.push_back(k);
      k.insert(k.end(), {3, 'a', 'b', 'c'});  // more after the word
      keys.push_back(k);
    }
    Block holder;
    // The holder stays empty and the length 0, because the loop takes only the comparer and its
    // context from the reference and passes the key bytes itself.
    const KeyRef ref = key_ref_for_table(t.get(), &holder.anchor, 0, 0);
    const bool single = key_single_integer_field(t.get()) != nullptr;
    // The first three shapes count as a single Integer key, the descending one included, and a
    // second field matters only if it is a key too. The last two shapes do not count.
    EXPECT_EQ(single, shape.fields.size() >= 1 && shape.fields[0].first == kTypeInteger &&
                          (shape.fields.size() == 1 || !(shape.fields[1].second & kFieldKey)));
    for (const Bytes& a : keys)
      for (const Bytes& b : keys) {
        const auto la = static_cast<uint32_t>(a.size()), lb = static_cast<uint32_t>(b.size());
        // The bytes need not be a proper key for the shape: for the Real key they are arbitrary.
        // What counts is that both comparers give the same answer, in both directions and for a
        // key against itself.
        EXPECT_EQ(ref.compare(a.data(), la, b.data(), lb, ref.context), key_compare(a.data(), la, b.data(), lb, t.get()))
            << la << " " << lb;
      }
  }
}

TEST(KeyCompare, TextUnderCollation) {
  TestTable t;
  t.add(kTypeText, kFieldKey);
  Keys k(t.get());
  EXPECT_EQ(k.compare(k.text("apple"), k.text("APPLE")), 0);  // case does not matter
  EXPECT_EQ(k.compare(k.text("apple"), k.text("Banana")), -1);
  EXPECT_EQ(k.compare(k.text("ab"), k.text("abc")), -1);        // a prefix first
  EXPECT_EQ(k.compare(k.text("\xe9t\xe9"), k.text("ete")), 0);  // nor do accents
  // The list starts out of order, so the expected sequence has to come from the comparison.
  EXPECT_EQ(sorted(k, {{"zebra", k.text("zebra")},
                       {"empty", k.text("")},
                       {"Apple", k.text("Apple")},
                       {"mango", k.text("mango")}}),
            (std::vector<std::string>{"Apple", "mango", "zebra", "empty"}));  // empty after every text
}

TEST(KeyCompare, PrefixBounds) {
  TestTable t;
  t.add(kTypeText, kFieldKey);
  Keys k(t.get());
  // A text ending in 0 sorts before every text with its prefix, one ending
  // in 127 after all of them, and both within their neighbours.
  EXPECT_EQ(sorted(k, {{"abd", k.text("abd")},
                       {"ab+127", k.text(hi("ab"))},
                       {"ab", k.text("ab")},
                       {"abc", k.text("abc")},
                       {"ab+0", k.text(lo("ab"))},
                       {"aa", k.text("aa")},
                       {"ABZZZ", k.text("ABZZZ")}}),
            (std::vector<std::string>{"aa", "ab+0", "ab", "abc", "abd", "ABZZZ", "ab+127"}));
  // These texts go to key_text_compare without being packed. A bound is placed by its prefix
  // first: hi("ab") is after "abzz", which shares the prefix, but before lo("abc"), whose prefix
  // is longer. Several pairs appear in both directions, so the comparison must also be
  // antisymmetric.
  struct Case {
    std::string a, b;
    int expected;
  } cases[] = {
      {lo("ab"), "ab", -1},
      {"ab", lo("ab"), 1},
      {hi("ab"), "abzz", 1},
      {"abzz", hi("ab"), -1},
      {"a", lo("ab"), -1},
      {"a", hi("ab"), -1},  // shorter than the prefix
      {lo("ab"), "a", 1},
      {hi("ab"), "a", 1},
      {"", hi("ab"), 1},
      {"", hi(""), -1},
      {hi(""), "zzz", 1},
      {hi(""), "", 1},
      {lo(""), "a", -1},
      {"", lo(""), 1},
      // Two bounds: by prefix, then low before high; each equals itself,
      // so a stored text that ends in such a byte is found by its key.
      {lo("ab"), lo("AB"), 0},
      {hi("ab"), hi("ab"), 0},
      {lo("ab"), hi("ab"), -1},
      {hi("ab"), lo("abc"), -1},
      {hi(""), hi(""), 0},
      {hi("a"), hi(""), -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(
        key_text_compare(reinterpret_cast<const uint8_t*>(c.a.data()), static_cast<uint32_t>(c.a.size()),
                         reinterpret_cast<const uint8_t*>(c.b.data()), static_cast<uint32_t>(c.b.size()), 1),
        c.expected)
        << c.a << " / " << c.b;
}

TEST(KeyCompare, OtherTypes) {
  TestTable t;
  t.add(kTypeBoolean, kFieldKey);
  t.add(kTypeReal, kFieldKey);
  t.add(kTypeDate, kFieldKey);
  t.add(kTypeInterval, kFieldKey);
  t.add(kTypeText);  // not a key: never compared
  Keys k(t.get());
  // In the first three comparisons below the fields after the deciding one point the other way. In
  // the first, Boolean 0 against 1 gives -1 although the Real, the date and the Interval are all
  // larger on the left.
  auto key = [&](int32_t b, double r, int32_t year, int32_t days, const char* rest) {
    RecordValues v(t.get());
    v.set_word(0, kTypeBoolean, b);
    v.set_real(1, r);
    // The remaining date parts are the same in every key, so only the year can make dates differ.
    v.set_date(2, year, date_pack(1, 1, 31, 63, 63));
    IntervalValue i{
        {kIntervalAbsent, kIntervalAbsent, days, kIntervalAbsent, kIntervalAbsent, kIntervalAbsent}};
    v.set_interval(3, i);
    EXPECT_FALSE(v.set_text(4, rest));
    return k.key(v);
  };
  EXPECT_EQ(k.compare(key(0, 9, 2000, 1, "x"), key(1, 0, 1900, 0, "a")), -1);        // Boolean first
  EXPECT_EQ(k.compare(key(1, -0.5, 2000, 1, "x"), key(1, 0.25, 1900, 0, "a")), -1);  // then Real
  EXPECT_EQ(k.compare(key(1, 1, -44, 1, "x"), key(1, 1, 1900, 0, "a")), -1);         // BC first
  EXPECT_EQ(k.compare(key(1, 1, 1900, 2, "x"), key(1, 1, 1900, 1, "a")), 1);         // then Interval
  EXPECT_EQ(k.compare(key(1, 1, 1900, 1, "x"), key(1, 1, 1900, 1, "a")), 0);         // the rest is no key
}

TEST(KeyCompare, ShortAndDamagedKeysNeverReadOutside) {
  TestTable t;
  t.add(kTypeText, kFieldKey);
  t.add(kTypeInteger, kFieldKey);
  Keys k(t.get());
  RecordValues v(t.get());
  ASSERT_FALSE(v.set_text(0, "abc"));
  v.set_word(1, kTypeInteger, 1);
  const Bytes full = k.key(v);
  // The packed "abc" fills exactly these four bytes, so the cut falls between the Text and the
  // Integer and the shorter key is equal as far as it goes.
  const Bytes text_only(full.begin(), full.begin() + 4);
  EXPECT_EQ(k.compare(text_only, full), -1);  // ends first, sorts first
  EXPECT_EQ(k.compare(full, text_only), 1);
  EXPECT_EQ(k.compare({}, {}), 0);
  const Bytes damaged{0x80, 0, 0x7F, 0xFF};  // a text far longer than the key
  EXPECT_EQ(k.compare(damaged, full), -1);
  EXPECT_EQ(k.compare(damaged, damaged), 0);
  // A text that does not fit inside the key gives an empty description instead of a partial one.
  EXPECT_EQ(key_describe(damaged.data(), 4, t.get()), std::string());
}

TEST(KeyDescribe, ValuesSeparatedByBlanks) {
  TestTable t;
  t.add(kTypeText, kFieldKey);
  t.add(kTypeBoolean, kFieldKey);
  t.add(kTypeInteger, kFieldKey);
  t.add(kTypeReal, kFieldKey);
  // This field is no key, so the 99 stored in it must not show up in the description.
  t.add(kTypeInteger);
  Keys k(t.get());
  RecordValues v(t.get());
  ASSERT_FALSE(v.set_text(0, "Smith"));
  v.set_word(1, kTypeBoolean, 1);
  v.set_word(2, kTypeInteger, -42);
  v.set_real(3, 0.125);
  v.set_word(4, kTypeInteger, 99);
  Bytes key = k.key(v);
  EXPECT_STREQ(key_describe(key.data(), static_cast<uint32_t>(key.size()), t.get()), "Smith Yes -42 0.125");

  v.set_word(1, kTypeBoolean, 0);
  v.set_word(2, kTypeInteger, kIntNull);  // nulls give nothing
  v.set_real(3, real_null());
  key = k.key(v);
  // The nulls leave out their blanks as well as their values, so nothing trails after "No".
  EXPECT_STREQ(key_describe(key.data(), static_cast<uint32_t>(key.size()), t.get()), "Smith No");
}

TEST(KeyDescribe, LongKeysEndWithEtc) {
  TestTable t;
  t.add(kTypeText, kFieldKey);
  t.add(kTypeText, kFieldKey);
  t.add(kTypeInteger, kFieldKey);
  Keys k(t.get());
  // The first case fits whole: 30 + 1 + 29 + 1 + 1 is 62 characters. In the second the 40 b's
  // would bring it to 71, so "...etc." stands in for that value and the 7 after it is dropped. In
  // the third the first value is already too long, and the short ones behind it are not shown
  // either.
  struct Case {
    std::string first, second;
    std::string expected;
  } cases[] = {
      {std::string(30, 'a'), std::string(29, 'b'), std::string(30, 'a') + " " + std::string(29, 'b') + " 7"},
      {std::string(30, 'a'), std::string(40, 'b'), std::string(30, 'a') + " ...etc."},
      {std::string(70, 'a'), "b", "...etc."},
  };
  for (const Case& c : cases) {
    RecordValues v(t.get());
    ASSERT_FALSE(v.set_text(0, c.first.c_str()));
    ASSERT_FALSE(v.set_text(1, c.second.c_str()));
    v.set_word(2, kTypeInteger, 7);
    const Bytes key = k.key(v);
    const std::string d = key_describe(key.data(), static_cast<uint32_t>(key.size()), t.get());
    EXPECT_EQ(d, c.expected);
    // Strictly less, which leaves room for the terminating zero in a buffer of that size.
    EXPECT_LT(d.size(), kKeyDescriptionSize);
  }
}

TEST(KeyRef, ComparesAndDescribesThroughTheTable) {
  TestTable t;
  t.add(kTypeInteger, kFieldKey);
  Keys k(t.get());
  // The reference is given the address of this block's anchor, so the block has to stay alive as
  // long as the reference is used. A packed Integer takes 4 bytes, hence the length passed.
  Block search(k.word(kTypeInteger, 10));
  const KeyRef ref = key_ref_for_table(t.get(), &search.anchor, 0, 4);
  const Bytes stored = k.word(kTypeInteger, 20);
  // The sign is that of the reference's key against the stored one: 10 comes before 20, which
  // gives -1.
  EXPECT_EQ(key_ref_compare(ref, stored.data(), 4), -1);
  EXPECT_STREQ(key_ref_describe(&ref), "10");
  EXPECT_STREQ(key_ref_describe(nullptr), "<null>");
}

}  // namespace QB_FILE_NS
