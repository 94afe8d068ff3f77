// Entries of the text streams of an item.
//
// A text stream (item parts 0x100B and 0x1013) is itself a sequence of
// {tag, size} chunks: text entries (0x1003) and, in stream 0 of a search,
// search group heads (0x101D), each followed by its group's entries.
//
// Text entry:
//   0   0x1003
//   4   entry size: (text offset + text length + 4) with its low two bits
//       cleared, so that the text is always followed by a zero byte
//   8   kind: 2 for the stored SQL text of a query, else the id of the field
//       the entry is about
//   12  value word: 4095 for SQL text; for a search entry the value type
//   16  text length (without terminator)
//   20  text offset from the start of the entry: 24 + the label's length
//       with its NUL raised to a multiple of 4
//   24  label, NUL-terminated (a search entry's table.field; empty for SQL)
//       then the text and zero bytes up to the entry size
//
// Search group head: {0x101D, 16 + length of the group's entries, the
// option word of the search it came from, the operator joining it to the
// group before (0 for the first)}, then the group's entries.
#pragma once

#include <cstdint>

#include "catalogue/items/chunk_block.h"
#include "host/base/error.h"

inline constexpr uint32_t kTextEntrySql = 2;
inline constexpr uint32_t kTextValueSql = 4095;

struct TextEntry {
  uint32_t kind = 0;
  uint32_t value = 0;
  const char* label = "";
  long label_length = 0;
  const char* text = nullptr;  // not terminated inside the entry when read
  long text_length = 0;
};

struct SearchGroupHead {
  long group_length = 0;  // of the group's entries
  uint32_t options = 0;
  uint32_t join_operator = 0;
};

long text_entry_size(long label_length, long text_length);
void text_entry_write(ChunkWriter* writer, uint32_t kind, uint32_t value, const char* label, const char* text,
                      long text_length);
// Reads one text entry chunk; a label or text that does not lie inside the
// entry is damage.
Err text_entry_read(const Chunk& chunk, TextEntry* entry, const char* source);

void search_group_write(ChunkWriter* writer, long group_length, uint32_t options, uint32_t join_operator);
// Reads a group head found by a walk over the stream: the group is one chunk
// whose size covers the head and the group's entries (*entries).
Err search_group_read(const Chunk& chunk, SearchGroupHead* head, ChunkSpan* entries, const char* source);

// Checks a whole stream: every chunk whole, every text entry and group
// sound, the entries of each group too.  Other tags are passed over.
Err text_stream_check(ChunkSpan stream, const char* source);
