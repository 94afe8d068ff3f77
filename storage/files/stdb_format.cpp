/*
 * Converts the 512-byte header of a database file, its table slots, index blocks and free blocks
 * to and from stored little-endian bytes, and keeps the rules on versions and scrambling. On
 * reading, a scrambled header must be unscrambled before it is decoded; decoding widens older slot
 * layouts to one form and refuses offsets and counts that do not fit the file. On writing, the
 * header is encoded in the layout of its version and scrambled last. No state is kept between
 * calls, and the callers own the buffers, whose sizes they must get right.
 */
#include "storage/files/stdb_format.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

#include "host/base/bytes.h"
#include "host/base/scramble.h"

namespace {

// Header word offsets.
constexpr uint32_t kOffMagic = 0;
constexpr uint32_t kOffVersion = 4;
constexpr uint32_t kOffWriterVersion = 8;
constexpr uint32_t kOffFreeChain = 12;
constexpr uint32_t kOffEnd = 16;
constexpr uint32_t kOffBlockSize = 20;
constexpr uint32_t kOffLeafReserve = 24;
constexpr uint32_t kOffInteriorCache = 28;
constexpr uint32_t kOffLeafCache = 32;
constexpr uint32_t kOffSlotCount = 36;
constexpr uint32_t kOffSharedSurrogate = 40;
constexpr uint32_t kOffSpecialKeys = 44;
constexpr uint32_t kOffFirstIndexBlock = 56;
constexpr uint32_t kOffIdentity = 504;

// Slot field offsets.
constexpr uint32_t kSlotRoot = 0;
constexpr uint32_t kSlotDepth = 2;
constexpr uint32_t kSlotFirstLeaf = 4;
constexpr uint32_t kSlotLastLeaf = 6;
constexpr uint32_t kSlotFlags = 8;
constexpr uint32_t kSlotRecordCount = 12;
constexpr uint32_t kSlotSurrogate = 16;
// Version 19 kept the leaves as file offsets here.
constexpr uint32_t kOldSlotFirstLeafOffset = 4;
constexpr uint32_t kOldSlotLastLeafOffset = 8;

// Index-block and free-block words.
constexpr uint32_t kIndexNext = 0;
constexpr uint32_t kIndexKind = 8;
constexpr uint32_t kIndexLength = 10;
constexpr uint32_t kFreeLength = 10;
constexpr uint32_t kFreeNext = 12;

// The scrambled range of a header starts after the magic; its mark is the
// top byte of the version word.
constexpr uint32_t kHeaderScrambleStart = 4;
constexpr long kMarkIndex = 3;

// Both slot forms start at the same offset, so slot 0 stays in place when a header is widened and
// the others move further the higher their number.
uint32_t full_slot_at(uint32_t n) { return kStdbSlotsOffset + kStdbSlotBytes * n; }
uint32_t old_slot_at(uint32_t n) { return kStdbSlotsOffset + kStdbOldSlotBytes * n; }

}  // namespace

// Expects the full form: in a 16-byte slot the surrogate's place is already the start of the next
// slot. The values are not checked.
TableSlot slot_decode(const uint8_t* p) {
  TableSlot s;
  s.root = get_le16(p + kSlotRoot);
  s.depth = get_le16(p + kSlotDepth);
  s.first_leaf = get_le16(p + kSlotFirstLeaf);
  s.last_leaf = get_le16(p + kSlotLastLeaf);
  s.flags = get_le32(p + kSlotFlags);
  s.record_count = get_le32(p + kSlotRecordCount);
  s.surrogate = get_le32(p + kSlotSurrogate);
  return s;
}

void slot_encode(uint8_t* p, const TableSlot& s) {
  put_le16(p + kSlotRoot, s.root);
  put_le16(p + kSlotDepth, s.depth);
  put_le16(p + kSlotFirstLeaf, s.first_leaf);
  put_le16(p + kSlotLastLeaf, s.last_leaf);
  put_le32(p + kSlotFlags, s.flags);
  put_le32(p + kSlotRecordCount, s.record_count);
  put_le32(p + kSlotSurrogate, s.surrogate);
}

StDBHeader stdb_new_header() { return StDBHeader{}; }

uint64_t stdb_new_identity() {
  // The host's random source, mixed with the clock should it give little.
  std::random_device random;
  const uint64_t drawn = (uint64_t{random()} << 32) ^ random();
  const uint64_t now = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  uint64_t h = drawn ^ (now * 0x9E3779B97F4A7C15ull);
  // Multiplying carries the clock's low bits upwards only; the shift brings the high bits back
  // down into the low half.
  h ^= h >> 31;
  // An identity of 0 stands for a file that has none, so it is never handed out.
  return h ? h : 1;
}

// Reads the raw bytes without any check. Scrambling covers this field too, so the header must be
// plain by now.
uint64_t stdb_stored_identity(const uint8_t* stored) { return get_le64(stored + kOffIdentity); }

Err stdb_bad_file(const char* file_name) { return err_make(kStdbErrBadFile, "ErBadFile", file_name); }

uint32_t stdb_slots_per_index_block(uint32_t block_size) {
  return (block_size - kIndexBlockHeaderBytes) / kStdbSlotBytes;
}

// Block 0 follows the header directly: with blocks of 1024 bytes, block 3 starts at 512 + 3 * 1024
// = 3584. The product is 32 bits wide, so the number must be one of the file's own blocks.
uint32_t stdb_block_offset(const StDBHeader& h, uint32_t block_number) {
  return kStdbHeaderBytes + block_number * h.block_size;
}

uint32_t stdb_block_count(const StDBHeader& h) { return (h.end - kStdbHeaderBytes) / h.block_size; }

// The lower bound is tested first, so the subtraction cannot wrap. With blocks of 1024 bytes and
// an end of 4608, the offsets 512, 1536, 2560 and 3584 pass. Offset 0 never does, which leaves it
// free to mean no block.
bool stdb_is_block_offset(const StDBHeader& h, uint32_t offset) {
  return offset >= kStdbHeaderBytes && offset < h.end && (offset - kStdbHeaderBytes) % h.block_size == 0;
}

// Works on a copy, because older layouts are rewritten before they are read; `stored` stays as it
// was, and `*header` is set only when every check has passed. A version out of range gets an error
// of its own, apart from the one for a damaged file.
Err stdb_header_decode(const uint8_t* stored, uint64_t file_length, const char* file_name, StDBHeader* header) {
  uint8_t b[kStdbHeaderBytes];
  std::memcpy(b, stored, sizeof b);
  if (get_le32(b + kOffMagic) != kStdbMagic) return stdb_bad_file(file_name);
  uint32_t version = get_le32(b + kOffVersion);
  if (version < kStdbOldestVersion) return err_make(1, "ErOldFile", file_name);
  if (version > kStdbNewestVersion) return err_make(1, "ErNewFile", file_name);

  // Everything below divides by the block size or computes offsets with it.
  const uint32_t block_size = get_le32(b + kOffBlockSize);
  if (block_size < kStdbMinBlockSize || block_size > kStdbMaxBlockSize) return stdb_bad_file(file_name);

  if (version < kStdbFirstFullSlotVersion) {
    // Widen the 16-byte slots, last first so that none is overwritten; every
    // slot, slot 0 included, takes the file's one surrogate counter.
    const uint32_t shared = get_le32(b + kOffSharedSurrogate);
    for (uint32_t n = kStdbHeaderSlots - 1; n >= 1; --n)
      std::memmove(b + full_slot_at(n), b + old_slot_at(n), kStdbOldSlotBytes);
    // The counters go in only after all the moves: slot 0's counter lies where old slot 1 began.
    for (uint32_t n = 0; n < kStdbHeaderSlots; ++n) put_le32(b + full_slot_at(n) + kSlotSurrogate, shared);
  }
  const uint32_t slot_count = get_le32(b + kOffSlotCount);
  uint32_t writer_version = get_le32(b + kOffWriterVersion);
  if (version < kStdbOldestVersion + 1) {
    // Version 19: leaves as file offsets and no flags word.  Only the
    // header's own slots exist in this form.  A slot without leaves holds
    // 512 + 0xFFFF * block size, which unsigned arithmetic turns back into
    // 0xFFFF.
    const uint32_t slots = std::min<uint32_t>(slot_count, kStdbHeaderSlots);
    // The slot count has not been checked yet at this point; the minimum above keeps the loop
    // inside the header.
    for (uint32_t n = 0; n < slots; ++n) {
      uint8_t* p = b + full_slot_at(n);
      // Both offsets are read before anything is stored, since the new leaf numbers and flags lie
      // over them. With blocks of 1024 bytes, offset 2560 becomes (2560 - 512) / 1024 = block 2.
      uint32_t first = (get_le32(p + kOldSlotFirstLeafOffset) - kStdbHeaderBytes) / block_size;
      uint32_t last = (get_le32(p + kOldSlotLastLeafOffset) - kStdbHeaderBytes) / block_size;
      put_le16(p + kSlotFirstLeaf, static_cast<uint16_t>(first));
      put_le16(p + kSlotLastLeaf, static_cast<uint16_t>(last));
      put_le32(p + kSlotFlags, kSlotFlagCompressed);
    }
    // The slots now have the form of version 20, so the header must say so, or encoding it would
    // label them as version 19.
    version = 20;
    writer_version = 20;
  }

  StDBHeader h;
  h.version = version;
  h.writer_version = writer_version;
  h.free_chain = get_le32(b + kOffFreeChain);
  h.end = get_le32(b + kOffEnd);
  h.block_size = block_size;
  h.leaf_reserve = get_le32(b + kOffLeafReserve);
  h.interior_cache = get_le32(b + kOffInteriorCache);
  h.leaf_cache = get_le32(b + kOffLeafCache);
  h.slot_count = slot_count;
  h.shared_surrogate = get_le32(b + kOffSharedSurrogate);
  for (int k = 0; k < 3; ++k) h.special_keys[k] = get_le32(b + kOffSpecialKeys + 4 * k);
  h.first_index_block = get_le32(b + kOffFirstIndexBlock);
  for (uint32_t n = 0; n < kStdbHeaderSlots; ++n) h.slots[n] = slot_decode(b + full_slot_at(n));
  h.identity = get_le64(b + kOffIdentity);

  // The used area: whole blocks, no more than block numbers allow, and all
  // of it present in the file.
  if (h.end < kStdbHeaderBytes || (h.end - kStdbHeaderBytes) % block_size != 0 ||
      (h.end - kStdbHeaderBytes) / block_size > kStdbMaxBlocks || h.end > file_length)
    return stdb_bad_file(file_name);
  // Needs the checked end and block size from above. Only the head of the chain is tested here;
  // its further links lie in the blocks themselves.
  if (h.free_chain != 0 && !stdb_is_block_offset(h, h.free_chain)) return stdb_bad_file(file_name);
  if (h.first_index_block != 0 && !stdb_is_block_offset(h, h.first_index_block)) return stdb_bad_file(file_name);
  // Slot count: 22 plus whole index blocks, each a block of the used area.
  const uint32_t per_block = stdb_slots_per_index_block(block_size);
  // For example, with 50 slots to an index block the counts 22, 72 and 122 fit and 73 does not. A
  // count of exactly 22 must go with no index block, and a larger one with a first index block.
  if (slot_count < kStdbHeaderSlots || (slot_count - kStdbHeaderSlots) % per_block != 0 ||
      (slot_count - kStdbHeaderSlots) / per_block > stdb_block_count(h) ||
      (slot_count == kStdbHeaderSlots) != (h.first_index_block == 0))
    return stdb_bad_file(file_name);

  *header = h;
  return {};
}

void stdb_header_encode(const StDBHeader& h, uint8_t* b) {
  std::memset(b, 0, kStdbHeaderBytes);
  put_le32(b + kOffMagic, kStdbMagic);
  put_le32(b + kOffVersion, h.version);
  // Decoding accepts any writer version, so one above the newest known here can arrive; it is
  // capped when written back.
  put_le32(b + kOffWriterVersion, std::min(h.writer_version, kStdbNewestVersion));
  put_le32(b + kOffFreeChain, h.free_chain);
  put_le32(b + kOffEnd, h.end);
  put_le32(b + kOffBlockSize, h.block_size);
  put_le32(b + kOffLeafReserve, h.leaf_reserve);
  put_le32(b + kOffInteriorCache, h.interior_cache);
  put_le32(b + kOffLeafCache, h.leaf_cache);
  put_le32(b + kOffSlotCount, h.slot_count);
  for (int k = 0; k < 3; ++k) put_le32(b + kOffSpecialKeys + 4 * k, h.special_keys[k]);
  put_le32(b + kOffFirstIndexBlock, h.first_index_block);
  put_le64(b + kOffIdentity, h.identity);

  // Older layouts have no room for a counter in each slot. User tables at 5, 12 and 9 store 12,
  // and the next decode gives 12 to every slot: numbers may be skipped but not issued twice.
  if (h.version < kStdbFirstFullSlotVersion) {
    // One counter for the whole file: the largest that any user table of
    // the header has handed out, so that none reissues a number.
    uint32_t shared = 0;
    for (uint32_t n = kFirstUserTable; n < kStdbHeaderSlots; ++n) shared = std::max(shared, h.slots[n].surrogate);
    put_le32(b + kOffSharedSurrogate, shared);
    for (uint32_t n = 0; n < kStdbHeaderSlots; ++n) {
      // slot_encode also writes the counter behind the first 16 bytes, which here would run into
      // the next slot, so the slot is built aside and only its old part copied.
      uint8_t full[kStdbSlotBytes];
      slot_encode(full, h.slots[n]);
      std::memcpy(b + old_slot_at(n), full, kStdbOldSlotBytes);
    }
  } else {
    put_le32(b + kOffSharedSurrogate, h.shared_surrogate);
    for (uint32_t n = 0; n < kStdbHeaderSlots; ++n) slot_encode(b + full_slot_at(n), h.slots[n]);
  }
}

void stdb_index_block_init(uint8_t* block, uint32_t block_size) {
  std::memset(block, 0, block_size);
  put_le32(block + kIndexNext, 0);
  put_le16(block + kIndexKind, kIndexBlockKind);
  // The length is cut to 16 bits, so 65536 would be stored as 0; stdb_index_block_valid cuts its
  // side of the comparison the same way.
  put_le16(block + kIndexLength, static_cast<uint16_t>(block_size));
  const uint32_t per_block = stdb_slots_per_index_block(block_size);
  for (uint32_t i = 0; i < per_block; ++i)
    slot_encode(block + kIndexBlockHeaderBytes + kStdbSlotBytes * i, TableSlot{});
}

bool stdb_index_block_valid(const uint8_t* block, uint32_t block_size) {
  return get_le16(block + kIndexKind) == kIndexBlockKind && get_le16(block + kIndexLength) == (block_size & 0xFFFF);
}

uint32_t stdb_index_block_next(const uint8_t* block) { return get_le32(block + kIndexNext); }

uint32_t stdb_free_block_next(const uint8_t* block) { return get_le32(block + kFreeNext); }

// Changes only bytes 10 to 15, the length and the link; the rest of the block keeps its contents.
void stdb_free_block_init(uint8_t* block, uint32_t block_size, uint32_t next) {
  // Every kind of block begins with a link word, whose top byte is 0; it is
  // kept, so that a plain file never shows a scramble mark in byte 3.
  put_le16(block + kFreeLength, static_cast<uint16_t>(block_size));
  put_le32(block + kFreeNext, next);
}

// Unlike stdb_scrambling_twin with `on` false, this leaves version 25 as it is.
uint32_t blockfile_base_version(uint32_t version) {
  switch (version) {
    case 22: return 20;
    case 23: return 21;
    case 27: return 26;
    default: return version;
  }
}

bool blockfile_is_scrambled(uint32_t version) { return version >= 22 && version != 26; }

// Gives the version to store when scrambling is switched on or off; a version without a twin comes
// back unchanged. Version 25 is not restored by a round trip: off gives 26, and on again gives 27.
uint32_t stdb_scrambling_twin(uint32_t version, bool on) {
  if (on) {
    switch (version) {
      case 20: return 22;
      case 21: return 23;
      case 26: return 27;
      default: return version;
    }
  }
  switch (version) {
    case 22: return 20;
    case 23: return 21;
    case 25: return 26;
    case 27: return 26;
    default: return version;
  }
}

// The mark is a single bit and cannot count passes, so a block must come in plain, with that bit
// clear: unscrambling clears it whatever it was before.
void stdb_scramble_block(uint8_t* block, size_t size) {
  scramble_range(block, size, kMarkIndex);
  block[kMarkIndex] |= kScrambleMarkBit;
}

// An unmarked block is left untouched and answers false, so a caller need not know beforehand
// which form it holds. The mark goes last, after the bytes are restored.
bool stdb_unscramble_block(uint8_t* block, size_t size) {
  if (!(block[kMarkIndex] & kScrambleMarkBit)) return false;
  unscramble_range(block, size, kMarkIndex);
  block[kMarkIndex] &= static_cast<uint8_t>(~kScrambleMarkBit);
  return true;
}

// The magic stays readable in a scrambled file. The mark lands in byte 7 of the header, so a
// header decoded without unscrambling would show a huge version and be refused as too new.
void stdb_scramble_header(uint8_t* stored) {
  stdb_scramble_block(stored + kHeaderScrambleStart, kStdbHeaderBytes - kHeaderScrambleStart);
}

bool stdb_unscramble_header(uint8_t* stored) {
  return stdb_unscramble_block(stored + kHeaderScrambleStart, kStdbHeaderBytes - kHeaderScrambleStart);
}
