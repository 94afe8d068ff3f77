// The round trips of catalogue blocks that the chunk fuzz targets share: every
// reader of the chunk format must end with success or an error, never read
// outside the block or loop; and whatever a reader accepted must write back
// into a block that reads again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/field_chunks.h"
#include "catalogue/items/item_chunks.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/layouts/page_settings.h"
#include "catalogue/items/text_entries.h"

namespace chunk_fuzz {

inline void must(bool ok) {
  if (!ok) std::abort();
}

// A failure that must not happen: say which, for whoever reads the crash.
inline void must_succeed(const Err& e, const char* what) {
  if (e) {
    std::fprintf(stderr, "%s failed: %s\n", what, e.text());
    std::abort();
  }
}

inline void items_round_trip(ChunkSpan span) {
  DatabaseCatalogue* cat = nullptr;
  must(!cat_derive(nullptr, &cat));
  if (!cat_item_read_chunks(cat, span, nullptr, true)) {
    FlexAnchor block;
    long length = 0;
    must_succeed(cat_write_all_chunks(cat, &block, &length, false, 0x7F), "writing what was read");
    DatabaseCatalogue* again = nullptr;
    must(!cat_derive(nullptr, &again));
    must_succeed(cat_item_read_chunks(again, {reinterpret_cast<const uint8_t*>(block.bytes()), length}, nullptr, false),
                 "reading what was written");
    cat_release(again, Err()).ignore();
    flex_free(&block).ignore();
  }
  cat_reload_chunks(cat, span, 0xF).ignore();
  CatalogueItem* one = nullptr;
  if (!cat_item_read_chunks(cat, span, &one, false) && one) cat_item_free(one, Err()).ignore();
  must(!cat_release(cat, Err()));
}

// Items loaded keep the bytes they were read as: a write that copies them
// where they still hold must be the write with nothing kept.
inline void kept_bytes_hold(ChunkSpan span, uint32_t options) {
  DatabaseCatalogue* cat = nullptr;
  must(!cat_derive(nullptr, &cat));
  if (!cat_load_chunks(cat, span, options)) {
    FlexAnchor kept, afresh;
    long kept_length = 0, afresh_length = 0;
    must_succeed(cat_write_all_chunks(cat, &kept, &kept_length, false, options), "writing from kept bytes");
    cat_forget_written_items(cat);
    must_succeed(cat_write_all_chunks(cat, &afresh, &afresh_length, false, options), "writing afresh");
    if (kept_length != afresh_length ||
        (kept_length != 0 && std::memcmp(kept.bytes(), afresh.bytes(), static_cast<size_t>(kept_length)) != 0)) {
      // Say where the two writes part, for whoever reads the crash.
      const auto* a = reinterpret_cast<const uint8_t*>(kept.bytes());
      const auto* b = reinterpret_cast<const uint8_t*>(afresh.bytes());
      long at = 0;
      while (at < kept_length && at < afresh_length && a[at] == b[at]) ++at;
      std::fprintf(stderr, "options %#x: kept bytes (%ld) and a fresh write (%ld) differ from byte %ld\n", options,
                   kept_length, afresh_length, at);
      for (long i = at & ~15L; i < at + 48; ++i)
        std::fprintf(stderr, "%ld: %02X %02X\n", i, i < kept_length ? a[i] : 0xFFu, i < afresh_length ? b[i] : 0xFFu);
      std::abort();
    }
    flex_free(&kept).ignore();
    flex_free(&afresh).ignore();
  }
  must(!cat_release(cat, Err()));
}

inline void directory_round_trip(ChunkSpan span) {
  DatabaseCatalogue* cat = nullptr;
  must(!cat_derive(nullptr, &cat));
  if (!cat_read_layout_directory(cat, span)) {
    FlexAnchor block;
    long length = 0;
    must(!cat_write_layout_directory(cat, &block, &length));
    flex_free(&block).ignore();
  }
  must(!cat_release(cat, Err()));
}

inline int run(const uint8_t* data, size_t size) {
  ChunkSpan span{data, static_cast<long>(size)};
  items_round_trip(span);
  kept_bytes_hold(span, kWriteFileRow);
  kept_bytes_hold(span, cat_file_row_options(26));
  kept_bytes_hold(span, kWriteStations | kWriteItemFields);
  directory_round_trip(span);

  int32_t page[31];
  page_settings_read(span, page, "").ignore();
  text_stream_check(span, "").ignore();
  TableDesc* list = nullptr;
  if (!cat_read_fields(nullptr, &list, span, "")) fieldlist_prepare_for_records(list);
  fieldlist_free(list, Err()).ignore();
  return 0;
}

}  // namespace chunk_fuzz
