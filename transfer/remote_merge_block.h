// The words of a merge between two tables of one server (request 47): what
// the client sends and the server reads back, checked word by word.
//
//   0  source file's server handle      5  options word of the map
//   1  destination file's server handle 6  merge flags
//   2  source table number              7, 8  not set (0)
//   3  destination table number         9 on  source field id, destination
//   4  word count (2 per pair)                field id, per pair
//
// Words are little-endian 32-bit.  Reading refuses ("BadMrgBlk") a block
// shorter than its nine header words, a word count that is odd, negative
// or disagrees with the block's length.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "host/base/error.h"
#include "transfer/layer.h"

namespace qb::transfer {

struct RemoteMergeBlock {
  uint32_t source_handle = 0, destination_handle = 0;
  int32_t source_table = 0, destination_table = 0;
  uint32_t options = 0, flags = 0;
  std::vector<std::pair<int32_t, int32_t>> pairs;  // field ids, 0 for an empty side
};

std::vector<uint8_t> remote_merge_block_write(const RemoteMergeBlock& block);
Err remote_merge_block_read(const uint8_t* data, size_t length, RemoteMergeBlock* out);

}  // namespace qb::transfer
