/*
 * Ties each open block file to one shared handle that carries its catalogue, driver and link. An
 * open asks the block file layer for the file, then takes the handle the file already points at or
 * makes one; the close that ends the last use undoes this in reverse. Calls that start from a
 * table or an item climb through the catalogue's link back to the handle. Writes come up from
 * below, through the tree's update hook, which counts them and then runs the write watch and the
 * change notice. Both of those callbacks and the watch states are global, shared between handles.
 */
#include "storage/handles/database_handle.h"

#include <memory>
#include <new>
#include <unordered_map>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "host/files/file_ops.h"
#include "host/files/riscos_time.h"
#include "catalogue/database/catalogue_services.h"
#include "storage/system/catalogue_loading.h"
#include "storage/trees/db_tree_file.h"
#include "storage/handles/default_databases.h"
#include "storage/records/field_checks.h"
#include "storage/cursors/record_cursor.h"
#include "storage/tables/key_fields.h"
#include "storage/files/open_files.h"
#include "storage/remote/remote_files.h"
#include "storage/trees/tree.h"
#include "storage/files/update_bracket.h"
#include "storage/files/write_watch.h"

namespace {

DatabaseChangeNotice g_change_notice = nullptr;
DatabaseWriteWatch g_write_watch = nullptr;
// The write watch's state of each open handle: an entry goes with its
// handle, so none outlives it or passes to another.
std::unordered_map<const DatabaseHandle*, std::shared_ptr<void>>& watch_states() {
  // Built at the first call, so it does not depend on the order in which other files' globals are
  // set up.
  static std::unordered_map<const DatabaseHandle*, std::shared_ptr<void>> states;
  return states;
}

Err no_memory() { return err_make(1, "flex2"); }

void free_registrations(DatabaseHandle* h) {
  // Only the list nodes are freed. What the value pointers lead to stays with whoever registered
  // them.
  while (HandleRegistration* r = h->registrations) {
    h->registrations = r->next;
    delete r;
  }
}

// Makes the handle of a file opened for the first time through this layer.
Err make_handle(DatabaseFile* file, DatabaseHandle** handle_out) {
  auto* h = new (std::nothrow) DatabaseHandle;
  if (!h) return no_memory();
  h->driver = file_driver_for_type(file->kind);
  // File and handle point at each other before the first step that can fail, because dbfile_close
  // works from h->file and clears file->handle.
  h->file = file;
  file->handle = h;
  if (file_type_is_database(file->kind)) {
    TreeFile* tree = nullptr;
    // dbfile_close accepts a handle whose catalogue is still null, so a half-made one can be
    // handed to it.
    if (Err e = tree_file_of(file, &tree)) return dbfile_close(h, e);
    // The hook is live before the catalogue exists. Writes made while the catalogue loads are
    // counted, but with h->catalogue still null they reach neither the watch nor the notice.
    tree->update_hook = dbhandle_update_hook;
    tree->update_handle = h;
  }
  DatabaseCatalogue* catalogue = nullptr;
  // What loading the catalogue changes (the slots of tables nothing uses
  // any more are released) is one commit, not one for each slot.
  const bool bracket = file_type_is_database(file->kind) && !file->read_only();
  // Nothing may return between here and the end of the bracket, or it would stay open; the error
  // of cat_create is therefore held in e.
  if (bracket) blockfile_begin_update();
  Err e = cat_create(&h->link, &catalogue);
  if (bracket) e = blockfile_end_update(std::move(e));
  // A catalogue read whole whose commit then failed (a sync refused, say)
  // goes with the handle: closing releases it.
  h->catalogue = catalogue;
  if (e) return dbfile_close(h, e);
  // Tables read from the catalogue's items say by their fields how they
  // are keyed.
  for (TableDesc* t = cat_next_real_table(catalogue, nullptr); t; t = cat_next_real_table(catalogue, t)) {
    table_infer_unique_key(t);
    table_fix_key_fields(t);
  }
  *handle_out = h;
  return {};
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

Err open_for_catalogue(const char* name, DatabaseLink** link_out) {
  DatabaseHandle* h = nullptr;
  // A failed open leaves link_out as it was, so the caller must go by the error.
  QB_TRY(dbfile_open(&h, name, kKindAny));
  *link_out = &h->link;
  return {};
}

Err close_for_catalogue(DatabaseLink* link, Err pending) {
  // A link that is not a HandleLink closes nothing, and pending comes back unchanged.
  DatabaseHandle* h = dbhandle_from_link(link);
  return h ? dbfile_close(h, std::move(pending)) : pending;
}

}  // namespace

void dbhandle_install_services() {
  CatalogueServices& s = catalogue_services();
  s.open_database = open_for_catalogue;
  s.close_database = close_for_catalogue;
  s.default_layout = default_database_layout;
  cursor_set_record_check(record_check_fields);
}

// --- Opening and closing ------------------------------------------------------------

Err dbfile_open_ex(DatabaseHandle** handle_out, const char* name, int32_t kind, int32_t file_type, bool read_only,
                   bool local_only) {
  *handle_out = nullptr;
  DatabaseFile* file = nullptr;
  QB_TRY(blockfile_open(&file, name, kind, file_type, read_only, local_only));
  // blockfile_open has already counted this use, so sharing the handle needs no count here.
  if (file->handle) {
    *handle_out = file->handle;
    return {};
  }
  return make_handle(file, handle_out);
}

Err dbfile_open(DatabaseHandle** handle_out, const char* name, int32_t kind) {
  return dbfile_open_ex(handle_out, name, kind, kTypeUnknown, false, false);
}

Err dbfile_open_loaded(DatabaseHandle** handle_out, const char* name) {
  DatabaseHandle* h = nullptr;
  QB_TRY(dbfile_open_ex(&h, name, kKindAny, kTypeUnknown, true, true));
  Err e = dbfile_ensure_loaded(h, true);
  if (!e) e = dbhandle_close_stream(h);
  // handle_out is written only after both steps succeed. On failure the caller's pointer keeps its
  // old value and the open is given back.
  if (e) return dbfile_close(h, e);
  *handle_out = h;
  return {};
}

Err dbfile_open_ref(DatabaseHandle** handle_out, const char* name, int32_t kind) {
  DatabaseHandle* h = nullptr;
  QB_TRY(dbfile_open(&h, name, kind));
  ++h->references;
  // A use count of 1 means that this open is the first; later openers find the catalogue as the
  // first one left it and skip the load.
  if (h->file->use_count == 1 && !(h->file->flags & kFileNewDesign)) {
    // The station that asked has its own way of showing errors: a layout
    // load that fails is shown here and the open stands.
    err_report(dbhandle_ensure_catalogue(h, false)).ignore();
  }
  *handle_out = h;
  return {};
}

Err dbfile_close_ref(DatabaseHandle* handle, Err pending) {
  // The reference must go before the close, which compares it with the opens left. With 3 opens
  // and 2 references, closing one station compares 2 with 1 and keeps the log-in of the remaining
  // ordinary opener; undiminished, 2 against 2 would drop it. The test for 0 keeps the unsigned
  // count from wrapping.
  if (handle->references > 0) --handle->references;
  return dbfile_close(handle, std::move(pending));
}

Err dbfile_close(DatabaseHandle* handle, Err pending) {
  DatabaseFile* file = handle->file;
  // A file that fails the check is left untouched, handle included, and an earlier error takes
  // precedence over this one.
  if (Err e = blockfile_check(file)) return pending ? pending : e;
  DatabaseCatalogue* c = handle->catalogue;
  // use_count still includes the opener that is leaving. With 3 opens and 2 references, 2 are left
  // and both are references, so the access is dropped; with 4 opens, 3 are left, one of them an
  // ordinary opener whose log-in must stay.
  if (c && file->use_count - 1 <= static_cast<int32_t>(handle->references)) {
    // The next user logs in again: nothing of this one's access may stay,
    // neither the rights, nor the user, nor the fields' access bits.
    cat_set_rights(c, 0);
    c->user = 0;
    c->state &= ~kCatRightsApplied;
  }
  // The order matters at the last use: the driver flushes while handle and catalogue still exist,
  // the catalogue goes next, and the handle is freed only when nothing it owns is needed.
  if (file->use_count <= 1) {
    if (c && handle->driver && handle->driver->flush) {
      Err e = handle->driver->flush(handle);
      if (!pending) pending = e;
    }
    if (c) {
      // A catalogue that others still hold outlives the file: it must not
      // reach a freed handle.
      if (cat_ref_count(c) > 1) cat_set_handle(c, nullptr);
      pending = cat_release(c, std::move(pending));
      handle->catalogue = nullptr;
    }
    free_registrations(handle);
    watch_states().erase(handle);
    // The file is released after the handle is freed, so its tree must forget the handle first; a
    // later call of the hook would get a dangling pointer.
    if (file->tree) {
      file->tree->update_hook = nullptr;
      file->tree->update_handle = nullptr;
    }
    file->handle = nullptr;
    delete handle;
  }
  // Runs at every close, not just the last, since this is what takes off the use. It comes last
  // because the steps above still read the file.
  return blockfile_release(file, std::move(pending));
}

DatabaseHandle* dbhandle_from_link(DatabaseLink* link) {
  // The cast yields null for a null link as well as for a link of another class, so callers need
  // no test of their own.
  auto* l = dynamic_cast<HandleLink*>(link);
  return l ? l->handle() : nullptr;
}

DatabaseHandle* dbhandle_of_table(const TableDesc* table) {
  if (!table) return nullptr;
  const DatabaseCatalogue* c = tabledesc_catalogue(table);
  return c ? dbhandle_from_link(cat_primary_handle(c)) : nullptr;
}

// --- Loading, flushing, streams -------------------------------------------------------

Err dbhandle_load(DatabaseHandle* handle, int mode) {
  if (handle->file->flags & kFileNoTablesYet) return {};
  if (!handle->driver || !handle->driver->load) return {};
  // A negative mode reaches the driver unchanged for a database file; for another kind, -1 arrives
  // as 3.
  if (mode < 0 && !file_type_is_database(handle->file->kind)) mode = 3;
  return handle->driver->load(handle, mode);
}

Err dbhandle_release_table(DatabaseHandle* handle, uint32_t table) {
  DatabaseFile* f = handle->file;
  if (f->read_only() || !file_type_is_database(f->kind)) return {};
  const TableSlot* slot = nullptr;
  // A table without a slot, or with one already marked unused, counts as released and gives
  // success.
  QB_TRY(blockfile_slot(f, table, &slot));
  if (!slot || (slot->flags & kSlotFlagUnused)) return {};
  // Nothing is done to a slot that is already empty: opening a database
  // whose free slots were never marked must not rewrite its header.
  if (slot->root == kNoBlock && slot->record_count == 0) return {};
  TreeFile* tree = nullptr;
  // Fetched before the bracket opens, so that an early return here cannot leave it open.
  QB_TRY(tree_file_of(f, &tree));
  blockfile_begin_update();
  // The rebuild runs as the argument, so inside the bracket, and its error passes through the end
  // call; the bracket closes either way.
  return blockfile_end_update(index_begin_rebuild(tree, table));
}

Err dbfile_flush(DatabaseHandle* handle, Err pending) {
  // What a text driver has buffered reaches the file first.
  if (handle->driver && handle->driver->flush) {
    Err e = handle->driver->flush(handle);
    // A driver error does not stop the block file's flush below; the first error is the one
    // returned.
    if (!pending) pending = e;
  }
  return blockfile_flush(handle->file, std::move(pending));
}

Err dbfile_flush_all() {
  Err first;
  for (DatabaseFile* f = blockfile_list(); f; f = f->next)
    if (f->kind == kKindDatabase || f->kind == kKindDatabaseTemplate) first = blockfile_flush(f, std::move(first));
  return first;
}

void dbfile_mark_modified(DatabaseHandle* handle) { handle->file->flags |= kFileModified; }

Err catalogue_flush_database(const CatalogueItem* item, Err pending) {
  DatabaseCatalogue* c = cat_item_catalogue_of(item);
  DatabaseHandle* h = c ? dbhandle_from_link(cat_primary_handle(c)) : nullptr;
  return h ? dbfile_flush(h, std::move(pending)) : pending;
}

Err dbhandle_close_stream(DatabaseHandle* handle) {
  DatabaseFile* f = handle->file;
  // A file with a sink id has no stream closed here, and the call still succeeds.
  if (f->sink_id != 0) return {};
  return windfile_close(&f->stream, Err());
}

namespace {

// Without a handle there is no file to take a type from, so the error carries -1.
Err record_operation_missing(const TableDesc* table) {
  DatabaseHandle* h = dbhandle_of_table(table);
  return err_bad_type(h ? h->file->kind : -1);
}

}  // namespace

Err dbhandle_unpack_record(const TableDesc* table, RecordBuffer* buffer, ByteBuffer* entry) {
  DatabaseHandle* h = dbhandle_of_table(table);
  if (!h || !h->driver || !h->driver->unpack) return record_operation_missing(table);
  return h->driver->unpack(buffer, entry);
}

Err dbhandle_pack_record(const TableDesc* table, RecordBuffer* buffer, ByteBuffer* entry, uint32_t flags) {
  DatabaseHandle* h = dbhandle_of_table(table);
  if (!h || !h->driver || !h->driver->pack) return record_operation_missing(table);
  return h->driver->pack(buffer, entry, flags);
}

// --- Names and information ------------------------------------------------------------

const char* dbhandle_name(const DatabaseHandle* handle) { return handle->file->name.c_str(); }

// Returns a pointer into the file's own name, not a copy, so it must not be used after the file's
// last close. "Data/Orders.qb1" gives "Orders.qb1"; a name that ends in a separator gives an empty
// string.
const char* dbhandle_leafname(const DatabaseHandle* handle) {
  const char* name = dbhandle_name(handle);
  const char* leaf = name;
  for (const char* p = name; *p; ++p)
    if (is_separator(*p)) leaf = p + 1;
  return leaf;
}

const char* tabledesc_database_name(const TableDesc* table) {
  DatabaseHandle* h = dbhandle_of_table(table);
  return h ? dbhandle_name(h) : "";
}

const char* dbhandle_server_name(const DatabaseHandle* handle) {
  const RemoteFileServices& s = remote_file_services();
  const DatabaseFile* f = handle ? handle->file : nullptr;
  // The service functions are tested too: without server_name installed, even a served file gives
  // an empty name.
  if (!f || !f->remote || !s.server_name) return "";
  return s.server_name(f->remote);
}

bool dbfile_is_served_by(const TableDesc* table, const void* server, uint32_t server_file_id) {
  const RemoteFileServices& s = remote_file_services();
  const DatabaseHandle* h = dbhandle_of_table(table);
  if (!h || !h->file || !h->file->remote || !s.server || !s.file_id) return false;
  // Both must match: the server is compared by address, and the file id is checked together with
  // it.
  return s.server(h->file->remote) == server && s.file_id(h->file->remote) == server_file_id;
}

Err dbhandle_file_info(const DatabaseHandle* handle, int32_t* type_out, uint64_t* date_out, uint32_t* size_out) {
  const DatabaseFile* f = handle->file;
  if (f->remote) {
    // Nothing of a served file is known here but that it is a database.
    if (type_out) *type_out = kKindDatabase;
    if (size_out) *size_out = 0;
    if (date_out) *date_out = 0;
    return {};
  }
  // Answered from the header in memory, without asking the file system. This path has no date to
  // give, so a request for one goes on to the file's catalogue information.
  if (file_type_is_database(f->kind) && f->sink_id == 0 && !date_out) {
    if (type_out) *type_out = f->kind;
    if (size_out) *size_out = f->header.end;
    return {};
  }
  int type = -1;
  uint32_t load = 0, exec = 0, length = 0;
  QB_TRY(file_read_catinfo(f->name.c_str(), &type, &load, &exec, &length));
  if (type_out) *type_out = type;
  if (size_out) *size_out = length;
  // The low byte of load becomes the top of the five bytes: load 0xFFFFFD4A with exec 0x12345678
  // gives 0x4A12345678. The cast must come before the shift, as a 32-bit value cannot be shifted
  // by 32.
  if (date_out) *date_out = (static_cast<uint64_t>(load & 0xFF) << 32) | exec;
  return {};
}

// --- Registrations ----------------------------------------------------------------------

Err dbhandle_register(DatabaseHandle* handle, void* value, uint32_t key) {
  auto* r = new (std::nothrow) HandleRegistration;
  if (!r) return no_memory();
  r->value = value;
  r->key = key;
  // New entries go to the front and keys are not checked for duplicates, so the latest value for a
  // key hides older ones until it is unregistered.
  r->next = handle->registrations;
  handle->registrations = r;
  return {};
}

bool dbhandle_unregister(DatabaseHandle* handle, uint32_t key) {
  // p addresses the link that leads to the node, not the node itself, so removing the head needs
  // no special case.
  for (HandleRegistration** p = &handle->registrations; *p; p = &(*p)->next) {
    if ((*p)->key != key) continue;
    HandleRegistration* r = *p;
    *p = r->next;
    delete r;
    return true;
  }
  return false;
}

// A null result can also mean that null was registered under the key.
void* dbhandle_registered(const DatabaseHandle* handle, uint32_t key) {
  for (const HandleRegistration* r = handle->registrations; r; r = r->next)
    if (r->key == key) return r->value;
  return nullptr;
}

// --- Change notices -----------------------------------------------------------------------

void dbhandle_set_change_notice(DatabaseChangeNotice notice) { g_change_notice = notice; }
bool dbhandle_set_change_notice_installed() { return g_change_notice != nullptr; }
void dbhandle_set_write_watch(DatabaseWriteWatch watch) { g_write_watch = watch; }
bool dbhandle_set_write_watch_installed() { return g_write_watch != nullptr; }
// Indexing creates an empty entry when the handle has none. The returned address stays valid while
// other handles come and go, since the map does not move its elements, but ends with this handle's
// last close.
std::shared_ptr<void>* dbhandle_write_watch_state(DatabaseHandle* handle) { return &watch_states()[handle]; }

Err dbhandle_update_hook(void* handle, uint32_t table, void* rset_context, int operation, int phase,
                         uint32_t flags) {
  // Writes to the catalogue tables end here, so they are not counted as record writes either.
  if (table < kFirstUserTable) return {};
  auto* h = static_cast<DatabaseHandle*>(handle);
  // Once per change: before a replace or delete, after an add.
  const bool first_call = (phase == 0 && (operation == kHookBefore || operation == kHookDelete)) ||
                          (phase == 1 && operation == kHookAdd);
  // Counted for the stations that share the file (net/notices/record_notices.h).
  if (first_call && h && h->file) ++h->file->record_writes;
  // Runs before the flag and context tests below, so the watch also learns of writes that give no
  // notice. Its error returns at once, and the change notice is then not sent.
  if (first_call && g_write_watch && h && h->catalogue) QB_TRY(g_write_watch(h, table, &watch_states()[h]));
  // Unlike the count and the watch, the notice is not limited to one call per change: a replace is
  // counted in phase 0 only, yet a call for phase 1 is passed on too.
  if ((flags & kStoreKeepCursors) || !rset_context || !g_change_notice) return {};
  if (!h || !h->catalogue) return {};
  return g_change_notice(h->catalogue, table, rset_context, operation, phase);
}
