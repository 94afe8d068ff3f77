/*
 * Checks the value side of summaries: function names by kind, which kinds suit a type, joining
 * texts and Draw files, and keeping a minimum or maximum. An accumulator starts empty or null and
 * takes one value per call. When the value that leaves equals the kept extreme, the accumulator
 * becomes the deleted marker and exact goes to 0, since one kept value cannot tell what the next
 * extreme is. Text holds an owned value for the length of a test.
 */
#include "fields/summary_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fields/field_desc.h"
#include "fields/typed_value.h"

namespace QB_FILE_NS {

struct Text {
  TypedValue v;
  explicit Text(const std::string& bytes, uint32_t content = kContentText) {
    value_init_text(&v);
    EXPECT_FALSE(value_append_memory(&v, bytes.data(), static_cast<long>(bytes.size())));
    // Set after the append, so the bytes are tagged with the content asked for, whatever
    // value_append_memory leaves there.
    v.text.content_type = content;
  }
  ~Text() { value_free_text(&v, Err()).ignore(); }
  std::string str() const { return v.text.length > 0 ? std::string(v.text.bytes(), static_cast<size_t>(v.text.length)) : ""; }
};

// Pads the header to 40 bytes, so the objects begin at offset 40; the tag tells one file's header
// from another's.
std::string draw(const std::string& header_tag, const std::string& objects) {
  std::string h = "Draw" + header_tag;
  h.resize(40, '.');
  return h + objects;
}


TEST(SummaryValues, FunctionNamesByKindAndType) {
  EXPECT_STREQ(summary_function_name(0x100, kTypeText), "Sum");
  EXPECT_STREQ(summary_function_name(0x200, kTypeReal), "Count");
  EXPECT_STREQ(summary_function_name(0x300, kTypeReal), "Average");
  EXPECT_STREQ(summary_function_name(0x400, kTypeReal), "Min");
  EXPECT_STREQ(summary_function_name(0x500, kTypeReal), "Max");
  EXPECT_STREQ(summary_function_name(0, kTypeReal), "Sum");
  EXPECT_STREQ(summary_function_name(0, kTypeGraphic), "Sum");
  EXPECT_STREQ(summary_function_name(0x600, kTypeText), "Count");
}

TEST(SummaryValues, KindsThatDoNotSuitATypeAreRefused) {
  TableDesc* t = nullptr;
  ASSERT_FALSE(fieldlist_new(&t));
  FieldDesc* f = nullptr;
  ASSERT_FALSE(fieldlist_append_new(t, &f));
  struct Case {
    int kind;
    FieldType result;
    const char* token;
  } cases[] = {{kKindSum, kTypeDate, "ErSumTextual"}, {kKindSum, kTypeFile, "ErSumTextual"},
               {kKindMin, kTypeFile, "ErMinMaxFile"}, {kKindMax, kTypeFile, "ErMinMaxFile"},
               {kKindSum, kTypeText, ""},             {kKindMin, kTypeDate, ""},
               {kKindCount, kTypeFile, ""}};
  for (const Case& c : cases) {
    f->flags = (f->flags & ~kFieldKindMask) | (static_cast<uint32_t>(c.kind) << kFieldKindShift);
    // The result type is planted in the cache, so each kind meets the wanted type without an
    // expression to work it out from.
    f->result_cache = c.result;
    EXPECT_STREQ(field_check_aggregate_type(f).token(), c.token) << c.kind << " " << c.result;
  }
  // A Sum over a Boolean formula counts as Integer; a Count is Integer.
  f->type = kTypeFormula;
  f->flags = (f->flags & ~kFieldKindMask) | (kKindSum << kFieldKindShift);
  f->result_cache = kTypeBoolean;
  // The cache still says Boolean; the Sum kind is what turns it into Integer.
  EXPECT_EQ(field_value_type(f), kTypeInteger);
  ASSERT_FALSE(fieldlist_free(t, Err()));
}

TEST(SummaryValues, TextsAreJoinedAndMismatchedPairsChangeNothing) {
  Text acc("");
  for (const char* part : {"ab", "cd", "e"}) {
    Text v(part);
    ASSERT_FALSE(value_sum_text(kTypeText, &acc.v, v.v));
  }
  EXPECT_EQ(acc.str(), "abcde");
  Text picture(draw("1", "OBJ"), kContentDraw);
  ASSERT_FALSE(value_sum_text(kTypeText, &acc.v, picture.v));
  EXPECT_EQ(acc.str(), "abcde") << "text then a Draw file: unchanged";
  EXPECT_EQ(acc.v.text.content_type, kContentText);
}

TEST(SummaryValues, DrawFilesJoinUnderTheFirstHeader) {
  long bbox_from = -1;
  // The hook captures a local by reference, so it must be cleared before the test returns. It
  // records the from offset, and -1 means it was not called.
  summary_picture_services().drawfile_bbox = [&](uint8_t*, long, long from) { bbox_from = from; };
  Text acc("", kContentDraw);
  Text first(draw("1", "AAAA"), kContentDraw), second(draw("2", "BBBB"), kContentDraw);
  ASSERT_FALSE(value_sum_text(kTypeGraphic, &acc.v, first.v));
  EXPECT_EQ(bbox_from, -1) << "the first file is taken whole";
  ASSERT_FALSE(value_sum_text(kTypeGraphic, &acc.v, second.v));
  EXPECT_EQ(acc.str(), draw("1", "AAAA") + "BBBB");
  // 40 header bytes plus the 4 of AAAA: the second file's objects start at 44, and its own header
  // is dropped.
  EXPECT_EQ(bbox_from, 44);
  Text stub("Draw-short", kContentDraw);
  ASSERT_FALSE(value_sum_text(kTypeGraphic, &acc.v, stub.v));
  EXPECT_EQ(acc.str(), draw("1", "AAAA") + "BBBB") << "a value shorter than a header changes nothing";
  summary_picture_services().drawfile_bbox = nullptr;
}

TEST(SummaryValues, ExtremesAreKeptAndInvalidatedWhenTheirRecordLeaves) {
  TypedValue acc, v;
  value_set_null(kTypeInteger, &acc);
  for (int x : {7, 3, 9}) {
    v.word = x;
    // The last argument chooses the extreme: false keeps the smallest, true the largest. From null
    // the accumulator goes 7, 3, 3.
    ASSERT_FALSE(value_keep_extreme(kTypeInteger, &acc, v, 1, false));
  }
  EXPECT_EQ(acc.word, 3);
  value_set_null(kTypeInteger, &v);
  ASSERT_FALSE(value_keep_extreme(kTypeInteger, &acc, v, 1, false));
  EXPECT_EQ(acc.word, 3) << "a null changes nothing";
  int exact = 1;
  v.word = 7;
  // 7 is not the kept 3, so its leaving costs nothing and exact stays 1.
  ASSERT_FALSE(value_invalidate_if_equal(kTypeInteger, &acc, v, 1, &exact));
  EXPECT_EQ(exact, 1);
  v.word = 3;
  ASSERT_FALSE(value_invalidate_if_equal(kTypeInteger, &acc, v, 1, &exact));
  EXPECT_EQ(exact, 0);
  EXPECT_TRUE(value_is_deleted(kTypeInteger, acc));

  Text max("");
  max.v.text.length = 0;
  value_set_null(kTypeText, &max.v);
  for (const char* s : {"pear", "apple", "quince", "fig"}) {
    Text t(s);
    ASSERT_FALSE(value_keep_extreme(kTypeText, &max.v, t.v, 1, true));
  }
  EXPECT_EQ(max.str(), "quince");
  Text gone("Quince");
  exact = 1;
  ASSERT_FALSE(value_invalidate_if_equal(kTypeText, &max.v, gone.v, 1, &exact));
  EXPECT_EQ(exact, 0) << "texts compare without case";
  EXPECT_TRUE(value_is_deleted(kTypeText, max.v));
}

}  // namespace QB_FILE_NS
