// An open database block file: its header, table slots, slot-index blocks,
// surrogate counters, version word and the scrambling of stored blocks.
//
// The byte format is stdb_format.h's.  A `DatabaseFile` holds the working
// copy of the header (always with full slots) and every slot-index block,
// read when the file opens and kept in memory until it closes.  Blocks are
// read and written here through the file layer (host/windfile.h): a block
// that is stored scrambled is unscrambled on reading whatever the version
// says (its mark byte decides), and a block is written scrambled when the
// file's version is a scrambled one, from a scratch copy.
//
// Opening reads and checks the header and walks the slot-index chain, each
// step checked and the walk bounded by the file's block count, so that a
// damaged file gives "ErBadFile" and never a read outside it or an endless
// loop.
//
// The record store and the block cache build on these operations; the
// open-file list (sharing a file between openers) stands above them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/error.h"
#include "host/windfile.h"
#include "storage/stdb_format.h"

inline constexpr int32_t kKindDatabase = 3111;          // &C27
inline constexpr int32_t kKindDatabaseTemplate = 3113;  // &C29

// DatabaseFile flags.
inline constexpr uint32_t kFileCreated = 1u << 0;  // made by this open, not flushed since
inline constexpr uint32_t kFileReadOnly = 1u << 1;
inline constexpr uint32_t kFileHeaderChanged = 1u << 10;
inline constexpr uint32_t kFileNoWrites = 1u << 13;

// One slot-index block held in memory, decoded.
struct IndexBlock {
  uint32_t offset = 0;  // file offset of the block
  uint32_t next = 0;    // file offset of the next index block, 0 for the last
  std::vector<TableSlot> slots;
  bool dirty = false;
};

struct DatabaseFile {
  std::string name;
  WindHandle stream = 0;
  int32_t kind = kKindDatabase;
  uint32_t flags = 0;
  StDBHeader header;    // the working copy
  StDBHeader snapshot;  // as at open or at the start of an update bracket
  // In chain order; each element stays where it is, so slot addresses stay
  // valid while the file is open.
  std::vector<std::unique_ptr<IndexBlock>> index_blocks;

  bool read_only() const { return (flags & kFileReadOnly) != 0; }
};

// Opens an existing database file, reads and checks its header and loads its
// slot-index blocks.  A file that cannot be opened for update is opened
// read-only when `read_only` is false and it can be read.
Err blockfile_open_file(const char* path, bool read_only, int32_t kind, DatabaseFile** file_out);
// Creates a new database file (version 21, an empty header, no blocks) and
// opens it for update, with the created mark set.
Err blockfile_create_file(const char* path, int32_t kind, DatabaseFile** file_out);
// Writes the dirty index blocks and the header when changed (clearing the
// created mark), then makes the data durable.
Err blockfile_flush_file(DatabaseFile* file, Err pending);
// Closes the file: flushes unless the created mark or the no-writes mark is
// set; a created file that was never flushed is deleted.  Frees the record
// and clears *file.  Returns the first error, `pending` first.
Err blockfile_close_file(DatabaseFile** file, Err pending);

// Block access.  Reading fewer than `size` bytes is "ErBadFile".
Err blockfile_read_block(DatabaseFile* file, uint32_t offset, uint8_t* data, uint32_t size);
// Writes `size` bytes at `offset`, scrambled when the version says so (the
// caller's bytes are never changed).
Err blockfile_write_block_bytes(DatabaseFile* file, uint32_t offset, const uint8_t* data, uint32_t size);
// Writes the working copy of the header, folded and scrambled as its
// version says, with the writer version lowered to 27.
Err blockfile_write_header(DatabaseFile* file);

// Block allocation on the header's free chain and end offset.  A new block
// at the end grows the file ("ErFilFul" past block number 65534).  Freeing
// the last block shrinks the file, any other block of the used area joins
// the free chain; an offset that is not a block of the file is "ErBadFile"
// and changes nothing.
Err blockfile_allocate(DatabaseFile* file, uint32_t* offset_out);
Err blockfile_free(DatabaseFile* file, uint32_t offset);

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
