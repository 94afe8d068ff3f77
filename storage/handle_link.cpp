// The catalogue's link to an open database: the file's name, type and
// flags, flushing, layout locks and table slots, over the handle's file.
#include "catalogue/database_catalogue.h"
#include "storage/database_handle.h"

// The other methods use the file without testing it, so they need this to be true.
bool HandleLink::has_file() const { return handle_->file != nullptr; }

// Points into the file's own string: valid only while that string exists unchanged.
const char* HandleLink::file_name() const { return handle_->file->name.c_str(); }

int32_t HandleLink::file_type() const { return handle_->file->kind; }

uint32_t HandleLink::file_flags() const { return handle_->file->flags; }

void HandleLink::clear_file_flags(uint32_t bits) { handle_->file->flags &= ~bits; }

Err HandleLink::flush(Err pending) { return dbfile_flush(handle_, std::move(pending)); }

// Only the sign of `delta` counts: zero or more locks, below zero unlocks. The `::` is needed
// because the plain name would find this member.
Err HandleLink::layout_lock(int mode, int delta) {
  return delta >= 0 ? ::layout_lock(handle_, mode) : ::layout_unlock(handle_, mode);
}

DatabaseCatalogue* HandleLink::catalogue() const { return handle_->catalogue; }

// --- Table slots ------------------------------------------------------------------------

Err HandleLink::ensure_slot(int32_t table) {
  // A negative number names no table and counts as success.
  if (table < 0) return {};
  TableSlot* slot = nullptr;
  return blockfile_slot_for_update(handle_->file, static_cast<uint32_t>(table), &slot);
}

Err HandleLink::extend_slots(int32_t count) {
  // The header itself holds the first 22 slots. A count of 23 asks for slot 22, the first one in
  // an index block.
  if (count <= kStdbHeaderSlots) return {};
  return ensure_slot(count - 1);
}

Err HandleLink::reset_unused_slot(int32_t table) {
  DatabaseFile* f = handle_->file;
  // Catalogue tables, read-only files and files of other kinds are left alone, with success.
  if (table < static_cast<int32_t>(kFirstUserTable) || f->read_only() || !file_type_is_database(f->kind)) return {};
  const TableSlot* slot = nullptr;
  QB_TRY(blockfile_slot(f, static_cast<uint32_t>(table), &slot));
  // A slot already flagged unused is not released again, so a repeated call does nothing.
  if (!slot || (slot->flags & kSlotFlagUnused)) return {};
  return dbhandle_release_table(handle_, static_cast<uint32_t>(table));
}

int32_t HandleLink::slot_count() const {
  const DatabaseFile* f = handle_->file;
  return file_type_is_database(f->kind) ? static_cast<int32_t>(f->header.slot_count) : 0;
}

bool HandleLink::slot_clean(int32_t table) const {
  const TableSlot* slot = nullptr;
  // A negative number, a failed lookup and a missing slot all give true, so true does not prove
  // that the slot exists.
  if (table < 0 || blockfile_slot(handle_->file, static_cast<uint32_t>(table), &slot) || !slot) return true;
  return (slot->flags & kSlotFlagUnused) == 0;
}

Err HandleLink::write_index_header(int32_t table) {
  // Unlike ensure_slot, succeeds on a read-only file without asking for the slot.
  if (table < 0 || handle_->file->read_only()) return {};
  TableSlot* slot = nullptr;
  return blockfile_slot_for_update(handle_->file, static_cast<uint32_t>(table), &slot);
}

// Returns nothing, so a failure to get the slot for update is dropped here; callers that need the
// error use write_index_header.
void HandleLink::mark_slot_changed(int32_t table) { write_index_header(table).ignore(); }

int32_t HandleLink::record_count(int32_t table) const {
  const TableSlot* slot = nullptr;
  // 0 also stands for a slot that could not be read, not only for an empty table.
  if (table < 0 || blockfile_slot(handle_->file, static_cast<uint32_t>(table), &slot) || !slot) return 0;
  return static_cast<int32_t>(slot->record_count);
}
