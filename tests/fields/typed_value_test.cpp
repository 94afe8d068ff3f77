#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fields/field_type.h"
#include "fields/typed_value.h"
#include "fields/value_compare.h"
#include "host/base/flex.h"

namespace QB_FILE_NS {

std::string text_of(const TypedValue& v) {
  return v.text.length ? std::string(v.text.bytes(), static_cast<size_t>(v.text.length)) : std::string();
}

// An owned text value that frees itself: the tests' holder.
struct OwnedText {
  TypedValue v;
  explicit OwnedText(const char* s = "") { EXPECT_FALSE(value_set_text(&v, s)); }
  ~OwnedText() { value_free_text(&v, Err()).ignore(); }
};


TEST(FieldType, Names) {
  struct Case {
    FieldType type;
    const char* name;
  } cases[] = {{kTypeComment, "comment"}, {kTypeText, "text"},         {kTypeDate, "date/time"},
               {kTypeInterval, "time interval"}, {kTypeVariant, "Variant"}, {kTypeQueryDef, "QueryDef"},
               {kTypeShowWindowTypeEnum, "ShowWindowType"}, {20, ""}, {70, "Ftype70"}, {-3, "Ftype-3"}};
  for (const Case& c : cases) EXPECT_STREQ(field_type_name(c.type), c.name) << c.type;
  Err e = field_bad_type_error(kTypeGraphic);
  EXPECT_STREQ(e.text(), "Unrecognised field type: graphic");
  EXPECT_EQ(e.number(), 1u);
}

TEST(TypedValue, NullsAndMarkers) {
  TypedValue v;
  // The all-zero value is an owned empty text: the null of the text forms.
  EXPECT_TRUE(v.text.owns());
  EXPECT_TRUE(value_is_null(kTypeText, v));
  v.text.content_type = 0x1234;
  EXPECT_TRUE(value_is_null(kTypeGraphic, v));  // length 0 is null whatever the content

  // A date holding only a time is not null; one with nothing at all is.
  v.date = {kNoYear, date_pack(kNoMonth, kNoDay, 14, 30, kNoSecond)};
  EXPECT_FALSE(value_is_null(kTypeDate, v));
  value_set_null(kTypeDate, &v);
  EXPECT_TRUE(value_is_null(kTypeDate, v));
  EXPECT_EQ(v.date.packed, 0x1FFFFu);

  const FieldType types[] = {kTypeText, kTypeBoolean, kTypeInteger, kTypeReal,
                             kTypeFile, kTypeDate,    kTypeInterval};
  for (FieldType t : types) {
    TypedValue x;
    value_set_deleted(t, &x);
    EXPECT_TRUE(value_is_deleted(t, x)) << t;
    EXPECT_FALSE(value_is_null(t, x)) << t;
    value_set_null(t, &x);
    EXPECT_TRUE(value_is_null(t, x)) << t;
    EXPECT_FALSE(value_is_deleted(t, x)) << t;
  }
  TypedValue r;
  r.real = real_deleted();
  uint64_t bits;
  std::memcpy(&bits, &r.real, sizeof bits);
  EXPECT_EQ(bits, 0x7FDC6618F4286EBEull);
  r.real = real_null();
  std::memcpy(&bits, &r.real, sizeof bits);
  EXPECT_EQ(bits, 0x7FEFFFFFFFFFFFFFull);

  TypedValue g;
  value_set_null(kTypeGraphic, &g);
  EXPECT_EQ(g.text.content_type, static_cast<uint32_t>(kContentDraw));
  TypedValue q;
  q.object = nullptr;
  EXPECT_TRUE(value_is_null(kTypeQueryDef, q));
  int dummy;
  q.object = &dummy;
  EXPECT_FALSE(value_is_null(kTypeQueryDef, q));
  auto old = set_object_missing_hook([](FieldType, void*) { return true; });
  EXPECT_TRUE(value_is_null(kTypeQueryDef, q));
  EXPECT_FALSE(value_is_null(kTypeDatabase, q));
  set_object_missing_hook(old);
}

// For every type: start bound < an ordinary value < the null, the end bound
// is the null, and the deleted marker of the word, real, date and interval
// types sorts after every ordinary value.
TEST(TypedValue, NullsSortLastAndStartBoundsFirst) {
  struct Case {
    FieldType type;
    void (*set_ordinary)(TypedValue*);
    bool marker_sorts_after_values;
  } cases[] = {
      {kTypeText, [](TypedValue* v) { ASSERT_FALSE(value_set_text(v, "zzz")); }, false},
      {kTypeFile,
       [](TypedValue* v) {
         ASSERT_FALSE(value_set_text(v, "\xff\xff"));
         v->text.content_type = kContentText;
       },
       false},
      {kTypeGraphic,
       [](TypedValue* v) {
         ASSERT_FALSE(value_set_text(v, "Draw"));
         v->text.content_type = kContentDraw;
       },
       false},
      {kTypeBoolean, [](TypedValue* v) { v->word = 1; }, true},
      {kTypeInteger, [](TypedValue* v) { v->word = 0x7FFFFFFD; }, true},
      {kTypeReal, [](TypedValue* v) { v->real = 1e300; }, true},
      {kTypeDate, [](TypedValue* v) { v->date = {999999, date_pack(12, 31, 23, 59, 59)}; }, true},
      {kTypeInterval,
       [](TypedValue* v) {
         for (int32_t& p : v->interval.part) p = 1000000;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(field_type_name(c.type));
    TypedValue ordinary, null, end, start, deleted;
    c.set_ordinary(&ordinary);
    value_set_null(c.type, &null);
    value_set_end_bound(c.type, &end);
    value_set_start_bound(c.type, &start);
    value_set_deleted(c.type, &deleted);
    EXPECT_EQ(value_compare(c.type, 1, ordinary, null), -1);
    EXPECT_EQ(value_compare(c.type, 1, null, ordinary), 1);
    EXPECT_EQ(value_compare(c.type, 1, null, end), 0);
    EXPECT_EQ(value_compare(c.type, 1, start, ordinary), -1);
    EXPECT_EQ(value_compare(c.type, 1, start, null), -1);
    if (c.marker_sorts_after_values) {
      EXPECT_EQ(value_compare(c.type, 1, ordinary, deleted), -1);
      // The Boolean marker (3) is the one word above the null (2).
      EXPECT_EQ(value_compare(c.type, 1, deleted, null), c.type == kTypeBoolean ? 1 : -1);
    }
    for (TypedValue* v : {&ordinary, &null, &end, &start, &deleted})
      value_release(c.type, v, Err()).ignore();
  }
}

TEST(ValueCompare, Orders) {
  OwnedText apple("apple"), upper("APPLE"), banana("Banana"), empty;
  EXPECT_EQ(value_compare(kTypeText, 1, apple.v, upper.v), 0);
  EXPECT_EQ(value_compare(kTypeText, 1, apple.v, banana.v), -1);
  EXPECT_EQ(value_compare(kTypeText, 1, empty.v, empty.v), 0);
  EXPECT_EQ(value_compare(kTypeText, 1, empty.v, apple.v), 1);
  // File compares bytes, so case matters.
  EXPECT_EQ(value_compare(kTypeFile, 1, apple.v, upper.v), 1);
  OwnedText shorter("appl");
  EXPECT_EQ(value_compare(kTypeFile, 1, shorter.v, apple.v), -1);

  TypedValue a, b;
  a.word = -5;
  b.word = 3;
  EXPECT_EQ(value_compare(kTypeInteger, 1, a, b), -1);
  a.date = {-44, date_pack(3, 15, kNoHour, kNoMinute, kNoSecond)};
  b.date = {1, date_pack(1, 1, kNoHour, kNoMinute, kNoSecond)};
  EXPECT_EQ(value_compare(kTypeDate, 1, a, b), -1);
  EXPECT_EQ(value_compare(kTypeFormula, 1, a, b), 0);
  EXPECT_EQ(value_compare(40, 1, a, b), 0);
}

TEST(TypedValue, Conversions) {
  struct Case {
    FieldType from, to;
    double in;  // the word or the real, by `from`
    int result;
    double out;
  } cases[] = {
      {kTypeBoolean, kTypeInteger, 3, 1, 1},            // the deleted marker gives 1
      {kTypeBoolean, kTypeInteger, 2, 1, kIntNull},     // null gives null
      {kTypeBoolean, kTypeInteger, 0, 1, 0},
      {kTypeInteger, kTypeBoolean, -7, 1, 1},
      {kTypeInteger, kTypeBoolean, kIntNull, 1, 2},
      {kTypeBoolean, kTypeReal, 1, 1, 1.0},
      {kTypeInteger, kTypeReal, -12, 1, -12.0},
      {kTypeReal, kTypeBoolean, 0.0, 1, 0},
      {kTypeReal, kTypeBoolean, 0.25, 1, 1},
      {kTypeReal, kTypeInteger, 2147483647.0, 0, 2147483647.0},
      {kTypeReal, kTypeInteger, -2147483648.0, 1, -2147483648.0},
      {kTypeReal, kTypeInteger, 2.5, 0, 2.5},
      {kTypeReal, kTypeInteger, 42.0, 1, 42},
      {kTypeText, kTypeInteger, 0, 0, 0},
      {kTypeInteger, kTypeDate, 5, 0, 5},
      {kTypeInteger, kTypeInteger, 5, 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " of " << c.in);
    TypedValue v;
    if (c.from == kTypeReal) v.real = c.in;
    else v.word = static_cast<int32_t>(c.in);
    ASSERT_EQ(value_convert(c.from, c.to, &v), c.result);
    FieldType now = c.result ? c.to : c.from;
    if (now == kTypeReal) {
      EXPECT_EQ(v.real, c.out);
    } else if (now != kTypeText) {
      EXPECT_EQ(v.word, static_cast<int32_t>(c.out));
    }
  }
  TypedValue n;
  n.real = real_null();
  EXPECT_EQ(value_convert(kTypeReal, kTypeInteger, &n), 1);
  EXPECT_EQ(n.word, kIntNull);
  n.word = kIntNull;
  EXPECT_EQ(value_convert(kTypeInteger, kTypeReal, &n), 1);
  EXPECT_EQ(n.real, real_null());
}

TEST(TypedValue, Compatibility) {
  struct Case {
    FieldType a, b;
    bool compatible;
  } cases[] = {{kTypeFile, kTypeDate, true},     {kTypeGraphic, kTypeText, false},
               {kTypeInteger, kTypeReal, true},  {kTypeGraphic, kTypeGraphic, true},
               {kTypeGraphic, kTypeFile, true},  {11, kTypeText, false},
               {11, 11, true},                   {kTypeInterval, kTypeVariant, true},
               {kTypeDatabase, kTypeText, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(value_types_compatible(c.a, c.b), c.compatible) << c.a << "," << c.b;
    EXPECT_EQ(value_types_compatible(c.b, c.a), c.compatible) << c.b << "," << c.a;
  }
}

TEST(TextValue, AppendGrowsBy1024WhenFull) {
  TypedValue v;
  ASSERT_FALSE(value_set_text(&v, "abc"));
  EXPECT_EQ(flex_size(v.text.own_anchor()), 3 + 1024);
  // A block of 5 bytes cannot take two more bytes and the NUL.
  ASSERT_FALSE(flex_realloc(5, v.text.own_anchor()));
  FlexAnchor src;
  ASSERT_FALSE(flex_strdup("XYZ", &src));
  ASSERT_FALSE(value_append_bytes(&v, &src, 0, 2));
  EXPECT_EQ(flex_size(v.text.own_anchor()), 3 + 2 + 1024);
  EXPECT_EQ(text_of(v), "abcXY");
  EXPECT_EQ(v.text.bytes()[v.text.length], '\0');
  // A block with room is not grown.
  ASSERT_FALSE(value_append_bytes(&v, &src, 2, 1));
  EXPECT_EQ(flex_size(v.text.own_anchor()), 5 + 1024);
  EXPECT_EQ(text_of(v), "abcXYZ");
  // Appending a value's own bytes to itself.
  ASSERT_FALSE(value_append_bytes(&v, v.text.anchor_ref(), 0, 3));
  EXPECT_EQ(text_of(v), "abcXYZabc");
  // Its own bytes as plain memory, across a growth that moves the block.
  ASSERT_FALSE(flex_realloc(v.text.length + 1, v.text.own_anchor()));
  ASSERT_FALSE(value_append_memory(&v, v.text.bytes(), 3));
  EXPECT_EQ(text_of(v), "abcXYZabcabc");
  flex_free(&src).ignore();
  value_free_text(&v, Err()).ignore();
}

TEST(TextValue, CopyOwnsAndFreesOnce) {
  // Under AddressSanitizer this shows no leak and no double free.
  TypedValue a, b, c;
  ASSERT_FALSE(value_set_text(&a, "owned bytes"));
  a.text.content_type = kContentText;
  ASSERT_FALSE(value_copy_text(&b, &a));
  EXPECT_NE(b.text.anchor_ref(), a.text.anchor_ref());
  EXPECT_EQ(text_of(b), "owned bytes");
  a.text.own_anchor()->bytes()[0] = 'O';
  EXPECT_EQ(text_of(b), "owned bytes");  // the copy has its own block

  // A borrow is not a copy: it sees the owner's bytes and frees nothing.
  value_borrow(&c, &a);
  EXPECT_FALSE(c.text.owns());
  EXPECT_EQ(c.text.anchor_ref(), a.text.own_anchor());
  EXPECT_EQ(text_of(c), "Owned bytes");
  value_free_text(&c, Err()).ignore();  // a borrow: nothing freed
  EXPECT_EQ(text_of(a), "Owned bytes");

  // Copying a borrow onto itself makes it own a copy.
  ASSERT_FALSE(value_copy_text(&c, &c));
  EXPECT_TRUE(c.text.owns());
  EXPECT_EQ(text_of(c), "Owned bytes");

  // Copying onto itself when it owns changes nothing.
  FlexAnchor* before = b.text.own_anchor();
  void* block = before->get();
  ASSERT_FALSE(value_copy_text(&b, &b));
  EXPECT_EQ(b.text.own_anchor()->get(), block);

  // A source that borrows from the destination's own block: the destination
  // keeps its block and takes the source's window.
  TypedValue window;
  value_borrow_bytes(&window, b.text.own_anchor(), 6, 5, kContentText);
  ASSERT_FALSE(value_copy_text(&b, &window));
  EXPECT_EQ(b.text.own_anchor()->get(), block);
  EXPECT_EQ(text_of(b), "bytes");

  for (TypedValue* v : {&a, &b, &c}) value_free_text(v, Err()).ignore();
}

TEST(TextValue, CopyIntoAnOwnedBlockOfEverySize) {
  // The destination owns a block of `before` bytes' text; the source is
  // `after` bytes: a block already of the size is kept, any other is
  // resized, and the text, its NUL and its content type are the source's.
  struct Case {
    std::string before;
    std::string after;
  } cases[] = {
      {"abc", "xyz"}, {"abc", "xy"}, {"ab", "wxyz"}, {"abc", ""},
      {"", "abc"},    {"caf\xe9", "CAF\xc9"}, {std::string(5000, 'a'), std::string(5000, 'b')},
      {std::string(5000, 'a'), "short"},
  };
  for (const Case& c : cases) {
    TypedValue from, to, seed;
    ASSERT_FALSE(value_set_text(&from, c.after.c_str()));
    from.text.content_type = kContentText;
    // A copy owns a block of exactly its text and NUL (a text set by
    // appending has room to spare, which is never "the size already").
    ASSERT_FALSE(value_set_text(&seed, c.before.c_str()));
    ASSERT_FALSE(value_copy_text(&to, &seed));
    value_free_text(&seed, Err()).ignore();
    ASSERT_TRUE(to.text.owns());
    ASSERT_EQ(flex_size(to.text.own_anchor()), static_cast<long>(c.before.size()) + 1);
    const void* block = to.text.own_anchor()->get();
    const bool same_size = c.before.size() == c.after.size();
    ASSERT_FALSE(value_copy_text(&to, &from));
    EXPECT_EQ(text_of(to), c.after) << c.before << " <- " << c.after;
    EXPECT_EQ(to.text.own_anchor()->bytes()[c.after.size()], '\0');
    EXPECT_EQ(flex_size(to.text.own_anchor()), static_cast<long>(c.after.size()) + 1);
    EXPECT_EQ(to.text.content_type, static_cast<uint32_t>(kContentText));
    if (same_size) { EXPECT_EQ(to.text.own_anchor()->get(), block) << c.before; }
    // The copy is its own: the source's bytes change alone.
    if (!c.after.empty()) from.text.own_anchor()->bytes()[0] = '!';
    EXPECT_EQ(text_of(to), c.after);
    value_free_text(&from, Err()).ignore();
    value_free_text(&to, Err()).ignore();
  }
}

TEST(TextValue, FailedCopyLeavesTheDestination) {
  TypedValue a, b;
  ASSERT_FALSE(value_set_text(&a, "source"));
  ASSERT_FALSE(value_set_text(&b, "x"));
  ASSERT_FALSE(flex_realloc(2, b.text.own_anchor()));
  FlexFailNext fail(1);
  Err e = value_copy_text(&b, &a);
  EXPECT_STREQ(e.text(), "Not enough memory available");
  EXPECT_EQ(text_of(b), "x");

  TypedValue borrow;
  value_borrow(&borrow, &a);
  fail.arm(1);
  EXPECT_TRUE(value_copy_text(&borrow, &b).is_error());
  EXPECT_FALSE(borrow.text.owns());
  EXPECT_EQ(text_of(borrow), "source");
  value_free_text(&a, Err()).ignore();
  value_free_text(&b, Err()).ignore();
}

TEST(TextValue, ReservedTextsAreNeverWritten) {
  TypedValue d;
  value_set_deleted(kTypeText, &d);
  EXPECT_FALSE(d.text.owns());
  ASSERT_FALSE(value_set_text(&d, "more"));  // becomes an owned copy first
  EXPECT_TRUE(d.text.owns());
  EXPECT_EQ(text_of(d), "\x08more");
  TypedValue again;
  value_set_deleted(kTypeText, &again);
  EXPECT_EQ(text_of(again), "\x08");
  value_free_text(&d, Err()).ignore();
}

TEST(TypedValue, CopyOfAnyType) {
  TypedValue a, b;
  a.interval = {{1, 2, 3, 4, 5, 6}};
  ASSERT_FALSE(value_copy(kTypeInterval, &b, &a));
  EXPECT_EQ(b.interval.part[5], 6);
  TypedValue t, u;
  ASSERT_FALSE(value_set_text(&t, "copy me"));
  ASSERT_FALSE(value_copy(kTypeFile, &u, &t));
  EXPECT_TRUE(u.text.owns());
  EXPECT_EQ(text_of(u), "copy me");
  value_release(kTypeFile, &t, Err()).ignore();
  EXPECT_EQ(text_of(u), "copy me");
  EXPECT_TRUE(value_release(kTypeFile, &u, Err::status(1)).is_status());
}

}  // namespace QB_FILE_NS
