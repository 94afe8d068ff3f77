// Writing a database file's changes as one step that reaches the disc
// whole or not at all: blockfile_commit_changes (blockfile.h).
//
// Order on the disc:
//   1. the old bytes of every unit that will be overwritten go to the
//      journal, which is synced (safe setting) before anything else;
//   2. the changed blocks in file order, runs of adjacent blocks in one
//      write each; the slot-index blocks; the file grown to its end
//      offset; the header;
//   3. the commit point: the file synced, the journal removed;
//   4. the file cut to its end offset (blocks freed at the end).  A crash
//      before the cut leaves a longer file than the header names, which
//      is sound.
// A failure in 1-3 writes the old bytes back (journal_undo_to), so that
// the disc and every mark in memory are as before the call.
#include <algorithm>
#include <vector>

#include "storage/files/block_cache.h"
#include "storage/files/blockfile.h"
#include "storage/files/open_files.h"

namespace {

struct IndexWrite {
  IndexBlock* block;
  std::vector<uint8_t> bytes;
};

Err write_all(DatabaseFile* f, const std::vector<CachedBlock*>& changed, const std::vector<BlockRun>& runs,
              std::vector<IndexWrite>& index, bool header) {
  const uint32_t bs = f->header.block_size;
  for (const BlockRun& run : runs) QB_TRY(journal_cover(f, run.offset, run.bytes));
  for (const IndexWrite& w : index) QB_TRY(journal_cover(f, w.block->offset, bs));
  if (header) QB_TRY(journal_cover(f, 0, kStdbHeaderBytes));
  QB_TRY(journal_sync(f));
  for (const BlockRun& run : runs) QB_TRY(blockcache_write_run(f, changed, run));
  for (const IndexWrite& w : index) QB_TRY(blockfile_write_block_bytes(f, w.block->offset, w.bytes.data(), bs));
  if (header) QB_TRY(blockfile_write_stored_header(f));
  return {};
}

}  // namespace

Err blockfile_commit_changes(DatabaseFile* f, std::vector<CachedBlock*>* changed) {
  if (f->read_only() || (f->flags & kFileNoWrites)) return {};
  if (f->flags & kFileNeedsRecovery) return journal_needs_recovery_error();
  if (f->header.writer_version > kStdbNewestVersion) {
    f->header.writer_version = kStdbNewestVersion;
    f->flags |= kFileHeaderChanged;
  }
  std::vector<CachedBlock*>& v = *changed;
  std::sort(v.begin(), v.end(), [](const CachedBlock* a, const CachedBlock* b) { return a->offset < b->offset; });
  const std::vector<BlockRun> runs = blockcache_runs(f, v);
  std::vector<IndexWrite> index;
  for (auto& ib : f->index_blocks) {
    if (!ib->dirty) continue;
    index.push_back({ib.get(), std::vector<uint8_t>(f->header.block_size)});
    blockfile_encode_index_block(f, *ib, index.back().bytes.data());
  }
  // A header marked changed may hold what the disc holds already (a slot
  // asked for update and left as it was): it is not written again.
  bool header = (f->flags & kFileHeaderChanged) != 0 && !blockfile_header_unchanged_on_disc(f);
  // A file made before files had an identity gets one with its first
  // change, in the same commit: from then on its journals are tied to it.
  // A commit that changes nothing writes nothing.
  const bool changes = header || !v.empty() || !index.empty() || !f->journal.entries.empty();
  const uint32_t header_flag_before = f->flags & kFileHeaderChanged;
  const bool identity_given = changes && journal_give_identity(f);
  if (identity_given) {
    f->flags |= kFileHeaderChanged;
    header = true;
  }

  const JournalSavepoint savepoint = journal_savepoint(f);
  Err e = write_all(f, v, runs, index, header);
  if (!e) e = journal_commit(f);
  if (e) {
    journal_undo_to(f, savepoint);
    if (identity_given) {
      f->header.identity = 0;
      f->flags = (f->flags & ~kFileHeaderChanged) | header_flag_before;
    }
    return e;
  }
  for (CachedBlock* b : v) b->dirty = 0;
  for (IndexWrite& w : index) w.block->dirty = false;
  f->flags &= ~kFileHeaderChanged;
  // Blocks freed at the end go now that no header names them.  A cut that
  // fails leaves a longer file, which is sound.
  if (f->extent > f->header.end && !blockfile_set_length(f, f->header.end)) {
    f->extent = f->header.end;
    f->journal.committed_length = f->extent;
  }
  return {};
}
