#include "storage/files/open_files.h"

#include <strings.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "host/files/catinfo.h"
#include "host/files/file_ops.h"
#include "host/files/filetype.h"
#include "storage/files/block_cache.h"
#include "storage/remote/remote_files.h"
#include "storage/files/update_bracket.h"

namespace {

DatabaseFile* g_first = nullptr;
DocumentMarkQuery g_document_marks = nullptr;

void sleep_for_commit(int) { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }
CommitWait g_commit_wait = sleep_for_commit;
SyncSetting g_default_setting = SyncSetting::kSafe;

bool is_database_kind(int32_t kind) { return kind == kKindDatabase || kind == kKindDatabaseTemplate; }

bool on_list(const DatabaseFile* f) {
  for (const DatabaseFile* p = g_first; p; p = p->next)
    if (p == f) return true;
  return false;
}

void unlink(DatabaseFile* f) {
  for (DatabaseFile** p = &g_first; *p; p = &(*p)->next) {
    if (*p == f) {
      *p = f->next;
      f->next = nullptr;
      return;
    }
  }
}

// The header of a file that is not a database: nothing in it.
StDBHeader empty_header() {
  StDBHeader h;
  h.version = h.writer_version = 0;
  h.end = h.block_size = h.leaf_reserve = h.interior_cache = h.leaf_cache = h.slot_count = 0;
  return h;
}

// A database open for writing is guarded by its lock from the moment its
// stream opens: without it a second program (or a server) writing the same
// file would interleave its blocks and journal with ours and damage both.
// A read-only open takes none and is refused none: it never writes, and a
// tool that looks into a file a window has open is to be allowed.  It holds
// the commit lock shared instead, waiting while a writer's change is under
// way (open_files.h).
Err lock_stream(DatabaseFile* f, bool read_only) {
  if (!read_only) return windfile_lock(f->stream, FsLock::kExclusive, f->name.c_str());
  for (int attempt = 0;; ++attempt) {
    Err e = windfile_lock_commit(f->stream, FsLock::kShared, f->name.c_str());
    if (!e) return {};
    if (!e.is(ErrKind::kFileInUse)) return e;
    if (attempt >= kCommitWaitTries) return err_make(1, "FileBusy", f->name.c_str());
    g_commit_wait(attempt);
  }
}

// Whether another open holds the file for writing: a shared lock is
// refused then (and let go again at once when granted).
bool held_for_writing(DatabaseFile* f) {
  Err e = windfile_lock(f->stream, FsLock::kShared, f->name.c_str());
  if (e.is_error()) return e.is(ErrKind::kFileInUse);
  windfile_lock(f->stream, FsLock::kNone, f->name.c_str()).ignore();
  return false;
}

// Finds the type of a file that is to be opened with any kind.
Err find_type(const char* name, int32_t* type_out) {
  if (g_document_marks && g_document_marks(name)) {
    *type_out = kFileTypeDatabase;
    return {};
  }
  CatInfo info;
  QB_TRY(windfile_catinfo(name, &info));
  if (info.object_type != kObjectFile) return windfile_type_error(name, info.object_type);
  *type_out = file_type_of(name);
  return {};
}

}  // namespace

void blockfile_set_document_mark_query(DocumentMarkQuery query) { g_document_marks = query; }

void blockfile_commit_wait(int attempt) { g_commit_wait(attempt); }

CommitWait blockfile_set_commit_wait(CommitWait wait) {
  CommitWait old = std::move(g_commit_wait);
  g_commit_wait = wait ? std::move(wait) : CommitWait(sleep_for_commit);
  return old;
}
bool blockfile_set_document_mark_query_installed() { return g_document_marks != nullptr; }

namespace {

// False when the file's attributes forbid writing it.
bool writable(const char* name) {
  CatInfo info;
  if (windfile_catinfo(name, &info)) return false;
  return (catinfo_access_flags(info, 0) & 0x80) != 0;
}

bool missing(const char* name) {
  int type = 0;
  return !file_object_type(name, &type) && type == -1;
}

// Creates a missing file of the given kind and opens it for update.
Err create_file(const char* name, int32_t* kind, WindHandle* stream) {
  if (*kind == kKindNewDatabase) *kind = kKindDatabase;
  if (is_database_kind(*kind)) {
    journal_forget_stale(name);
    StDBHeader header = stdb_new_header();
    header.identity = stdb_new_identity();
    uint8_t stored[kStdbHeaderBytes];
    stdb_header_encode(header, stored);
    QB_TRY(windfile_save_typed(name, *kind, stored, sizeof stored));
  } else {
    // Types beyond twelve bits (pseudo-types) are not recorded.
    QB_TRY(windfile_save_typed(name, *kind <= 0xFFF ? *kind : kFileTypeData, nullptr, 0));
  }
  return windfile_open(kOpenUpdate, name, stream);
}

// Opens the stream of a local file; may make it read-only, or create it.
Err open_local(DatabaseFile* f, int32_t* kind, bool* read_only) {
  const char* name = f->name.c_str();
  if (*kind == kKindAny && !*read_only && !writable(name)) *read_only = true;
  Err e = windfile_open(*read_only ? kOpenRead : kOpenUpdate, name, &f->stream);
  if (!e) return {};
  // Only a file that is really not there is created: a file that merely
  // refuses the update open must never be replaced by an empty one.
  if (missing(name)) {
    if (*kind == kKindAny) return e;
    f->flags |= kFileCreated | kFileMadeByOpen | kFileNoTablesYet | kFileNewDesign;
    QB_TRY(create_file(name, kind, &f->stream));
    return {};
  }
  if (*read_only) return e;
  if (windfile_open(kOpenRead, name, &f->stream)) return e;
  *read_only = true;
  return {};
}

// Everything of opening after the list has been searched.
Err open_new_record(std::unique_ptr<DatabaseFile>& f, const char* name, int32_t kind, int32_t file_type,
                    bool read_only) {
  f->name = name;
  f->use_count = 1;
  f->journal.setting = g_default_setting;
  if (blockfile_is_pseudo_name(name)) {
    if (!blockfile_parse_sink_name(name, &f->sink_id, &f->sink_argument))
      return err_make(1, "BadF", 0u);
    if (kind != kKindAny) f->flags |= kFileCreated | kFileNoTablesYet | kFileNewDesign;
    if (kind == kKindAny) kind = file_type;
  } else {
    if (kind == kKindAny && file_type == kTypeUnknown) QB_TRY(find_type(name, &file_type));
    if (kind == kKindAny && file_type != kFileTypeDatabase) read_only = true;
    QB_TRY(open_local(f.get(), &kind, &read_only));
    if (kind == kKindAny) kind = file_type;
    if (is_database_kind(kind)) {
      if (Err e = lock_stream(f.get(), read_only)) {
        // Whoever holds the lock may have made the file meanwhile: it is
        // theirs now, and stays.
        f->flags &= ~kFileCreated;
        return e;
      }
    }
  }
  f->kind = kind;
  if (read_only) f->flags |= kFileReadOnly;
  if (!is_database_kind(kind)) {
    f->header = empty_header();
    f->snapshot = f->header;
    return {};
  }
  if (f->sink_id != 0) return blockfile_start_new(f.get());
  // A change that a crash left half done is undone before anything reads
  // the file.  A reader that meets another writer's commit under way waits
  // for it to end.
  for (int attempt = 0;; ++attempt) {
    Err e = journal_recover_at_open(f.get());
    if (!e) break;
    if (!read_only || attempt >= kCommitWaitTries || !e.is(ErrKind::kJournalHot) ||
        !held_for_writing(f.get()))
      return e;
    g_commit_wait(attempt);
  }
  QB_TRY(blockfile_load(f.get()));
  // Before anything is allocated from a writable file, its free chain is
  // walked once: a chain that loops or runs into an index block would hand
  // one block out twice, and the second owner would overwrite the first.
  uint32_t free_blocks = 0;
  if (!read_only) QB_TRY(blockfile_check_free_chain(f.get(), &free_blocks));
  return {};
}

// Closes a record whose last use has gone; it is off the list already.
Err close_record(DatabaseFile* f, Err pending) {
  std::unique_ptr<DatabaseFile> owned(f);
  if (f->remote) {
    const RemoteFileServices& s = remote_file_services();
    void* remote = f->remote;
    f->remote = nullptr;
    return s.close ? s.close(remote, std::move(pending)) : pending;
  }
  pending = blockfile_end_update_for_file(f, std::move(pending));
  // A file this open made goes again when it was never flushed, or when a
  // write into it was left unfinished; an existing file always stays.
  const bool created = (f->flags & kFileCreated) != 0 ||
                       (f->flags & (kFileMadeByOpen | kFileModified)) == (kFileMadeByOpen | kFileModified);
  if (f->flags & kFileNeedsRecovery)
    f->flags |= kFileNoWrites;  // its journal puts it right at the next open
  else if (!created && f->sink_id == 0)
    pending = blockfile_flush_committed(f, std::move(pending));
  else
    f->flags |= kFileNoWrites;
  pending = blockcache_close(f, std::move(pending));
  journal_close(f, created && f->sink_id == 0);
  f->index_blocks.clear();
  pending = windfile_close(&f->stream, std::move(pending));
  if (created && f->sink_id == 0) pending = windfile_remove_pass(f->name.c_str(), std::move(pending));
  return pending;
}

}  // namespace

Err blockfile_open(DatabaseFile** file_out, const char* name, int32_t kind, int32_t file_type, bool read_only,
                   bool local_only) {
  *file_out = nullptr;
  if (DatabaseFile* open = blockfile_find_by_name(name)) {
    if (kind != kKindAny) return err_make(1, "FileOpen", name);
    if (open->flags & kFileConverting) return err_make(1, "ErQb2Sum");
    ++open->use_count;
    *file_out = open;
    return {};
  }
  auto f = std::make_unique<DatabaseFile>();
  const RemoteFileServices& remote = remote_file_services();
  if (!local_only && remote.open && !blockfile_is_pseudo_name(name)) {
    // A file that another station serves is held here without a stream:
    // its records are reached through the networking layer's driver.
    QB_TRY(remote.open(name, kind, read_only, &f->remote));
    if (f->remote) {
      f->name = name;
      f->use_count = 1;
      f->kind = kKindServedDatabase;
      if (read_only) f->flags |= kFileReadOnly;
      f->header = empty_header();
      f->snapshot = f->header;
      f->next = g_first;
      g_first = f.get();
      *file_out = f.release();
      return {};
    }
  }
  if (Err e = open_new_record(f, name, kind, file_type, read_only)) {
    e = windfile_close(&f->stream, e);
    if ((f->flags & kFileCreated) && f->sink_id == 0) e = windfile_remove_pass(name, e);
    return e;
  }
  f->next = g_first;
  g_first = f.get();
  *file_out = f.release();
  return {};
}

Err blockfile_open_stream(DatabaseFile* f) {
  QB_TRY(windfile_open(f->read_only() ? kOpenRead : kOpenUpdate, f->name.c_str(), &f->stream));
  if (!is_database_kind(f->kind)) return {};
  Err e = lock_stream(f, f->read_only());
  return e ? windfile_close(&f->stream, std::move(e)) : Err();
}

void blockfile_add_use(DatabaseFile* f) { ++f->use_count; }

Err blockfile_release(DatabaseFile* f, Err pending) {
  if (f == nullptr) {
    while (g_first) {
      g_first->use_count = 1;
      pending = blockfile_release(g_first, std::move(pending));
    }
    return pending;
  }
  // The record is checked before it is touched: a stale pointer must not
  // be written through.
  if (!on_list(f)) {
    Err e = err_make(kDbErrBadFileHandleNumber, "ErBadFilHn", static_cast<void*>(f));
    return pending ? pending : e;
  }
  if (--f->use_count > 0) return pending;
  unlink(f);
  return close_record(f, std::move(pending));
}

Err blockfile_flush(DatabaseFile* f, Err pending) {
  if (blockfile_generation() != 0 && is_database_kind(f->kind)) {
    // Writing now would put half a bracket on the disc.
    f->flags |= kFileFlushAfterBracket;
    return pending;
  }
  return blockfile_flush_committed(f, std::move(pending));
}

Err blockfile_flush_committed(DatabaseFile* f, Err pending) {
  if (f->sink_id != 0 || (f->flags & kFileNoWrites)) return pending;
  if (f->remote) {
    const RemoteFileServices& s = remote_file_services();
    Err e = s.flush ? s.flush(f->remote) : Err();
    return pending ? pending : e;
  }
  Err e;
  if (is_database_kind(f->kind)) e = blockfile_write_back(f);
  // What is written is made durable (in the safe setting the write back
  // did that already).
  if (!e && !f->read_only()) {
    if (!is_database_kind(f->kind))
      e = f->stream != 0 ? windfile_flush(f->stream) : Err();
    else if (f->journal.unsynced)
      e = blockfile_sync(f);
  }
  if (e) return pending ? pending : e;
  f->flags &= ~(kFileCreated | kFileModified);
  return pending;
}

DatabaseFile* blockfile_find_by_name(const char* name) {
  for (DatabaseFile* f = g_first; f; f = f->next)
    if (::strcasecmp(f->name.c_str(), name) == 0) return f;
  return nullptr;
}

Err blockfile_check(const DatabaseFile* f) {
  if (on_list(f)) return {};
  return err_make(1, "BadF", static_cast<unsigned>(reinterpret_cast<uintptr_t>(f)));
}

DatabaseFile* blockfile_list() { return g_first; }

Err blockfile_write_bytes(DatabaseFile* f, const uint8_t* buffer, uint32_t position, uint32_t length,
                          uint32_t offset) {
  if (f->sink_id != 0) {
    WriteSink sink = write_sink_by_id(f->sink_id);
    return sink ? sink(buffer + position, length, f->sink_argument) : err_make(1, "BadF", f->sink_id);
  }
  if (f->stream == 0) QB_TRY(blockfile_open_stream(f));
  return windfile_putbytesat(f->stream, buffer + position, length, offset);
}

Err blockfile_read_bytes(DatabaseFile* f, uint8_t* buffer, uint32_t* count_inout, uint32_t* offset_inout) {
  if (f->sink_id != 0) return {};
  if (f->stream == 0) QB_TRY(blockfile_open_stream(f));
  uint64_t at = *offset_inout;
  const uint32_t asked = *count_inout;
  QB_TRY(windfile_getbytesatex(f->stream, buffer, count_inout, &at));
  *offset_inout += asked - *count_inout;
  return {};
}

Err blockfile_read_at(DatabaseFile* f, uint8_t* buffer, uint32_t count, uint64_t offset, uint32_t* read_out) {
  *read_out = 0;
  if (f->sink_id != 0) return {};
  if (f->stream == 0) QB_TRY(blockfile_open_stream(f));
  uint32_t left = count;
  QB_TRY(windfile_getbytesatex(f->stream, buffer, &left, &offset));
  *read_out = count - left;
  return {};
}

Err blockfile_write_at(DatabaseFile* f, const uint8_t* buffer, uint32_t count, uint64_t offset) {
  if (f->sink_id != 0) {
    WriteSink sink = write_sink_by_id(f->sink_id);
    return sink ? sink(buffer, count, f->sink_argument) : err_make(1, "BadF", f->sink_id);
  }
  if (f->stream == 0) QB_TRY(blockfile_open_stream(f));
  return windfile_putbytesat(f->stream, buffer, count, offset);
}

Err blockfile_set_length(DatabaseFile* f, uint64_t length) {
  if (f->sink_id != 0) return {};
  if (f->stream == 0) QB_TRY(blockfile_open_stream(f));
  return windfile_setextent(f->stream, length);
}

Err blockfile_sync(DatabaseFile* f) {
  if (f->sink_id != 0) return {};
  if (f->stream == 0) QB_TRY(blockfile_open_stream(f));
  QB_TRY(windfile_flush(f->stream));
  f->journal.unsynced = false;
  return {};
}

Err blockfile_set_sync_setting(DatabaseFile* f, SyncSetting setting) { return journal_set_setting(f, setting); }

SyncSetting blockfile_set_default_sync_setting(SyncSetting setting) {
  const SyncSetting old = g_default_setting;
  g_default_setting = setting;
  return old;
}
