// The bytes of a rollback journal: what a database file held before a
// change overwrote it.
//
// A journal is a header followed by records, all little-endian:
//
//   header, 64 bytes
//     0   8  magic "QbJrnl\r\n"
//     8   4  format, 1
//    12   4  block size of the database file
//    16   8  length of the database file before the change
//    24   4  salt: a number chosen for this journal, part of every checksum
//    28  28  zeros
//    56   8  checksum of bytes 0-55
//   record, 16 bytes and the data
//     0   4  file offset of the data
//     4   4  length of the data
//     8   8  checksum of the salt, the offset, the length and the data
//    16   n  the data, as the database file held it
//
// A database file is cut into units for the journal: unit 0 is the header
// (bytes 0-511), unit k > 0 is block k - 1.  A record holds exactly one
// unit, cut short only where the database file ended before the change.
//
// Invariants a reader checks: the header's checksum; a block size the
// database format allows and an old length no longer than such a file can
// be; each record's offset on a unit's start, inside
// the old length, its length that unit's, and its checksum.  A journal is
// read up to its first record that breaks one of them (a record torn by a
// crash while it was being written, or anything after it): every record
// before that one is sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

inline constexpr uint32_t kJournalHeaderBytes = 64;
inline constexpr uint32_t kJournalRecordHeadBytes = 16;
inline constexpr uint32_t kJournalFormat = 1;

struct JournalHeader {
  uint32_t block_size = 0;
  uint64_t database_length = 0;
  uint32_t salt = 0;
};

void journal_header_encode(const JournalHeader& header, uint8_t out[kJournalHeaderBytes]);
// False when the bytes are no sound header (torn, damaged or not a journal).
bool journal_header_decode(const uint8_t* bytes, size_t length, JournalHeader* header_out);

// The unit of the database file that holds byte `offset`, where it starts
// and how long it is.
uint32_t journal_unit_of(uint64_t offset, uint32_t block_size);
uint64_t journal_unit_start(uint32_t unit, uint32_t block_size);
uint32_t journal_unit_length(uint32_t unit, uint32_t block_size);

// The head of a record for `length` bytes of `data` found at `offset`.
void journal_record_head_encode(uint32_t salt, uint32_t offset, const uint8_t* data, uint32_t length,
                                uint8_t out[kJournalRecordHeadBytes]);

// Reads bytes of a journal: false when fewer than `n` are there at `at`.
using JournalReader = std::function<bool(uint64_t at, uint8_t* buffer, size_t n)>;

// What a walk through a journal found.
struct JournalScan {
  bool header_sound = false;
  JournalHeader header;
  uint32_t records = 0;      // sound records, in order from the first
  bool ended_cleanly = true;  // false when a record broke an invariant
};

// Reads the header and walks the records, calling `record` with each sound
// one in order (its offset, its data, its length); a callback that answers
// false stops the walk there.  `journal_length` is the number of bytes the
// journal holds.
JournalScan journal_scan(const JournalReader& read, uint64_t journal_length,
                         const std::function<bool(uint32_t offset, const uint8_t* data, uint32_t length)>& record);
