// Any bytes lying beside a sound database as its journal: the open either
// rolls them back, ignores them (reported), or refuses with an error, and
// never crashes, writes outside the old length, or leaves a journal behind
// after a writable open succeeds.  What the open leaves is then read
// through the open-file list and the block cache as a damaged file would
// be.
//
// Input: byte 0 holds flags, the rest is the journal.
//   bit 0  the header's checksum is made sound (so that the records are
//          reached whatever the fields say)
//   bit 1  every record's checksum is made sound, as far as its length
//          field lets the record be found
//   bit 2  the open is read-only
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/base/bytes.h"
#include "host/files/filetype.h"
#include "host/services/upcalls.h"
#include "platform/fs.h"
#include "storage/files/block_cache.h"
#include "storage/files/journal_format.h"
#include "storage/files/open_files.h"

namespace {

struct Files {
  std::string database = fs_temp_dir() + "/qb_fuzz_journal_" + std::to_string(getpid()) + ".qb1";
  std::string journal = journal_path(database);
  std::vector<uint8_t> sound;  // the database the journals lie beside

  Files() {
    set_error_box_hook([](const std::string&) {});
    std::remove(database.c_str());
    DatabaseFile* f = nullptr;
    if (blockfile_open(&f, database.c_str(), kKindDatabase, kFileTypeDatabase, false, true)) __builtin_trap();
    for (int n = 0; n < 6; ++n) {
      CachedBlock* b = nullptr;
      if (blockfile_new_block(f, BlockCacheKind::kLeaf, &b, 0, f->header.block_size)) __builtin_trap();
      std::memset(b->data(), n + 1, b->length);
      if (blockfile_release_block(f, b, Err(), n == 2)) __builtin_trap();
    }
    if (blockfile_release(f, blockfile_flush(f, Err()))) __builtin_trap();
    FILE* in = std::fopen(database.c_str(), "rb");
    if (!in) __builtin_trap();
    uint8_t chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) sound.insert(sound.end(), chunk, chunk + n);
    std::fclose(in);
  }
  ~Files() {
    std::remove(database.c_str());
    std::remove(journal.c_str());
  }
};

bool write_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  std::fwrite(data, 1, size, out);
  return std::fclose(out) == 0;
}

bool exists(const std::string& path) {
  FsStat st;
  return !fs_posix()->stat(path, &st);
}

// Makes the checksums of mutated bytes right again, so that the fuzzer
// reaches past them: the header's (counting every whole record) and the
// records'.
void reseal(std::vector<uint8_t>& j, bool header, bool records) {
  if (j.size() < kJournalHeaderBytes) return;
  JournalHeader h{get_le32(j.data() + 12), get_le64(j.data() + 16), get_le32(j.data() + 24)};
  h.identity = get_le64(j.data() + 32);
  h.format = get_le32(j.data() + 8) == kJournalOldFormat ? kJournalOldFormat : kJournalFormat;
  uint64_t chain = journal_records_sum_start(h.salt);
  uint32_t index = 0;
  for (size_t at = kJournalHeaderBytes; j.size() - at >= kJournalRecordHeadBytes;) {
    const uint32_t length = get_le32(j.data() + at + 4);
    if (j.size() - at - kJournalRecordHeadBytes < length) break;
    uint8_t head[kJournalRecordHeadBytes];
    const uint64_t sum = journal_record_head_encode(h, index, get_le32(j.data() + at),
                                                    j.data() + at + kJournalRecordHeadBytes, length, head);
    if (records) std::memcpy(j.data() + at, head, sizeof head);
    if (records || get_le64(j.data() + at + 8) == sum) {
      chain = journal_records_sum_step(chain, sum);
      ++index;
    }
    at += kJournalRecordHeadBytes + length;
  }
  h.records = index;
  h.records_sum = chain;
  if (header) journal_header_encode(h, j.data());
}

void read_everything(DatabaseFile* f) {
  uint32_t free_blocks = 0;
  blockfile_check_free_chain(f, &free_blocks).ignore();
  for (uint32_t table = 0; table < f->header.slot_count && table < 64; ++table) {
    const TableSlot* slot = nullptr;
    if (blockfile_slot(f, table, &slot) || slot == nullptr) __builtin_trap();
  }
  for (uint32_t n = 0; n < stdb_block_count(f->header) && n < 64; ++n) {
    CachedBlock* b = nullptr;
    if (blockfile_get_block(f, BlockCacheKind::kLeaf, &b, stdb_block_offset(f->header, n), f->header.block_size))
      __builtin_trap();  // an open file's used area lies inside it
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Files files;
  if (size == 0) return 0;
  std::vector<uint8_t> journal(data + 1, data + size);
  reseal(journal, (data[0] & 1) != 0, (data[0] & 2) != 0);
  const bool read_only = (data[0] & 4) != 0;
  if (!write_file(files.database, files.sound.data(), files.sound.size()) ||
      !write_file(files.journal, journal.data(), journal.size()))
    return 0;

  DatabaseFile* f = nullptr;
  if (!blockfile_open(&f, files.database.c_str(), kKindAny, kFileTypeDatabase, read_only, true)) {
    if (!read_only && exists(files.journal)) __builtin_trap();  // used or ignored, it is gone
    read_everything(f);
    blockfile_release(f, Err()).ignore();
  }
  if (blockfile_list() != nullptr) __builtin_trap();  // nothing is left open
  std::remove(files.journal.c_str());
  return 0;
}
