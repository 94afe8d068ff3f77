#include "catalogue/layouts/page_settings.h"

#include <algorithm>
#include <cstring>

#include "catalogue/layouts/layout_hooks.h"
#include "host/base/bytes.h"

namespace {

constexpr int kPageWordCount = 31;
constexpr uint32_t kPageUsesPrinterSize = 1u << 2;  // bit 2 of page word 8

// One chunk of the block: its tag and the page words it carries.
struct PageChunk {
  uint32_t tag;
  int first;
  int count;
};

// In the order they are written.
constexpr PageChunk kWritten[] = {
    {kPageGrid, 17, 10}, {kPageWord0, 0, 1}, {kPageScale, 16, 1},
    {kPagePaper, 1, 7},  {kPageMargins, 8, 8}, {kPageExtra, 27, 4},
};

// In the order they are read (defaults of later ones see earlier ones).
constexpr PageChunk kRead[] = {
    {kPageWord0, 0, 1}, {kPageGrid, 17, 10},  {kPageScale, 16, 1},
    {kPageExtra, 27, 4}, {kPagePaper, 1, 7}, {kPageMargins, 8, 8},
};

bool has_extra(const int32_t page[kPageWordCount]) { return page[27] < page[29] || page[28] < page[30]; }

void set_words(int32_t* to, std::initializer_list<int32_t> words) { std::copy(words.begin(), words.end(), to); }

}  // namespace

long page_settings_size(const int32_t page[kPageWordCount]) {
  long size = 0;
  for (const PageChunk& c : kWritten)
    if (c.tag != kPageExtra || has_extra(page)) size += kChunkHeadSize + 4L * c.count;
  return size;
}

void page_settings_write(const int32_t page[kPageWordCount], ChunkWriter* w) {
  for (const PageChunk& c : kWritten) {
    if (c.tag == kPageExtra && !has_extra(page)) continue;
    long start = w->begin_chunk(c.tag, ChunkHead::kSizeFirst);
    for (int i = 0; i < c.count; ++i) w->put_word(static_cast<uint32_t>(page[c.first + i]));
    w->end_chunk(start, ChunkHead::kSizeFirst);
  }
}

Err page_settings_write_block(const int32_t page[kPageWordCount], FlexAnchor* block, long* length) {
  return chunk_write_block(block, length, [page](ChunkWriter& w) {
    page_settings_write(page, &w);
    return Err();
  });
}

Err page_settings_read(ChunkSpan block, int32_t page[kPageWordCount], const char* source) {
  // Words are read byte by byte, so a block at any alignment reads as it is.
  int32_t words[kPageWordCount] = {};
  for (const PageChunk& c : kRead) {
    ChunkSpan payload;
    bool found = false;
    QB_TRY(chunk_find(block, c.tag, ChunkHead::kSizeFirst, source, &payload, &found));
    int count = static_cast<int>(std::min<long>(c.count, payload.length / 4));
    for (int i = 0; i < count; ++i) words[c.first + i] = get_le32s(payload.data + 4 * i);
    switch (c.tag) {
      case kPageWord0:
        if (words[0] == 0) words[0] = 1;
        break;
      case kPageGrid:
        // A missing or short grid, or an axis without spacing or divisions,
        // takes the defaults (per axis) instead of dividing by zero later.
        cat_grid_defaults(words + 17, payload.length > 0 ? words + 17 : nullptr);
        break;
      case kPageScale:
        if (words[16] == 0) words[16] = 100;
        break;
      case kPagePaper:
        if (words[5] == 0) set_words(words + 1, {1, 0, 0, 1, 100, 0, 0});
        break;
      case kPageMargins:
        // A page that takes the printer's page size has no width of its own:
        // its margins and records across are kept.
        if (words[9] == 0 && !(words[8] & kPageUsesPrinterSize))
          set_words(words + 8, {4, 0, 0, 1, 28346, 28346, 28346, 28346});
        break;
      default:
        break;
    }
  }
  std::memcpy(page, words, sizeof words);
  return Err();
}
