/*
 * Builds and checks rollback journals as bytes, leaving file access to the caller, who passes a
 * reader to journal_scan. The scan decodes the header first, because its block size, old length
 * and salt decide what a valid record looks like. The unit functions define where records may
 * start and how long they are, and one checksum routine serves header and records.
 */
#include "storage/journal_format.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/bytes.h"
#include "storage/stdb_format.h"

namespace {

constexpr uint8_t kMagic[8] = {'Q', 'b', 'J', 'r', 'n', 'l', '\r', '\n'};
constexpr uint32_t kOffFormat = 8;
constexpr uint32_t kOffBlockSize = 12;
constexpr uint32_t kOffLength = 16;
constexpr uint32_t kOffSalt = 24;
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

// Full 32-byte groups feed the four lanes and the rest goes in byte by byte: 70 bytes make two
// rounds and a tail of 6. A change to the constants or the order makes existing journals fail
// their checks.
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
  // The added 1, 2 and 3 keep lanes of equal value from cancelling each other in the XOR.
  uint64_t h = mix(lane[0]) ^ mix(lane[1] + 1) ^ mix(lane[2] + 2) ^ mix(lane[3] + 3);
  for (; i < n; ++i) h = (h ^ data[i]) * kPrime;
  return mix(h ^ n);
}

uint64_t record_sum(uint32_t salt, uint32_t offset, const uint8_t* data, uint32_t length) {
  // Salt 1, offset 0x200 and length 0x1000 give the seed 0x110000200, so the same data at another
  // offset starts from another seed.
  return checksum((uint64_t{salt} << 32) ^ offset ^ (uint64_t{length} << 16), data, length);
}

}  // namespace

void journal_header_encode(const JournalHeader& h, uint8_t out[kJournalHeaderBytes]) {
  std::memset(out, 0, kJournalHeaderBytes);
  std::memcpy(out, kMagic, sizeof kMagic);
  put_le32(out + kOffFormat, kJournalFormat);
  put_le32(out + kOffBlockSize, h.block_size);
  put_le64(out + kOffLength, h.database_length);
  put_le32(out + kOffSalt, h.salt);
  // Comes last because it covers bytes 0 to 55, the zeroed gap included; a field set later would
  // invalidate it.
  put_le64(out + kOffHeaderSum, checksum(0, out, kOffHeaderSum));
}

bool journal_header_decode(const uint8_t* b, size_t length, JournalHeader* h) {
  if (length < kJournalHeaderBytes || std::memcmp(b, kMagic, sizeof kMagic) != 0) return false;
  if (get_le64(b + kOffHeaderSum) != checksum(0, b, kOffHeaderSum)) return false;
  if (get_le32(b + kOffFormat) != kJournalFormat) return false;
  const uint32_t block_size = get_le32(b + kOffBlockSize);
  if (block_size < kStdbMinBlockSize || block_size > kMaxBlockSize) return false;
  // No database file is longer than its largest number of blocks.
  const uint64_t old_length = get_le64(b + kOffLength);
  if (old_length > kStdbHeaderBytes + uint64_t{kStdbMaxBlocks} * block_size) return false;
  // Reached only after every check has passed, so a refused header leaves *h untouched.
  h->block_size = block_size;
  h->database_length = old_length;
  h->salt = get_le32(b + kOffSalt);
  return true;
}

// With blocks of 4096 bytes, offset 4607 is still in unit 1 and 4608 opens unit 2, which is block
// 1.
uint32_t journal_unit_of(uint64_t offset, uint32_t block_size) {
  if (offset < kStdbHeaderBytes) return 0;
  return static_cast<uint32_t>(1 + (offset - kStdbHeaderBytes) / block_size);
}

uint64_t journal_unit_start(uint32_t unit, uint32_t block_size) {
  return unit == 0 ? 0 : kStdbHeaderBytes + uint64_t{unit - 1} * block_size;
}

uint32_t journal_unit_length(uint32_t unit, uint32_t block_size) { return unit == 0 ? kStdbHeaderBytes : block_size; }

void journal_record_head_encode(uint32_t salt, uint32_t offset, const uint8_t* data, uint32_t length,
                                uint8_t out[kJournalRecordHeadBytes]) {
  put_le32(out, offset);
  put_le32(out + 4, length);
  put_le64(out + 8, record_sum(salt, offset, data, length));
}

JournalScan journal_scan(const JournalReader& read, uint64_t journal_length,
                         const std::function<bool(uint32_t, const uint8_t*, uint32_t)>& record) {
  JournalScan scan;
  uint8_t head[kJournalHeaderBytes];
  if (journal_length < kJournalHeaderBytes || !read(0, head, kJournalHeaderBytes) ||
      !journal_header_decode(head, kJournalHeaderBytes, &scan.header)) {
    scan.ended_cleanly = false;
    return scan;
  }
  scan.header_sound = true;
  const JournalHeader& h = scan.header;
  // Large enough for either kind of unit; the length check below keeps reads within it.
  std::vector<uint8_t> data(std::max(h.block_size, kStdbHeaderBytes));
  uint64_t at = kJournalHeaderBytes;
  while (at < journal_length) {
    uint8_t rh[kJournalRecordHeadBytes];
    if (journal_length - at < kJournalRecordHeadBytes || !read(at, rh, sizeof rh)) break;
    const uint32_t offset = get_le32(rh);
    const uint32_t length = get_le32(rh + 4);
    // The record must be one whole unit of the old file, cut only by its end.
    const uint32_t unit = journal_unit_of(offset, h.block_size);
    if (offset >= h.database_length || journal_unit_start(unit, h.block_size) != offset) break;
    const uint64_t whole = journal_unit_length(unit, h.block_size);
    // With an old length of 5000 and 4096-byte blocks, the record at 4608 must hold exactly 392
    // bytes.
    if (length != std::min<uint64_t>(whole, h.database_length - offset)) break;
    if (journal_length - at - kJournalRecordHeadBytes < length || !read(at + sizeof rh, data.data(), length)) break;
    if (get_le64(rh + 8) != record_sum(h.salt, offset, data.data(), length)) break;
    ++scan.records;
    at += kJournalRecordHeadBytes + length;
    // A stop asked for here still counts the record and leaves ended_cleanly true, even with bytes
    // left unread.
    if (!record(offset, data.data(), length)) return scan;
  }
  scan.ended_cleanly = at == journal_length;
  return scan;
}
