// The rollback journal of an open database file: what makes a change to
// the file all or nothing, whenever the program or the machine stops.
//
// The database file's format is unchanged; the journal lies beside it, one
// hidden file per database named from it (journal_path).  Between two
// commit points, before a unit of the file as it was last committed (its
// header, or one of its blocks) is first overwritten, its old bytes go to
// the journal (journal_format.h), and the journal is synced before the
// overwrite.  Blocks beyond the committed end need no record: putting the
// file back cuts it to its old length.  A commit point syncs the database
// file, then removes the journal and syncs the folder, so that a journal
// on the disc always means a change that did not finish, and a change
// reported as done stays done through a power cut.
//
// Sync settings:
//   safe (the default)  the journal is a file, synced before the first
//                       overwrite; every commit syncs the database file.
//                       A crash at any moment leaves the file as of its
//                       last commit point.
//   fast                the journal is kept in memory and nothing is
//                       synced until a flush: a commit that fails (a full
//                       disc) is still undone, but a crash of the program
//                       or the machine during a commit can damage the file.
//                       A change that spills its blocks before it commits
//                       (block_cache.h) is journaled in the journal file
//                       instead, written but never synced (journal_to_file):
//                       its memory stays bounded, and a crash of the program
//                       during it leaves a journal that the next open puts
//                       back; a crash of the machine can damage the file.
//
// Opening a database file with a journal beside it (journal_recover_at_open)
// writes the journal's counted records back and cuts the file to its old
// length before anything reads it, syncs the file, then removes the
// journal.  What else it may find:
//   - a journal torn before the file was first overwritten (its header
//     incomplete, or no record counted yet): not needed; ignored, reported
//     when torn, and removed by a writable open;
//   - a journal of another database file (its identity, or its block size,
//     not the file's: a copy of another database put under the name):
//     never applied; a writable open is refused ("JrnForgn"), both files
//     are kept as they are; a read-only open goes ahead;
//   - a journal damaged after it was synced (a counted record unsound, or
//     the header broken): the file may be half written and the journal
//     cannot put it right; every open is refused ("JrnDmg"), the journal
//     kept.
// A read-only open refuses a file that needs recovery ("JrnHot").

// Savepoints: a commit that fails part of the way puts back only what it
// overwrote itself (journal_undo_to), and the file's state in memory stays
// as it was before the commit.  When even that fails, the file is marked as
// needing recovery: every later read and write of it fails until it is
// opened again, and the journal stays for that open.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "platform/fs.h"

struct DatabaseFile;

enum class SyncSetting : uint8_t { kSafe, kFast };

// Where a change began: the records it found and the file's length.
struct JournalSavepoint {
  size_t records = 0;
  uint64_t extent = 0;
};

// What an open did with a journal it found.
struct JournalRecovery {
  bool found = false;     // a journal lay beside the file
  bool ignored = false;   // torn before the file was touched: not used
  bool rolled_back = false;
  uint32_t records = 0;   // units put back
};

// One record of the current change: a unit's old bytes, kept in memory
// (fast) or in the journal file at `position` (safe).
struct JournalEntry {
  uint32_t offset = 0;
  uint32_t length = 0;
  uint64_t position = 0;
};

struct FileJournal {
  SyncSetting setting = SyncSetting::kSafe;
  // The file's length at its last commit point: units below it are
  // journaled before they are overwritten.
  uint64_t committed_length = 0;
  // Written since the database file was last synced.
  bool unsynced = false;
  // Units journaled since the last commit point (a bit per unit).
  std::vector<uint64_t> covered;
  // In pieces, not one array: a change of tens of thousands of units
  // neither doubles its room nor copies it as it grows.
  std::deque<JournalEntry> entries;
  // Entries whose units may have been overwritten since: the first
  // `released` (only a synced journal lets a write go ahead).
  size_t released = 0;
  // Safe: the journal file, the bytes written to it and those still to be
  // written (records not yet needed on the disc).
  std::unique_ptr<FsFile> file;
  std::string path;
  uint64_t written = 0;
  bool needs_sync = false;  // written since its last sync
  bool dir_synced = false;  // its folder synced since it was made
  std::vector<uint8_t> pending;
  uint32_t salt = 0;
  // The records' chained checksum so far, and how many records the header
  // on the disc counts (journal_format.h).
  uint64_t chain = 0;
  uint32_t header_records = 0;
  uint64_t header_identity = 0;  // the file identity the header on the disc names
  // The journal's name was removed at a commit point whose folder sync
  // failed: the open file still holds its records, for the undo only.
  bool detached = false;
  std::vector<uint8_t> scratch;  // old bytes being read
  // Fast: the old bytes of every entry, in chunks that are kept from one
  // change to the next (up to a bound), so that big changes do not ask for
  // new memory each time.
  struct ChunkFree {
    void operator()(uint8_t* p) const;
  };
  std::vector<std::unique_ptr<uint8_t, ChunkFree>> chunks;
  size_t chunks_used = 0;  // chunks holding entries of this change
  size_t chunk_fill = 0;   // bytes used of the last of them
  // Fast: this change is journaled in the journal file, not in memory
  // (journal_to_file); until its commit point.
  bool to_file = false;
  // What the open found.
  JournalRecovery recovery;
  // The file's commit lock is held: from the first unit of the committed
  // file this change overwrites to its commit point (or the file's close).
  bool commit_locked = false;
};

// The journal's path for a database file: "." and the file's leaf name and
// "-journal", in the same folder.
std::string journal_path(const std::string& database_path);

// Sets the sync setting; a change begun under the old one ends first (a
// commit point).  Not inside an update bracket.
Err journal_set_setting(DatabaseFile* file, SyncSetting setting);

// Called before bytes [offset, offset + length) of the file are
// overwritten or cut off: journals the units of the committed file there
// not yet journaled and, in the safe setting, makes the journal durable.
// The first of a change takes the file's commit lock, which readers in
// other programs hold shared while they have the file open: it waits for
// them as a reader waits for a commit (open_files.h), then gives up with
// "FileRead", the change not begun.
Err journal_before_write(DatabaseFile* file, uint64_t offset, uint64_t length);
// The same without the sync, for a commit that journals all it will
// overwrite first and then syncs once (journal_sync).
Err journal_cover(DatabaseFile* file, uint64_t offset, uint64_t length);
Err journal_sync(DatabaseFile* file);

// In the fast setting, journals the rest of the current change in the
// journal file (written, never synced) rather than in memory, for a change
// that writes blocks before its commit.  Only while nothing is journaled
// yet: false (and nothing changes) otherwise.  True in the safe setting.
bool journal_to_file(DatabaseFile* file);

// A commit point: the database file is synced (safe setting), the journal
// removed and, in the safe setting, its folder synced, so that the removal
// is durable before success is reported; the committed length becomes the
// file's length.  A folder sync that fails is the commit's error: the
// caller's undo puts the old bytes back from the still open journal and
// syncs them.
Err journal_commit(DatabaseFile* file);

JournalSavepoint journal_savepoint(const DatabaseFile* file);
// Writes back what the change overwrote since the savepoint and cuts the
// file to the savepoint's length.  When that fails the file is marked as
// needing recovery.
void journal_undo_to(DatabaseFile* file, const JournalSavepoint& savepoint);

// Closing: a journal still needed stays on the disc for the next open;
// `remove` drops it all the same (a new file that is deleted).
void journal_close(DatabaseFile* file, bool remove);

// For the open-file list, with the database's stream open: rolls back a
// journal found beside the file, or, for a read-only open, refuses one that
// is needed ("the database needs recovery; open it for writing").  What it
// did is in file->journal.recovery.
Err journal_recover_at_open(DatabaseFile* file);
// For a file just created: a journal left beside an older file of that
// name belongs to no file now.
void journal_forget_stale(const std::string& database_path);

// For a change about to be committed to a file made before files had an
// identity (0): draws one into the file's header in memory, so that this
// commit writes it and its journal already names it.  True when it did;
// the caller marks the header changed, and takes the identity back (0)
// should the commit fail.  A journal naming an identity beside a header
// that has none yet is taken as the file's when the header's old bytes it
// holds have none either (journal_recover_at_open).
bool journal_give_identity(DatabaseFile* file);

// The error of a file that needs recovery.
Err journal_needs_recovery_error();
