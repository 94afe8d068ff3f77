/*
 * Packs a merge request into a flat run of 32-bit words and unpacks it again. The two functions
 * share only the word layout, so a word moved in one must move in the other. The reader settles
 * every length question before it takes a field, so the reads after that need no bounds checks.
 */
#include "transfer/remote_merge_block.h"

#include "host/base/bytes.h"
#include "transfer/layer.h"

namespace qb::transfer {

namespace {

constexpr size_t kHeaderWords = 9;

}  // namespace

std::vector<uint8_t> remote_merge_block_write(const RemoteMergeBlock& b) {
  std::vector<uint32_t> words = {b.source_handle,
                                 b.destination_handle,
                                 uint32_t(b.source_table),
                                 uint32_t(b.destination_table),
                                 uint32_t(2 * b.pairs.size()),
                                 b.options,
                                 b.flags,
                                 0,
                                 0};
  for (const auto& [from, to] : b.pairs) {
    words.push_back(uint32_t(from));
    words.push_back(uint32_t(to));
  }
  std::vector<uint8_t> out(4 * words.size());
  for (size_t i = 0; i < words.size(); ++i) put_le32(out.data() + 4 * i, words[i]);
  return out;
}

Err remote_merge_block_read(const uint8_t* data, size_t length, RemoteMergeBlock* out) {
  *out = RemoteMergeBlock();
  // Comes first because the count is read at byte 16 and the subtraction below would wrap on a
  // shorter block.
  if (length < 4 * kHeaderWords || length % 4 != 0) return err_make(1, "BadMrgBlk");
  const int32_t count = get_le32s(data + 16);
  // Two pairs make 52 bytes: 52 / 4 - 9 = 4 words, which the count must equal.
  if (count < 0 || count % 2 != 0 || uint64_t(count) != length / 4 - kHeaderWords) return err_make(1, "BadMrgBlk");
  out->source_handle = get_le32(data);
  out->destination_handle = get_le32(data + 4);
  out->source_table = get_le32s(data + 8);
  out->destination_table = get_le32s(data + 12);
  out->options = get_le32(data + 20);
  out->flags = get_le32(data + 24);
  for (size_t w = kHeaderWords; w + 1 < length / 4; w += 2)
    out->pairs.emplace_back(get_le32s(data + 4 * w), get_le32s(data + 4 * w + 4));
  return Err();
}

}  // namespace qb::transfer
