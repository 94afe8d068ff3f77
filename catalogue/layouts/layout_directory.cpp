#include <cstring>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "host/base/bytes.h"

// The layout directory: a head {0x2003, 12, directory word} that covers only
// itself, then one {0x2004, size, stored table, number, mask2, order, name}
// per layout in list order, the name NUL-terminated and zero-padded to a
// word: size = 24 + the name's length with its NUL raised to a multiple of 4.

namespace {

constexpr long kLayoutEntryFixed = 24;

Err read_entry(DatabaseCatalogue* c, const Chunk& chunk, const char* source) {
  ChunkSpan p = chunk.payload;
  uint32_t table, number, mask2, order;
  if (!span_word(p, 0, &table) || !span_word(p, 4, &number) || !span_word(p, 8, &mask2) || !span_word(p, 12, &order))
    return chunk_damaged(source);
  long at = kLayoutEntryFixed - kChunkHeadSize;
  const char* name = nullptr;
  long length = 0;
  QB_TRY(span_cstring(p, &at, &name, &length, source));
  LayoutEntry* e = nullptr;
  QB_TRY(cat_layout_new(c, static_cast<int32_t>(table), static_cast<int32_t>(number), name, &e));
  e->stored_number = static_cast<int32_t>(number);
  e->mask2 = mask2;
  e->order = static_cast<int32_t>(order);
  return Err();
}

}  // namespace

Err cat_read_layout_directory(DatabaseCatalogue* c, ChunkSpan block) {
  const char* source = cat_source_name(c);
  return chunk_walk(block, source, [c, source](const Chunk& chunk) -> Err {
    if (chunk.tag == kChunkDirectoryHead) {
      uint32_t word = 0;
      if (!span_word(chunk.payload, 0, &word)) return chunk_damaged(source);
      c->directory_word = word;
    } else if (chunk.tag == kChunkDirectoryEntry) {
      return read_entry(c, chunk, source);
    }
    return Err();
  });
}

Err cat_write_layout_directory(const DatabaseCatalogue* c, FlexAnchor* block, long* length) {
  return chunk_write_block(block, length, [c](ChunkWriter& w) {
    long head = w.begin_chunk(kChunkDirectoryHead);
    w.put_word(c->directory_word);
    w.end_chunk(head);
    for (const LayoutEntry* e = c->layouts; e; e = e->next) {
      long start = w.begin_chunk(kChunkDirectoryEntry);
      w.put_word(static_cast<uint32_t>(e->stored_table));
      w.put_word(static_cast<uint32_t>(e->number));
      w.put_word(e->mask2);
      w.put_word(static_cast<uint32_t>(e->order));
      w.put_cstring(cat_layout_name(e));
      w.pad_to_word();
      w.end_chunk(start);
    }
    return Err();
  });
}
