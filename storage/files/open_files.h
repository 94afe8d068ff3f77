// The open-file list: every file that the record storage opens, a
// database file or any other file read through this layer, is held by one
// `DatabaseFile` record on one global list.
//
// Opening a name that is open already shares its record and counts a use
// (names compared without regard to case); the file is closed when its
// last use is released, and blockfile_release(nullptr, ...) closes every
// file at program exit.  An exclusive open (a kind given) of an open name
// fails with "FileOpen"; an exclusive open of a missing file creates it,
// and a file created so and never flushed is deleted again when it closes.
//
// Kinds are file types: 3111 (&C27) database, 3113 (&C29) database
// template, any other type for another file; -1 asks for a shared open of
// any kind.  A database file's header and slot-index blocks are read and
// checked at open and its caches set up as its header asks.
//
// Flushing writes everything back and makes it durable; inside an update
// bracket it waits for the bracket to commit the file.  A pseudo name
// (write_sinks.h) makes a write sink: its writes go to the sink's function
// and nothing is read from it.
//
// A local database file open for writing is locked while its stream is
// open (see host/files/windfile.h), so that no two programs (or two records of
// one program, under names that differ) write one file: an open for
// writing that meets another writer's lock fails with "FileInUse" and
// leaves nothing behind.  The lock is taken before a journal left by a
// crash is rolled back, so a live writer's journal is never taken for a
// dead one's.  A read-only open neither takes nor meets a lock: it may
// find a commit of the writer under way (a journal beside the file).
//
// A file on a share that another station serves is opened through the
// networking layer's services (storage/remote/remote_files.h) unless the caller
// asks for a local file: its record holds no stream and its kind is
// kKindServedDatabase.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include <functional>

#include "storage/files/blockfile.h"
#include "storage/files/write_sinks.h"

inline constexpr int32_t kKindAny = -1;
inline constexpr int32_t kTypeUnknown = -1;
// An exclusive open with this kind creates a database (&C27).
inline constexpr int32_t kKindNewDatabase = 0xFE4;

inline constexpr uint32_t kDbErrBadFileHandleNumber = 0x81A01;

// A reader (a read-only open) holds the file's commit lock shared while it
// is open, so that no writer in another program changes what it reads
// meanwhile (storage/files/journal.h): it never meets a change half made, nor a
// state newer than the blocks it has read.  An open that finds the lock
// held by a writer's change under way waits for the change to end as
// below, then gives up with "FileBusy".
// A reader that finds a journal
// beside a file that another open holds for writing has met that writer's
// commit under way: it waits and looks again, up to kCommitWaitTries
// times, before it gives up with "JrnHot".  A journal that no writer holds
// (a writer that stopped) is refused at once: only a writable open puts it
// right.  Each wait calls the wait with its number from 0; the default
// sleeps 50 ms (about three seconds in all).  Installs a wait (an empty one
// restores the default) and returns the old one; tests put one in place.
inline constexpr int kCommitWaitTries = 60;
using CommitWait = std::function<void(int attempt)>;
CommitWait blockfile_set_commit_wait(CommitWait wait);
// One such wait (the installed one).
void blockfile_commit_wait(int attempt);

// The document list's word on a name (the database windows install it at
// start-up): true when it holds the name with a database mark, so that the
// file opens as a database whatever its name or type says.  Until one is
// installed no name is marked.
using DocumentMarkQuery = bool (*)(const char* name);
void blockfile_set_document_mark_query(DocumentMarkQuery query);
bool blockfile_set_document_mark_query_installed();  // something is installed (the start-up check)

// Opens `name` or shares its open record.
//   kind -1: shares an open record; else opens the file read-only unless it
//     is a database (&C27) and writable, and takes its kind from its type
//     (`file_type`, or found out when -1: a name that the document list
//     marks as a database is one; a missing file or a directory fails with
//     the file layer's error).
//   kind >= 0: "FileOpen" when the name is open; a missing file is created
//     as a new file of that kind (an empty database for the database
//     kinds).
//   `read_only`: no write is ever made.  A file that cannot be opened for
//     update but can be read opens read-only.
// `local_only` is for callers that must not reach another station: the
// name is then opened as a local file.  A failed open leaves nothing behind and deletes
// a file that it created.
Err blockfile_open(DatabaseFile** file_out, const char* name, int32_t kind, int32_t file_type, bool read_only,
                   bool local_only);
// Opens the stream of a record whose stream is closed (or was never
// opened), for reading or update as the record is, and takes a database's
// lock as blockfile_open does.
Err blockfile_open_stream(DatabaseFile* file);
// One more use of an open record.
void blockfile_add_use(DatabaseFile* file);
// One use less; at none the file is closed: flushed (unless new and never
// flushed, or a sink), its buffers freed, its stream closed, and a new
// file that was never flushed deleted.  A record that is not on the list
// is "ErBadFilHn" (0x81A01) and nothing else happens.  A null file closes
// every open file.  Returns `pending` or the first error.
Err blockfile_release(DatabaseFile* file, Err pending);
// Writes every change back and makes the file durable; clears the created
// mark.  Returns `pending` or the first error.
Err blockfile_flush(DatabaseFile* file, Err pending);
// The flush itself, bracket or not, for a file whose part in a bracket has
// ended (the bracket layer and closing use it).
Err blockfile_flush_committed(DatabaseFile* file, Err pending);

// The open record of a name (without regard to case), or null.
DatabaseFile* blockfile_find_by_name(const char* name);
// "BadF" unless `file` is a record of the list.
Err blockfile_check(const DatabaseFile* file);
// The first record of the list (the most recently opened); the others
// follow through `next`.
DatabaseFile* blockfile_list();

// The file's bytes, for the block layer.  A sink takes every write and
// gives nothing to a read; a file whose stream was closed is reopened
// first.  A read takes the bytes read off `*count_inout` and adds them to
// `*offset_inout`.
Err blockfile_write_bytes(DatabaseFile* file, const uint8_t* buffer, uint32_t position, uint32_t length,
                          uint32_t offset);
Err blockfile_read_bytes(DatabaseFile* file, uint8_t* buffer, uint32_t* count_inout, uint32_t* offset_inout);
// Reads and writes at 64-bit offsets (files that are not databases, read
// and written by the import layer's drivers).  A read gives the number of
// bytes it read in *read_out: fewer than asked only at the end of the file.
Err blockfile_read_at(DatabaseFile* file, uint8_t* buffer, uint32_t count, uint64_t offset, uint32_t* read_out);
Err blockfile_write_at(DatabaseFile* file, const uint8_t* buffer, uint32_t count, uint64_t offset);
// Sets the file's length; nothing for a sink.
Err blockfile_set_length(DatabaseFile* file, uint64_t length);
// Makes the bytes written to the file durable; nothing for a sink.
Err blockfile_sync(DatabaseFile* file);
// The sync setting of an open database file (storage/files/journal.h), and the
// one each database file opened from now on starts with ("safe" unless
// set; returns the one before).
Err blockfile_set_sync_setting(DatabaseFile* file, SyncSetting setting);
SyncSetting blockfile_set_default_sync_setting(SyncSetting setting);
