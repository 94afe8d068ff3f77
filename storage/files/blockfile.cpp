/*
 * Keeps an open database file's header and slot-index blocks in memory and moves block bytes
 * between the file and the block cache. Loading reads the header, follows the slot-index chain,
 * then sizes the caches; slot look-ups and surrogate numbers afterwards work on memory and only
 * mark what must be written. Writes of blocks and header funnel through write_raw, and cuts
 * through blockfile_set_extent, so the journal sees old bytes before they go. The extent field
 * follows the file's real length while the header's end follows allocation, so the two may differ
 * until the header is written.
 */
#include "storage/files/blockfile.h"

#include <algorithm>
#include <cstring>

#include "host/base/bytes.h"
#include "host/files/file_ops.h"
#include "host/base/flex.h"
#include "storage/files/block_cache.h"
#include "storage/files/open_files.h"
#include "storage/records/record_compress.h"
#include "storage/trees/tree_file.h"
#include "storage/files/update_bracket.h"

namespace {

constexpr uint32_t kMaxTableNumber = 0xFFFF;
// The header's cache sizes are hints: a damaged one must not make the
// program allocate without bound, and each cache needs one buffer.
constexpr uint32_t kMaxHeaderCacheCount = 64;
// The conversion between scrambled and plain leaves this much of the memory
// budget to everything else.
constexpr long kConversionReserve = 32768;

// Reads exactly `size` bytes at `offset` as stored, without unscrambling.
Err read_raw(DatabaseFile* f, uint32_t offset, uint8_t* data, uint32_t size) {
  if (f->flags & kFileNeedsRecovery) return journal_needs_recovery_error();
  uint32_t left = size;
  QB_TRY(blockfile_read_bytes(f, data, &left, &offset));
  if (left != 0) return stdb_bad_file(f->name.c_str());
  return {};
}

// Every write of the file's blocks and header: what it overwrites of the
// file as last committed is journaled first.
Err write_raw(DatabaseFile* f, uint32_t offset, const uint8_t* data, uint32_t size) {
  // Tested before the read-only check, so a file with the no-writes mark reports success and its
  // bytes are dropped.
  if (f->flags & kFileNoWrites) return {};
  if (f->read_only()) return blockfile_read_only_error();
  if (f->flags & kFileNeedsRecovery) return journal_needs_recovery_error();
  // The order matters: the journal must hold the old bytes before they are overwritten, and the
  // unsynced mark is set before the write so that a write failing halfway still counts as one to
  // sync.
  QB_TRY(journal_before_write(f, offset, size));
  f->journal.unsynced = true;
  QB_TRY(blockfile_write_bytes(f, data, 0, size, offset));
  // Writing only ever raises the extent; cutting the file is left to blockfile_set_extent.
  f->extent = std::max<uint64_t>(f->extent, uint64_t{offset} + size);
  return {};
}

// Walks the slot-index chain from the header, reading every block into
// memory.  The chain must hold exactly the blocks that the slot count
// names, each a distinct block of the used area with the right kind and
// length; the walk can therefore never run longer than the file has blocks.
Err load_index_blocks(DatabaseFile* f) {
  const StDBHeader& h = f->header;
  const uint32_t per_block = stdb_slots_per_index_block(h.block_size);
  // The header itself holds the first kStdbHeaderSlots slots, so only the rest need blocks: a
  // count of kStdbHeaderSlots + 2 * per_block expects two.
  const uint32_t expected = (h.slot_count - kStdbHeaderSlots) / per_block;
  std::vector<bool> seen(stdb_block_count(h), false);
  std::vector<uint8_t> block(h.block_size);
  f->index_blocks.clear();
  for (uint32_t offset = h.first_index_block; offset != 0;) {
    // Both tests come before the offset is used, since it may be a damaged link and becomes an
    // index into `seen` just below.
    if (f->index_blocks.size() >= expected || !stdb_is_block_offset(h, offset)) return stdb_bad_file(f->name.c_str());
    uint32_t number = (offset - kStdbHeaderBytes) / h.block_size;
    if (seen[number]) return stdb_bad_file(f->name.c_str());
    seen[number] = true;
    QB_TRY(blockfile_read_block(f, offset, block.data(), h.block_size));
    if (!stdb_index_block_valid(block.data(), h.block_size)) return stdb_bad_file(f->name.c_str());
    auto ib = std::make_unique<IndexBlock>();
    ib->offset = offset;
    ib->next = stdb_index_block_next(block.data());
    ib->slots.resize(per_block);
    for (uint32_t i = 0; i < per_block; ++i)
      ib->slots[i] = slot_decode(block.data() + kIndexBlockHeaderBytes + kStdbSlotBytes * i);
    offset = ib->next;
    f->index_blocks.push_back(std::move(ib));
  }
  if (f->index_blocks.size() != expected) return stdb_bad_file(f->name.c_str());
  return {};
}

Err read_header(DatabaseFile* f) {
  uint64_t length = 0;
  QB_TRY(windfile_size(f->stream, &length));
  f->extent = length;
  uint8_t stored[kStdbHeaderBytes];
  QB_TRY(read_raw(f, 0, stored, sizeof stored));
  // Kept in its stored form, before unscrambling in place, because
  // blockfile_header_unchanged_on_disc compares stored bytes with stored bytes.
  std::memcpy(f->disc_header, stored, sizeof stored);
  f->disc_header_known = true;
  stdb_unscramble_header(stored);
  QB_TRY(stdb_header_decode(stored, length, f->name.c_str(), &f->header));
  return load_index_blocks(f);
}

// Before the first change to the index blocks inside a bracket, keeps a copy
// of them for a roll back.
void note_index_change(DatabaseFile* f) {
  // Generation 0 means no bracket is open, so nothing can be rolled back. An equal generation
  // means this bracket already has its copy; taking another would capture slots it has since
  // changed.
  const uint32_t generation = blockfile_generation();
  if (generation == 0 || f->index_snapshot_generation == generation) return;
  f->index_snapshot.clear();
  f->index_snapshot.reserve(f->index_blocks.size());
  for (const auto& ib : f->index_blocks) f->index_snapshot.push_back(*ib);
  f->index_snapshot_generation = generation;
}

// Adds one block of empty slots at the chain's end. The offset is allocated before anything is
// linked, so a failed allocation leaves the chain and the slot count as they were. The former last
// block becomes dirty too, since its link changes.
Err append_index_block(DatabaseFile* f) {
  note_index_change(f);
  uint32_t offset = 0;
  QB_TRY(blockfile_allocate(f, &offset));
  auto ib = std::make_unique<IndexBlock>();
  ib->offset = offset;
  ib->slots.assign(stdb_slots_per_index_block(f->header.block_size), TableSlot{});
  ib->dirty = true;
  if (f->index_blocks.empty()) {
    f->header.first_index_block = offset;
  } else {
    f->index_blocks.back()->next = offset;
    f->index_blocks.back()->dirty = true;
  }
  f->header.slot_count += static_cast<uint32_t>(ib->slots.size());
  f->index_blocks.push_back(std::move(ib));
  blockfile_mark_header_changed(f);
  return {};
}

// Finds a table's slot; with `grow`, appends index blocks until it exists,
// else answers null for a table beyond the last index block.
Err locate_slot(DatabaseFile* f, uint32_t table, bool grow, TableSlot** slot_out, IndexBlock** block_out) {
  *slot_out = nullptr;
  *block_out = nullptr;
  // The block stays null for a slot held in the header, which is how blockfile_slot_for_update
  // knows whether to mark the header or an index block.
  if (table < kStdbHeaderSlots) {
    *slot_out = &f->header.slots[table];
    return {};
  }
  if (table > kMaxTableNumber) return err_make(1, "ErFilFul");
  const uint32_t per_block = stdb_slots_per_index_block(f->header.block_size);
  // Table kStdbHeaderSlots + per_block + 3, for example, gives k = 1 and i = 3: the fourth slot of
  // the second index block.
  const uint32_t k = (table - kStdbHeaderSlots) / per_block;
  const uint32_t i = (table - kStdbHeaderSlots) % per_block;
  // One high table number may append several blocks. If a later one fails, those already appended
  // stay in the chain, complete and counted.
  while (f->index_blocks.size() <= k) {
    if (!grow) return {};
    QB_TRY(append_index_block(f));
  }
  *block_out = f->index_blocks[k].get();
  *slot_out = &(*block_out)->slots[i];
  return {};
}

// A stored 0 becomes 1 and a stored 500 becomes 64.
uint32_t header_cache_count(uint32_t stored) { return std::clamp<uint32_t>(stored, 1, kMaxHeaderCacheCount); }

// The caches as the header asks.
Err start_caches(DatabaseFile* f) {
  f->scratch.resize(f->header.block_size);
  return blockfile_set_cache(f, header_cache_count(f->header.interior_cache), header_cache_count(f->header.leaf_cache),
                             Err());
}

}  // namespace

Err blockfile_load(DatabaseFile* f) {
  QB_TRY(read_header(f));
  f->snapshot = f->header;
  // The length found at opening is the committed one, the baseline the journal starts from.
  f->journal.committed_length = f->extent;
  // A file this open made has never been synced.
  f->journal.unsynced = (f->flags & kFileCreated) != 0;
  return start_caches(f);
}

// Sets up a new file in memory: the extent is taken from the fresh header's end rather than
// measured, and the header is not written here.
Err blockfile_start_new(DatabaseFile* f) {
  f->header = stdb_new_header();
  f->extent = f->header.end;
  f->snapshot = f->header;
  f->journal.committed_length = f->extent;
  return start_caches(f);
}

// Writes back only changes made outside brackets; buffers held by a bracket are left to its
// commit.
Err blockfile_write_back(DatabaseFile* f) {
  if (f->read_only() || (f->flags & kFileNoWrites)) return {};
  std::vector<CachedBlock*> changed;
  blockcache_dirty_buffers(f, &changed);
  return blockfile_commit_changes(f, &changed);
}

void blockfile_encode_index_block(const DatabaseFile* f, const IndexBlock& ib, uint8_t* block) {
  const uint32_t block_size = f->header.block_size;
  stdb_index_block_init(block, block_size);
  put_le32(block, ib.next);
  for (size_t i = 0; i < ib.slots.size(); ++i)
    slot_encode(block + kIndexBlockHeaderBytes + kStdbSlotBytes * i, ib.slots[i]);
}

DatabaseFile::DatabaseFile() : serial(tree_file_next_serial()) {}

DatabaseFile::~DatabaseFile() {
  // Set before the caches are closed, so that dirty buffers are dropped rather than written.
  // Whatever must be kept has to be written before destruction.
  flags |= kFileNoWrites;
  blockcache_close(this, Err()).ignore();
  // The stream kept for its catalogue row goes with it.
  compress_forget_owner(this);
}

Err blockfile_set_extent(DatabaseFile* f, uint64_t length) {
  if (f->flags & kFileNoWrites) return {};
  if (f->read_only()) return blockfile_read_only_error();
  if (f->flags & kFileNeedsRecovery) return journal_needs_recovery_error();
  // Blocks cut off are overwritten as far as a roll back is concerned.
  if (length < f->extent) QB_TRY(journal_before_write(f, length, f->extent - length));
  f->journal.unsynced = true;
  QB_TRY(blockfile_set_length(f, length));
  f->extent = length;
  return {};
}

// Puts back the slot-index blocks as they were before the bracket's first change. The blocks are
// new objects, so slot pointers obtained earlier must not be used afterwards.
void blockfile_restore_index_snapshot(DatabaseFile* f) {
  if (f->index_snapshot_generation == 0) return;
  f->index_blocks.clear();
  for (IndexBlock& ib : f->index_snapshot) f->index_blocks.push_back(std::make_unique<IndexBlock>(std::move(ib)));
  blockfile_forget_index_snapshot(f);
}

void blockfile_forget_index_snapshot(DatabaseFile* f) {
  f->index_snapshot.clear();
  f->index_snapshot_generation = 0;
}

Err blockfile_read_block(DatabaseFile* f, uint32_t offset, uint8_t* data, uint32_t size) {
  // With the extent at 8192 and the header's end at 10240, a 2048-byte block at 8192 comes back
  // zeroed. A block past the header's end falls through to the read and fails there. The sum is
  // taken in 64 bits so that a high offset cannot wrap.
  if (offset >= f->extent && uint64_t{offset} + size <= f->header.end) {
    // Allocated at the end and not written yet: as the grown file would
    // give it.
    std::memset(data, 0, size);
    return {};
  }
  QB_TRY(read_raw(f, offset, data, size));
  stdb_unscramble_block(data, size);
  return {};
}

Err blockfile_write_block_bytes(DatabaseFile* f, uint32_t offset, const uint8_t* data, uint32_t size) {
  if (!blockfile_is_scrambled(f->header.version)) return write_raw(f, offset, data, size);
  if (f->scratch.size() < size) f->scratch.resize(size);
  // Scrambling works on a copy, because the caller's buffer is usually still in use as plain data.
  // The scratch buffer is shared by the whole file, so its contents last only until the next such
  // write.
  std::memcpy(f->scratch.data(), data, size);
  stdb_scramble_block(f->scratch.data(), size);
  return write_raw(f, offset, f->scratch.data(), size);
}

// Reads a run of adjacent blocks in one go. Unlike blockfile_read_block it does not supply zeros
// for blocks not yet written, so the whole run must lie within the extent.
Err blockfile_read_blocks(DatabaseFile* f, uint32_t offset, uint8_t* data, uint32_t size) {
  QB_TRY(read_raw(f, offset, data, size));
  const uint32_t bs = f->header.block_size;
  for (uint32_t at = 0; at + bs <= size; at += bs) stdb_unscramble_block(data + at, bs);
  return {};
}

// Saves the copy by scrambling the caller's own bytes, which are no longer plain afterwards, even
// when the write fails.
Err blockfile_write_blocks_in_place(DatabaseFile* f, uint32_t offset, uint8_t* data, uint32_t size) {
  if (blockfile_is_scrambled(f->header.version)) {
    const uint32_t bs = f->header.block_size;
    for (uint32_t at = 0; at + bs <= size; at += bs) stdb_scramble_block(data + at, bs);
  }
  return write_raw(f, offset, data, size);
}

namespace {

void encode_stored_header(const DatabaseFile* f, uint8_t stored[kStdbHeaderBytes]) {
  stdb_header_encode(f->header, stored);
  if (blockfile_is_scrambled(f->header.version)) stdb_scramble_header(stored);
}

}  // namespace

Err blockfile_write_stored_header(DatabaseFile* f) {
  if (f->header.writer_version > kStdbNewestVersion) f->header.writer_version = kStdbNewestVersion;
  // Blocks allocated at the end that were never written must still lie
  // inside the file that the header describes.
  if (f->extent < f->header.end) QB_TRY(blockfile_set_extent(f, f->header.end));
  uint8_t stored[kStdbHeaderBytes];
  encode_stored_header(f, stored);
  // Forgotten before the write, since a failed one may leave either the old or the new bytes; the
  // copy is trusted again only after success.
  f->disc_header_known = false;
  QB_TRY(write_raw(f, 0, stored, sizeof stored));
  std::memcpy(f->disc_header, stored, sizeof stored);
  f->disc_header_known = true;
  return {};
}

bool blockfile_header_unchanged_on_disc(const DatabaseFile* f) {
  // A file shorter than the header's end still has to grow, so the header counts as changed even
  // if its bytes match.
  if (!f->disc_header_known || f->extent < f->header.end) return false;
  uint8_t stored[kStdbHeaderBytes];
  encode_stored_header(f, stored);
  return std::memcmp(stored, f->disc_header, sizeof stored) == 0;
}

Err blockfile_write_header(DatabaseFile* f) {
  QB_TRY(blockfile_write_stored_header(f));
  f->flags &= ~kFileHeaderChanged;
  // Only now that no header on the disc names them may the blocks past the
  // end go.
  if (f->extent > f->header.end) QB_TRY(blockfile_set_extent(f, f->header.end));
  return {};
}

// Asking for a slot beyond the last index block of a writable file appends blocks, so even a
// look-up can change the file. A read-only file answers with a shared empty slot instead.
Err blockfile_slot(DatabaseFile* f, uint32_t table, const TableSlot** slot_out) {
  static const TableSlot kEmpty{};
  TableSlot* slot = nullptr;
  IndexBlock* block = nullptr;
  *slot_out = &kEmpty;
  QB_TRY(locate_slot(f, table, !f->read_only(), &slot, &block));
  if (slot) *slot_out = slot;
  return {};
}

Err blockfile_slot_for_update(DatabaseFile* f, uint32_t table, TableSlot** slot_out) {
  *slot_out = nullptr;
  if (f->read_only()) return blockfile_read_only_error();
  IndexBlock* block = nullptr;
  // The copy for a roll back must be taken now, because the caller changes the slot through the
  // returned pointer later. Slots in the header need none here, as they are restored with the
  // header.
  if (table >= kStdbHeaderSlots) note_index_change(f);
  QB_TRY(locate_slot(f, table, true, slot_out, &block));
  if (block)
    block->dirty = true;
  else
    blockfile_mark_header_changed(f);
  return {};
}

// Hands out `count` consecutive numbers and returns the first: with 7 stored, a count of 3 gives 8
// and stores 10. A count of 0 only shows the next number and reserves nothing.
Err blockfile_next_surrogate(DatabaseFile* f, uint32_t table, uint32_t count, uint32_t* value_out) {
  if (count == 0) {
    const TableSlot* slot = nullptr;
    QB_TRY(blockfile_slot(f, table, &slot));
    *value_out = slot->surrogate + 1;
    return {};
  }
  TableSlot* slot = nullptr;
  QB_TRY(blockfile_slot_for_update(f, table, &slot));
  *value_out = slot->surrogate + 1;
  slot->surrogate += count;
  return {};
}

// A positive value lifts the counter but never lowers it: 20 turns 15 into 20. A negative one
// gives back the number last handed out: -20 turns 20 into 19 and leaves 25 alone. 0x7FFFFFFF is
// ignored. The negation is done in 64 bits because the lowest int32_t has no positive counterpart.
Err blockfile_raise_surrogate(DatabaseFile* f, uint32_t table, int32_t value) {
  TableSlot* slot = nullptr;
  QB_TRY(blockfile_slot_for_update(f, table, &slot));
  if (value >= 0) {
    if (value != 0x7FFFFFFF && slot->surrogate < static_cast<uint32_t>(value)) slot->surrogate = static_cast<uint32_t>(value);
  } else if (static_cast<int64_t>(slot->surrogate) == -static_cast<int64_t>(value)) {
    slot->surrogate -= 1;
  }
  return {};
}

Err blockfile_version(DatabaseFile* f, uint32_t* version_out, uint32_t new_version) {
  *version_out = f->header.version;
  if (new_version == 0 || new_version == f->header.version) return {};
  if (f->read_only()) return blockfile_read_only_error();
  f->header.version = new_version;
  blockfile_mark_header_changed(f);
  return {};
}

Err blockfile_set_scrambling(DatabaseFile* f, bool on) {
  const uint32_t version = f->header.version;
  const uint32_t target = stdb_scrambling_twin(version, on);
  if (target == version) return {};
  if (f->read_only()) return blockfile_read_only_error();
  if (blockfile_is_scrambled(target) != blockfile_is_scrambled(version)) {
    const StDBHeader& h = f->header;
    // The loop below reads up to the header's end, and a block not yet in the file would make that
    // read fall short.
    if (f->extent < h.end) QB_TRY(blockfile_set_extent(f, h.end));
    // Every block may be rewritten: their old bytes are journaled and made
    // durable once, not before each piece.
    QB_TRY(journal_cover(f, kStdbHeaderBytes, h.end - kStdbHeaderBytes));
    QB_TRY(journal_sync(f));
    const uint32_t used = h.end - kStdbHeaderBytes;
    // Rounded down to whole blocks: a flex budget of 100000 with 2048-byte blocks leaves 67232, so
    // 32 blocks or 65536 bytes. A budget below the reserve is raised to one block by the clamp.
    long budget = (flex_budget() - kConversionReserve) / static_cast<long>(h.block_size) * h.block_size;
    uint32_t piece_size = static_cast<uint32_t>(std::clamp<long>(budget, h.block_size, std::max(used, h.block_size)));
    std::vector<uint8_t> piece(piece_size);
    for (uint32_t at = kStdbHeaderBytes; at < h.end; at += piece_size) {
      const uint32_t n = std::min(piece_size, h.end - at);
      QB_TRY(read_raw(f, at, piece.data(), n));
      long first = -1, last = -1;
      for (uint32_t b = 0; b < n / h.block_size; ++b) {
        uint8_t* block = piece.data() + static_cast<size_t>(b) * h.block_size;
        const bool marked = (block[3] & kScrambleMarkBit) != 0;
        // Each block carries its own mark, so blocks already in the wanted form are skipped and a
        // file holding both forms converts correctly.
        if (marked == on) continue;
        if (on)
          stdb_scramble_block(block, h.block_size);
        else
          stdb_unscramble_block(block, h.block_size);
        if (first < 0) first = b;
        last = b;
      }
      // One write spans the first to the last converted block: if blocks 2 and 5 changed, blocks 2
      // to 5 are written, with 3 and 4 going back as they were read.
      if (first >= 0)
        QB_TRY(write_raw(f, at + static_cast<uint32_t>(first) * h.block_size,
                         piece.data() + static_cast<size_t>(first) * h.block_size,
                         static_cast<uint32_t>(last - first + 1) * h.block_size));
    }
  }
  // Reached only when every block is converted; an error on the way leaves the version as it was.
  f->header.version = target;
  blockfile_mark_header_changed(f);
  return {};
}

// Keys 0 to 2 are indexes into the header's special keys, and give 0 for a file that is neither a
// database nor a template; other keys pass through.
uint32_t blockfile_special_key(const DatabaseFile* f, uint32_t key) {
  if (key >= 3) return key;
  if (f->kind != kKindDatabase && f->kind != kKindDatabaseTemplate) return 0;
  return f->header.special_keys[key];
}

Err blockfile_trim_slots(DatabaseFile* f, uint32_t tables) {
  const uint32_t per_block = stdb_slots_per_index_block(f->header.block_size);
  // Drops the last block only while the slots left still cover `tables`. With 200 slots per block,
  // a count of 432 and 200 tables, one block goes, leaving 232, and the loop stops.
  while (!f->index_blocks.empty() && f->header.slot_count >= per_block + tables) {
    if (f->read_only()) return blockfile_read_only_error();
    note_index_change(f);
    // The block is freed through the cache (so that a bracket frees it only
    // when it commits), holding its bytes as they stand.
    CachedBlock* b = nullptr;
    // Taken before the chain is touched, so a failure here leaves the index whole. The offset is
    // not 0, so this allocates nothing.
    QB_TRY(blockfile_new_block(f, BlockCacheKind::kInterior, &b, f->index_blocks.back()->offset, f->header.block_size));
    blockfile_encode_index_block(f, *f->index_blocks.back(), b->data());
    f->index_blocks.pop_back();
    if (f->index_blocks.empty()) {
      f->header.first_index_block = 0;
    } else {
      f->index_blocks.back()->next = 0;
      f->index_blocks.back()->dirty = true;
    }
    f->header.slot_count -= per_block;
    blockfile_mark_header_changed(f);
    QB_TRY(blockfile_release_block(f, b, Err(), true));
  }
  return {};
}

Err blockfile_check_free_chain(DatabaseFile* f, uint32_t* free_blocks_out) {
  const StDBHeader& h = f->header;
  std::vector<bool> taken(stdb_block_count(h), false);
  // Index blocks are marked first, so a free chain running into one is refused, as is a chain that
  // meets itself. Each step marks a new block, which bounds the walk.
  for (const auto& ib : f->index_blocks) taken[(ib->offset - kStdbHeaderBytes) / h.block_size] = true;
  std::vector<uint8_t> block(h.block_size);
  uint32_t count = 0;
  for (uint32_t offset = h.free_chain; offset != 0; offset = stdb_free_block_next(block.data())) {
    if (!stdb_is_block_offset(h, offset)) return stdb_bad_file(f->name.c_str());
    const uint32_t number = (offset - kStdbHeaderBytes) / h.block_size;
    if (taken[number]) return stdb_bad_file(f->name.c_str());
    taken[number] = true;
    ++count;
    QB_TRY(blockfile_read_block(f, offset, block.data(), h.block_size));
  }
  *free_blocks_out = count;
  return {};
}
