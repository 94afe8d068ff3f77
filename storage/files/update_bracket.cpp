#include "storage/files/update_bracket.h"

#include <algorithm>
#include <vector>

#include "storage/files/block_cache.h"
#include "storage/files/open_files.h"

namespace {

uint32_t g_depth = 0;
uint32_t g_generation_counter = 0;  // only increases
uint32_t g_current = 0;             // 0 outside a bracket
bool g_flush_pending = false;
bool g_may_spill = false;  // of the bracket now open
RollBackListener g_roll_back_listener = nullptr;

bool is_database_kind(const DatabaseFile* f) {
  return f->kind == kKindDatabase || f->kind == kKindDatabaseTemplate;
}

void roll_back_file(DatabaseFile* f) {
  if (g_roll_back_listener) g_roll_back_listener(f);
  blockcache_roll_back_bracket(f);
  f->header = f->snapshot;
  blockfile_restore_index_snapshot(f);
  f->flags &= ~kFileFlushAfterBracket;
  // Blocks the bracket wrote early lie past the end the file had; they
  // hold nothing now (a failure to cut them off leaves a longer file,
  // which is sound).
  const uint64_t keep = std::max(f->snapshot_extent, uint64_t{f->snapshot.end});
  if (f->extent > keep && !(f->flags & (kFileNeedsRecovery | kFileNoWrites)) && !f->read_only())
    blockfile_set_extent(f, keep).ignore();
}

// Writes what the bracket changed as one step (blockfile_commit_changes);
// one that fails is rolled back whole.  Changes made outside brackets since
// the last commit go with it: the header it writes may name their blocks.
Err commit_file(DatabaseFile* f) {
  std::vector<CachedBlock*> changed, outside;
  Err e = blockcache_prepare_commit(f, &changed);
  blockcache_dirty_buffers(f, &outside);
  changed.insert(changed.end(), outside.begin(), outside.end());
  if (!e) e = blockfile_commit_changes(f, &changed);
  if (e) {
    roll_back_file(f);
    return e;
  }
  blockcache_finish_commit(f);
  blockfile_forget_index_snapshot(f);
  if (f->flags & kFileFlushAfterBracket) {
    f->flags &= ~kFileFlushAfterBracket;
    return blockfile_flush_committed(f, Err());
  }
  return {};
}

}  // namespace

void blockfile_begin_update() {
  ++g_depth;
  if (g_current != 0) return;
  for (DatabaseFile* f = blockfile_list(); f; f = f->next)
    if (is_database_kind(f)) {
      f->snapshot = f->header;
      f->snapshot_extent = f->extent;
      blockcache_begin_bracket(f);
    }
  if (++g_generation_counter == 0) g_generation_counter = 1;
  g_current = g_generation_counter;
  g_may_spill = false;
}

Err blockfile_end_update(Err error) {
  if (g_depth == 0) return error;
  if (--g_depth > 0) return error;
  Err pending = error;
  for (DatabaseFile* f = blockfile_list(); f; f = f->next) {
    if (!is_database_kind(f)) continue;
    if (!pending)
      pending = commit_file(f);
    else
      roll_back_file(f);
  }
  g_current = 0;
  return pending;
}

uint32_t blockfile_generation() { return g_current; }

uint32_t blockfile_update_depth() { return g_depth; }

void blockfile_set_roll_back_listener(RollBackListener listener) { g_roll_back_listener = listener; }
bool blockfile_set_roll_back_listener_installed() { return g_roll_back_listener != nullptr; }

Err blockfile_end_update_for_file(DatabaseFile* f, Err pending) {
  if (g_current == 0 || !is_database_kind(f)) return pending;
  if (pending) {
    roll_back_file(f);
    return pending;
  }
  return commit_file(f);
}

void blockfile_mark_pending(DatabaseFile* f) {
  if ((f->flags & kFileCreated) || f->sink_id != 0) return;
  f->flags |= kFileFlushPending;
  g_flush_pending = true;
}

Err blockfile_flush_pending(Err pending) {
  if (!g_flush_pending) return pending;
  g_flush_pending = false;
  for (DatabaseFile* f = blockfile_list(); f; f = f->next) {
    if (!(f->flags & kFileFlushPending)) continue;
    f->flags &= ~kFileFlushPending;
    pending = blockfile_flush(f, std::move(pending));
  }
  return pending;
}

void blockfile_update_may_spill() {
  // Only for the outermost bracket: one around it may be another's, whose
  // work holds its buffers.
  if (g_current != 0 && g_depth == 1) g_may_spill = true;
}

bool blockfile_update_spills() { return g_current != 0 && g_may_spill; }
