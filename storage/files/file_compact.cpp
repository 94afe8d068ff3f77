#include "storage/files/file_compact.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/passwords/passwd_block.h"
#include "host/base/bytes.h"
#include "host/files/file_ops.h"
#include "host/files/filetype.h"
#include "storage/files/block_cache.h"
#include "storage/records/byte_buffer.h"
#include "storage/handles/database_handle.h"
#include "storage/trees/db_tree_file.h"
#include "storage/trees/mem_tree_file.h"
#include "storage/files/open_files.h"
#include "storage/remote/request_link.h"
#include "storage/cursors/store_cursor.h"
#include "storage/trees/tree.h"
#include "storage/trees/tree_build.h"
#include "storage/trees/tree_internal.h"
#include "storage/files/update_bracket.h"

namespace {

// Records arrive in the old tree's key order, so each belongs after every
// key stored so far: the copy never needs the table's own collation (which
// lives in the catalogue, a layer above) and keeps the order exactly.
int after_everything(const uint8_t*, uint32_t, const uint8_t*, uint32_t, const void*) { return 1; }
const char* no_description(const uint8_t*, uint32_t, const void*) { return ""; }

// Bytes handed to the file layer at a time while the fresh file is written.
constexpr size_t kWriteChunk = 256 * 1024;

// Copies one table's records into the same table of `target`, keeping the
// slot's flags and surrogate counter; counts what it copied.
Err compact_copy_table(DatabaseFile* file, TreeFile* source, MemTreeFile* target, uint32_t table, uint64_t* records) {
  const TableSlot* old_slot;
  QB_TRY(blockfile_slot(file, table, &old_slot));
  if (!old_slot) return {};
  TableSlot* slot;
  QB_TRY(target->slot_for_update(table, &slot));
  // The flags first: whether records are stored compressed decides how
  // each is stored below.
  slot->flags = old_slot->flags;
  slot->surrogate = old_slot->surrogate;
  if (old_slot->root == kNoBlock) {
    if (old_slot->record_count != 0) return stdb_bad_file(file->name.c_str());
    return {};
  }
  StoreCursor* c = nullptr;
  QB_TRY(store_cursor_open(source, table, &c));
  // The records come in key order into an empty table: built leaf by leaf.
  TreeBuild* build = nullptr;
  Err e = tree_build_begin(target, table, &build);
  ByteBuffer* image = buffer_pool_take();
  uint32_t count = 0;
  for (int32_t request = kMoveFirst; !e; request = kMoveNext) {
    int32_t r = request;
    if ((e = store_cursor_read(c, &r, &count, nullptr, nullptr, image))) break;
    if (!buffer_has_record(image)) break;
    if ((e = request_escape_poll(count ? static_cast<int>(static_cast<uint64_t>(r) * 100 / count) : 0))) break;
    const KeyRef key{&image->data, 0, image->key_length, after_everything, no_description, nullptr};
    e = tree_build_add(build, key, image);
  }
  const uint32_t copied = build ? tree_build_count(build) : 0;
  e = tree_build_end(&build, std::move(e));
  buffer_pool_give(image);
  QB_TRY(store_cursor_free(&c, e));
  // A count that does not match what the tree holds is a damaged file; the
  // fresh one would not be the same database.
  if (copied != old_slot->record_count || slot->record_count != copied) return stdb_bad_file(file->name.c_str());
  *records += copied;
  return {};
}

// The fresh file's image: the header, then the tree blocks of `mem` (its
// free blocks chained), then as many slot-index blocks as the old file had.
class FreshImage {
 public:
  FreshImage(const DatabaseFile* file, MemTreeFile* mem) : mem_(mem) {
    const StDBHeader& old = file->header;
    index_blocks_ = static_cast<uint32_t>(file->index_blocks.size());
    tree_blocks_ = mem->block_count();
    header_ = old;
    // A file of its own: its blocks lie where the old file's did not, so a
    // journal made for the old file (one left beside it, or one of a copy
    // of it) must never be applied to it.
    header_.identity = stdb_new_identity();
    header_.end = kStdbHeaderBytes + (tree_blocks_ + index_blocks_) * old.block_size;
    header_.first_index_block = index_blocks_ ? offset_of(tree_blocks_) : 0;
    for (uint32_t n = 0; n < tree_blocks_; ++n)
      if (mem->is_free(n)) free_blocks_.push_back(n);
    header_.free_chain = free_blocks_.empty() ? 0 : offset_of(free_blocks_.front());
    for (uint32_t t = 0; t < static_cast<uint32_t>(kStdbHeaderSlots); ++t) header_.slots[t] = slot(t);
  }

  uint64_t length() const { return header_.end; }

  Err write(const SavePut& put) {
    const uint32_t bs = header_.block_size;
    const bool scrambled = blockfile_is_scrambled(header_.version);
    uint8_t stored[kStdbHeaderBytes];
    stdb_header_encode(header_, stored);
    if (scrambled) stdb_scramble_header(stored);
    QB_TRY(put(stored, kStdbHeaderBytes));
    std::vector<uint8_t> chunk;
    chunk.reserve(kWriteChunk + bs);
    auto flush = [&]() -> Err {
      if (chunk.empty()) return {};
      Err e = put(chunk.data(), static_cast<uint32_t>(chunk.size()));
      chunk.clear();
      return e;
    };
    size_t next_free = 0;
    const uint32_t total = tree_blocks_ + index_blocks_;
    for (uint32_t n = 0; n < total; ++n) {
      const size_t at = chunk.size();
      chunk.resize(at + bs);
      uint8_t* block = chunk.data() + at;
      if (n >= tree_blocks_) {
        index_block(n - tree_blocks_, block);
      } else if (mem_->is_free(n)) {
        std::memset(block, 0, bs);
        ++next_free;
        stdb_free_block_init(block, bs, next_free < free_blocks_.size() ? offset_of(free_blocks_[next_free]) : 0);
      } else {
        std::memcpy(block, mem_->raw_block(n), bs);
      }
      if (scrambled) stdb_scramble_block(block, bs);
      if (chunk.size() >= kWriteChunk) QB_TRY(flush());
    }
    return flush();
  }

 private:
  uint32_t offset_of(uint32_t number) const { return tree_block_offset(header_.block_size, number); }

  TableSlot slot(uint32_t table) const {
    const TableSlot* s = nullptr;
    if (mem_->slot(table, &s) || !s) return TableSlot{};
    return *s;
  }

  void index_block(uint32_t i, uint8_t* block) const {
    const uint32_t bs = header_.block_size;
    const uint32_t per_block = stdb_slots_per_index_block(bs);
    stdb_index_block_init(block, bs);
    put_le32(block, i + 1 < index_blocks_ ? offset_of(tree_blocks_ + i + 1) : 0);
    for (uint32_t k = 0; k < per_block; ++k)
      slot_encode(block + kIndexBlockHeaderBytes + kStdbSlotBytes * k, slot(kStdbHeaderSlots + i * per_block + k));
  }

  MemTreeFile* mem_;
  StDBHeader header_;
  uint32_t index_blocks_ = 0;
  uint32_t tree_blocks_ = 0;
  std::vector<uint32_t> free_blocks_;
};

// After the fresh file took the old one's place: the open record reads it.
Err point_at_new_file(DatabaseFile* file) {
  blockcache_drop_from(file, 0);
  blockfile_forget_index_snapshot(file);
  Err e = windfile_close(&file->stream, Err());
  if (!e) e = blockfile_open_stream(file);
  if (!e) e = blockfile_load(file);
  if (file->tree) {
    // Every leaf a cursor knew is gone: each finds its record by number.
    store_cursors_roll_back(file->tree.get(), 0);
    ++file->tree->block_changes;
  }
  tree_forget_last_descent();
  if (e) {
    // The disc holds the fresh file whole; this record no longer matches
    // it, so nothing may be read or written through it until it is opened
    // again.
    file->flags |= kFileNeedsRecovery;
    return e;
  }
  file->flags &= ~(kFileHeaderChanged | kFileFlushPending | kFileModified | kFileCreated);
  return {};
}

}  // namespace

namespace {

// Reorganising is the right of a log-in that may save ("Save / Graph"),
// as the program's menus shade it; a file no one logged in to (a tool's
// own open) is the caller's to check.
Err compact_allowed(const DatabaseFile* file) {
  const DatabaseCatalogue* c = file->handle ? file->handle->catalogue : nullptr;
  if (!c || !(c->state & kCatRightsApplied)) return {};
  return cat_rights(c) & (kPwFull | kPwSaveGraph) ? Err() : err_make(1, "BadReorg");
}

}  // namespace

Err dbfile_compact(DatabaseFile* file, CompactReport* report) {
  *report = CompactReport{};
  QB_TRY(blockfile_check(file));
  if (file->remote || file->sink_id != 0) return err_make(1, "ErCompRem");
  if (file->read_only()) return err_make(1, "ReadOnly");
  QB_TRY(compact_allowed(file));
  if (blockfile_generation() != 0) return err_make(1, "ErCompBkt");
  QB_TRY(blockfile_flush(file, Err()));
  report->old_bytes = file->extent;

  TreeFile* source = nullptr;
  QB_TRY(tree_file_of(file, &source));
  MemTreeFile fresh(file->header.block_size, false);
  fresh.set_leaf_reserve(file->header.leaf_reserve);
  const auto index_blocks = static_cast<uint32_t>(file->index_blocks.size());
  fresh.set_block_limit(kStdbMaxBlocks > index_blocks ? kStdbMaxBlocks - index_blocks : 0);
  for (uint32_t table = 0; table < file->header.slot_count; ++table) {
    const uint64_t before = report->records;
    Err e = compact_copy_table(file, source, &fresh, table, &report->records);
    if (e) {
      tree_forget_last_descent();
      return e;
    }
    if (report->records != before) ++report->tables;
  }
  tree_forget_last_descent();
  QB_TRY(request_escape_poll(100));
  QB_TRY(request_escape_poll(101));

  FreshImage image(file, &fresh);
  report->new_bytes = image.length();
  if (report->new_bytes >= report->old_bytes) return {};
  Err saved = windfile_save_pieces(file->name.c_str(), -1, [&](const SavePut& put) { return image.write(put); }, false);
  // A folder that could not be synced after the rename: the fresh file
  // has the name (this record must read it), but the disc may not keep
  // it there, and that is the compaction's error.
  const bool in_place = !saved || saved.is(ErrKind::kFolderSync);
  if (!in_place) return saved;
  report->replaced = true;
  Err pointed = point_at_new_file(file);
  return saved ? saved : pointed;
}

Err dbfile_compact_path(const char* path, CompactReport* report) {
  *report = CompactReport{};
  DatabaseFile* file = nullptr;
  QB_TRY(blockfile_open(&file, path, kKindAny, kFileTypeDatabase, false, true));
  return blockfile_release(file, dbfile_compact(file, report));
}
