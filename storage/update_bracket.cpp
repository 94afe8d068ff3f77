/*
 * Groups changes to database files into nested brackets and settles them when the outermost one
 * ends. Begin copies each database file's header and gives the bracket a nonzero generation; end
 * walks the file list, commits while no error is pending and rolls back the files after the first
 * error. One file can be settled alone inside a bracket, and files marked for a flush wait for a
 * separate pass.
 */
#include "storage/update_bracket.h"

#include "storage/block_cache.h"
#include "storage/open_files.h"

namespace {

uint32_t g_depth = 0;
uint32_t g_generation_counter = 0;  // only increases
uint32_t g_current = 0;             // 0 outside a bracket
bool g_flush_pending = false;
RollBackListener g_roll_back_listener = nullptr;

bool is_database_kind(const DatabaseFile* f) {
  return f->kind == kKindDatabase || f->kind == kKindDatabaseTemplate;
}

// Index blocks and a changed header are still written after an earlier step fails; the first error
// is the one returned, and it holds back the flush.
Err commit_file(DatabaseFile* f) {
  Err first = blockcache_commit_bracket(f);
  Err e = blockfile_write_index_blocks(f);
  if (e && !first) first = e;
  if (f->header.writer_version > kStdbNewestVersion) {
    f->header.writer_version = kStdbNewestVersion;
    f->flags |= kFileHeaderChanged;
  }
  if (f->flags & kFileHeaderChanged) {
    e = blockfile_write_header(f);
    if (e && !first) first = e;
  }
  blockfile_forget_index_snapshot(f);
  if (!first && (f->flags & kFileFlushAfterBracket)) {
    f->flags &= ~kFileFlushAfterBracket;
    first = blockfile_flush_committed(f, Err());
  }
  return first;
}

void roll_back_file(DatabaseFile* f) {
  if (g_roll_back_listener) g_roll_back_listener(f);
  blockcache_roll_back_bracket(f);
  // Nothing of the bracket reached the file (blocks added at the end
  // included), so the file needs no change.
  f->header = f->snapshot;
  blockfile_restore_index_snapshot(f);
  f->flags &= ~kFileFlushAfterBracket;
}

}  // namespace

void blockfile_begin_update() {
  ++g_depth;
  // A nested begin keeps the outer snapshot; a fresh one would make a roll back stop at
  // mid-bracket.
  if (g_current != 0) return;
  for (DatabaseFile* f = blockfile_list(); f; f = f->next)
    if (is_database_kind(f)) f->snapshot = f->header;
  // After 0xFFFFFFFF the count skips 0, which means no bracket.
  if (++g_generation_counter == 0) g_generation_counter = 1;
  g_current = g_generation_counter;
}

Err blockfile_end_update(Err error) {
  if (g_depth == 0) return error;
  // An inner error is handed back, not remembered, so the caller must pass it on to the outer end.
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
  // Cleared before the flushes, so a mark made during them raises it again.
  g_flush_pending = false;
  for (DatabaseFile* f = blockfile_list(); f; f = f->next) {
    if (!(f->flags & kFileFlushPending)) continue;
    f->flags &= ~kFileFlushPending;
    pending = blockfile_flush(f, std::move(pending));
  }
  return pending;
}
