// Walking a damaged tree: a sound tree of a few levels, with long and
// compressed entries, is damaged by the input (bytes of its blocks and
// words of its table slot), then searched, walked by cursors, checked,
// changed and emptied.  Every operation either works or stops with an
// error: never a read outside a block, a stale block pointer, or a walk
// without end.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "storage/trees/mem_tree_file.h"
#include "storage/cursors/store_cursor.h"
#include "storage/trees/tree.h"
#include "storage/trees/tree_check.h"

namespace {

constexpr uint32_t kTable = 5;
constexpr uint32_t kBlockSize = 512;

int compare(const uint8_t* a, uint32_t al, const uint8_t* b, uint32_t bl, const void*) {
  const uint32_t n = al < bl ? al : bl;
  const int c = n ? std::memcmp(a, b, n) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  return al < bl ? -1 : (al > bl ? 1 : 0);
}

const char* describe(const uint8_t*, uint32_t, const void*) { return "key"; }

// Loads key n and a part of `length` bytes into the buffer; returns its key.
KeyRef load(ByteBuffer* b, uint32_t n, uint32_t length, bool repetitive) {
  if (buffer_ensure(b, 4 + length)) __builtin_trap();
  b->offset = 0;
  b->flags = 0;
  b->key_length = 4;
  uint8_t* p = buffer_bytes(b);
  p[0] = static_cast<uint8_t>(n >> 24);
  p[1] = static_cast<uint8_t>(n >> 16);
  p[2] = static_cast<uint8_t>(n >> 8);
  p[3] = static_cast<uint8_t>(n);
  uint32_t x = n * 2654435761u + 1;
  for (uint32_t i = 0; i < length; ++i) {
    x = x * 1103515245u + 12345u;
    p[4 + i] = repetitive ? static_cast<uint8_t>('a' + (i / 8) % 3) : static_cast<uint8_t>(x >> 16);
  }
  return KeyRef{&b->data, 0, 4, compare, describe, nullptr};
}

void build(MemTreeFile& f, ByteBuffer* b) {
  for (uint32_t i = 0; i < 160; ++i) {
    const uint32_t length = i % 37 == 5 ? 1400 : 4 * (i % 13);
    KeyRef k = load(b, i * 3, length, i % 3 == 0);
    uint32_t flags = 0;
    if (index_store_record(&f, kTable, nullptr, &k, b, nullptr, &flags)) __builtin_trap();
  }
}

void exercise(MemTreeFile& f, ByteBuffer* b) {
  TreeCheckResult r;
  tree_check(&f, kTable, compare, nullptr, &r).ignore();
  for (uint32_t k = 0; k < 500; k += 41) {
    KeyRef key = load(b, k, 0, false);
    uint32_t leaf, position;
    index_find_leaf(&f, kTable, key, &leaf, &position).ignore();
  }
  for (uint32_t n = 0; n < 170; n += 13) {
    uint32_t leaf, slot, position;
    if (!index_find_position(&f, kTable, n, &leaf, &slot, &position) && leaf != 0)
      index_read_entry(&f, leaf, slot, b).ignore();
  }
  tree_for_each_entry(&f, kTable, [](uint32_t, const ByteBuffer&) { return Err(); }).ignore();

  StoreCursor* c = nullptr;
  if (store_cursor_open(&f, kTable, &c)) __builtin_trap();
  int32_t request = kMoveFirst;
  for (int i = 0; i < 400; ++i) {
    if (store_cursor_read(c, &request, nullptr, nullptr, nullptr, b) || !buffer_has_record(b)) break;
    request = kMoveNext;
  }
  request = kMoveLast;
  for (int i = 0; i < 50; ++i) {
    if (store_cursor_read(c, &request, nullptr, nullptr, nullptr, b) || !buffer_has_record(b)) break;
    request = kMovePrevious;
  }
  bool found;
  KeyRef key = load(b, 301, 0, false);
  store_cursor_seek_key(c, key, 1, &found).ignore();
  request = kMoveCurrent;
  store_cursor_read(c, &request, nullptr, nullptr, nullptr, b).ignore();

  for (uint32_t k = 1; k < 500; k += 37) {
    KeyRef nk = load(b, k, 4 * (k % 7), false);
    uint32_t flags = kStoreDuplicate;
    index_store_record(&f, kTable, nullptr, &nk, b, nullptr, &flags).ignore();
  }
  for (uint32_t k = 0; k < 500; k += 29) {
    KeyRef dk = load(b, k, 0, false);
    index_delete(&f, kTable, dk, nullptr, kStoreMissing).ignore();
  }
  store_cursor_free(&c, Err()).ignore();
  index_empty(&f, kTable).ignore();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemTreeFile f(kBlockSize);
  ByteBuffer* b = nullptr;
  if (buffer_create(64, &b)) __builtin_trap();
  build(f, b);
  const uint32_t blocks = f.block_count();
  // The first bytes change the slot, the rest are patches of three bytes:
  // block, offset in it (scaled to the block), value.
  TableSlot* slot;
  if (f.slot_for_update(kTable, &slot)) __builtin_trap();
  if (size >= 1 && (data[0] & 1)) slot->depth = static_cast<uint16_t>(slot->depth + (data[0] >> 5) - 3);
  if (size >= 2 && (data[0] & 2)) slot->record_count ^= data[1];
  if (size >= 3 && (data[0] & 4)) slot->root = static_cast<uint16_t>(slot->root ^ data[2]);
  if (size >= 3 && (data[0] & 8)) slot->first_leaf = static_cast<uint16_t>(slot->first_leaf ^ data[2]);
  for (size_t i = 3; i + 2 < size; i += 3) {
    uint8_t* block = f.raw_block(data[i] % blocks);
    const uint32_t at = (static_cast<uint32_t>(data[i + 1]) * 2 + (data[i + 2] & 1)) % kBlockSize;
    block[at] = data[i + 2];
  }
  exercise(f, b);
  buffer_free(&b, Err()).ignore();
  return 0;
}
