// The bytes of a rollback journal: what a database file held before a
// change overwrote it.
//
// A journal is a header followed by records, all little-endian:
//
//   header, 64 bytes
//     0   8  magic "QbJrnl\r\n"
//     8   4  format, 2 (1: a journal of an older writer, below)
//    12   4  block size of the database file
//    16   8  length of the database file before the change
//    24   4  salt: a number chosen for this journal, part of every checksum
//    28   4  records synced: how many records were on the disc before the
//            database file was first overwritten after them
//    32   8  identity of the database file (its header's, 0 when it has none)
//    40   8  checksum of the records synced, chained in order
//    48   8  zeros
//    56   8  checksum of bytes 0-55
//   record, 16 bytes and the data
//     0   4  file offset of the data
//     4   4  length of the data
//     8   8  checksum of the salt, the record's number (from 0), the offset,
//            the length and the data
//    16   n  the data, as the database file held it
//
// A database file is cut into units for the journal: unit 0 is the header
// (bytes 0-511), unit k > 0 is block k - 1.  A record holds exactly one
// unit, cut short only where the database file ended before the change.
//
// The header is written first with 0 records synced; each time records are
// to be relied on (before the database file is overwritten) they are
// synced, and then the header is rewritten with their count and checksum
// and synced in turn.  So the header never counts a record that was not on
// the disc, and:
//   - records past the count were being written when the crash came: the
//     database was not touched for them, and they are not needed;
//   - a count of 0 means the database file was never touched: the journal
//     is not needed at all;
//   - a counted record that is not sound, or a chain checksum that does not
//     match, means the journal was damaged after it was synced: the
//     database may be half written, and the journal cannot put it right.
//
// Format 1 (older writers) has no count, no identity and no record
// numbers: it is read up to its first record that breaks an invariant.
//
// Invariants a reader checks: the header's checksum; a block size the
// database format allows and an old length no longer than such a file can
// be; each record's offset on a unit's start, inside the old length, its
// length that unit's, and its checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

inline constexpr uint32_t kJournalHeaderBytes = 64;
inline constexpr uint32_t kJournalRecordHeadBytes = 16;
inline constexpr uint32_t kJournalFormat = 2;
inline constexpr uint32_t kJournalOldFormat = 1;

struct JournalHeader {
  uint32_t block_size = 0;
  uint64_t database_length = 0;
  uint32_t salt = 0;
  uint32_t records = 0;       // records synced (format 2)
  uint64_t identity = 0;      // the database file's
  uint64_t records_sum = 0;   // their chained checksum
  uint32_t format = kJournalFormat;
};

// What the first bytes of a journal file are.
enum class JournalHeaderState {
  kSound,
  kTorn,     // fewer than a header's bytes, or zeros: never written whole
  kDamaged,  // written once, broken since (or not a journal)
};

void journal_header_encode(const JournalHeader& header, uint8_t out[kJournalHeaderBytes]);
// False when the bytes are no sound header (torn, damaged or not a journal).
bool journal_header_decode(const uint8_t* bytes, size_t length, JournalHeader* header_out);
JournalHeaderState journal_header_state(const uint8_t* bytes, size_t length);

// The chained checksum of records: start with journal_records_sum_start
// and step with each record's checksum in order.
uint64_t journal_records_sum_start(uint32_t salt);
uint64_t journal_records_sum_step(uint64_t sum, uint64_t record_checksum);

// The unit of the database file that holds byte `offset`, where it starts
// and how long it is.
uint32_t journal_unit_of(uint64_t offset, uint32_t block_size);
uint64_t journal_unit_start(uint32_t unit, uint32_t block_size);
uint32_t journal_unit_length(uint32_t unit, uint32_t block_size);

// The head of record number `index` (from 0) of the journal of `header`
// (its format and salt) for `length` bytes of `data` found at `offset`;
// returns the record's checksum.
uint64_t journal_record_head_encode(const JournalHeader& header, uint32_t index, uint32_t offset,
                                    const uint8_t* data, uint32_t length, uint8_t out[kJournalRecordHeadBytes]);

// Reads bytes of a journal: false when fewer than `n` are there at `at`.
using JournalReader = std::function<bool(uint64_t at, uint8_t* buffer, size_t n)>;

// What a walk through a journal found.
struct JournalScan {
  JournalHeaderState state = JournalHeaderState::kTorn;
  bool header_sound = false;
  JournalHeader header;
  uint32_t records = 0;      // sound records, in order from the first
  bool ended_cleanly = true;  // false when a record broke an invariant
  // Format 2: every counted record sound and their chain checksum right
  // (format 1: always true).
  bool counted_whole = true;
};

// Reads the header and walks the records, calling `record` with each sound
// one in order (its offset, its data, its length); a callback that answers
// false stops the walk there.  In format 2 the walk stops after the
// counted records (those past them are never needed).  `journal_length` is
// the number of bytes the journal holds.
JournalScan journal_scan(const JournalReader& read, uint64_t journal_length,
                         const std::function<bool(uint32_t offset, const uint8_t* data, uint32_t length)>& record);
