// The page settings block of a layout: its page block in the stored form.
//
// Here every chunk head is {size, tag}: the size first.  Payloads are words
// of the 31-word page block, by position:
//
//   order  tag     size  payload
//   1      0x2001  48    words 17..26 (the grid record)
//   2      0x2002  12    word 0
//   3      0x2003  12    word 16 (the scale)
//   4      0x2000  36    words 1..7
//   5      0x2004  40    words 8..15
//   6      0x2005  24    words 27..30, only when word 27 < word 29 or
//                        word 28 < word 30
//
// So the block is 172 bytes with 0x2005 and 148 without.  A reader finds
// each chunk by its tag, copies at most the payload it expects (a short
// chunk leaves the rest zero) and fills defaults where words are zero.
#pragma once

#include <cstdint>

#include "catalogue/items/chunk_block.h"
#include "host/base/error.h"

enum : uint32_t {
  kPagePaper = 0x2000,    // words 1-7
  kPageGrid = 0x2001,     // words 17-26
  kPageWord0 = 0x2002,    // word 0
  kPageScale = 0x2003,    // word 16
  kPageMargins = 0x2004,  // words 8-15
  kPageExtra = 0x2005,    // words 27-30
};

// The size of the block for this page.
long page_settings_size(const int32_t page[31]);
void page_settings_write(const int32_t page[31], ChunkWriter* writer);
// The block into a fresh anchor.
Err page_settings_write_block(const int32_t page[31], FlexAnchor* block, long* length);
// Fills all 31 words from the block, with the defaults: word 0 = 1 when 0;
// the grid repaired by the layouts' hook (defaults when missing, per axis
// when a spacing or division count is below 1); scale 100 when 0; paper
// 1, 0, 0, 1, 100, 0, 0 when word 5 is 0; margins 4, 0, 0, 1, 28346 x 4
// when word 9 is 0.  A block that is not word-aligned is read from a copy.
Err page_settings_read(ChunkSpan block, int32_t page[31], const char* source);
