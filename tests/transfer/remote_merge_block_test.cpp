// The words of a merge between two tables of one server: written and read
// back equal, and every damaged block refused.
#include <gtest/gtest.h>

#include <vector>

#include "host/base/bytes.h"
#include "transfer/remote_merge_block.h"

namespace QB_FILE_NS {

TEST(RemoteMergeBlock, WordsRoundTripAndDamageIsRefused) {
  RemoteMergeBlock b;
  b.source_handle = 7;
  b.destination_handle = 9;
  b.source_table = 3;
  b.destination_table = 0x10001;
  b.options = 6;
  b.flags = 1;
  b.pairs = {{1, 2}, {0, 5}};
  const std::vector<uint8_t> words = remote_merge_block_write(b);
  ASSERT_EQ(words.size(), 4u * 13);
  EXPECT_EQ(get_le32(words.data() + 16), 4u);
  RemoteMergeBlock read;
  ASSERT_FALSE(remote_merge_block_read(words.data(), words.size(), &read));
  EXPECT_EQ(read.source_table, 3);
  EXPECT_EQ(read.destination_table, 0x10001);
  EXPECT_EQ(read.options, 6u);
  EXPECT_EQ(read.flags, 1u);
  EXPECT_EQ(read.pairs, b.pairs);

  struct Case {
    const char* what;
    size_t length;
    int count;  // the count word, -100 to keep it
  };
  const Case cases[] = {
      {"shorter than the header", 32, -100}, {"not whole words", words.size() - 2, -100},
      {"count past the end", words.size(), 6}, {"count short of the end", words.size(), 2},
      {"odd count", words.size() - 4, 3},     {"negative count", words.size(), -4},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = words;
    if (c.count != -100) put_le32(bad.data() + 16, uint32_t(c.count));
    EXPECT_STREQ(remote_merge_block_read(bad.data(), c.length, &read).token(), "BadMrgBlk") << c.what;
  }
}

}  // namespace QB_FILE_NS
