// An item's text streams (SQL text, form and search entries) from a damaged
// file: every walk of them ends with a result or "ErBadFile", never a read
// outside the stream.
#include <cstdint>
#include <cstring>
#include <string>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/items/text_entries.h"

namespace {

// Gives the first half of each input to stream 0 of a new item and the rest to stream 1, then
// looks up and copies entries of kinds 0 to 4 in both. The add, drop and remove calls come after
// these walks, so the walks start from the raw input bytes.
void set_stream(ItemBytes* b, const uint8_t* data, size_t size) {
  flex_free(&b->data).ignore();
  b->length = static_cast<long>(size);
  if (size == 0) return;
  if (flex_alloc(b->length, &b->data)) __builtin_trap();
  std::memcpy(b->data.bytes(), data, size);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cat_install_field_services();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CatalogueItem* item = nullptr;
  if (cat_item_new(&item)) __builtin_trap();
  // An odd size leaves the extra byte to stream 1: 7 bytes split into 3 and 4.
  const size_t half = size / 2;
  set_stream(&item->streams[0], data, half);
  set_stream(&item->streams[1], data + half, size - half);
  for (uint32_t kind = 0; kind < 5; ++kind) {
    long offset = 0, length = 0;
    for (int stream = 0; stream < 2; ++stream) {
      // Only a found entry with a positive length is range-checked; it may end exactly at the
      // stream's end, as offset 10 with length 5 does in 15 bytes.
      if (!cat_item_text_entry(item, stream, kind, nullptr, &offset, &length) && length > 0) {
        if (offset < 0 || offset + length > item->streams[stream].length) __builtin_trap();
      }
      cat_item_text_entry(item, stream, kind, "Label", &offset, &length).ignore();
      std::string text;
      cat_item_text_copy(item, stream, kind, &text).ignore();
    }
  }
  cat_item_has_sql_text(item);
  cat_stream_add_text(item, 0, kTextEntrySql, nullptr, 4095, "SELECT 1", 8).ignore();
  cat_stream_drop_text(item, 1).ignore();
  cat_stream_remove_sql(item).ignore();
  cat_item_free(item, Err()).ignore();
  return 0;
}
