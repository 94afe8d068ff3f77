#include "catalogue/items/stored_items_check.h"

#include <cstdio>
#include <cstring>

#include "catalogue/items/catalogue_numbers.h"

namespace {

constexpr long kItemNameAt = 24;  // in the item chunk's payload (32 from its head)

// The header lengths a writer can have given a name of that length: the
// name area alone, with the origin, or with the origin and the revision.
bool header_fits_name(uint32_t header, long name_length) {
  const long name_area = round_up4(name_length + 1);
  for (long words = 0; words <= 2; ++words)
    if (static_cast<long>(header) == kChunkHeadSize + kItemNameAt + name_area + 4 * words) return true;
  return false;
}

std::string item_label(int32_t number, const char* name, long name_length) {
  return "item " + std::to_string(number) + " (" + std::string(name, static_cast<size_t>(name_length)) + ")";
}

}  // namespace

Err cat_stored_items_check(ChunkSpan block, uint32_t slot_count, const char* source, std::string* fault) {
  fault->clear();
  return chunk_walk(block, source, [&](const Chunk& chunk) -> Err {
    if (!fault->empty()) return Err();
    if (chunk.tag != kChunkItem) {
      char text[96];
      std::snprintf(text, sizeof text, "a chunk of tag 0x%X at byte %ld, where only items stand", chunk.tag,
                    chunk.offset);
      *fault = text;
      return Err();
    }
    uint32_t word = 0, header = 0;
    if (!span_word(chunk.payload, 0, &word) || !span_word(chunk.payload, 4, &header)) return chunk_damaged(source);
    const auto number = static_cast<int32_t>(word);
    // The name lies inside the header; a header too short to hold one is
    // the reader's to refuse.
    const long header_end = static_cast<long>(header) - kChunkHeadSize;
    if (header_end <= kItemNameAt || header_end > chunk.payload.length) return chunk_damaged(source);
    const char* name = reinterpret_cast<const char*>(chunk.payload.data + kItemNameAt);
    const void* nul = std::memchr(name, 0, static_cast<size_t>(header_end - kItemNameAt));
    if (!nul) return chunk_damaged(source);
    const long name_length = static_cast<const char*>(nul) - name;
    const std::string label = item_label(number, name, name_length);

    const ItemClass cls = cat_number_class(number);
    if (cls == ItemClass::kOther || cls == ItemClass::kTemporary)
      *fault = label + ": a number of no class a file keeps";
    else if (cls == ItemClass::kTable &&
             (number < kFirstTableNumber || static_cast<uint32_t>(number) >= slot_count))
      *fault = label + ": a table item with no table slot in the file";
    else if (!header_fits_name(header, name_length))
      *fault = label + ": a header of " + std::to_string(header) + " bytes, which does not fit its name";
    return Err();
  });
}
