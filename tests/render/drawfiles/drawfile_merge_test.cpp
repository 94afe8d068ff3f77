/*
 * Tests merging one Draw file into another with drawfile_merge. Each test builds a source file in
 * a TestBuffer, copies it into a Source so that the merge reads it through a flex anchor, and
 * merges it into a second buffer. The result is read back at fixed byte offsets, which rest on a
 * 40-byte file header, a 36-byte group header and a 28-byte tagged header. Font numbers mean
 * something only within the file that holds them, so the tests also look at the export list
 * b->fonts, which gives out the new numbers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "draw_test_files.h"
#include "host/text/messages.h"
#include "render/drawfiles/drawcheck.h"
#include "render/drawfiles/drawfile_merge.h"

namespace QB_FILE_NS {

// A source file held in an anchor, as pictures are.
struct Source {
  // Copies only the used bytes, so the test's buffer is no longer needed afterwards. A constructor
  // cannot use ASSERT_FALSE, which returns a value from the function, hence EXPECT_FALSE.
  explicit Source(const TestBuffer& b) {
    EXPECT_FALSE(flex_alloc(b->used, &data));
    std::memcpy(data.bytes(), b.data(), b->used);
    size = b->used;
  }
  ~Source() { flex_free(&data).ignore(); }
  FlexAnchor data;
  uint32_t size;
};

// The font number is one byte. A transformed text has a 24-byte matrix and 4 bytes of flags before
// it, which moves it from 32 to 60. Pass only these two types, since whatever is not a plain text
// is read at 60.
uint32_t font_of(const uint8_t* data, const DrawObject& o) {
  return data[o.offset + (o.type == draw::kText ? 32 : 60)];
}

TEST(DrawMerge, AFileOfOnlyAFontTableAndOptionsAddsNoObjectButItsFonts) {
  TestBuffer source;
  uint32_t table, entry;
  ASSERT_FALSE(drawfile_start_font_table(source, &table, &entry));
  ASSERT_FALSE(drawfile_add_font_entry(source, table, &entry, "Corpus.Bold", 4));
  uint32_t options;
  ASSERT_FALSE(drawfile_reserve(source, 88, &options));
  std::memset(source.data() + options, 0, 88);
  put_le32(source.data() + options, 11);
  put_le32(source.data() + options + 4, 88);
  Source s(source);

  TestBuffer b;
  const std::vector<uint8_t> before = b.bytes();
  ASSERT_FALSE(drawfile_merge(b, &s.data, -1, s.size, 0, 0, 1, 1, 1, 0xFFFFFFFF));
  EXPECT_EQ(b.bytes(), before);
  // Slot 0 is taken before any font is merged, so one new font makes the count 2 and gets number
  // 1, although the source called it 4.
  ASSERT_EQ(b->fonts.count(), 2u);
  EXPECT_STREQ(b->fonts.name(1), "Corpus.Bold");
}

TEST(DrawMerge, TextsTakeTheNumbersOfTheirFontsInTheExportList) {
  TestBuffer source;
  uint32_t table, entry;
  ASSERT_FALSE(drawfile_start_font_table(source, &table, &entry));
  ASSERT_FALSE(drawfile_add_font_entry(source, table, &entry, "Trinity.Bold", 1));
  ASSERT_FALSE(drawfile_add_font_entry(source, table, &entry, "Homerton.Medium", 2));
  ASSERT_FALSE(drawfile_add_text(source, text_look(2, kPt, 0, 0), "Homerton"));
  ASSERT_FALSE(drawfile_add_text(source, text_look(0, kPt, 0, 0), "system"));
  uint32_t group;
  ASSERT_FALSE(drawfile_start_group(source, &group));
  ASSERT_FALSE(drawfile_add_text(source, text_look(1, kPt, 0, 0), "Trinity in a group"));
  ASSERT_FALSE(drawfile_add_text(source, text_look(5, kPt, 0, 0), "unnamed font"));
  ASSERT_FALSE(drawfile_end_object(source, group));
  uint32_t tagged;
  ASSERT_FALSE(drawfile_start_tagged(source, 1, &tagged));
  ASSERT_FALSE(drawfile_add_text(source, text_look(2, kPt, 0, 0), "tagged: its owner's"));
  ASSERT_FALSE(drawfile_end_object(source, tagged));
  const int32_t matrix[6] = {0, 0x10000, -0x10000, 0, 0, 0};
  ASSERT_FALSE(drawfile_add_transformed_text(source, matrix, 0, text_look(1, kPt, 0, 0), "turned"));
  Source s(source);

  TestBuffer b;
  uint32_t homerton;
  // Entering Homerton first gives it number 1 while the source calls it 2, so a number copied
  // unchanged would show. The lower-case spelling makes the merge match names without regard to
  // case.
  ASSERT_FALSE(drawexport_font_index(&b->fonts, "homerton.medium", &homerton));
  ASSERT_FALSE(drawfile_merge(b, &s.data, -1, s.size, 0, 0, 1, 1, 1, 0xFFFFFFFF));
  // The four are slot 0, homerton.medium, Trinity.Bold and Trinity.Medium. The last is used for
  // font 5, which the source's table does not name.
  ASSERT_EQ(b->fonts.count(), 4u);
  EXPECT_STREQ(b->fonts.name(2), "Trinity.Bold");
  EXPECT_STREQ(b->fonts.name(3), "Trinity.Medium");

  const std::vector<DrawObject> top = objects_of(b.data(), b->used);
  ASSERT_EQ(top.size(), 5u);  // the font table is left out
  EXPECT_EQ(font_of(b.data(), top[0]), 1u);
  EXPECT_EQ(font_of(b.data(), top[1]), 0u);
  const std::vector<DrawObject> members = objects_of(b.data(), top[2].end(), top[2].offset + 36);
  EXPECT_EQ(font_of(b.data(), members[0]), 2u);
  EXPECT_EQ(font_of(b.data(), members[1]), 3u);
  EXPECT_EQ(b.data()[top[3].offset + 28 + 32], 2) << "tagged objects are not renumbered";
  EXPECT_EQ(font_of(b.data(), top[4]), 2u);
}

TEST(DrawMerge, ObjectsAreScaledMovedAndTintedAndTheRestLeftOut) {
  TestBuffer source;
  ASSERT_FALSE(drawfile_add_box_path(source, {10, 20, 30, 40}, 0x00000000, 0x00000000));
  // The path is the first object, at 40, with its outline width 32 bytes in. Times the width
  // factor 0.5, the 100 becomes the 50 expected below.
  put_le32(source.data() + 40 + 32, 100);
  for (uint32_t type : {9u, 10u}) {  // a text area and a text column
    uint32_t at;
    ASSERT_FALSE(drawfile_reserve(source, 48, &at));
    std::memset(source.data() + at, 0, 48);
    put_le32(source.data() + at, type);
    put_le32(source.data() + at + 4, 48);
  }
  ASSERT_FALSE(drawfile_add_text(source, text_look(0, kPt, 100, 100), "kept"));
  const uint32_t damaged = source->used;
  ASSERT_FALSE(drawfile_add_text(source, text_look(0, kPt, 100, 100), "past the damage"));
  // A size of 6 cannot even hold the type and size words. The merge stops here and leaves this
  // text out, yet returns no error.
  put_le32(source.data() + damaged + 4, 6);
  Source s(source);

  TestBuffer b;
  ASSERT_FALSE(drawfile_add_text(b, text_look(0, kPt, 0, 0), "already here"));
  const std::vector<uint8_t> before = b.bytes();
  ASSERT_FALSE(drawfile_merge(b, &s.data, -1, s.size, 1000, -1000, 2, 3, 0.5, 0x80808000));
  // The 40-byte header stays out of the comparison, but the object already in the buffer must keep
  // every byte.
  EXPECT_EQ(std::vector<uint8_t>(b.data() + 40, b.data() + before.size()),
            std::vector<uint8_t>(before.begin() + 40, before.end()));
  const std::vector<DrawObject> top = objects_of(b.data(), b->used);
  ASSERT_EQ(top.size(), 3u);
  const uint8_t* path = b.data() + top[1].offset;
  EXPECT_EQ(get_le32(path + 24), 0x80808000u);
  EXPECT_EQ(get_le32s(path + 32), 50);
  // Scaling comes before the move: corner (10, 20) becomes (20, 60) and then (1020, -940).
  EXPECT_EQ(get_le32s(path + 44), 1000 + 20);
  EXPECT_EQ(get_le32s(path + 48), -1000 + 60);
  EXPECT_EQ(draw_get_box(path + 8), (DrawBox{1020, -940, 1060, -879}));  // rounded as the box pass rounds
  const uint8_t* text = b.data() + top[2].offset;
  EXPECT_EQ(get_le32s(text + 36), 2 * kPt);
  EXPECT_EQ(get_le32s(text + 40), 3 * kPt);
  EXPECT_EQ(get_le32s(text + 44), 1200);
  EXPECT_EQ(get_le32s(text + 48), -700);
  EXPECT_EQ(b->size, static_cast<uint32_t>(flex_size(&b->data)));
  EXPECT_TRUE(drawcheck_gate(b.data(), b->used));
}

TEST(DrawMerge, FailingForMemoryLeavesTheBufferAsItWas) {
  TestBuffer source;
  // Fifty texts of 56 bytes come to 2800, which makes the merge ask for more memory.
  for (int i = 0; i < 50; ++i) ASSERT_FALSE(drawfile_add_text(source, text_look(0, kPt, 0, 0), "x"));
  Source s(source);
  TestBuffer b;
  const std::vector<uint8_t> before = b.bytes();
  Err e;
  {
    FlexFailNext fail(1);
    e = drawfile_merge(b, &s.data, -1, s.size, 0, 0, 1, 1, 1, 0xFFFFFFFF);
  }
  EXPECT_STREQ(e.text(), msgs_lookup("flex2"));
  EXPECT_EQ(b.bytes(), before);
}

}  // namespace
