// An open database block file: its header, table slots, slot-index blocks,
// surrogate counters, version word and the scrambling of stored blocks.
//
// The byte format is stdb_format.h's.  A `DatabaseFile` holds the working
// copy of the header (always with full slots) and every slot-index block,
// read when the file opens and kept in memory until it closes.  Blocks are
// read and written here through the file layer (host/files/windfile.h): a block
// that is stored scrambled is unscrambled on reading whatever the version
// says (its mark byte decides), and a block is written scrambled when the
// file's version is a scrambled one, from a scratch copy.
//
// Opening reads and checks the header and walks the slot-index chain, each
// step checked and the walk bounded by the file's block count, so that a
// damaged file gives "ErBadFile" and never a read outside it or an endless
// loop.
//
// The blocks of the record store go through the block cache
// (block_cache.h), and every change belongs in an update bracket
// (update_bracket.h), which restores the header and the slot-index blocks
// of each file when it rolls back.  The open-file list (open_files.h)
// shares a file between its openers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "host/files/windfile.h"
#include "storage/files/cached_block.h"
#include "storage/files/journal.h"
#include "storage/files/stdb_format.h"

inline constexpr int32_t kKindDatabase = 3111;          // &C27
inline constexpr int32_t kKindDatabaseTemplate = 3113;  // &C29

// DatabaseFile flags.
inline constexpr uint32_t kFileCreated = 1u << 0;  // made by this open, not flushed since
inline constexpr uint32_t kFileReadOnly = 1u << 1;
// Set with kFileCreated by an open that created the file (or opened a sink
// with a kind); the catalogue clears the first when it stores a table.
inline constexpr uint32_t kFileNoTablesYet = 1u << 8;
inline constexpr uint32_t kFileNewDesign = 1u << 9;
inline constexpr uint32_t kFileHeaderChanged = 1u << 10;
inline constexpr uint32_t kFileFlushPending = 1u << 11;  // blockfile_mark_pending
inline constexpr uint32_t kFileConverting = 1u << 12;  // shared opens refused ("ErQb2Sum")
inline constexpr uint32_t kFileNoWrites = 1u << 13;
// Changes not yet complete (dbfile_mark_modified), until the next flush.
// Kept apart from kFileCreated: a file this open created is deleted at close
// while it holds the mark, an existing file never is.
inline constexpr uint32_t kFileModified = 1u << 14;
// This open created the file; unlike kFileCreated, a flush leaves it set.
inline constexpr uint32_t kFileMadeByOpen = 1u << 15;
inline constexpr uint32_t kFileFlushAfterBracket = 1u << 16;  // a flush asked inside a bracket
// A change failed and could not be undone on the disc: the file in memory
// no longer matches it, so every read and write fails until it is opened
// again (its journal puts it right then).
inline constexpr uint32_t kFileNeedsRecovery = 1u << 17;

class TreeFile;  // the record store's view of a file (storage/trees/db_tree_file.h)

// One slot-index block held in memory, decoded.
struct IndexBlock {
  uint32_t offset = 0;  // file offset of the block
  uint32_t next = 0;    // file offset of the next index block, 0 for the last
  std::vector<TableSlot> slots;
  bool dirty = false;
};

struct DatabaseHandle;  // the open-database layer's (storage/handles/database_handle.h)

struct DatabaseFile {
  DatabaseFile* next = nullptr;  // the open-file list
  DatabaseHandle* handle = nullptr;  // the file's one handle, made at its first handle open
  std::string name;
  WindHandle stream = 0;
  int32_t kind = kKindDatabase;
  uint32_t flags = 0;
  int32_t use_count = 0;       // opens not yet released
  uint32_t sink_id = 0;        // write sink of a pseudo-named file, 0 for none
  uint32_t sink_argument = 0;  // passed to the sink with every write
  StDBHeader header;    // the working copy
  StDBHeader snapshot;  // as at open or at the start of an update bracket
  uint64_t snapshot_extent = 0;  // the file's length at the start of the bracket
  // In chain order; each element stays where it is while no index block is
  // added or removed, so slot addresses stay valid until then.
  std::vector<std::unique_ptr<IndexBlock>> index_blocks;
  // The index blocks as they were before the current bracket first changed
  // them (index_snapshot_generation names that bracket; 0 for none).
  std::vector<IndexBlock> index_snapshot;
  uint32_t index_snapshot_generation = 0;
  BlockCache cache;
  // The length of the file as this record last made or found it: at least
  // the end offset of the header on the disc.
  uint64_t extent = 0;
  std::vector<uint8_t> scratch;  // scrambling copies, block size bytes
  FileJournal journal;  // what makes its changes all or nothing (journal.h)
  // The header as the disc holds it, when known: a commit does not write a
  // header that would not change.
  uint8_t disc_header[kStdbHeaderBytes] = {};
  bool disc_header_known = false;
  // The record store's state for the file, made on its first use.
  std::unique_ptr<TreeFile> tree;
  // A file that another station serves (kind kKindServedDatabase): the
  // networking layer's object for it (storage/remote/remote_files.h); null for a
  // local file.
  void* remote = nullptr;
  // Design rows written here (catalogue, field and value rows), and the
  // count when the stations sharing the file were last told of a design
  // change: the network follows saves made at this station.
  uint32_t design_writes = 0;
  uint32_t design_writes_told = 0;
  // Records of user tables written here (each add, replace or delete,
  // counted as it is made), and the count when the stations sharing the
  // file were last told: the network follows changes made through this
  // station's own windows, SQL and scripts as it follows its clients'.
  uint64_t record_writes = 0;
  uint64_t record_writes_told = 0;
  // A served file's records as this station knows them to change: each
  // record written or deleted through this station, each change notice of
  // its server taken.  Rows a query read from the file stay current while
  // the count stands; `serial` tells this open apart from any other for
  // the whole run, wherever it lies in memory.
  uint64_t served_changes = 0;
  const uint64_t serial;

  DatabaseFile();
  DatabaseFile(const DatabaseFile&) = delete;
  DatabaseFile& operator=(const DatabaseFile&) = delete;
  ~DatabaseFile();

  bool read_only() const { return (flags & kFileReadOnly) != 0; }
};

// For the open-file list, on a record whose stream (or sink) is open:
// reads and checks the header, loads the slot-index blocks and sets up the
// caches as the header asks (bounded: the header's sizes are hints).
Err blockfile_load(DatabaseFile* file);
// The same for a file just created: the header of a new file.
Err blockfile_start_new(DatabaseFile* file);
// Writes the dirty cached blocks, the dirty index blocks and the header when
// changed (with the writer version lowered to 27), as one change that
// reaches the disc whole or not at all (blockfile_commit_changes).  Nothing
// for a read-only file or one with the no-writes mark.
Err blockfile_write_back(DatabaseFile* file);

// Writes `changed` (dirty buffers of whole blocks), the dirty index blocks
// and the header when changed, in file order, through the journal: the
// old bytes of everything overwritten are journaled and, in the safe
// setting, synced first; then the file is synced and the journal removed
// (the commit point); then the file is cut to its end offset.  Success
// clears the dirty marks.  A failure undoes on the disc what it wrote and
// leaves every mark and the state in memory as they were.
Err blockfile_commit_changes(DatabaseFile* file, std::vector<CachedBlock*>* changed);

// The stored form of an index block: block size bytes.
void blockfile_encode_index_block(const DatabaseFile* file, const IndexBlock& block, uint8_t* out);
// Writes the working copy of the header as blockfile_write_header does,
// growing the file first to its end offset, but neither cutting the file
// nor clearing the header's changed mark.
Err blockfile_write_stored_header(DatabaseFile* file);
// True when the working copy of the header, as it would be written, is
// what the disc holds already.
bool blockfile_header_unchanged_on_disc(const DatabaseFile* file);

// Block access.  Reading fewer than `size` bytes is "ErBadFile".
Err blockfile_read_block(DatabaseFile* file, uint32_t offset, uint8_t* data, uint32_t size);
// Reads `size` bytes of whole blocks of the file at `offset` in one read,
// each block unscrambled as its mark says.
Err blockfile_read_blocks(DatabaseFile* file, uint32_t offset, uint8_t* data, uint32_t size);
// Writes `size` bytes at `offset`, scrambled when the version says so (the
// caller's bytes are never changed).
Err blockfile_write_block_bytes(DatabaseFile* file, uint32_t offset, const uint8_t* data, uint32_t size);
// Writes `size` bytes of whole blocks at `offset` in one write, from a
// buffer that the call may change: each block is scrambled in place when
// the version says so.
Err blockfile_write_blocks_in_place(DatabaseFile* file, uint32_t offset, uint8_t* data, uint32_t size);
// Writes the working copy of the header, folded and scrambled as its
// version says, with the writer version lowered to 27.  The file's length
// follows its end offset: grown first when shorter (so that the header
// never names blocks past the end of the file), cut after the header is
// written when longer (blocks given back at the end).
Err blockfile_write_header(DatabaseFile* file);

// Sets the length of the file.
Err blockfile_set_extent(DatabaseFile* file, uint64_t length);

// For the update brackets: puts the index blocks back as they were when the
// current bracket first changed them, or forgets that copy at a commit.
void blockfile_restore_index_snapshot(DatabaseFile* file);
void blockfile_forget_index_snapshot(DatabaseFile* file);

// The slot of a table in the working copy.  Tables 22 onward live in
// slot-index blocks; when the table lies beyond the last one, empty index
// blocks are appended until it exists.  On a read-only file nothing is
// appended: a table beyond the last index block reads as an empty slot.
// Table numbers above 0xFFFF are refused with "ErFilFul".
Err blockfile_slot(DatabaseFile* file, uint32_t table, const TableSlot** slot_out);
// The same for writing: "ReadOnly" on a read-only file; marks the header or
// the index block changed.
Err blockfile_slot_for_update(DatabaseFile* file, uint32_t table, TableSlot** slot_out);

// The surrogate counter of a table: *value_out = counter + 1, then the
// counter grows by `count` (0 only looks, and needs no write access).
Err blockfile_next_surrogate(DatabaseFile* file, uint32_t table, uint32_t count, uint32_t* value_out);
// value >= 0: raises the counter to value (never lowers it; 0x7FFFFFFF
// changes nothing).  value < 0: the caller gives back the last surrogate it
// took, -value; when the counter still equals it, it is lowered by one.
// Needs write access ("ReadOnly").
Err blockfile_raise_surrogate(DatabaseFile* file, uint32_t table, int32_t value);

// The version word; a non-zero `new_version` that differs is stored (needs
// write access) and marks the header changed.
Err blockfile_version(DatabaseFile* file, uint32_t* version_out, uint32_t new_version);

// Converts the file to the scrambled (on) or plain (off) twin of its
// version: every stored block is rewritten in place when the two differ in
// scrambling, then the version word changes.  A failure leaves the version
// as it was; blocks converted so far read correctly either way.
Err blockfile_set_scrambling(DatabaseFile* file, bool on);

// The key of a special catalogue record: key itself from 3 on; for 0, 1
// and 2 the header's hint (0 when unset, or for a file that is not a
// database).
uint32_t blockfile_special_key(const DatabaseFile* file, uint32_t key);

// Removes slot-index blocks from the end of the chain while a whole index
// block's worth of slots is left over beyond `tables`; each is unlinked and
// freed.
Err blockfile_trim_slots(DatabaseFile* file, uint32_t tables);

// Checks the free chain: each link a block of the used area, none twice,
// none an index block.  (Opening checked the header and the index chain.)
Err blockfile_check_free_chain(DatabaseFile* file, uint32_t* free_blocks_out);
