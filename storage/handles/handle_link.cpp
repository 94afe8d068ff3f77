// The catalogue's link to an open database: the file's name, type and
// flags, flushing, layout locks and table slots, over the handle's file.
#include <cstring>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/layouts/page_settings.h"
#include "catalogue/passwords/passwd_marks.h"
#include "host/base/internal_fault.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/tables/key_fields.h"
#include "storage/passwords/passwd_login.h"
#include "storage/remote/remote_files.h"
#include "storage/remote/sent_rows.h"
#include "storage/system/system_rows.h"
#include "storage/system/system_tables.h"
#include "storage/tables/table_rewrite.h"
#include "storage/files/update_bracket.h"

bool HandleLink::has_file() const { return handle_->file != nullptr; }

const char* HandleLink::file_name() const { return handle_->file->name.c_str(); }

namespace {

// A served file's tables and items change only through a design sent whole
// to its server (send_design), and its layouts, values and passwords
// through the rows and locks below: writing them here as for a local file
// is refused, so that a change is never reported as stored when nothing was.
Err served_design_refused(const DatabaseHandle* handle) {
  return handle->file && handle->file->remote ? err_make(0, "ErSvrDsgn") : Err();
}

bool served(const DatabaseHandle* handle) { return handle->file && handle->file->remote; }

// A row of table 0 or 2 (packed as the server keeps it) stored or deleted
// on the server of a served file.
Err served_write_row(DatabaseHandle* h, int32_t table, const SentRow* old_key, const SentRow& row) {
  const RemoteFileServices& s = remote_file_services();
  if (!s.write_row) return served_design_refused(h);
  static const std::vector<uint8_t> kNone;
  return s.write_row(h->file->remote, table, old_key ? old_key->bytes : kNone, row.bytes, row.key_length);
}

Err served_delete_row(DatabaseHandle* h, int32_t table, const SentRow& key) {
  const RemoteFileServices& s = remote_file_services();
  if (!s.delete_row) return served_design_refused(h);
  return s.delete_row(h->file->remote, table, key.bytes);
}

}  // namespace

// A served file is a database on its server.
int32_t HandleLink::file_type() const {
  return handle_->file->remote ? kKindDatabase : handle_->file->kind;
}

const void* HandleLink::server_link() const {
  const DatabaseFile* f = handle_->file;
  const RemoteFileServices& s = remote_file_services();
  return f && f->remote && s.server ? s.server(f->remote) : nullptr;
}

Err HandleLink::fetch_catalogue(DatabaseCatalogue* catalogue, uint32_t part_mask) {
  DatabaseFile* f = handle_->file;
  const RemoteFileServices& s = remote_file_services();
  if (!f || !f->remote || !s.fetch_catalogue) return Err();
  return s.fetch_catalogue(f->remote, catalogue, part_mask);
}

Err HandleLink::send_design(const uint8_t* chunks, long length, bool full) {
  DatabaseFile* f = handle_->file;
  const RemoteFileServices& s = remote_file_services();
  if (!f || !f->remote || !s.send_design) return DatabaseLink::send_design(chunks, length, full);
  return s.send_design(f->remote, chunks, length, full ? 1u : 0u);
}

Err HandleLink::server_passwords_take(int kind, FlexAnchor* block, long* length) {
  DatabaseFile* f = handle_->file;
  const RemoteFileServices& s = remote_file_services();
  if (!f || !f->remote || !s.passwords_take) return DatabaseLink::server_passwords_take(kind, block, length);
  return s.passwords_take(f->remote, kind, block, length);
}

Err HandleLink::server_passwords_release(int kind, const uint8_t* edited, long length, bool sent) {
  DatabaseFile* f = handle_->file;
  const RemoteFileServices& s = remote_file_services();
  if (!f || !f->remote || !s.passwords_release) return DatabaseLink::server_passwords_release(kind, edited, length, sent);
  return s.passwords_release(f->remote, kind, edited, length, sent);
}

Err HandleLink::value_list_query(uint32_t field_id, int32_t* number, FlexAnchor* block, long* length) {
  DatabaseFile* f = handle_->file;
  const RemoteFileServices& s = remote_file_services();
  if (!f || !f->remote || !s.value_list_query) return DatabaseLink::value_list_query(field_id, number, block, length);
  *number = -1;
  *length = 0;
  std::vector<uint8_t> chunks;
  QB_TRY(s.value_list_query(f->remote, field_id, number, &chunks));
  if (chunks.empty()) return Err();
  QB_TRY(flex_alloc(static_cast<long>(chunks.size()), block));
  std::memcpy(block->bytes(), chunks.data(), chunks.size());
  *length = static_cast<long>(chunks.size());
  return Err();
}

Err HandleLink::unlock_query(int32_t number) {
  DatabaseFile* f = handle_->file;
  const RemoteFileServices& s = remote_file_services();
  if (!f || !f->remote || !s.unlock_query) return Err();
  return s.unlock_query(f->remote, number);
}

Err HandleLink::store_query(const uint8_t* chunks, long length, uint32_t how) {
  DatabaseFile* f = handle_->file;
  const RemoteFileServices& s = remote_file_services();
  if (!f || !f->remote || !s.store_query) return DatabaseLink::store_query(chunks, length, how);
  return s.store_query(f->remote, chunks, length, how);
}

Err HandleLink::served_query(int32_t number, uint32_t mode, int32_t* count) {
  DatabaseFile* f = handle_->file;
  const RemoteFileServices& s = remote_file_services();
  if (!f || !f->remote || !s.served_query) return DatabaseLink::served_query(number, mode, count);
  if (count) *count = 0;
  return s.served_query(f->remote, number, mode, count);
}

Err HandleLink::served_statement(const std::string& sql, int32_t* count, bool* ran) {
  DatabaseFile* f = handle_->file;
  const RemoteFileServices& s = remote_file_services();
  if (!f || !f->remote || !s.served_statement) return DatabaseLink::served_statement(sql, count, ran);
  *count = 0;
  *ran = false;
  return s.served_statement(f->remote, sql, count, ran);
}

Err HandleLink::number_item(int32_t cls, int32_t* number) {
  DatabaseFile* f = handle_->file;
  const RemoteFileServices& s = remote_file_services();
  if (!f || !f->remote || !s.number_item) return DatabaseLink::number_item(cls, number);
  *number = -1;
  return s.number_item(f->remote, cls, number);
}

uint32_t HandleLink::file_flags() const { return handle_->file->flags; }

void HandleLink::clear_file_flags(uint32_t bits) { handle_->file->flags &= ~bits; }

Err HandleLink::flush(Err pending) { return dbfile_flush(handle_, std::move(pending)); }

void HandleLink::begin_update() { blockfile_begin_update(); }

Err HandleLink::end_update(Err pending) { return blockfile_end_update(std::move(pending)); }

Err HandleLink::file_version(uint32_t* version, uint32_t new_version) {
  // A change of version may change the shape of table 1's rows.
  return dbhandle_set_file_version(handle_, version, new_version);
}

Err HandleLink::layout_lock(int mode, int delta) {
  return delta >= 0 ? ::layout_lock(handle_, mode) : ::layout_unlock(handle_, mode);
}

DatabaseCatalogue* HandleLink::catalogue() const { return handle_->catalogue; }

// --- Catalogue rows ---------------------------------------------------------------------

Err HandleLink::read_row(uint32_t kind, FlexAnchor* block, long* length) {
  return database_read_row(handle_, kind, block, length);
}

Err HandleLink::write_row(uint32_t kind, const uint8_t* data, long length) {
  if (served(handle_)) {
    SentRow row;
    if (length <= 0) {
      QB_TRY(sent_value_key(handle_, kind, &row));
      return served_delete_row(handle_, 0, row);
    }
    QB_TRY(sent_value_row(handle_, kind, data, length, &row));
    return served_write_row(handle_, 0, nullptr, row);
  }
  return database_write_row(handle_, kind, data, length);
}

Err HandleLink::write_catalogue_rows(DatabaseCatalogue* catalogue) {
  QB_TRY(served_design_refused(handle_));
  return catalogue_write_query_row(catalogue, 0);
}

Err HandleLink::write_field_rows(DatabaseCatalogue* catalogue) {
  QB_TRY(served_design_refused(handle_));
  return catalogue_sync_field_rows(catalogue);
}

Err HandleLink::read_layout_definition(int32_t table, int32_t number, FlexAnchor* block, long* length) {
  *length = 0;
  TypedValue data;
  value_init_text(&data);
  Err e = catalogue_read_layout_data(handle_->catalogue, table, number, &data);
  if (!e && data.text.length > 0) {
    e = flex_alloc(data.text.length, block);
    if (!e) {
      std::memcpy(block->bytes(), data.text.bytes(), static_cast<size_t>(data.text.length));
      *length = data.text.length;
    }
  }
  return value_free_text(&data, e);
}

Err HandleLink::store_layout(LayoutEntry* entry) {
  DatabaseCatalogue* c = entry->catalogue;
  // A served layout whose definition this station does not hold cannot be
  // stored without losing the one its server keeps.
  if (served(handle_) && entry->definition_length < 0 && entry->stored_number >= 0)
    return internal_fault("A served layout stored without its definition");
  FlexAnchor page, stored;
  long page_length = 0;
  Err e = page_settings_write_block(entry->page, &page, &page_length);
  ChunkSpan data;
  if (!e && entry->definition_length >= 0) {
    data = {reinterpret_cast<const uint8_t*>(entry->definition.bytes()), entry->definition_length};
  } else if (!e && entry->stored_number >= 0) {
    // The definition is not held: the row keeps the one it has.
    TypedValue old;
    value_init_text(&old);
    e = catalogue_read_layout_data(c, entry->stored_table, entry->stored_number, &old);
    if (!e && old.text.length > 0) {
      e = flex_alloc(old.text.length, &stored);
      if (!e) std::memcpy(stored.bytes(), old.text.bytes(), static_cast<size_t>(old.text.length));
      if (!e) data = {reinterpret_cast<const uint8_t*>(stored.bytes()), old.text.length};
    }
    e = value_free_text(&old, e);
  }
  const ChunkSpan view{reinterpret_cast<const uint8_t*>(page.bytes()), page_length};
  if (!e && served(handle_)) {
    SentRow row, old_key;
    const bool replaces = entry->stored_number >= 0;
    e = sent_layout_row(handle_, entry->table, entry->number, cat_layout_name(entry), view, data, &row);
    if (!e && replaces) e = sent_layout_key(handle_, entry->stored_table, entry->stored_number, &old_key);
    if (!e) e = served_write_row(handle_, 2, replaces ? &old_key : nullptr, row);
  } else if (!e) {
    e = catalogue_write_layout_row(c, entry->stored_table, entry->stored_number, entry->table, entry->number,
                                   cat_layout_name(entry), view, data);
  }
  if (!e) {
    entry->stored_table = entry->table;
    entry->stored_number = entry->number;
  }
  e = flex_free_pass(&stored, e);
  return flex_free_pass(&page, e);
}

Err HandleLink::load_stored_layouts(DatabaseCatalogue* catalogue) {
  return catalogue_merge_stored_layouts(catalogue);
}

Err HandleLink::delete_layout(int32_t table, int32_t number) {
  if (served(handle_)) {
    SentRow key;
    QB_TRY(sent_layout_key(handle_, table, number, &key));
    return served_delete_row(handle_, 2, key);
  }
  return catalogue_delete_layout_row(handle_->catalogue, table, number);
}

Err HandleLink::read_table_definitions(DatabaseCatalogue* catalogue) {
  // The catalogue asks while it is being made, before the handle holds it:
  // the driver's load reads into the catalogue the handle holds.
  DatabaseCatalogue* held = handle_->catalogue;
  handle_->catalogue = catalogue;
  Err e = dbhandle_load(handle_, -1);
  handle_->catalogue = held;
  return e;
}

Err HandleLink::prepare_table(TableDesc* table) {
  table_infer_unique_key(table);
  return table_reorder_fields(table);
}

// --- Table slots ------------------------------------------------------------------------

Err HandleLink::ensure_slot(int32_t table) {
  QB_TRY(served_design_refused(handle_));
  if (table < 0) return {};
  TableSlot* slot = nullptr;
  return blockfile_slot_for_update(handle_->file, static_cast<uint32_t>(table), &slot);
}

Err HandleLink::extend_slots(int32_t count) {
  if (count <= kStdbHeaderSlots) return {};
  return ensure_slot(count - 1);
}

Err HandleLink::reset_unused_slot(int32_t table) {
  DatabaseFile* f = handle_->file;
  if (table < static_cast<int32_t>(kFirstUserTable) || f->read_only() || !file_type_is_database(f->kind)) return {};
  const TableSlot* slot = nullptr;
  QB_TRY(blockfile_slot(f, static_cast<uint32_t>(table), &slot));
  if (!slot || (slot->flags & kSlotFlagUnused)) return {};
  return dbhandle_release_table(handle_, static_cast<uint32_t>(table));
}

int32_t HandleLink::slot_count() const {
  const DatabaseFile* f = handle_->file;
  return file_type_is_database(f->kind) ? static_cast<int32_t>(f->header.slot_count) : 0;
}

bool HandleLink::slot_clean(int32_t table) const {
  const TableSlot* slot = nullptr;
  if (table < 0 || blockfile_slot(handle_->file, static_cast<uint32_t>(table), &slot) || !slot) return true;
  return (slot->flags & kSlotFlagUnused) == 0;
}

Err HandleLink::write_index_header(int32_t table) {
  if (table < 0 || handle_->file->read_only()) return {};
  TableSlot* slot = nullptr;
  return blockfile_slot_for_update(handle_->file, static_cast<uint32_t>(table), &slot);
}

void HandleLink::mark_slot_changed(int32_t table) { write_index_header(table).ignore(); }

int32_t HandleLink::record_count(int32_t table) const {
  const TableSlot* slot = nullptr;
  if (table < 0 || blockfile_slot(handle_->file, static_cast<uint32_t>(table), &slot) || !slot) return 0;
  return static_cast<int32_t>(slot->record_count);
}

Err HandleLink::rewrite_records(int32_t table, const TableDesc* before, const TableDesc* after,
                                TableDesc* field_rows) {
  QB_TRY(served_design_refused(handle_));
  blockfile_begin_update();
  Err e = table_rewrite_records(handle_, table, before, after);
  if (!e && field_rows && handle_->catalogue) e = catalogue_write_fields(handle_->catalogue, field_rows, true, true);
  return blockfile_end_update(std::move(e));
}

// --- Passwords --------------------------------------------------------------------------

Err HandleLink::login(const void* user_block, const char* password, int flag, LoginResult* result) {
  DatabaseCatalogue* c = handle_->catalogue;
  if (!c) {
    result->rights = kPwAllRights;
    return {};
  }
  // The user that logged in before (set by the password window) is taken
  // again; the last close forgets it.
  uint32_t user = static_cast<uint32_t>(cat_user(c));
  uint32_t rights = 0;
  // A served database: the station's account may log in through the
  // server's groupings.
  passwd_free(&server_);
  server_user_ = 0;
  bool none = true;
  uint32_t server_user = 0;
  // A server whose groupings cannot be read leaves the database's own
  // block to decide, as for a server that keeps none.
  if (Err e = passwd_fetch_server_groupings(handle_, &server_, &none, &server_user); e.is_error()) {
    passwd_free(&server_);
    none = true;
    server_user = 0;
  }
  char typed[256];
  // A served database's block holds marks: a typed password is checked by
  // its server, which grants design rights only to a password it is shown.
  Err e = passwd_login(c, &c->passwd_locks, none ? nullptr : &server_, server_user, &user, &rights, typed,
                       sizeof typed, password_check());
  // A password found in this station's copy goes there too.  The server's
  // refusal (its block changed meanwhile, or a server that takes no proof)
  // leaves this log-in as it is: the server then grants what it gives
  // without a password and says so at the first design change.
  if (!e && typed[0]) prove_password(typed).ignore();
  passwd_wipe(typed, sizeof typed);
  QB_TRY(std::move(e));
  if (!none && server_user && user == server_user) server_user_ = server_user;
  passwd_user_name(&c->passwd_locks, nullptr, user, name_, sizeof name_);
  result->user = static_cast<int32_t>(user);
  result->user_name = name_;
  result->rights = rights;
  // A served database's server sends a layout only to a station whose
  // log-in may see it: those read before the log-in are read again now,
  // with the rights it proved there.
  if (served(handle_) && c->layouts_loaded)
    QB_TRY(catalogue_reload_served_layouts(c, handle_, [](int32_t) { return true; }));
  return {};
}

Err HandleLink::check_password(const char* typed, uint32_t wanted, uint32_t for_user, PasswdProof* proof) {
  const RemoteFileServices& services = remote_file_services();
  if (!served(handle_) || !services.check_password) return Err::status(1);
  return services.check_password(handle_->file->remote, typed, wanted, for_user, proof);
}

uint32_t HandleLink::field_access(const FieldDesc* field, uint32_t rights) const {
  const DatabaseCatalogue* c = handle_->catalogue;
  if ((rights & kPwFull) || !c) return 0x3000000;
  const uint32_t user = static_cast<uint32_t>(cat_user(c));
  // The server user's groups are the server's.
  const PasswordBlock* second = server_user_ && user == server_user_ ? &server_ : &c->passwd_locks;
  return passwd_field_flags(&c->passwd_locks, second, user, field->id);
}

Err HandleLink::store_passwords(const uint8_t* data, long length) {
  if (served(handle_)) {
    // Stored by the server under the block's editing lock, taken for the
    // store alone: refused while another station or window edits them.
    if (length < 0 || length > INT32_MAX) return err_make(1, "ErBadRec");
    QB_TRY(passwd_check(data, length));
    FlexAnchor theirs;
    long their_length = 0;
    QB_TRY(server_passwords_take(2, &theirs, &their_length));
    if (their_length > 0) passwd_wipe(theirs.bytes(), static_cast<size_t>(their_length));
    flex_free(&theirs).ignore();
    QB_TRY(server_passwords_release(2, data, length, true));
    if (!handle_->catalogue) return {};
    // Kept here as the server sends it: marks, not the passwords typed.
    std::vector<uint8_t> masked;
    QB_TRY(passwd_masked_copy(data, length, &masked));
    Err e = passwd_load(&handle_->catalogue->passwd_locks, masked.data(), static_cast<long>(masked.size()));
    passwd_wipe_bytes(&masked);
    return e;
  }
  return catalogue_write_password_row(handle_->catalogue, data, length);
}
