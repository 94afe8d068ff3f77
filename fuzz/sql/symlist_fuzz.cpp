// Any bytes read as a stored symbol list give a list or "BadSymList", never
// a read outside them; a list that reads writes a form that reads back to
// the same bytes.  The comparison with stored bytes agrees with the writer:
// it holds for what the list writes and for the bytes read exactly when
// they are what it writes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "sql/symbols/symbol_list.h"

namespace {

std::vector<uint8_t> stored(const SymbolList& list, uint32_t tag) {
  FlexAnchor block;
  long length = 0;
  if (symlist_write(&list, tag, &block, &length, true)) __builtin_trap();
  std::vector<uint8_t> out(block.bytes(), block.bytes() + length);
  flex_free(&block).ignore();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const uint32_t kTags[] = {0x1018, kSymTagNoTexts, kSymTagNoIdFlags};
  const uint32_t tag = kTags[data[0] % 3];
  // A copy of exactly the chunk's bytes, so that a read past it is caught.
  std::vector<uint8_t> chunk(data + 1, data + size);
  SymbolList list;
  if (symlist_read(&list, tag, chunk.data(), static_cast<long>(chunk.size()))) {
    if (list.head != nullptr) __builtin_trap();
    return 0;
  }
  std::vector<uint8_t> first = stored(list, tag);
  if (!symlist_matches_stored(&list, tag, first.data(), static_cast<long>(first.size()))) __builtin_trap();
  if (symlist_matches_stored(&list, tag, chunk.data(), static_cast<long>(chunk.size())) != (chunk == first))
    __builtin_trap();
  SymbolList again;
  if (symlist_read(&again, tag, first.data(), static_cast<long>(first.size()))) __builtin_trap();
  if (stored(again, tag) != first) __builtin_trap();
  symlist_free(&again, Err()).ignore();
  symlist_free(&list, Err()).ignore();
  return 0;
}
