// The byte format of a database file: header, table slots, slot-index
// blocks and versions.  Pure functions over bytes; reading and writing the
// file is blockfile.h's job.
//
// File layout (all words little-endian, offsets unsigned 32-bit):
//   0    512-byte header (below)
//   512  blocks of `block size` bytes; block n lies at 512 + n * block size,
//        n from 0 to 65534; block number 0xFFFF means "no block".
//
// Header, 512 bytes:
//   0  "StDB"            4  version (19-27)      8  writer version
//   12 free chain        16 end of used area     20 block size
//   24 leaf fill reserve 28 interior cache size  32 leaf cache size
//   36 slot count        40 shared surrogate (versions below 25)
//   44 three special keys                         56 first slot-index block
//   60 reserved          64 22 table slots       504 identity
// The identity (8 bytes, in the block format's reserved word, which older
// writers leave 0) is a number drawn when the file is made: a rollback
// journal names it, so that a journal is applied only to the file it was
// made for, never to a copy of another database put under the name.  0: a
// file made before identities (or by another writer), which has none until
// its first change draws one (journal_give_identity).
// From version 25 the slots are 20 bytes at 64 + 20n; below it they are
// stored as 16 bytes at 64 + 16n (no surrogate counter: the file has one,
// at offset 40), and version 19 keeps the first and last leaves as file
// offsets at slot offsets 4 and 8, with no flags word.
//
// Table slot, 20 bytes: root, depth, first leaf, last leaf (u16 each), flags,
// record count, surrogate counter (u32 each).  Flags bit 0: records are
// stored compressed when that is shorter; bit 1: the table's tree is empty
// and not in use.
//
// Slot-index block (slots 22 onward): next (u32 file offset, 0 for the last),
// reserved (u32), kind 14 (u16), length = block size (u16), then
// (block size - 12) / 20 slots.
//
// Free block: u16 length at offset 10, u32 offset of the next free block at
// offset 12 (0 for the last).
//
// Invariants the reader checks (a file that breaks one is "ErBadFile"):
//   - 32 <= block size <= 65535 (offsets inside a block are 16-bit, and an
//     index block holds at least one slot);
//   - end = 512 + k * block size with k <= 65535, and the file is that long;
//   - the free chain and the first index block are 0 or the offset of a
//     block below the end;
//   - slot count = 22 + one index block's worth of slots for each block of
//     the slot-index chain (counted when the chain is walked).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/base/error.h"

inline constexpr uint32_t kStdbMagic = 0x42447453;  // "StDB"
inline constexpr uint32_t kStdbHeaderBytes = 512;
inline constexpr int kStdbHeaderSlots = 22;
inline constexpr uint32_t kStdbSlotBytes = 20;
inline constexpr uint32_t kStdbOldSlotBytes = 16;
inline constexpr uint32_t kStdbSlotsOffset = 64;

inline constexpr uint16_t kNoBlock = 0xFFFF;
inline constexpr uint32_t kStdbMaxBlocks = 65535;  // block numbers 0..65534
inline constexpr uint32_t kStdbMinBlockSize = 32;
inline constexpr uint32_t kStdbMaxBlockSize = 65535;

inline constexpr uint32_t kStdbOldestVersion = 19;
inline constexpr uint32_t kStdbNewestVersion = 27;
inline constexpr uint32_t kStdbFirstFullSlotVersion = 25;  // 20-byte slots from here
inline constexpr uint32_t kStdbNewFileVersion = 21;

inline constexpr uint32_t kSlotFlagCompressed = 1u << 0;
inline constexpr uint32_t kSlotFlagUnused = 1u << 1;

inline constexpr uint32_t kIndexBlockHeaderBytes = 12;
inline constexpr uint16_t kIndexBlockKind = 14;

// Tables 0, 1 and 2 are the built-in catalogue tables; user tables from 3.
inline constexpr uint32_t kFirstUserTable = 3;

// The error number of "ErBadFile", one of the engine's numbered errors.
inline constexpr uint32_t kStdbErrBadFile = 0x81A02;

struct TableSlot {
  uint16_t root = kNoBlock;
  uint16_t depth = 0;
  uint16_t first_leaf = kNoBlock;
  uint16_t last_leaf = kNoBlock;
  uint32_t flags = kSlotFlagCompressed;
  uint32_t record_count = 0;
  uint32_t surrogate = 0;  // the last surrogate handed out

  // An empty slot is the default value.
  bool is_empty() const { return *this == TableSlot{}; }
  bool operator==(const TableSlot&) const = default;
};

TableSlot slot_decode(const uint8_t* bytes);
void slot_encode(uint8_t* bytes, const TableSlot& slot);

// The working copy of a header, always with full slots whatever the version.
struct StDBHeader {
  uint32_t version = kStdbNewFileVersion;
  uint32_t writer_version = kStdbNewFileVersion;
  uint32_t free_chain = 0;
  uint32_t end = kStdbHeaderBytes;
  uint32_t block_size = 2048;
  uint32_t leaf_reserve = 204;
  uint32_t interior_cache = 4;
  uint32_t leaf_cache = 2;
  uint32_t slot_count = kStdbHeaderSlots;
  uint32_t shared_surrogate = 0;
  uint32_t special_keys[3] = {0, 0, 0};
  uint32_t first_index_block = 0;
  TableSlot slots[kStdbHeaderSlots];
  uint64_t identity = 0;

  bool operator==(const StDBHeader&) const = default;
};

// The header of a new, empty file (identity 0: the caller that makes a
// file on the disc draws one, stdb_new_identity).
StDBHeader stdb_new_header();
// A fresh identity for a file being made: never 0.
uint64_t stdb_new_identity();
// The identity word of 512 stored header bytes (unscrambled), without
// checking anything else: what a torn or damaged header still says.
uint64_t stdb_stored_identity(const uint8_t* stored);

// Reads the 512 stored bytes of a header (already unscrambled) into the
// working copy: checks the magic ("ErBadFile"), the version ("ErOldFile"
// below 19, "ErNewFile" above 27) and every invariant above that needs no
// block, given the file's length; widens 16-byte slots (every header slot
// then holds the file's one surrogate counter) and turns version-19 leaf
// offsets into block numbers (the file then counts as version 20).
Err stdb_header_decode(const uint8_t* stored, uint64_t file_length, const char* file_name, StDBHeader* header);

// Writes the working copy as the 512 stored bytes.  Below version 25 the
// slots are folded back to 16 bytes and the one surrogate counter stored is
// the largest of the user tables' counters, so that no table hands out a
// number twice after the file is opened again.  A writer version above 27
// is written as 27.
void stdb_header_encode(const StDBHeader& header, uint8_t* stored);

// "ErBadFile" with the file's name: the number of a database error block.
Err stdb_bad_file(const char* file_name);

// Slots that one slot-index block holds: (block size - 12) / 20.
uint32_t stdb_slots_per_index_block(uint32_t block_size);
// The file offset of block n.
uint32_t stdb_block_offset(const StDBHeader& header, uint32_t block_number);
// True when `offset` is the start of a block inside the used area.
bool stdb_is_block_offset(const StDBHeader& header, uint32_t offset);
// Blocks in the used area.
uint32_t stdb_block_count(const StDBHeader& header);

// A fresh slot-index block: next 0, kind 14, every slot empty; bytes after
// the last slot are zero.
void stdb_index_block_init(uint8_t* block, uint32_t block_size);
// Checks the kind and length words of a slot-index block.
bool stdb_index_block_valid(const uint8_t* block, uint32_t block_size);
// The link word of a slot-index block or a free block.
uint32_t stdb_index_block_next(const uint8_t* block);
uint32_t stdb_free_block_next(const uint8_t* block);
// Turns a block into a free block: length and next link, other bytes kept.
void stdb_free_block_init(uint8_t* block, uint32_t block_size, uint32_t next);

// Versions.
// The version with the scrambling difference taken away: 22 -> 20,
// 23 -> 21, 27 -> 26; others unchanged.
uint32_t blockfile_base_version(uint32_t version);
// True for the versions whose blocks are stored scrambled: 22-25 and 27.
bool blockfile_is_scrambled(uint32_t version);
// The scrambled (on) or plain (off) twin of a version, or the version
// itself when it has none: on 20 -> 22, 21 -> 23, 26 -> 27; off 22 -> 20,
// 23 -> 21, 25 -> 26, 27 -> 26.
uint32_t stdb_scrambling_twin(uint32_t version, bool on);

// Scrambling of stored blocks.  The whole block is one range with the mark
// byte at 3; the header's range is bytes 4 to 511 with its mark at byte 7.
// Scrambling sets bit 6 of the mark; reading unscrambles exactly the ranges
// whose mark has it, whatever the file's version, and clears it.
inline constexpr uint8_t kScrambleMarkBit = 0x40;
void stdb_scramble_block(uint8_t* block, size_t size);
// Returns whether the block was scrambled.
bool stdb_unscramble_block(uint8_t* block, size_t size);
void stdb_scramble_header(uint8_t* stored);
bool stdb_unscramble_header(uint8_t* stored);
