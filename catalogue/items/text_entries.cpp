/*
 * Writes, reads and checks the two kinds of chunk that make up a text stream: text entries and
 * search group heads. The writer and the reader share one layout, in which the text offset follows
 * from the label's length and the entry size from both lengths. text_stream_check runs the same
 * readers over a whole stream, so what it accepts can also be read entry by entry.
 */
#include "catalogue/items/text_entries.h"

#include <cstring>

#include "host/base/bytes.h"

namespace {

constexpr long kTextEntryFixed = 24;
constexpr long kSearchGroupSize = 16;

// A label of 5 bytes takes 8 with its NUL and padding, so the text starts at 32; an empty label
// still takes one word, giving 28.
long text_offset(long label_length) { return kTextEntryFixed + round_up4(label_length + 1); }

}  // namespace

// Leaves one to four zero bytes behind the text: label length 5 and text length 10 give 46, cut to
// 44, so two zeros follow.
long text_entry_size(long label_length, long text_length) {
  return (text_offset(label_length) + text_length + 4) & ~3L;
}

void text_entry_write(ChunkWriter* w, uint32_t kind, uint32_t value, const char* label, const char* text,
                      long text_length) {
  // A null label is sized as an empty one.
  long label_length = label ? static_cast<long>(std::strlen(label)) : 0;
  long size = text_entry_size(label_length, text_length);
  long start = w->begin_chunk(kChunkTextEntry);
  w->put_word(kind);
  w->put_word(value);
  w->put_word(static_cast<uint32_t>(text_length));
  w->put_word(static_cast<uint32_t>(text_offset(label_length)));
  w->put_cstring(label);
  w->pad_to_word();
  w->put_bytes(text, text_length);
  // Fills up to the size worked out beforehand, which gives the text its closing zero.
  w->put_zeros(start + size - w->position());
  w->end_chunk(start);
}

Err text_entry_read(const Chunk& chunk, TextEntry* entry, const char* source) {
  ChunkSpan p = chunk.payload;
  uint32_t kind, value, length, offset;
  // The offset is tested against the size first, so that the subtraction cannot wrap below zero.
  // With size 44 and offset 32, a length up to 12 passes.
  if (!span_word(p, 0, &kind) || !span_word(p, 4, &value) || !span_word(p, 8, &length) ||
      !span_word(p, 12, &offset))
    return chunk_damaged(source);
  // The label lies between the fixed words and the text; the text ends
  // inside the entry.  Offsets count from the entry's head.
  if (offset < kTextEntryFixed || offset > static_cast<uint64_t>(chunk.size) ||
      length > static_cast<uint64_t>(chunk.size) - offset)
    return chunk_damaged(source);
  long text_at = static_cast<long>(offset) - kChunkHeadSize;
  ChunkSpan label_area{p.data, text_at};
  long at = kTextEntryFixed - kChunkHeadSize;
  const char* label = nullptr;
  long label_length = 0;
  QB_TRY(span_cstring(label_area, &at, &label, &label_length, source));
  // Filled in only after the checks, so damage leaves the caller's entry alone. The text pointer
  // leads into the chunk's own bytes and lasts only as long as they do.
  entry->kind = kind;
  entry->value = value;
  entry->label = label;
  entry->label_length = label_length;
  entry->text = reinterpret_cast<const char*>(p.data + text_at);
  entry->text_length = static_cast<long>(length);
  return Err();
}

// Writes the head alone; the caller must follow it with exactly group_length bytes of entries.
void search_group_write(ChunkWriter* w, long group_length, uint32_t options, uint32_t join_operator) {
  w->put_word(kChunkSearchGroup);
  w->put_word(static_cast<uint32_t>(kSearchGroupSize + group_length));
  w->put_word(options);
  w->put_word(join_operator);
}

Err search_group_read(const Chunk& chunk, SearchGroupHead* head, ChunkSpan* entries, const char* source) {
  // The head's size counts the group's entries too: a walk over the stream
  // takes the group as one chunk whose payload is two words and the entries.
  if (chunk.payload.length < 8) return chunk_damaged(source);
  // A chunk of size 56 holds 40 bytes of entries.
  head->group_length = chunk.size - kSearchGroupSize;
  head->options = get_le32(chunk.payload.data);
  head->join_operator = get_le32(chunk.payload.data + 4);
  *entries = {chunk.payload.data + 8, chunk.payload.length - 8};
  return Err();
}

namespace {

Err check_entries(ChunkSpan stream, const char* source, bool groups) {
  return chunk_walk(stream, source, [source, groups](const Chunk& c) -> Err {
    if (c.tag == kChunkTextEntry) {
      TextEntry entry;
      return text_entry_read(c, &entry, source);
    }
    if (c.tag == kChunkSearchGroup && groups) {
      SearchGroupHead head;
      ChunkSpan entries;
      QB_TRY(search_group_read(c, &head, &entries, source));
      // Groups do not nest: with false, a head inside a group is passed over like an unknown tag,
      // so the recursion goes one level deep.
      return check_entries(entries, source, false);
    }
    return Err();
  });
}

}  // namespace

Err text_stream_check(ChunkSpan stream, const char* source) { return check_entries(stream, source, true); }
