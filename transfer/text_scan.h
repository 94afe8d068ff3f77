// Finding the records of a delimited text file, one after another, in one
// forward pass over its bytes.
//
// A record is one line (CSV and tab-separated text) or a fixed number of
// lines (Grass files).  With quote handling a quoted field may hold line
// ends, which then belong to its record.  Line ends are CR, LF, CR LF or LF
// CR, or CR alone for the CR-only formats.  A record whose first byte is
// the comment character is passed over when the format says so, as is a
// record of length 0.  Each record comes with its file offset, its length
// (line ends included) and the 1-based line it starts on.
//
// The file is read a chunk of 1 MB at a time; a record longer than the
// buffer doubles it, so a record of any length costs time in proportion
// to its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/base/error.h"
#include "transfer/byte_source.h"
#include "transfer/layer.h"

namespace qb::transfer {

struct ScanFormat {
  bool quotes = false;         // double quotes group a field (CSV)
  int comment = -1;            // the comment character, or -1 for none
  int lines_per_record = 1;
  bool cr_only = false;        // only CR ends a line
};

ScanFormat scan_format_csv();
ScanFormat scan_format_tab();
ScanFormat scan_format_lines(int lines_per_record);  // CR-only records of n lines

struct ScannedRecord {
  uint64_t offset = 0;
  const uint8_t* bytes = nullptr;  // valid until the next call
  uint32_t length = 0;
  int32_t line = 0;
};

inline constexpr uint32_t kScanChunk = 1u << 20;

class RecordScanner {
 public:
  // Scans `source` from `start`, which is on line `first_line`.
  RecordScanner(ByteSource* source, const ScanFormat& format, uint64_t start, int32_t first_line = 1,
                uint32_t chunk = kScanChunk);
  // The next record (comment records passed over, and every record they
  // hold counted in the lines); *found_out false at the end.
  Err next(ScannedRecord* record, bool* found_out);
  // Every record, comment ones too: the raw records as they lie.
  Err next_raw(ScannedRecord* record, bool* found_out);
  // The line the next record starts on.
  int32_t line() const { return line_; }
  // Where the next record starts.
  uint64_t offset() const { return file_offset_ + begin_; }

 private:
  // Where the record starting at begin_ ends (0 when it needs more data),
  // and how many line ends it holds.
  size_t find_end(uint32_t* line_ends) const;
  Err fill();

  ByteSource* source_;
  ScanFormat format_;
  std::vector<uint8_t> buffer_;
  uint64_t file_offset_;  // of buffer_[0]
  size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
  int32_t line_;
};

}  // namespace qb::transfer
