/*
 * Checks how the 31 page words travel into a stored block and back. write_page builds a block from
 * the words and page_settings_read rebuilds them, so a test either compares the two arrays or
 * feeds in a block made by hand. The block is a run of chunks, each holding its size in bytes, a
 * tag and then its words. A chunk that is absent leaves its words at their defaults.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "catalogue/layouts/page_settings.h"
#include "catalogue_fixture.h"

namespace QB_FILE_NS {

Block write_page(const int32_t page[31]) {
  FlexAnchor anchor;
  long length = 0;
  // EXPECT and not ASSERT, since a failing ASSERT returns without a value and this function has to
  // return a Block.
  EXPECT_FALSE(page_settings_write_block(page, &anchor, &length));
  return take_block(&anchor, length);
}

// A page whose words are all non-zero and need no defaults.
void sample_page(int32_t page[31]) {
  std::iota(page, page + 31, 1);
  page[27] = 5;  // 27 < 29: the extra words are written
}


TEST(PageSettings, BlockIs172BytesWithTheExtraWordsAnd148Without) {
  int32_t page[31];
  sample_page(page);
  Block with = write_page(page);
  // Six chunk headers of 8 bytes and 31 words of 4 make 48 + 124 = 172. Without the last chunk,
  // its header and four words go: 172 - 24 = 148.
  EXPECT_EQ(with.bytes.size(), 172u);
  EXPECT_EQ(page_settings_size(page), 172);
  page[27] = 40;
  page[28] = 40;  // neither below its partner
  Block without = write_page(page);
  EXPECT_EQ(without.bytes.size(), 148u);

  // Size first, tag second, in the written order.
  std::vector<std::pair<uint32_t, uint32_t>> heads;
  // The size counts the chunk's own header, so adding it to the offset lands on the next chunk.
  for (size_t at = 0; at < with.bytes.size(); at += with.word(at)) heads.emplace_back(with.word(at + 4), with.word(at));
  EXPECT_EQ(heads, (std::vector<std::pair<uint32_t, uint32_t>>{
                       {0x2001, 48}, {0x2002, 12}, {0x2003, 12}, {0x2000, 36}, {0x2004, 40}, {0x2005, 24}}));
}

TEST(PageSettings, RoundTrip) {
  int32_t page[31];
  sample_page(page);
  Block b = write_page(page);
  int32_t back[31];
  ASSERT_FALSE(page_settings_read(b.span(), back, ""));
  EXPECT_TRUE(std::equal(page, page + 31, back));
}

TEST(PageSettings, ZeroAndMissingWordsTakeTheirDefaults) {
  Bytes b;
  b.word(12).word(kPageWord0).word(0);  // word 0 held as 0
  int32_t page[31];
  ASSERT_FALSE(page_settings_read(b.span(), page, ""));
  EXPECT_EQ(page[0], 1);
  EXPECT_EQ(page[16], 100);  // no scale chunk
  EXPECT_EQ(std::vector<int32_t>(page + 1, page + 8), (std::vector<int32_t>{1, 0, 0, 1, 100, 0, 0}));
  EXPECT_EQ(std::vector<int32_t>(page + 8, page + 16),
            (std::vector<int32_t>{4, 0, 0, 1, 28346, 28346, 28346, 28346}));
  EXPECT_EQ(std::vector<int32_t>(page + 17, page + 25),
            (std::vector<int32_t>{0, 0, 28346, 28346, 4, 4, 7086, 7086}));
  EXPECT_EQ(std::vector<int32_t>(page + 27, page + 31), (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST(PageSettings, APageOfThePrintersSizeKeepsItsMargins) {
  int32_t page[31];
  sample_page(page);
  page[8] = 4;  // the printer's page size: no width of its own
  page[9] = 0;
  page[12] = 1000;
  int32_t back[31];
  ASSERT_FALSE(page_settings_read(write_page(page).span(), back, ""));
  EXPECT_EQ(back[12], 1000);
  EXPECT_EQ(back[11], page[11]);
}

TEST(PageSettings, ShortChunksCopyWhatTheyHold) {
  Bytes b;
  // 16 bytes less the 8 of size and tag leave two words, so page[10] has to come from its default.
  b.word(16).word(kPageMargins).word(0).word(55);  // words 8 and 9 only
  int32_t page[31];
  ASSERT_FALSE(page_settings_read(b.span(), page, ""));
  EXPECT_EQ(page[9], 55);
  EXPECT_EQ(page[10], 0);
}

TEST(PageSettings, ReadsABlockAtAnyAlignment) {
  int32_t page[31];
  sample_page(page);
  Block b = write_page(page);
  std::vector<uint8_t> shifted(b.bytes.size() + 1);
  std::copy(b.bytes.begin(), b.bytes.end(), shifted.begin() + 1);
  int32_t back[31];
  ASSERT_FALSE(page_settings_read({shifted.data() + 1, static_cast<long>(b.bytes.size())}, back, ""));
  EXPECT_TRUE(std::equal(page, page + 31, back));
}

TEST(PageSettings, ADamagedBlockIsAnError) {
  Bytes b;
  // A size of 0 does not even cover the header, and a walk stepping by it would never advance.
  b.word(0).word(kPageWord0);
  int32_t page[31];
  EXPECT_TRUE(page_settings_read(b.span(), page, "").is_error());
}

}  // namespace QB_FILE_NS
