/*
 * Cuts a byte source into records without splitting their fields. next filters what next_raw
 * finds; next_raw asks find_end where the record at begin_ ends and, when the bytes held cannot
 * settle it, calls fill and searches again from the record's start. Unread bytes lie from begin_
 * to end_, and file_offset_ is the file position of the buffer's first byte. Records point into
 * that buffer, which a later fill may move.
 */
#include "transfer/text_scan.h"

#include <cstring>
#include <limits>
#include "transfer/layer.h"

namespace qb::transfer {

namespace {

constexpr size_t kNeedMore = std::numeric_limits<size_t>::max();

}  // namespace

ScanFormat scan_format_csv() { return ScanFormat{true, '#', 1, false}; }
ScanFormat scan_format_tab() { return ScanFormat{false, -1, 1, false}; }
ScanFormat scan_format_lines(int lines_per_record) { return ScanFormat{false, -1, lines_per_record, true}; }

RecordScanner::RecordScanner(ByteSource* source, const ScanFormat& format, uint64_t start, int32_t first_line,
                             uint32_t chunk)
    : source_(source), format_(format), file_offset_(start), line_(first_line) {
  // At least one byte, since fill grows the buffer by doubling and zero would stay zero.
  buffer_.resize(chunk ? chunk : 1);
}

size_t RecordScanner::find_end(uint32_t* line_ends) const {
  const uint8_t* d = buffer_.data();
  const size_t e = end_;
  const bool cr_only = format_.cr_only;
  const auto is_end = [cr_only](uint8_t c) { return c == '\r' || (!cr_only && c == '\n'); };
  uint32_t lines = 0;
  int record_lines = 0;
  bool field_start = true;
  size_t p = begin_;
  while (p < e) {
    if (format_.quotes && field_start) {
      field_start = false;
      while (p < e && d[p] == ' ') ++p;
      if (p < e && d[p] == '"') {
        // A quoted field is passed over whole; its line ends count as lines.
        ++p;
        for (;;) {
          if (p >= e) {
            if (!eof_) return kNeedMore;
            break;
          }
          const uint8_t c = d[p];
          if (c == '"') {
            // A quote that is the last byte held falls through to the wait below, as its pair may
            // come with the next read.
            if (p + 1 < e && d[p + 1] == '"') {
              p += 2;
              continue;
            }
            size_t q = p + 1;
            while (q < e && d[q] == ' ') ++q;
            if (q == e && !eof_) return kNeedMore;
            if (q == e || d[q] == ',' || d[q] == '\r' || d[q] == '\n') {
              p = q;
              break;
            }
            ++p;
          } else if (c == '\r' || c == '\n') {
            ++p;
            if (p == e && !eof_) return kNeedMore;
            if (p < e && (d[p] == '\r' || d[p] == '\n') && d[p] != c) ++p;
            // Counted for line numbers only; record_lines stays, so the record goes on.
            ++lines;
          } else {
            ++p;
          }
        }
      }
      continue;
    }
    // Bytes that matter here: the line ends, and the comma with quotes.
    while (p < e && d[p] != '\r' && d[p] != '\n' && d[p] != ',') ++p;
    if (p == e) break;
    const uint8_t c = d[p];
    if (c == ',' && !format_.quotes) {
      ++p;
      continue;
    }
    if (format_.quotes && c == ',') {
      field_start = true;
      ++p;
      continue;
    }
    if (!is_end(c)) {
      ++p;
      continue;
    }
    ++p;
    if (!cr_only) {
      if (p == e && !eof_) return kNeedMore;  // the other half of a pair may follow
      if (p < e && (d[p] == '\r' || d[p] == '\n') && d[p] != c) ++p;
    }
    ++lines;
    if (++record_lines >= format_.lines_per_record) {
      *line_ends = lines;
      return p;
    }
    field_start = true;
  }
  // At the end of the file whatever is left is a record, even with no line end or too few lines.
  if (!eof_) return kNeedMore;
  *line_ends = lines;
  return e;
}

Err RecordScanner::fill() {
  // With 1048576 bytes held and begin_ at 1000000, 48576 bytes move to the front and 1000000 are
  // asked for; only a record filling the whole buffer makes it grow.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    file_offset_ += begin_;
    end_ -= begin_;
    begin_ = 0;
  } else if (end_ == buffer_.size()) {
    // Stopping here keeps buffer sizes, and so record lengths, within 32 bits.
    if (buffer_.size() >= 0x40000000u) return err_make(1, "flex2");
    buffer_.resize(buffer_.size() * 2);
  }
  const auto asked = static_cast<uint32_t>(buffer_.size() - end_);
  uint32_t got = 0;
  QB_TRY(source_->read(buffer_.data() + end_, asked, file_offset_ + end_, &got));
  end_ += got;
  // Only a short read marks the end, so the source must fill each request in full until then.
  if (got < asked) eof_ = true;
  return Err();
}

Err RecordScanner::next_raw(ScannedRecord* record, bool* found_out) {
  *found_out = false;
  for (;;) {
    if (begin_ == end_ && eof_) return Err();
    uint32_t line_ends = 0;
    const size_t stop = begin_ == end_ ? kNeedMore : find_end(&line_ends);
    if (stop == kNeedMore) {
      QB_TRY(fill());
      continue;
    }
    record->offset = file_offset_ + begin_;
    record->bytes = buffer_.data() + begin_;
    record->length = static_cast<uint32_t>(stop - begin_);
    record->line = line_;
    line_ += static_cast<int32_t>(line_ends);
    begin_ = stop;
    *found_out = true;
    return Err();
  }
}

Err RecordScanner::next(ScannedRecord* record, bool* found_out) {
  for (;;) {
    QB_TRY(next_raw(record, found_out));
    if (!*found_out) return Err();
    // The first byte exists, as next_raw gives no record without one; an empty line counts its
    // line end and is returned.
    const bool comment = format_.comment >= 0 && record->bytes[0] == static_cast<uint8_t>(format_.comment);
    if (record->length > 0 && !comment) return Err();
  }
}

}  // namespace qb::transfer
