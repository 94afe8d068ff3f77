// What the foreign format fuzz targets share: open bytes as a format, then
// read and decode every record (the first thousand).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "transfer/foreign_format.h"

using namespace qb::transfer;

inline void fuzz_foreign(int32_t type, const uint8_t* data, size_t size, CompanionFiles* companions = nullptr,
                         int32_t subfile = -1) {
  std::unique_ptr<ForeignReader> reader;
  if (foreign_open(type, std::make_unique<MemoryByteSource>(std::vector<uint8_t>(data, data + size)), "fuzz/Data",
                   companions, subfile, &reader))
    return;
  std::vector<uint8_t> bytes;
  std::vector<ForeignValue> values;
  for (int32_t n = 0; n < reader->record_count() && n < 1000; ++n)
    if (!reader->read_record(n, &bytes)) reader->decode(&bytes, &values).ignore();
}
