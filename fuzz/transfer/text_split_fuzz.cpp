// Any bytes as a CSV, tab-separated or graph data file, or as Grass
// records of CR-ended lines: every record is found and split, and its
// character set tallied and converted.  An error names a line; nothing
// reads outside the bytes or loops without end.  The first byte chooses
// the format (and Grass's lines per record); the scanner reads through a
// small window so that records cross its refills.
#include <cstdint>
#include <vector>

#include "transfer/byte_source.h"
#include "transfer/text_encoding.h"
#include "transfer/text_scan.h"
#include "transfer/text_split.h"

using namespace qb::transfer;

namespace {

Err count(void* context, const char*, size_t length, bool) {
  *static_cast<size_t*>(context) += length;
  return Err();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int kind = data[0] % 4;
  const ScanFormat format = kind == 1 ? scan_format_tab() : kind == 3 ? scan_format_lines(data[0] / 4 % 5 + 1)
                                                                        : scan_format_csv();
  const char separator = kind == 1 ? '\t' : kind == 3 ? '\r' : ',';
  MemoryByteSource source(std::vector<uint8_t>(data + 1, data + size));
  RecordScanner scanner(&source, format, 0, 1, 64);
  TextSplitter splitter;
  Utf8Tally tally;
  uint64_t covered = 0;
  for (;;) {
    ScannedRecord r;
    bool found = false;
    if (scanner.next_raw(&r, &found)) __builtin_trap();  // memory bytes cannot fail to read
    if (!found) break;
    if (r.offset != covered || r.length == 0) __builtin_trap();  // records tile the bytes
    covered += r.length;
    tally.add(r.bytes, r.length, true);
    std::vector<uint8_t> copy(r.bytes, r.bytes + r.length);
    const size_t length = utf8_to_latin1_in_place(copy.data(), copy.size());
    if (length > copy.size()) __builtin_trap();
    size_t at = 0, total = 0;
    int32_t line = r.line;
    Err e = splitter.split_line(copy.data(), &at, length, separator == '\r' ? ',' : separator, &line, count, &total);
    if (e && !text_error_at_line(e, separator, line).is_error()) __builtin_trap();
    if (at > length || line < r.line) __builtin_trap();
  }
  if (covered != size - 1) __builtin_trap();
  return 0;
}
