/*
 * Checks the growing buffer that drawings are written into, byte by byte where the layout matters.
 * Space is reserved at the end of the data, objects are started and ended by their offsets, and
 * the block grows as needed, so a pointer into it must be fetched again after an addition. Ending
 * an object can also remove or replace it. The font list belongs to the buffer but is separate
 * from its bytes until it is written out as a table.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "draw_test_files.h"
#include "host/text/messages.h"
#include "render/drawfiles/drawfile_buffer.h"

namespace QB_FILE_NS {

TEST(DrawBuffer, CreateWritesTheHeaderWithThePaddedCreator) {
  TestBuffer b;
  EXPECT_EQ(b->used, 40u);
  EXPECT_EQ(b->size, 256u);
  EXPECT_EQ(flex_size(&b->data), 256);
  const uint8_t* p = b.data();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 4), "Draw");
  EXPECT_EQ(get_le32(p + 4), 201u);
  EXPECT_EQ(get_le32(p + 8), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 12), 12), "Quillbase   ");
  EXPECT_EQ(draw_get_box(p + 24), (DrawBox{0, 0, 0, 0}));

  // Creating again on a used buffer starts the header afresh. A name longer than the 12-byte field
  // is cut to fit, with no NUL after it.
  ASSERT_FALSE(drawfile_create(b, "A creator too long"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 12), 12), "A creator to");
}

TEST(DrawBuffer, GrowsByTheNeedAndAQuarterKilobyteEvenWhenItFitsExactly) {
  TestBuffer b;
  uint32_t offset;
  // 40 + 216 is exactly 256, which already counts as full: the block grows to 256 + 256 = 512. The
  // offset given back is the old end, where the new bytes go.
  ASSERT_FALSE(drawfile_reserve(b, 216, &offset));  // used + n reaches the size exactly
  EXPECT_EQ(offset, 40u);
  EXPECT_EQ(b->used, 256u);
  EXPECT_EQ(b->size, 40u + 216 + 256);
  ASSERT_FALSE(drawfile_reserve(b, 100));
  EXPECT_EQ(b->size, 512u);  // room left: no growth
}

// Many small objects: the block grows by half its size at least, so it is
// moved a few dozen times in all rather than once per quarter kilobyte (a
// chart of many bars copied its whole drawing every few bars).
TEST(DrawBuffer, ManySmallAdditionsGrowTheBlockAFewTimes) {
  TestBuffer b;
  int growths = 0;
  for (int i = 0; i < 200000; ++i) {
    // Read before the reservation, so that a change of size can be counted as one growth.
    const uint32_t size = b->size;
    ASSERT_FALSE(drawfile_reserve(b, 16));
    growths += b->size != size;
    ASSERT_GT(b->size, b->used);
  }
  EXPECT_EQ(b->used, 40u + 16 * 200000);
  // Reaching 3.2 million bytes takes some twenty steps when each adds half the size, but about
  // 12,500 in steps of 256 bytes.
  EXPECT_LT(growths, 40);
}

TEST(DrawBuffer, FailingToGrowKeepsWhatWasWritten) {
  TestBuffer b;
  ASSERT_FALSE(drawfile_add_text(b, text_look(0, 640, 0, 0), "kept"));
  const std::vector<uint8_t> before = b.bytes();
  const uint32_t size = b->size;
  Err e;
  {
    // Makes the next allocation fail for as long as this block lasts. The 300 characters matter:
    // their object needs 356 bytes with 100 of 256 in use, so the buffer has to grow and the
    // failure is met.
    FlexFailNext fail(1);
    e = drawfile_add_text(b, text_look(0, 640, 0, 0), std::string(300, 'x'));
  }
  EXPECT_STREQ(e.text(), msgs_lookup("flex2"));
  EXPECT_EQ(b->size, size);
  EXPECT_EQ(b.bytes(), before);
}

TEST(DrawBuffer, TextObjectsHoldTheStringANulAndZerosToAWord) {
  struct Case {
    std::string text;
    // The fixed part is 52 bytes, and the string with its NUL is rounded up to a word: "abc" gives
    // 52 + 4 = 56, while "abcd" needs a fifth byte and gives 60.
    uint32_t size;
  } cases[] = {{"", 56}, {"abc", 56}, {"abcd", 60}, {"abcdefg", 60}, {"abcdefgh", 64}};
  for (const Case& c : cases) {
    TestBuffer b;
    DrawTextLook look = text_look(3, 12 * kPt, 100, 200);
    look.colour = 0x11223300;
    ASSERT_FALSE(drawfile_add_text(b, look, c.text));
    const uint8_t* p = b.data() + 40;
    EXPECT_EQ(b->used, 40 + c.size) << c.text;
    EXPECT_EQ(get_le32(p), 1u);
    EXPECT_EQ(get_le32(p + 4), c.size);
    EXPECT_EQ(draw_get_box(p + 8), kDrawPlaceholderBox);
    EXPECT_EQ(get_le32(p + 24), 0x11223300u);
    EXPECT_EQ(get_le32(p + 32), 3u);
    EXPECT_EQ(get_le32s(p + 44), 100);
    EXPECT_EQ(get_le32s(p + 48), 200);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 52)), c.text);
    // Starts at the NUL itself, so it covers the terminator and the padding up to the stated size.
    for (uint32_t i = 52 + static_cast<uint32_t>(c.text.size()); i < c.size; ++i) EXPECT_EQ(p[i], 0) << i;
  }
}

TEST(DrawBuffer, AGroupOfNoMemberVanishesAndAGroupOfOneBecomesTheMember) {
  TestBuffer b;
  ASSERT_FALSE(drawfile_add_text(b, text_look(0, 640, 0, 0), "first"));
  const std::vector<uint8_t> before = b.bytes();
  uint32_t group;
  ASSERT_FALSE(drawfile_start_group(b, &group));
  ASSERT_FALSE(drawfile_end_object(b, group));
  EXPECT_EQ(b.bytes(), before);

  ASSERT_FALSE(drawfile_start_group(b, &group));
  ASSERT_FALSE(drawfile_add_box_path(b, {0, 0, 10, 10}, 0, draw::kNoColour));
  const uint32_t with_group = b->used;
  // The 36 bytes of the group go and its one member moves down into their place, so the offset
  // kept for the group now names the path.
  ASSERT_FALSE(drawfile_end_object(b, group));
  EXPECT_EQ(b->used, with_group - 36);
  EXPECT_EQ(get_le32(b.data() + group), uint32_t{draw::kPath});
  // The size must lead exactly to the end of the data, or a walk over the objects would lose its
  // way after the move.
  EXPECT_EQ(group + get_le32(b.data() + group + 4), b->used);

  ASSERT_FALSE(drawfile_start_group(b, &group));
  ASSERT_FALSE(drawfile_add_text(b, text_look(0, 640, 0, 0), "one"));
  ASSERT_FALSE(drawfile_add_text(b, text_look(0, 640, 0, 0), "two"));
  ASSERT_FALSE(drawfile_end_object(b, group));
  EXPECT_EQ(get_le32(b.data() + group), uint32_t{draw::kGroup});
  EXPECT_EQ(get_le32(b.data() + group + 4), 36u + 56 + 56);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + group + 24), 12), std::string(12, ' '));
}

TEST(DrawBuffer, BoxPathIsAClosedRectangleWithSquareCaps) {
  TestBuffer b;
  ASSERT_FALSE(drawfile_add_box_path(b, {1, 2, 3, 4}, 0x00FF0000, 0x0000FF00));
  const uint8_t* p = b.data() + 40;
  // 24 words: ten before the elements, then a move (2), three lines (8), a close (5) and the end
  // (0). The close draws the fourth side. The box is still the placeholder, 1024 against 0, as the
  // box pass hasn't run.
  const uint32_t words[] = {2, 4 * 24, 1024, 1024, 0, 0, 0x00FF0000, 0x0000FF00, 0, 40,
                            2, 1, 2, 8, 3, 2, 8, 3, 4, 8, 1, 4, 5, 0};
  ASSERT_EQ(b->used, 40u + sizeof words);
  for (uint32_t i = 0; i < std::size(words); ++i) EXPECT_EQ(get_le32(p + 4 * i), words[i]) << i;
}

TEST(DrawBuffer, FontEntriesArePackedAndTheTablePaddedToAWord) {
  TestBuffer b;
  uint32_t table, entry;
  ASSERT_FALSE(drawfile_start_font_table(b, &table, &entry));
  ASSERT_FALSE(drawfile_add_font_entry(b, table, &entry, "Ab", 1));
  EXPECT_EQ(get_le32(b.data() + table + 4), 12u);  // 8 + "\1Ab\0"
  ASSERT_FALSE(drawfile_add_font_entry(b, table, &entry, "Cdef", 2));
  // The second entry starts right after the first one's NUL, and only the end of the table is
  // padded: 8 + 4 + 6 = 18, rounded up to 20.
  EXPECT_EQ(get_le32(b.data() + table + 4), 20u);  // 8 + 4 + "\2Cdef\0" padded
  EXPECT_EQ(b->used, table + 20);
  const uint8_t expected[] = {1, 'A', 'b', 0, 2, 'C', 'd', 'e', 'f', 0, 0, 0};
  EXPECT_EQ(std::memcmp(b.data() + table + 8, expected, sizeof expected), 0);
}

TEST(DrawExportFonts, NamesDifferingInCaseShareANumberAndAFullListNeverWraps) {
  TestBuffer b;
  EXPECT_TRUE(drawexport_check_empty(&b->fonts));
  ASSERT_FALSE(drawexport_write_font_table(b));
  EXPECT_EQ(b->used, 40u);  // no names: no table
  uint32_t n1, n2, n3;
  ASSERT_FALSE(drawexport_font_index(&b->fonts, "Homerton.Medium", &n1));
  ASSERT_FALSE(drawexport_font_index(&b->fonts, "homerton.MEDIUM", &n2));
  ASSERT_FALSE(drawexport_font_index(&b->fonts, "Corpus.Medium", &n3));
  EXPECT_EQ(n1, 1u);
  EXPECT_EQ(n2, 1u);
  EXPECT_EQ(n3, 2u);
  EXPECT_FALSE(drawexport_check_empty(&b->fonts));

  // Fills the numbers up to 255, the largest that the one-byte number in a table entry can hold.
  // The fallback font is put at 100 so that its number can't be mistaken for the first or the
  // last.
  for (int i = 3; i <= 255; ++i) {
    uint32_t n;
    const std::string name = i == 100 ? std::string("Trinity.Medium") : "Font" + std::to_string(i);
    ASSERT_FALSE(drawexport_font_index(&b->fonts, name.c_str(), &n));
    EXPECT_EQ(n, static_cast<uint32_t>(i));
  }
  uint32_t n;
  ASSERT_FALSE(drawexport_font_index(&b->fonts, "One.Too.Many", &n));
  EXPECT_EQ(n, 100u);  // the fallback font
  // 255 names are held and the count is one more than the highest number; the name that found no
  // room wasn't added.
  EXPECT_EQ(b->fonts.count(), 256u);
  ASSERT_FALSE(drawexport_write_font_table(b));
  EXPECT_EQ(b.data()[40 + 8], 1);
  EXPECT_FALSE(drawexport_fonts_clear(&b->fonts, Err()));
  EXPECT_TRUE(drawexport_check_empty(&b->fonts));
}

TEST(DrawExportFonts, AFullListWithoutTheFallbackFontGivesNumberOne) {
  DrawExportFonts fonts;
  uint32_t n;
  for (int i = 1; i <= 255; ++i) ASSERT_FALSE(drawexport_font_index(&fonts, ("F" + std::to_string(i)).c_str(), &n));
  // The fallback name itself is asked for, but the list is full and doesn't hold it, so the answer
  // is 1.
  ASSERT_FALSE(drawexport_font_index(&fonts, "Trinity.Medium", &n));
  EXPECT_EQ(n, 1u);
}

TEST(DrawBuffer, SpriteObjectsCarryTheSpriteAndFortyEightBytesMore) {
  TestBuffer b;
  const std::vector<uint8_t> sprite = make_sprite("s", 8, 2);
  ASSERT_FALSE(drawfile_add_sprite(b, sprite.data(), static_cast<uint32_t>(sprite.size()), {1, 2, 3, 4}));
  const uint8_t* p = b.data() + 40;
  EXPECT_EQ(get_le32(p), 5u);
  // 24 bytes of type, size and box come before the sprite and 48 after it, which makes 72.
  EXPECT_EQ(get_le32(p + 4), sprite.size() + 72);
  EXPECT_EQ(draw_get_box(p + 8), (DrawBox{1, 2, 3, 4}));
  EXPECT_EQ(std::memcmp(p + 24, sprite.data(), sprite.size()), 0);

  // A sprite whose size word does not fit what was given is damaged.
  std::vector<uint8_t> bad = sprite;
  // The sprite now claims four bytes more than were passed, and copying by its own size would read
  // past the end of the data.
  put_le32(&bad[0], static_cast<uint32_t>(bad.size() + 4));
  const uint32_t used = b->used;
  Err e = drawfile_add_sprite(b, bad.data(), static_cast<uint32_t>(bad.size()), {});
  EXPECT_STREQ(e.text(), "Sprite 's' is damaged");
  // The refusal comes before space is taken, so no half-written object is left in the drawing.
  EXPECT_EQ(b->used, used);
}

}  // namespace
