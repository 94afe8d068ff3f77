// Arbitrary field texts and binning descriptors gathered into the table:
// no input may crash it, and a gathering that succeeds leaves rows in
// order with finite totals.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphs/graph_table.h"

using namespace qb::graphs;

namespace {
// A view of the bytes left after the settings and bins, not a copy. It reaches walk as the untyped
// context pointer of gather.
struct Input {
  const uint8_t* data;
  size_t size;
};

// Starts from the first byte on every call and keeps no state in the context, so a repeated call
// supplies the same records.
Err walk(void* context, GraphTable* table) {
  Input* in = static_cast<Input*>(context);
  // Records are lines of three '|'-separated texts; a leading '!' is a pre-call.
  std::string text(reinterpret_cast<const char*>(in->data), in->size);
  size_t at = 0;
  int n = 0;
  while (at < text.size() && n++ < 2000) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // Without a final newline this goes one past the size, which the loop condition takes as the
    // end.
    at = end + 1;
    bool counted = true;
    if (!line.empty() && line[0] == '!') counted = false, line.erase(0, 1);
    std::string part[3];
    size_t p = 0;
    for (int i = 0; i < 3; i++) {
      // Missing parts come out empty and a fourth is dropped: "a|b" gives "a", "b", "", while
      // "a|b|c|d" loses "d".
      size_t bar = line.find('|', p);
      part[i] = line.substr(p, bar == std::string::npos ? std::string::npos : bar - p);
      p = bar == std::string::npos ? line.size() : bar + 1;
    }
    GraphFieldText a{part[0].data(), part[0].size(), static_cast<uint32_t>(part[0].size())};
    GraphFieldText b{part[1].data(), part[1].size(), static_cast<uint32_t>(part[1].size())};
    GraphFieldText v{part[2].data(), part[2].size(), 0};
    QB_TRY(table->accumulate(a, b, v, counted));
  }
  return Err();
}

// Takes the raw bit pattern, so NaN and infinities can come out. With under 8 bytes left it gives
// 0 and consumes nothing.
double take_double(const uint8_t** data, size_t* size) {
  double d = 0;
  if (*size >= 8) {
    std::memcpy(&d, *data, 8);
    *data += 8;
    *size -= 8;
  }
  return d;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t kinds[] = {0, 1, 2, 3, 5};
  GraphGatherSpec spec;
  spec.primary_kind = kinds[data[0] % 5];
  spec.secondary_kind = kinds[(data[0] >> 3) % 5];
  spec.flags = data[1] & 2;
  spec.mode = data[1] & 0xC;
  spec.averaging_mode = (data[1] >> 4) & 3;
  spec.value_field = data[1] & 0x40;
  spec.primary_whole = data[1] & 0x80;
  spec.secondary_whole = data[2] & 1;
  uint8_t bin_choice = data[3];
  data += 4, size -= 4;
  GraphBins bins[2];
  for (int i = 0; i < 2; i++) {
    // Two bits for each axis, primary lowest; 0 and 3 leave the bins as constructed. For example,
    // 0x36 gives the primary 4 ranges and the secondary fixed bins.
    int how = (bin_choice >> (2 * i)) & 3;
    if (how == 1) {
      bins[i].fixed = true;
      bins[i].start = take_double(&data, &size);
      bins[i].width = take_double(&data, &size);
      double count = take_double(&data, &size);
      // Converting a NaN or out-of-range double to int32_t is undefined, hence the check and the
      // fmod; negative counts still get through.
      bins[i].count = std::isfinite(count) ? static_cast<int32_t>(std::fmod(count, 20000.0)) : 0;
    } else if (how == 2) {
      int n = (bin_choice >> 4) + 1;
      double low = -1e6;
      for (int k = 0; k < n && size >= 8; k++) {
        // A finite input gives a width from 0.5 to 1000.5, and the gap of 1 keeps ranges
        // ascending: 2.5 gives -1000000 to -999997, then the next starts at -999996.
        double w = std::fabs(std::fmod(take_double(&data, &size), 1000.0)) + 0.5;
        bins[i].ranges.push_back(low);
        bins[i].ranges.push_back(low + w);
        low += w + 1;
      }
    }
  }
  spec.primary_bins = &bins[0];
  spec.secondary_bins = &bins[1];
  // Built only now because take_double has moved data past the bins.
  Input in{data, size};
  GraphTable table;
  Err e = table.gather(spec, walk, &in);
  if (e) return 0;
  double last = -INFINITY;
  for (uint32_t row = table.first_row(); row; row = table.next(row)) {
    // Rows of other kinds are skipped and leave last alone; equal neighbours pass.
    if (table.node_kind(row) == 1 || table.node_kind(row) == 2) {
      if (table.node_number(row) < last) abort();
      last = table.node_number(row);
    }
    for (uint32_t c = table.row_first_cell(row); c; c = table.next(c))
      if (!std::isfinite(table.cell_total(c))) abort();
  }
  return 0;
}
