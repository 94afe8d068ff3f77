/*
 * Opens, creates, flushes and closes block files, holding the header and the slot-index blocks in
 * memory while a file is open. Changes to slots, counters and the version word are made on those
 * copies and only marked, by the header flag or a block's dirty bit. They reach the disk in
 * blockfile_flush_file, which closing runs in the normal case. Freed blocks and scrambling
 * conversions, by contrast, are written at once. Index blocks are added and dropped through
 * blockfile_allocate and blockfile_free, and the slot count moves with them, because opening
 * checks the chain against that count.
 */
#include "storage/blockfile.h"

#include <algorithm>
#include <cstring>

#include "host/bytes.h"
#include "host/file_ops.h"
#include "host/flex.h"

namespace {

constexpr uint32_t kMaxTableNumber = 0xFFFF;
// The conversion between scrambled and plain leaves this much of the memory
// budget to everything else.
constexpr long kConversionReserve = 32768;

Err read_only_error() { return err_make(1, "ReadOnly"); }

void mark_header_changed(DatabaseFile* f) { f->flags |= kFileHeaderChanged; }

// Reads exactly `size` bytes at `offset` as stored, without unscrambling.
Err read_raw(DatabaseFile* f, uint32_t offset, uint8_t* data, uint32_t size) {
  // `left` goes in as the bytes wanted and is tested afterwards as the bytes still missing, so a
  // short read becomes a bad-file error instead of a half-filled buffer.
  uint32_t left = size;
  uint64_t at = offset;
  QB_TRY(windfile_getbytesatex(f->stream, data, &left, &at));
  if (left != 0) return stdb_bad_file(f->name.c_str());
  return {};
}

Err write_raw(DatabaseFile* f, uint32_t offset, const uint8_t* data, uint32_t size) {
  // The no-writes mark is tested before the read-only one: such a write is dropped and reported as
  // success, so callers go on as if it had happened.
  if (f->flags & kFileNoWrites) return {};
  if (f->read_only()) return read_only_error();
  return windfile_putbytesat(f->stream, data, size, offset);
}

// The stored form of an index block: its words, its slots, zeros after.
void encode_index_block(const IndexBlock& ib, uint32_t block_size, uint8_t* block) {
  stdb_index_block_init(block, block_size);
  put_le32(block, ib.next);
  for (size_t i = 0; i < ib.slots.size(); ++i)
    slot_encode(block + kIndexBlockHeaderBytes + kStdbSlotBytes * i, ib.slots[i]);
}

// Walks the slot-index chain from the header, reading every block into
// memory.  The chain must hold exactly the blocks that the slot count
// names, each a distinct block of the used area with the right kind and
// length; the walk can therefore never run longer than the file has blocks.
Err load_index_blocks(DatabaseFile* f) {
  const StDBHeader& h = f->header;
  const uint32_t per_block = stdb_slots_per_index_block(h.block_size);
  // The slots beyond the header's own, in whole blocks. If a block held 100 slots, a slot count of
  // 222 would leave 200 after the header's 22 and so expect two blocks.
  const uint32_t expected = (h.slot_count - kStdbHeaderSlots) / per_block;
  std::vector<bool> seen(stdb_block_count(h), false);
  std::vector<uint8_t> block(h.block_size);
  f->index_blocks.clear();
  for (uint32_t offset = h.first_index_block; offset != 0;) {
    // Testing the count before the block is read stops a chain that is longer than the slot count
    // allows; a chain that is too short is caught after the loop.
    if (f->index_blocks.size() >= expected || !stdb_is_block_offset(h, offset)) return stdb_bad_file(f->name.c_str());
    uint32_t number = (offset - kStdbHeaderBytes) / h.block_size;
    // A loop in the chain could still have the expected length, so a block met twice is refused on
    // its own account. Otherwise two entries in memory would stand for the same stored block.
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
  uint8_t stored[kStdbHeaderBytes];
  QB_TRY(read_raw(f, 0, stored, sizeof stored));
  stdb_unscramble_header(stored);
  QB_TRY(stdb_header_decode(stored, length, f->name.c_str(), &f->header));
  f->snapshot = f->header;
  return load_index_blocks(f);
}

// Adds one block of empty slots at the end of the chain. The allocation comes first, so when it
// fails the chain and the slot count are as before. The new block exists only in memory and as
// reserved space until a flush writes it.
Err append_index_block(DatabaseFile* f) {
  uint32_t offset = 0;
  QB_TRY(blockfile_allocate(f, &offset));
  auto ib = std::make_unique<IndexBlock>();
  ib->offset = offset;
  ib->slots.assign(stdb_slots_per_index_block(f->header.block_size), TableSlot{});
  ib->dirty = true;
  if (f->index_blocks.empty()) {
    f->header.first_index_block = offset;
  } else {
    // The link to the new block is stored in the old tail, so the tail must be written again too.
    // For the first index block the header carries that link.
    f->index_blocks.back()->next = offset;
    f->index_blocks.back()->dirty = true;
  }
  // load_index_blocks derives the expected chain length from this count, so it has to grow by
  // exactly one block's slots.
  f->header.slot_count += static_cast<uint32_t>(ib->slots.size());
  f->index_blocks.push_back(std::move(ib));
  mark_header_changed(f);
  return {};
}

// Finds a table's slot; with `grow`, appends index blocks until it exists,
// else answers null for a table beyond the last index block.
Err locate_slot(DatabaseFile* f, uint32_t table, bool grow, TableSlot** slot_out, IndexBlock** block_out) {
  *slot_out = nullptr;
  *block_out = nullptr;
  // Header slots leave *block_out null, which is how blockfile_slot_for_update knows to mark the
  // header and not an index block.
  if (table < kStdbHeaderSlots) {
    *slot_out = &f->header.slots[table];
    return {};
  }
  if (table > kMaxTableNumber) return err_make(1, "ErFilFul");
  const uint32_t per_block = stdb_slots_per_index_block(f->header.block_size);
  // With 100 slots a block, table 150 would be 128 past the header's 22 slots: block k = 1, slot i
  // = 28.
  const uint32_t k = (table - kStdbHeaderSlots) / per_block;
  const uint32_t i = (table - kStdbHeaderSlots) % per_block;
  while (f->index_blocks.size() <= k) {
    if (!grow) return {};
    QB_TRY(append_index_block(f));
  }
  *block_out = f->index_blocks[k].get();
  *slot_out = &(*block_out)->slots[i];
  return {};
}

Err close_stream(DatabaseFile* f, Err pending) { return windfile_close(&f->stream, std::move(pending)); }

}  // namespace

Err blockfile_open_file(const char* path, bool read_only, int32_t kind, DatabaseFile** file_out) {
  *file_out = nullptr;
  auto f = std::make_unique<DatabaseFile>();
  f->name = path;
  f->kind = kind;
  if (read_only) {
    QB_TRY(windfile_open(kOpenRead, path, &f->stream));
    f->flags |= kFileReadOnly;
  } else if (Err e = windfile_open(kOpenUpdate, path, &f->stream)) {
    // When the read-only attempt fails as well, the caller gets the error of the update attempt.
    if (windfile_open(kOpenRead, path, &f->stream)) return e;
    f->flags |= kFileReadOnly;
  }
  // The stream is already open here, so a damaged header or index chain must close it before the
  // record is dropped; the first error is passed through the close.
  if (Err e = read_header(f.get())) return close_stream(f.get(), e);
  *file_out = f.release();
  return {};
}

// The encoded header is saved as a complete file first and then opened for update. If that open
// fails, the new file is removed again. The created mark stays until a flush succeeds, so closing
// without one deletes the file.
Err blockfile_create_file(const char* path, int32_t kind, DatabaseFile** file_out) {
  *file_out = nullptr;
  auto f = std::make_unique<DatabaseFile>();
  f->name = path;
  f->kind = kind;
  f->header = stdb_new_header();
  f->snapshot = f->header;
  uint8_t stored[kStdbHeaderBytes];
  stdb_header_encode(f->header, stored);
  QB_TRY(windfile_save_typed(path, kind == kKindDatabaseTemplate ? 0xC29 : 0xC27, stored, sizeof stored));
  if (Err e = windfile_open(kOpenUpdate, path, &f->stream)) return windfile_remove_pass(path, e);
  f->flags |= kFileCreated;
  *file_out = f.release();
  return {};
}

// Runs even when `pending` already holds an error, and returns that error in preference to its
// own. Each index block turns clean as soon as it is written, so a flush repeated after a failure
// goes on with the blocks still dirty.
Err blockfile_flush_file(DatabaseFile* f, Err pending) {
  if (f->read_only() || (f->flags & kFileNoWrites)) return pending;
  std::vector<uint8_t> block(f->header.block_size);
  for (auto& ib : f->index_blocks) {
    if (!ib->dirty) continue;
    encode_index_block(*ib, f->header.block_size, block.data());
    if (Err e = blockfile_write_block_bytes(f, ib->offset, block.data(), f->header.block_size))
      return pending ? pending : e;
    ib->dirty = false;
  }
  // Lowering the writer version counts as a header change, so the header is written even when
  // nothing else in it changed.
  if (f->header.writer_version > kStdbNewestVersion) {
    f->header.writer_version = kStdbNewestVersion;
    mark_header_changed(f);
  }
  if (f->flags & kFileHeaderChanged) {
    if (Err e = blockfile_write_header(f)) return pending ? pending : e;
  }
  if (Err e = windfile_flush(f->stream)) return pending ? pending : e;
  // Reached only when every step succeeded; after a failed flush a new file still counts as
  // created and is deleted on closing.
  f->flags &= ~kFileCreated;
  return pending;
}

Err blockfile_close_file(DatabaseFile** file, Err pending) {
  DatabaseFile* f = *file;
  if (!f) return pending;
  *file = nullptr;
  std::unique_ptr<DatabaseFile> owned(f);
  // A created file is not flushed here: only an earlier explicit flush, which clears the mark,
  // makes it permanent.
  if (!(f->flags & (kFileCreated | kFileNoWrites))) pending = blockfile_flush_file(f, std::move(pending));
  pending = close_stream(f, std::move(pending));
  // The file is removed after its stream is closed, and `owned` keeps the record alive until then
  // because its name is still needed.
  if (f->flags & kFileCreated) pending = windfile_remove_pass(f->name.c_str(), std::move(pending));
  return pending;
}

Err blockfile_read_block(DatabaseFile* f, uint32_t offset, uint8_t* data, uint32_t size) {
  QB_TRY(read_raw(f, offset, data, size));
  stdb_unscramble_block(data, size);
  return {};
}

Err blockfile_write_block_bytes(DatabaseFile* f, uint32_t offset, const uint8_t* data, uint32_t size) {
  if (!blockfile_is_scrambled(f->header.version)) return write_raw(f, offset, data, size);
  std::vector<uint8_t> scratch(data, data + size);
  stdb_scramble_block(scratch.data(), size);
  return write_raw(f, offset, scratch.data(), size);
}

Err blockfile_write_header(DatabaseFile* f) {
  if (f->header.writer_version > kStdbNewestVersion) f->header.writer_version = kStdbNewestVersion;
  uint8_t stored[kStdbHeaderBytes];
  stdb_header_encode(f->header, stored);
  if (blockfile_is_scrambled(f->header.version)) stdb_scramble_header(stored);
  QB_TRY(write_raw(f, 0, stored, sizeof stored));
  f->flags &= ~kFileHeaderChanged;
  return {};
}

// Takes the head of the free chain before growing the file. Nothing is cleared: a reused block
// still holds its old bytes until the caller writes it.
Err blockfile_allocate(DatabaseFile* f, uint32_t* offset_out) {
  *offset_out = 0;
  if (f->read_only()) return read_only_error();
  StDBHeader& h = f->header;
  if (h.free_chain != 0) {
    std::vector<uint8_t> block(h.block_size);
    QB_TRY(blockfile_read_block(f, h.free_chain, block.data(), h.block_size));
    uint32_t next = stdb_free_block_next(block.data());
    // Only a bad offset or a block that links to itself is caught here; longer loops are found by
    // blockfile_check_free_chain.
    if (next != 0 && (!stdb_is_block_offset(h, next) || next == h.free_chain)) return stdb_bad_file(f->name.c_str());
    *offset_out = h.free_chain;
    h.free_chain = next;
    mark_header_changed(f);
    return {};
  }
  // Block numbers run to 65534: the file holds at most 65535 blocks.
  if (stdb_block_count(h) > kStdbMaxBlocks - 1) return err_make(1, "ErFilFul");
  // The file grows before the end offset moves, so when this fails the header still describes the
  // old extent.
  QB_TRY(windfile_setextent(f->stream, static_cast<uint64_t>(h.end) + h.block_size));
  *offset_out = h.end;
  h.end += h.block_size;
  mark_header_changed(f);
  return {};
}

Err blockfile_free(DatabaseFile* f, uint32_t offset) {
  if (f->read_only()) return read_only_error();
  StDBHeader& h = f->header;
  if (!stdb_is_block_offset(h, offset)) return stdb_bad_file(f->name.c_str());
  // Cuts off this one block only. If the block before it is already free, it stays on the free
  // chain although it is now the last.
  if (offset + h.block_size == h.end) {
    h.end -= h.block_size;
    mark_header_changed(f);
    return windfile_setextent(f->stream, h.end);
  }
  std::vector<uint8_t> block(h.block_size);
  QB_TRY(blockfile_read_block(f, offset, block.data(), h.block_size));
  stdb_free_block_init(block.data(), h.block_size, h.free_chain);
  // The block, linking to the old head, is written before the header takes it as the new head; a
  // failed write leaves the free chain as it was.
  QB_TRY(blockfile_write_block_bytes(f, offset, block.data(), h.block_size));
  h.free_chain = offset;
  mark_header_changed(f);
  return {};
}

// On a writable file even this lookup may append index blocks and mark the header changed. The
// shared empty slot is a valid target for *slot_out from the start, so callers need no null test.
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
  if (f->read_only()) return read_only_error();
  IndexBlock* block = nullptr;
  QB_TRY(locate_slot(f, table, true, slot_out, &block));
  // The mark is set before the caller changes the slot, and a flush clears it. Whoever keeps the
  // slot address across a flush must ask for it again, or later changes go unmarked.
  if (block)
    block->dirty = true;
  else
    mark_header_changed(f);
  return {};
}

Err blockfile_next_surrogate(DatabaseFile* f, uint32_t table, uint32_t count, uint32_t* value_out) {
  if (count == 0) {
    const TableSlot* slot = nullptr;
    QB_TRY(blockfile_slot(f, table, &slot));
    *value_out = slot->surrogate + 1;
    return {};
  }
  TableSlot* slot = nullptr;
  // With the counter at 10 and a count of 3, the caller receives 11 and owns 11 to 13; the counter
  // ends at 13.
  QB_TRY(blockfile_slot_for_update(f, table, &slot));
  *value_out = slot->surrogate + 1;
  slot->surrogate += count;
  return {};
}

Err blockfile_raise_surrogate(DatabaseFile* f, uint32_t table, int32_t value) {
  TableSlot* slot = nullptr;
  QB_TRY(blockfile_slot_for_update(f, table, &slot));
  if (value >= 0) {
    // The comparison below is made in 64 bits because negating the lowest 32-bit value would
    // overflow. With the counter at 13, -13 lowers it to 12, while -12 leaves it at 13 because a
    // later number has been taken since.
    if (value != 0x7FFFFFFF && slot->surrogate < static_cast<uint32_t>(value)) slot->surrogate = static_cast<uint32_t>(value);
  } else if (static_cast<int64_t>(slot->surrogate) == -static_cast<int64_t>(value)) {
    slot->surrogate -= 1;
  }
  return {};
}

Err blockfile_version(DatabaseFile* f, uint32_t* version_out, uint32_t new_version) {
  *version_out = f->header.version;
  // Asking with 0 or with the current version returns before the write check, so it works on
  // read-only files. In the other case *version_out still holds the old version. Stored blocks are
  // not converted here.
  if (new_version == 0 || new_version == f->header.version) return {};
  if (f->read_only()) return read_only_error();
  f->header.version = new_version;
  mark_header_changed(f);
  return {};
}

Err blockfile_set_scrambling(DatabaseFile* f, bool on) {
  const uint32_t version = f->header.version;
  const uint32_t target = stdb_scrambling_twin(version, on);
  if (target == version) return {};
  if (f->read_only()) return read_only_error();
  if (blockfile_is_scrambled(target) != blockfile_is_scrambled(version)) {
    const StDBHeader& h = f->header;
    const uint32_t used = h.end - kStdbHeaderBytes;
    // Rounds the budget down to whole blocks, so no block is split between two pieces. With
    // 1024-byte blocks and a budget of 100000, 67232 bytes remain after the reserve, which gives
    // 65 blocks or 66560 bytes.
    long budget = (flex_budget() - kConversionReserve) / static_cast<long>(h.block_size) * h.block_size;
    // At least one block is used even when the budget is below the reserve. Taking the larger of
    // `used` and one block keeps the upper bound from falling below the lower one in a file
    // without blocks.
    uint32_t piece_size = static_cast<uint32_t>(std::clamp<long>(budget, h.block_size, std::max(used, h.block_size)));
    std::vector<uint8_t> piece(piece_size);
    for (uint32_t at = kStdbHeaderBytes; at < h.end; at += piece_size) {
      const uint32_t n = std::min(piece_size, h.end - at);
      // Raw reads and writes are needed here: blockfile_read_block would unscramble the bytes, and
      // blockfile_write_block_bytes would go by the version word, which is still the old one.
      QB_TRY(read_raw(f, at, piece.data(), n));
      long first = -1, last = -1;
      for (uint32_t b = 0; b < n / h.block_size; ++b) {
        uint8_t* block = piece.data() + static_cast<size_t>(b) * h.block_size;
        const bool marked = (block[3] & kScrambleMarkBit) != 0;
        // Blocks already in the wanted form are left alone, so a conversion that failed halfway
        // can simply be run again.
        if (marked == on) continue;
        if (on)
          stdb_scramble_block(block, h.block_size);
        else
          stdb_unscramble_block(block, h.block_size);
        if (first < 0) first = b;
        last = b;
      }
      // One write covers everything from the first to the last converted block. If only blocks 2
      // and 5 of a piece changed, 2 to 5 are written, with 3 and 4 going back as they were read.
      if (first >= 0)
        QB_TRY(write_raw(f, at + static_cast<uint32_t>(first) * h.block_size,
                         piece.data() + static_cast<size_t>(first) * h.block_size,
                         static_cast<uint32_t>(last - first + 1) * h.block_size));
    }
  }
  f->header.version = target;
  mark_header_changed(f);
  return {};
}

uint32_t blockfile_special_key(const DatabaseFile* f, uint32_t key) {
  if (key >= 3) return key;
  if (f->kind != kKindDatabase && f->kind != kKindDatabaseTemplate) return 0;
  return f->header.special_keys[key];
}

// With 100 slots a block, a slot count of 222 and 110 tables, 222 reaches 210 and one block goes;
// the remaining 122 does not, so the loop ends. A read-only file gives an error only if there is
// something to remove.
Err blockfile_trim_slots(DatabaseFile* f, uint32_t tables) {
  const uint32_t per_block = stdb_slots_per_index_block(f->header.block_size);
  while (!f->index_blocks.empty() && f->header.slot_count >= per_block + tables) {
    if (f->read_only()) return read_only_error();
    const uint32_t offset = f->index_blocks.back()->offset;
    // This destroys the block in memory, so slot addresses handed out from it are no longer valid.
    f->index_blocks.pop_back();
    if (f->index_blocks.empty()) {
      f->header.first_index_block = 0;
    } else {
      f->index_blocks.back()->next = 0;
      f->index_blocks.back()->dirty = true;
    }
    f->header.slot_count -= per_block;
    mark_header_changed(f);
    // The block is freed only after the chain and the slot count have let go of it, so it is never
    // both an index block and a free one.
    QB_TRY(blockfile_free(f, offset));
  }
  return {};
}

Err blockfile_check_free_chain(DatabaseFile* f, uint32_t* free_blocks_out) {
  const StDBHeader& h = f->header;
  std::vector<bool> taken(stdb_block_count(h), false);
  // Index blocks are entered as taken beforehand, so a free chain that runs into one fails the
  // same test as a chain that meets itself.
  for (const auto& ib : f->index_blocks) taken[(ib->offset - kStdbHeaderBytes) / h.block_size] = true;
  std::vector<uint8_t> block(h.block_size);
  uint32_t count = 0;
  for (uint32_t offset = h.free_chain; offset != 0; offset = stdb_free_block_next(block.data())) {
    if (!stdb_is_block_offset(h, offset)) return stdb_bad_file(f->name.c_str());
    const uint32_t number = (offset - kStdbHeaderBytes) / h.block_size;
    if (taken[number]) return stdb_bad_file(f->name.c_str());
    taken[number] = true;
    ++count;
    // The loop step takes the next link from this buffer, so the block must be read before the
    // iteration ends. The count is handed out only when the whole chain passes.
    QB_TRY(blockfile_read_block(f, offset, block.data(), h.block_size));
  }
  *free_blocks_out = count;
  return {};
}
