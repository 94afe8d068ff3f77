// A checksum of the values a query gave, the same for both engines when
// they gave the same rows in any order: numbers summed in hundredths (an
// integral value as itself), texts by their bytes, dates as the number
// YYYYMMDD that the peer keeps; nulls count nothing.  Benchmarks compare it
// and stop when the two sides differ, so that a ratio is never of two
// different answers.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

struct ValueChecksum {
  int64_t numbers = 0;
  uint64_t texts = 0;

  void add_number(double v) { numbers += static_cast<int64_t>(std::llround(v * 100.0)); }
  void add_integer(int64_t v) { numbers += v * 100; }
  void add_text(const char* bytes, size_t length) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (size_t i = 0; i < length; ++i) h = (h ^ static_cast<uint8_t>(bytes[i])) * 1099511628211ull;
    texts += h;
  }
  uint64_t value() const { return static_cast<uint64_t>(numbers) * 0x9E3779B97F4A7C15ull ^ texts; }
};
