#include "storage/files/journal_format.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/base/bytes.h"
#include "storage/files/stdb_format.h"

namespace {

constexpr uint8_t kMagic[8] = {'Q', 'b', 'J', 'r', 'n', 'l', '\r', '\n'};
constexpr uint32_t kOffFormat = 8;
constexpr uint32_t kOffBlockSize = 12;
constexpr uint32_t kOffLength = 16;
constexpr uint32_t kOffSalt = 24;
constexpr uint32_t kOffRecords = 28;
constexpr uint32_t kOffIdentity = 32;
constexpr uint32_t kOffRecordsSum = 40;
constexpr uint32_t kOffHeaderSum = 56;
constexpr uint32_t kMaxBlockSize = 65535;

// A 64-bit checksum over whole words in four lanes (so that long records
// sum at memory speed), the tail bytes and the length mixed in last.  It
// need not resist an attacker: it tells a record written whole from one a
// crash cut short, or bytes left from an older journal (the salt differs).
uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

uint64_t checksum(uint64_t seed, const uint8_t* data, size_t n) {
  constexpr uint64_t kPrime = 0x100000001B3ull;
  uint64_t lane[4] = {seed ^ 0x9E3779B97F4A7C15ull, seed + 1, seed ^ 0xC2B2AE3D27D4EB4Full, ~seed};
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    for (int k = 0; k < 4; ++k) {
      lane[k] ^= get_le64(data + i + 8 * k);
      lane[k] *= kPrime;
      lane[k] ^= lane[k] >> 29;
    }
  }
  uint64_t h = mix(lane[0]) ^ mix(lane[1] + 1) ^ mix(lane[2] + 2) ^ mix(lane[3] + 3);
  for (; i < n; ++i) h = (h ^ data[i]) * kPrime;
  return mix(h ^ n);
}

// Format 2 numbers the records, so that a record found at the wrong place
// (a sector of an older journal, a copy) does not pass.
uint64_t record_sum(uint32_t format, uint32_t salt, uint32_t index, uint32_t offset, const uint8_t* data,
                    uint32_t length) {
  uint64_t seed = (uint64_t{salt} << 32) ^ offset ^ (uint64_t{length} << 16);
  if (format >= 2) seed ^= mix(uint64_t{index} + 0x51ED27ull);
  return checksum(seed, data, length);
}

}  // namespace

void journal_header_encode(const JournalHeader& h, uint8_t out[kJournalHeaderBytes]) {
  std::memset(out, 0, kJournalHeaderBytes);
  std::memcpy(out, kMagic, sizeof kMagic);
  put_le32(out + kOffFormat, h.format);
  put_le32(out + kOffBlockSize, h.block_size);
  put_le64(out + kOffLength, h.database_length);
  put_le32(out + kOffSalt, h.salt);
  put_le32(out + kOffRecords, h.records);
  put_le64(out + kOffIdentity, h.identity);
  put_le64(out + kOffRecordsSum, h.records_sum);
  put_le64(out + kOffHeaderSum, checksum(0, out, kOffHeaderSum));
}

bool journal_header_decode(const uint8_t* b, size_t length, JournalHeader* h) {
  if (length < kJournalHeaderBytes || std::memcmp(b, kMagic, sizeof kMagic) != 0) return false;
  if (get_le64(b + kOffHeaderSum) != checksum(0, b, kOffHeaderSum)) return false;
  const uint32_t format = get_le32(b + kOffFormat);
  if (format != kJournalFormat && format != kJournalOldFormat) return false;
  const uint32_t block_size = get_le32(b + kOffBlockSize);
  if (block_size < kStdbMinBlockSize || block_size > kMaxBlockSize) return false;
  // No database file is longer than its largest number of blocks.
  const uint64_t old_length = get_le64(b + kOffLength);
  if (old_length > kStdbHeaderBytes + uint64_t{kStdbMaxBlocks} * block_size) return false;
  h->block_size = block_size;
  h->database_length = old_length;
  h->salt = get_le32(b + kOffSalt);
  h->format = format;
  // Format 1 kept these words 0.
  h->records = get_le32(b + kOffRecords);
  h->identity = get_le64(b + kOffIdentity);
  h->records_sum = get_le64(b + kOffRecordsSum);
  return true;
}

JournalHeaderState journal_header_state(const uint8_t* b, size_t length) {
  JournalHeader h;
  if (journal_header_decode(b, length, &h)) return JournalHeaderState::kSound;
  // A header is written in one piece inside the first sector: what a crash
  // can leave of it is nothing, or zeros where the file grew first.
  if (length < kJournalHeaderBytes) return JournalHeaderState::kTorn;
  for (size_t i = 0; i < kJournalHeaderBytes; ++i)
    if (b[i] != 0) return JournalHeaderState::kDamaged;
  return JournalHeaderState::kTorn;
}

uint64_t journal_records_sum_start(uint32_t salt) { return mix(uint64_t{salt} ^ 0x6A09E667F3BCC909ull); }

uint64_t journal_records_sum_step(uint64_t sum, uint64_t record_checksum) {
  return mix(sum + record_checksum + 0x9E3779B97F4A7C15ull);
}

uint32_t journal_unit_of(uint64_t offset, uint32_t block_size) {
  if (offset < kStdbHeaderBytes) return 0;
  return static_cast<uint32_t>(1 + (offset - kStdbHeaderBytes) / block_size);
}

uint64_t journal_unit_start(uint32_t unit, uint32_t block_size) {
  return unit == 0 ? 0 : kStdbHeaderBytes + uint64_t{unit - 1} * block_size;
}

uint32_t journal_unit_length(uint32_t unit, uint32_t block_size) { return unit == 0 ? kStdbHeaderBytes : block_size; }

uint64_t journal_record_head_encode(const JournalHeader& h, uint32_t index, uint32_t offset, const uint8_t* data,
                                    uint32_t length, uint8_t out[kJournalRecordHeadBytes]) {
  const uint64_t sum = record_sum(h.format, h.salt, index, offset, data, length);
  put_le32(out, offset);
  put_le32(out + 4, length);
  put_le64(out + 8, sum);
  return sum;
}

JournalScan journal_scan(const JournalReader& read, uint64_t journal_length,
                         const std::function<bool(uint32_t, const uint8_t*, uint32_t)>& record) {
  JournalScan scan;
  uint8_t head[kJournalHeaderBytes] = {};
  const size_t head_bytes = static_cast<size_t>(std::min<uint64_t>(journal_length, kJournalHeaderBytes));
  if (head_bytes > 0 && !read(0, head, head_bytes)) {
    scan.state = JournalHeaderState::kDamaged;
    scan.ended_cleanly = false;
    scan.counted_whole = false;
    return scan;
  }
  scan.state = journal_header_state(head, head_bytes);
  if (scan.state != JournalHeaderState::kSound) {
    journal_header_decode(head, head_bytes, &scan.header);
    scan.ended_cleanly = false;
    scan.counted_whole = false;
    return scan;
  }
  journal_header_decode(head, head_bytes, &scan.header);
  scan.header_sound = true;
  const JournalHeader& h = scan.header;
  const bool counted = h.format >= 2;
  uint64_t chain = journal_records_sum_start(h.salt);
  std::vector<uint8_t> data(std::max(h.block_size, kStdbHeaderBytes));
  uint64_t at = kJournalHeaderBytes;
  while (at < journal_length && (!counted || scan.records < h.records)) {
    uint8_t rh[kJournalRecordHeadBytes];
    if (journal_length - at < kJournalRecordHeadBytes || !read(at, rh, sizeof rh)) break;
    const uint32_t offset = get_le32(rh);
    const uint32_t length = get_le32(rh + 4);
    // The record must be one whole unit of the old file, cut only by its end.
    const uint32_t unit = journal_unit_of(offset, h.block_size);
    if (offset >= h.database_length || journal_unit_start(unit, h.block_size) != offset) break;
    const uint64_t whole = journal_unit_length(unit, h.block_size);
    if (length != std::min<uint64_t>(whole, h.database_length - offset)) break;
    if (journal_length - at - kJournalRecordHeadBytes < length || !read(at + sizeof rh, data.data(), length)) break;
    const uint64_t sum = record_sum(h.format, h.salt, scan.records, offset, data.data(), length);
    if (get_le64(rh + 8) != sum) break;
    chain = journal_records_sum_step(chain, sum);
    ++scan.records;
    at += kJournalRecordHeadBytes + length;
    // The chain is known whole only after the last counted record: nothing
    // is handed out before it.
    if (!counted && !record(offset, data.data(), length)) return scan;
  }
  scan.ended_cleanly = at == journal_length;
  if (!counted) return scan;
  scan.counted_whole = scan.records == h.records && chain == h.records_sum;
  if (!scan.counted_whole) return scan;
  // Second pass: the counted records, now known sound, in order.
  at = kJournalHeaderBytes;
  for (uint32_t i = 0; i < h.records; ++i) {
    uint8_t rh[kJournalRecordHeadBytes];
    if (!read(at, rh, sizeof rh)) {
      scan.counted_whole = false;
      return scan;
    }
    const uint32_t offset = get_le32(rh);
    const uint32_t length = get_le32(rh + 4);
    if (!read(at + sizeof rh, data.data(), length)) {
      scan.counted_whole = false;
      return scan;
    }
    at += kJournalRecordHeadBytes + length;
    if (!record(offset, data.data(), length)) return scan;
  }
  return scan;
}
