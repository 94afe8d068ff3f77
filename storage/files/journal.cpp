#include "storage/files/journal.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/files/disc_error.h"
#include "host/base/error.h"
#include "host/files/host_files.h"
#include "host/files/windfile.h"
#include "storage/files/blockfile.h"
#include "storage/files/journal_format.h"
#include "storage/files/open_files.h"

namespace {

// Records gathered in memory are written to the journal file (not yet
// synced) once this many bytes wait.
constexpr size_t kMostPendingBytes = size_t{256} << 10;
// Old bytes are read at most this many at a time.
constexpr uint64_t kMostReadBytes = uint64_t{64} << 10;
// The memory journal's chunks (large pages where the host has them), and
// how many of them a file keeps between changes: as much as its block
// cache may hold.
constexpr size_t kChunkBytes = size_t{2} << 20;
constexpr size_t kMostKeptChunks = (size_t{64} << 20) / kChunkBytes;
static_assert(kMostReadBytes <= kChunkBytes);

// One chunk let go of by a closed file is kept for the next change of any
// file: a file opened, changed and closed again (as a design is) then
// neither maps nor faults in a fresh chunk for each change, nor unmaps it.
std::mutex g_spare_mutex;
uint8_t* g_spare_chunk = nullptr;

uint8_t* take_spare_chunk() {
  std::lock_guard<std::mutex> lock(g_spare_mutex);
  uint8_t* p = g_spare_chunk;
  g_spare_chunk = nullptr;
  return p;
}

FileSystem* fs() { return host_files(); }  // names are program text, as the database's own

// A failure of the journal file (or its folder) at `path`.
Err journal_error(FsStatus s, const std::string& path, DiscAction action) {
  return disc_error(s.code(), action, path.c_str());
}

bool is_database_kind(int32_t kind) { return kind == kKindDatabase || kind == kKindDatabaseTemplate; }

// Files whose changes are journaled: writable local database files.
bool journaled(const DatabaseFile* f) {
  return is_database_kind(f->kind) && f->sink_id == 0 && !f->read_only() && !(f->flags & kFileNoWrites) &&
         f->header.block_size >= kStdbMinBlockSize;
}

// Tells this journal's records from any older bytes the file may hold.
uint32_t new_salt(const DatabaseFile* f) {
  const uint64_t now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const uint64_t mixed = (now ^ reinterpret_cast<uintptr_t>(f)) * 0x9E3779B97F4A7C15ull;
  return static_cast<uint32_t>(mixed >> 32) | 1u;
}

bool is_covered(const FileJournal& j, uint32_t unit) {
  const size_t word = unit / 64;
  return word < j.covered.size() && ((j.covered[word] >> (unit % 64)) & 1) != 0;
}

void set_covered(FileJournal& j, uint32_t unit) {
  const size_t word = unit / 64;
  if (word >= j.covered.size()) j.covered.resize(word + 1, 0);
  j.covered[word] |= uint64_t{1} << (unit % 64);
}

// The old bytes of this change are kept in memory (not in the file).
bool in_memory(const FileJournal& j) { return j.setting == SyncSetting::kFast && !j.to_file; }

void forget_change(FileJournal& j) {
  j.to_file = false;
  j.entries.clear();
  j.released = 0;
  j.covered.clear();
  j.pending.clear();
  j.written = 0;
  j.needs_sync = false;
  j.dir_synced = false;
  j.chain = 0;
  j.header_records = 0;
  j.detached = false;
  if (j.chunks.size() > kMostKeptChunks) j.chunks.resize(kMostKeptChunks);
  j.chunks_used = 0;
  j.chunk_fill = 0;
}

// Room for `n` bytes of old bytes in the memory journal: their position.
Err memory_room(FileJournal& j, size_t n, uint64_t* position_out) {
  if (j.chunks_used == 0 || j.chunk_fill + n > kChunkBytes) {
    if (j.chunks_used == j.chunks.size()) {
      void* p = take_spare_chunk();
      if (!p) p = std::aligned_alloc(kChunkBytes, kChunkBytes);
      if (!p) return err_make(0x81A00, "ErNoMem", static_cast<unsigned>(kChunkBytes));
#ifdef MADV_HUGEPAGE
      // A hint (failure changes nothing), from the second chunk on: a huge
      // page is resident whole, and most changes journal far less than one.
      if (!j.chunks.empty()) madvise(p, kChunkBytes, MADV_HUGEPAGE);
#endif
      j.chunks.emplace_back(static_cast<uint8_t*>(p));
    }
    ++j.chunks_used;
    j.chunk_fill = 0;
  }
  *position_out = (j.chunks_used - 1) * kChunkBytes + j.chunk_fill;
  j.chunk_fill += n;
  return {};
}

uint8_t* memory_at(FileJournal& j, uint64_t position) {
  return j.chunks[position / kChunkBytes].get() + position % kChunkBytes;
}

Err read_exact(DatabaseFile* f, uint64_t offset, uint8_t* data, uint64_t n) {
  uint32_t left = static_cast<uint32_t>(n);
  uint32_t at = static_cast<uint32_t>(offset);
  QB_TRY(blockfile_read_bytes(f, data, &left, &at));
  if (left != 0) return stdb_bad_file(f->name.c_str());
  return {};
}

Err write_pending(DatabaseFile* f) {
  FileJournal& j = f->journal;
  if (!j.file) {
    j.path = journal_path(f->name);
    if (FsStatus s = fs()->open(j.path, FsOpenMode::kCreate, &j.file)) return journal_error(s, j.path, DiscAction::kCreating);
  }
  size_t put = 0;
  FsStatus s = j.file->write_at(j.written, j.pending.data(), j.pending.size(), &put);
  j.written += put;
  j.needs_sync = true;
  if (s) {
    // What did reach the file is a torn tail, never read: the next write
    // goes after it, and the entries keep their positions.
    j.pending.erase(j.pending.begin(), j.pending.begin() + static_cast<long>(put));
    return journal_error(s, j.path, DiscAction::kWriting);
  }
  j.pending.clear();
  return {};
}

// The journal's header counting its first `records` records.
JournalHeader header_of(const DatabaseFile* f, uint32_t records) {
  const FileJournal& j = f->journal;
  JournalHeader h;
  h.block_size = f->header.block_size;
  h.database_length = j.committed_length;
  h.salt = j.salt;
  h.identity = f->header.identity;
  h.records = records;
  h.records_sum = records ? j.chain : 0;
  return h;
}

// Rewrites the header so that it counts every record written so far.  Only
// after those records are synced (safe setting): the header never counts a
// record that is not on the disc.
Err count_records(DatabaseFile* f) {
  FileJournal& j = f->journal;
  const auto records = static_cast<uint32_t>(j.entries.size());
  if (records == j.header_records && j.header_identity == f->header.identity) return {};
  uint8_t bytes[kJournalHeaderBytes];
  journal_header_encode(header_of(f, records), bytes);
  size_t put = 0;
  if (FsStatus s = j.file->write_at(0, bytes, sizeof bytes, &put)) return journal_error(s, j.path, DiscAction::kWriting);
  j.header_records = records;
  j.header_identity = f->header.identity;
  j.needs_sync = true;
  return {};
}

Err append_record(DatabaseFile* f, uint32_t offset, const uint8_t* data, uint32_t length) {
  FileJournal& j = f->journal;
  if (j.entries.empty() && j.written == 0 && j.pending.empty()) {
    j.salt = new_salt(f);
    j.chain = journal_records_sum_start(j.salt);
    j.header_records = 0;
    j.header_identity = f->header.identity;
    j.pending.resize(kJournalHeaderBytes);
    journal_header_encode(header_of(f, 0), j.pending.data());
  }
  const size_t at = j.pending.size();
  const auto index = static_cast<uint32_t>(j.entries.size());
  j.entries.push_back({offset, length, j.written + at});
  // The old bytes are appended, not zeroed first and then copied over.
  j.pending.resize(at + kJournalRecordHeadBytes);
  const uint64_t sum =
      journal_record_head_encode(header_of(f, 0), index, offset, data, length, j.pending.data() + at);
  j.chain = journal_records_sum_step(j.chain, sum);
  j.pending.insert(j.pending.end(), data, data + length);
  if (j.pending.size() >= kMostPendingBytes) return write_pending(f);
  return {};
}

// The old bytes of an entry.
Err entry_bytes(DatabaseFile* f, const JournalEntry& e, std::vector<uint8_t>* out, const uint8_t** bytes_out) {
  FileJournal& j = f->journal;
  if (in_memory(j)) {
    *bytes_out = memory_at(j, e.position);
    return {};
  }
  const uint64_t at = e.position + kJournalRecordHeadBytes;
  if (at >= j.written) {
    *bytes_out = j.pending.data() + (at - j.written);
    return {};
  }
  out->resize(e.length);
  size_t got = 0;
  if (FsStatus s = j.file->read_at(at, out->data(), e.length, &got)) return journal_error(s, j.path, DiscAction::kReading);
  if (got != e.length) return journal_error(FsStatus::error(EIO), j.path, DiscAction::kReading);
  *bytes_out = out->data();
  return {};
}

void report_ignored(const DatabaseFile* f) { err_report(err_make(1, "JrnBad", f->name.c_str())).ignore(); }

// The identity word of a header as stored on the disc (scrambled or not).
uint64_t stored_identity_of(const uint8_t* bytes) {
  uint8_t stored[kStdbHeaderBytes];
  std::memcpy(stored, bytes, sizeof stored);
  stdb_unscramble_header(stored);
  return stdb_stored_identity(stored);
}

// Whether a journal was made for this database file: the identity and
// block size its header names are those of the file's header on the disc.
// A header a crash tore (it no longer decodes) is checked by what is left
// of it: its identity word when the magic is still there; else the
// journal, which holds the header's old bytes, is taken.
// A file without an identity is given one by its first commit, whose
// journal already names it while the header on the disc may still have
// none: such a journal holds the header's old bytes, with no identity in
// them (`old_header_identity`; kNoHeaderRecord when it holds no header).
constexpr uint64_t kNoHeaderRecord = ~uint64_t{0};
bool journal_belongs(DatabaseFile* f, const JournalHeader& h, uint64_t old_header_identity) {
  uint64_t length = 0;
  uint8_t stored[kStdbHeaderBytes];
  if (windfile_size(f->stream, &length) || read_exact(f, 0, stored, sizeof stored)) return true;
  if (get_le32(stored) != kStdbMagic) return true;
  stdb_unscramble_header(stored);
  const uint64_t identity = stdb_stored_identity(stored);
  const bool being_given = identity == 0 && h.identity != 0 && old_header_identity == 0;
  if (identity != h.identity && !being_given) return false;
  StDBHeader disc;
  if (stdb_header_decode(stored, length, f->name.c_str(), &disc)) return true;
  return disc.block_size == h.block_size;
}

}  // namespace


void FileJournal::ChunkFree::operator()(uint8_t* p) const {
  {
    std::lock_guard<std::mutex> lock(g_spare_mutex);
    if (!g_spare_chunk) {
      g_spare_chunk = p;
      return;
    }
  }
  std::free(p);
}

std::string journal_path(const std::string& database_path) {
  const std::string dir = fs_dir_of(database_path);
  const std::string leaf = "." + fs_leaf_of(database_path) + "-journal";
  if (database_path.find('/') == std::string::npos) return leaf;
  return dir == "/" ? "/" + leaf : dir + "/" + leaf;
}

Err journal_set_setting(DatabaseFile* f, SyncSetting setting) {
  FileJournal& j = f->journal;
  if (j.setting == setting) return {};
  if (!j.entries.empty() || j.file) QB_TRY(journal_commit(f));
  j.setting = setting;
  return {};
}

namespace {

// Readers in other programs hold the commit lock shared while they read
// the file: a change of what they read waits until they have finished.
Err take_commit_lock(DatabaseFile* f) {
  for (int attempt = 0;; ++attempt) {
    Err e = windfile_lock_commit(f->stream, FsLock::kExclusive, f->name.c_str());
    if (!e) break;
    if (attempt >= kCommitWaitTries || !e.is(ErrKind::kFileInUse))
      return e.is(ErrKind::kFileInUse) ? err_make(1, "FileRead", f->name.c_str()) : e;
    blockfile_commit_wait(attempt);
  }
  f->journal.commit_locked = true;
  return {};
}

void let_go_commit_lock(DatabaseFile* f) {
  if (!f->journal.commit_locked) return;
  windfile_lock_commit(f->stream, FsLock::kNone, f->name.c_str()).ignore();
  f->journal.commit_locked = false;
}

}  // namespace

Err journal_cover(DatabaseFile* f, uint64_t offset, uint64_t length) {
  if (!journaled(f)) return {};
  FileJournal& j = f->journal;
  const uint64_t limit = j.committed_length;
  if (length == 0 || offset >= limit) return {};
  if (!j.commit_locked) QB_TRY(take_commit_lock(f));
  const uint32_t bs = f->header.block_size;
  const uint64_t end = std::min(offset + length, limit);
  const uint32_t last = journal_unit_of(end - 1, bs);
  for (uint32_t unit = journal_unit_of(offset, bs); unit <= last;) {
    if (is_covered(j, unit)) {
      ++unit;
      continue;
    }
    // A run of units not yet journaled, read in one go.
    const uint64_t start = journal_unit_start(unit, bs);
    uint32_t stop_unit = unit;
    while (stop_unit < last && !is_covered(j, stop_unit + 1) &&
           journal_unit_start(stop_unit + 2, bs) - start <= kMostReadBytes)
      ++stop_unit;
    const uint64_t stop = std::min(journal_unit_start(stop_unit + 1, bs), limit);
    // In memory the old bytes are read straight into the journal.
    const bool kept_in_memory = in_memory(j);
    uint64_t position = 0;
    uint8_t* bytes = nullptr;
    if (kept_in_memory) {
      QB_TRY(memory_room(j, stop - start, &position));
      bytes = memory_at(j, position);
    } else {
      // Grown only: a resize to each run's length would zero it anew.
      if (j.scratch.size() < stop - start) j.scratch.resize(stop - start);
      bytes = j.scratch.data();
    }
    QB_TRY(read_exact(f, start, bytes, stop - start));
    for (uint32_t u = unit; u <= stop_unit; ++u) {
      const uint64_t at = journal_unit_start(u, bs);
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(journal_unit_length(u, bs), limit - at));
      if (kept_in_memory)
        j.entries.push_back({static_cast<uint32_t>(at), n, position + (at - start)});
      else
        QB_TRY(append_record(f, static_cast<uint32_t>(at), bytes + (at - start), n));
      set_covered(j, u);
    }
    unit = stop_unit + 1;
  }
  return {};
}

Err journal_sync(DatabaseFile* f) {
  FileJournal& j = f->journal;
  if (!journaled(f)) return {};
  if (in_memory(j)) {
    j.released = j.entries.size();
    return {};
  }
  if (!j.pending.empty()) QB_TRY(write_pending(f));
  // Fast: written, so that a crash of the program leaves it, but not synced.
  if (j.setting == SyncSetting::kFast) {
    if (j.file) QB_TRY(count_records(f));
    j.released = j.entries.size();
    return {};
  }
  if (!j.file || (!j.needs_sync && j.header_records == j.entries.size() && j.header_identity == f->header.identity)) {
    j.released = j.entries.size();
    return {};
  }
  // The records first, then the header that counts them.
  if (j.needs_sync)
    if (FsStatus s = j.file->sync()) return journal_error(s, j.path, DiscAction::kSyncing);
  QB_TRY(count_records(f));
  if (FsStatus s = j.file->sync()) return journal_error(s, j.path, DiscAction::kSyncing);
  // A new journal's name must be durable too before anything relies on it.
  if (!j.dir_synced) {
    if (FsStatus s = fs()->sync_dir(fs_dir_of(j.path))) return journal_error(s, fs_dir_of(j.path), DiscAction::kSyncing);
    j.dir_synced = true;
  }
  j.needs_sync = false;
  j.released = j.entries.size();
  return {};
}

bool journal_to_file(DatabaseFile* f) {
  FileJournal& j = f->journal;
  if (!in_memory(j)) return true;
  if (!j.entries.empty()) return false;
  j.to_file = true;
  return true;
}

Err journal_before_write(DatabaseFile* f, uint64_t offset, uint64_t length) {
  QB_TRY(journal_cover(f, offset, length));
  return journal_sync(f);
}

Err journal_commit(DatabaseFile* f) {
  if (!journaled(f)) return {};
  FileJournal& j = f->journal;
  if (j.setting == SyncSetting::kSafe && j.unsynced) {
    QB_TRY(blockfile_sync(f));
    j.unsynced = false;
  }
  if (j.file) {
    // Removing the journal is the commit point.  Its bytes stay readable
    // through the open file until it closes, for an undo should this fail.
    if (FsStatus s = fs()->remove(j.path)) return journal_error(s, j.path, DiscAction::kRemoving);
    // The removal is durable only once the folder is synced: before that a
    // power cut could bring the journal back and undo a change reported as
    // done.
    if (j.setting == SyncSetting::kSafe) {
      if (FsStatus s = fs()->sync_dir(fs_dir_of(j.path))) {
        j.detached = true;
        return journal_error(s, fs_dir_of(j.path), DiscAction::kSyncing);
      }
    }
    j.file->close().ignore();
    j.file.reset();
  }
  forget_change(j);
  j.committed_length = f->extent;
  let_go_commit_lock(f);
  return {};
}

JournalSavepoint journal_savepoint(const DatabaseFile* f) { return {f->journal.entries.size(), f->extent}; }

void journal_undo_to(DatabaseFile* f, const JournalSavepoint& asked) {
  FileJournal& j = f->journal;
  // A journal whose name a failed commit removed protects nothing on the
  // disc: the whole change goes back, to the last commit point, and is
  // made durable in the file itself.
  const JournalSavepoint savepoint = j.detached ? JournalSavepoint{0, j.committed_length} : asked;
  Err e;
  std::vector<uint8_t> copy;
  // Units journaled but never released were never overwritten.
  for (size_t i = std::min(j.released, j.entries.size()); i-- > savepoint.records && !e;) {
    const JournalEntry entry = j.entries[i];
    const uint8_t* bytes = nullptr;
    e = entry_bytes(f, entry, &copy, &bytes);
    if (!e) e = blockfile_write_bytes(f, bytes, 0, entry.length, entry.offset);
  }
  if (!e && f->extent > savepoint.extent) {
    e = blockfile_set_length(f, savepoint.extent);
    if (!e) f->extent = savepoint.extent;
  }
  j.unsynced = true;
  f->disc_header_known = false;
  if (j.detached) {
    if (!e) e = blockfile_sync(f);
    if (!e) j.unsynced = false;
    j.file->close().ignore();
    j.file.reset();
    forget_change(j);
    let_go_commit_lock(f);
    // Blocks this change wrote before the savepoint it was asked for are
    // gone from the disc while the memory still counts them written: the
    // file is opened again before it is used.
    if (e || asked.records > 0 || asked.extent != savepoint.extent) f->flags |= kFileNeedsRecovery;
    return;
  }
  // The entries stay: each still holds its unit as the last commit point
  // left it, which is what the unit holds again now.
  if (e) f->flags |= kFileNeedsRecovery;
}

void journal_close(DatabaseFile* f, bool remove) {
  FileJournal& j = f->journal;
  if (j.file) {
    // A change that never reached its commit point leaves its journal for
    // the next open.
    const bool needed = !remove && j.released > 0;
    j.file->close().ignore();
    j.file.reset();
    if (!needed) fs()->remove(j.path).ignore();
  }
  forget_change(j);
  let_go_commit_lock(f);
}

Err journal_recover_at_open(DatabaseFile* f) {
  JournalRecovery& r = f->journal.recovery;
  r = JournalRecovery{};
  const std::string path = journal_path(f->name);
  FsStat st;
  if (fs()->stat(path, &st) || st.type != FsObject::kFile) return {};
  r.found = true;
  std::unique_ptr<FsFile> journal;
  if (FsStatus s = fs()->open(path, FsOpenMode::kRead, &journal)) return journal_error(s, path, DiscAction::kReading);
  uint64_t length = 0;
  if (FsStatus s = journal->size(&length)) return journal_error(s, path, DiscAction::kReading);
  const JournalReader read = [&](uint64_t at, uint8_t* buffer, size_t n) {
    size_t got = 0;
    return !journal->read_at(at, buffer, n, &got) && got == n;
  };
  uint64_t old_header_identity = kNoHeaderRecord;
  const auto count = [&](uint32_t offset, const uint8_t* data, uint32_t n) {
    if (offset == 0 && n >= kStdbHeaderBytes) old_header_identity = stored_identity_of(data);
    return true;
  };
  const JournalScan scan = journal_scan(read, length, count);
  // Not needed: torn before the file was first overwritten.
  const bool unneeded = scan.state == JournalHeaderState::kTorn ||
                        (scan.header_sound && scan.header.format >= 2 && scan.header.records == 0);
  if (unneeded) {
    r.ignored = true;
    if (scan.state == JournalHeaderState::kTorn) report_ignored(f);
    journal->close().ignore();
    if (!f->read_only()) fs()->remove(path).ignore();
    return {};
  }
  if (!scan.header_sound || !scan.counted_whole) {
    journal->close().ignore();
    return err_make(1, "JrnDmg", f->name.c_str(), path.c_str());
  }
  if (!journal_belongs(f, scan.header, old_header_identity)) {
    journal->close().ignore();
    if (f->read_only()) return {};
    return err_make(1, "JrnForgn", path.c_str(), f->name.c_str());
  }
  if (f->read_only()) return journal_needs_recovery_error();

  // Every counted record goes back, then the file takes its old length.
  Err e;
  journal_scan(read, length, [&](uint32_t offset, const uint8_t* data, uint32_t n) {
    e = blockfile_write_bytes(f, data, 0, n, offset);
    return !e;
  });
  QB_TRY(e);
  QB_TRY(blockfile_set_length(f, scan.header.database_length));
  QB_TRY(blockfile_sync(f));
  journal->close().ignore();
  if (FsStatus s = fs()->remove(path)) return journal_error(s, path, DiscAction::kRemoving);
  if (FsStatus s = fs()->sync_dir(fs_dir_of(path))) return journal_error(s, fs_dir_of(path), DiscAction::kSyncing);
  r.rolled_back = true;
  r.records = scan.records;
  return {};
}

void journal_forget_stale(const std::string& database_path) { fs()->remove(journal_path(database_path)).ignore(); }

Err journal_needs_recovery_error() { return err_make(1, "JrnHot"); }

bool journal_give_identity(DatabaseFile* f) {
  if (!journaled(f) || f->header.identity != 0) return false;
  f->header.identity = stdb_new_identity();
  return true;
}
