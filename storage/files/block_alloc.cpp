// Block allocation on the header's free chain and end offset.
//
// The free chain is a list of blocks linked through the word at byte 12 of
// each (its length at byte 10); the header names the first.  Every link
// taken off the chain is checked to be 0 or another block of the used
// area, so that a damaged chain gives "ErBadFile" rather than a block
// outside the file.
#include <cstring>

#include "storage/files/block_cache.h"

namespace {

// Takes a block off the free chain, or from the end of the file; `data`
// (block size bytes) receives the free block as it was, or zeros.
Err allocate_offset(DatabaseFile* f, uint8_t* data, uint32_t* offset_out) {
  *offset_out = 0;
  if (f->read_only()) return blockfile_read_only_error();
  StDBHeader& h = f->header;
  if (h.free_chain != 0) {
    if (!stdb_is_block_offset(h, h.free_chain)) return stdb_bad_file(f->name.c_str());
    QB_TRY(blockfile_read_block(f, h.free_chain, data, h.block_size));
    const uint32_t next = stdb_free_block_next(data);
    if (next != 0 && (!stdb_is_block_offset(h, next) || next == h.free_chain)) return stdb_bad_file(f->name.c_str());
    *offset_out = h.free_chain;
    h.free_chain = next;
    blockfile_mark_header_changed(f);
    return {};
  }
  // Block numbers run to 65534: the file holds at most 65535 blocks.
  // The file itself grows when the block or the header is written.
  if (stdb_block_count(h) > kStdbMaxBlocks - 1) return err_make(1, "ErFilFul");
  std::memset(data, 0, h.block_size);
  *offset_out = h.end;
  h.end += h.block_size;
  blockfile_mark_header_changed(f);
  return {};
}

}  // namespace

Err blockfile_alloc_block(DatabaseFile* f, CachedBlock* b) {
  uint32_t offset = 0;
  QB_TRY(allocate_offset(f, b->data(), &offset));
  b->offset = offset;
  b->length = f->header.block_size;
  return {};
}

Err blockfile_allocate(DatabaseFile* f, uint32_t* offset_out) {
  f->scratch.resize(f->header.block_size);
  QB_TRY(allocate_offset(f, f->scratch.data(), offset_out));
  blockcache_forget_read_ahead(f, *offset_out);  // the block is kept outside the cache from now on
  return {};
}

Err blockfile_free_block_in_header(DatabaseFile* f, CachedBlock* b, bool* write_out) {
  *write_out = false;
  if (f->read_only()) return blockfile_read_only_error();
  StDBHeader& h = f->header;
  // A block that is not one of the file's: refused, nothing changes.
  if (!stdb_is_block_offset(h, b->offset) || b->capacity < h.block_size) return stdb_bad_file(f->name.c_str());
  if (b->offset + h.block_size == h.end) {
    // The file is cut when the header is next written.
    h.end -= h.block_size;
    blockfile_mark_header_changed(f);
    return {};
  }
  stdb_free_block_init(b->data(), h.block_size, h.free_chain);
  b->length = h.block_size;
  b->dirty = 1;
  h.free_chain = b->offset;
  blockfile_mark_header_changed(f);
  *write_out = true;
  return {};
}

Err blockfile_free_block(DatabaseFile* f, CachedBlock* b) {
  const uint32_t free_chain = f->header.free_chain;
  bool write = false;
  QB_TRY(blockfile_free_block_in_header(f, b, &write));
  if (!write) {
    b->dirty = 0;
    return {};
  }
  if (Err e = blockfile_write_block(f, b)) {
    f->header.free_chain = free_chain;
    return e;
  }
  return {};
}

Err blockfile_free(DatabaseFile* f, uint32_t offset) {
  if (f->read_only()) return blockfile_read_only_error();
  CachedBlock* b = nullptr;
  QB_TRY(blockfile_get_block(f, BlockCacheKind::kInterior, &b, offset, f->header.block_size));
  return blockfile_release_block(f, b, Err(), true);
}
