#include "net/sharing/record_rights.h"
#include "net/server/server.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_link.h"
#include "catalogue/passwords/passwd_block.h"
#include "catalogue/passwords/passwd_locks.h"
#include "catalogue/passwords/passwd_marks.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/design_save.h"
#include "catalogue/items/item_chunks.h"
#include "catalogue/tables/table_list.h"
#include "desktop/core/coroutine.h"
#include "desktop/core/handlers.h"
#include "host/base/bytes.h"
#include "host/services/network.h"
#include "net/notices/design_notices.h"
#include "net/notices/record_notices.h"
#include "net/sharing/design_rights.h"
#include "net/server/event_log.h"
#include "net/sharing/field_rights.h"
#include "net/notices/window_notices.h"
#include "net/server/held_objects.h"
#include "net/notices/layout_notices.h"
#include "net/server/remote_merge.h"
#include "net/transport/request_link.h"
#include "net/client/request_table.h"
#include "net/server/server_record_writes.h"
#include "net/client/served_record_sets.h"
#include "net/server/served_runs.h"
#include "net/client/served_view_edits.h"
#include "net/client/served_upkeep.h"
#include "net/sharing/share_confinement.h"
#include "net/sharing/share_groupings.h"
#include "net/server/query_views.h"
#include "net/client/served_statements.h"
#include "net/server/stored_queries.h"
#include "net/server/value_lists.h"
#include "net/notices/table_shapes.h"
#include "platform/clock.h"
#include "storage/records/byte_buffer.h"
#include "storage/cursors/cursor_states.h"
#include "storage/handles/database_handle.h"
#include "storage/files/file_drivers.h"
#include "storage/trees/key_ref.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"
#include "storage/remote/sent_rows.h"
#include "storage/files/stdb_format.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursors/store_cursor.h"
#include "storage/system/system_tables.h"
#include "storage/files/update_bracket.h"
#include "net/layer.h"

namespace qb::net {

namespace {

std::atomic<int> g_active{0};

Err database_of(ServerLink* link, uint32_t handle, int request, DatabaseHandle** out) {
  HeldObject* h = held_find(link, kHeldDatabase, handle);
  if (!h) return held_bad_handle(handle, request);
  *out = static_cast<DatabaseHandle*>(h->object);
  return {};
}

// Whether the link's client may make the design change to the database it
// opened as `handle`: with the rights of the password it proved there.
Err design_allowed(ServerLink* link, uint32_t handle, const DatabaseHandle* h, DesignChange change) {
  const HeldObject* held = held_find(link, kHeldDatabase, handle);
  return served_design_allowed(h, held ? held->user : 0, change, served_station_rights(held, h));
}

Err cursor_of(ServerLink* link, uint32_t handle, int request, RecordCursor** out) {
  HeldObject* h = held_find(link, kHeldStoreCursor, handle);
  if (!h) return held_bad_handle(handle, request);
  *out = static_cast<RecordCursor*>(h->object);
  if (!(*out)->store) return held_bad_handle(handle, request);
  // A cursor on a built-in table reads only: those rows change through
  // requests 24 and 25, which check each one.
  const bool reads = request == kReqCursorRead || request == kReqCursorSeekKey || request == kReqCursorPosition ||
                     request == kReqCursorFree;
  if (system_table_is_builtin((*out)->table_number) && !reads) return err_make(1, "ErBadRec");
  return {};
}

// A length word with bit 31 as a flag: the length.
uint32_t flagged_length(uint32_t word) { return word & 0x7FFFFFFF; }

// Reads a group of `length` bytes of the tag into an anchored block (the
// form keys and images take in the record store).
Err read_group(ServerLink* link, int tag, uint32_t length, FlexAnchor* out) {
  QB_TRY(flex_alloc(length + 1, out));
  Err e = rpc_getargs(link, tag, out->bytes(), length);
  return e ? flex_free_pass(out, e) : e;
}

// Reads the record image of a data block into a buffer with its key length.
Err read_image(ServerLink* link, uint32_t key_length, ByteBuffer* buffer) {
  std::vector<uint8_t> bytes;
  QB_TRY(rpc_get_block(link, &bytes, kImageLimit));
  if (key_length > bytes.size() || key_length > kKeyLimit) return request_check_length(key_length, 0);
  QB_TRY(buffer_ensure(buffer, static_cast<uint32_t>(bytes.size())));
  if (!bytes.empty()) std::memcpy(buffer_bytes(buffer), bytes.data(), bytes.size());
  buffer->key_length = key_length;
  buffer->offset = 0;
  buffer->flags = 0;
  return {};
}

// Flags a client may pass to the record store's changes: sequential,
// missing and duplicate allowed, flush, the whole-table lock check, keep
// other cursors (which a record write drops: net/server/server_record_writes.h).
// Batching belongs to a cursor's own bulk load.
constexpr uint32_t kClientStoreFlags = 1 | 2 | 4 | 16 | kStoreCheckTableLock | 256;

// Whether a cursor reads a table of the database itself (not a built-in
// table that happens to have its number, nor a query's view).
bool reads_own_table(const RecordCursor* c) {
  DatabaseHandle* h = dbhandle_of_table(c->table);
  return h && h->catalogue && cat_find_table(h->catalogue, c->table_number) == c->table;
}

// A record a client stores, held to the fields it may change
// (net/sharing/field_rights.h): a replace is measured against the record stored
// under the old key, read through a cursor of the server's own; a new
// record (no old key, or one that names no record) against no record.
Err fields_allowed(ServerLink* link, RecordCursor* c, const KeyRef* old_key, ByteBuffer* image) {
  DatabaseHandle* h = dbhandle_of_table(c->table);
  if (!reads_own_table(c)) return {};
  bool all = true;
  for (const FieldDesc* f = field_first(c->table); all && f; f = field_next(f))
    all = (served_field_access(link, h, f) & kServedChange) != 0;
  if (all) return {};
  if (!old_key) return served_image_from_client(link, h, c->table, nullptr, image);
  RecordCursor* reader = nullptr;
  QB_TRY(cursor_open_on_table(c->table, nullptr, kLockNone, table_cursor_kind(c->table), &reader));
  OwnedBuffer stored;
  bool found = false;
  Err e = reader->store ? store_cursor_seek_key(reader->store, *old_key, 0, &found) : record_damaged_error();
  if (!e && found) e = buffer_create(0, &stored.buffer);
  if (!e && found) {
    int32_t request = kMoveCurrent;
    uint32_t count = 0, stamp = 0;
    e = store_cursor_read(reader->store, &request, &count, &stamp, nullptr, stored.buffer);
  }
  if (!e) e = served_image_from_client(link, h, c->table, found ? stored.buffer : nullptr, image);
  return cursor_close(reader, e);
}

// A lock that keeps a record or a table from the other stations: for a
// station that may change or delete records, not one that only browses.
Err edit_lock_allowed(ServerLink* link, const DatabaseHandle* h) {
  const uint32_t rights = served_link_rights(link, h);
  if (rights & (kPwFull | kPwUpdate | kPwDelete)) return {};
  return served_records_allowed(link, h, kPwUpdate);
}

// ---- The requests --------------------------------------------------------

}  // namespace

Err server_in_client_terms(Err e, const std::string& local, const std::string& name) {
  if (!e.is_error() || local.empty()) return e;
  std::string text = e.text();
  bool changed = false;
  for (size_t at = text.find(local); at != std::string::npos; at = text.find(local, at + name.size())) {
    text.replace(at, local.size(), name);
    changed = true;
  }
  if (!changed) return e;
  return e.token()[0] ? Err::block_from_token(e.number(), text, e.token()) : Err::block(e.number(), text);
}

namespace {

Err open_file(ServerLink* link, const ArgBlock& a) {
  const int32_t type = a.sword(0);
  const uint32_t name_length = a.word(1), path_length = a.word(2);
  QB_TRY(request_check_length(name_length, kNameLimit));
  QB_TRY(request_check_length(path_length, kPathLimit));
  std::string name, path;
  QB_TRY(rpc_getargs(link, kTagText, nullptr, 0));
  QB_TRY(rpc_get_text(link, name_length, kNameLimit, &name));
  QB_TRY(rpc_getargs(link, kTagText, nullptr, 0));
  QB_TRY(rpc_get_text(link, path_length, kPathLimit, &path));
  char local[512];
  QB_TRY(server_resolve_name(name.c_str(), local, sizeof local));
  // Only database files are served: the requests work on their blocks.
  if (type >= 0 && type != kKindDatabase && type != kKindDatabaseTemplate) return err_make(1, "BadSvrT", type);
  DatabaseHandle* h = nullptr;
  QB_TRY(server_in_client_terms(dbfile_open_ref(&h, local, type < 0 ? kKindAny : type), local, name));
  if (!file_type_is_database(h->file->kind) || h->file->header.block_size == 0)
    return dbfile_close_ref(h, err_make(1, "BadSvrT", h->file->kind));
  const uint32_t handle = held_take(link, kHeldDatabase, h, h);
  // The station's log-in through the server groupings, by the account this
  // host vouches for.
  held_find(link, kHeldDatabase, handle)->station_user = served_station_user(link);
  ++link->open_count;
  uint8_t reply[kOpenReplyBytes];
  put_le32(reply, handle);
  put_le32(reply + 4, static_cast<uint32_t>(h->file->kind));
  put_le32(reply + 8, h->file->header.version);
  put_le32(reply + 12, h->file->flags);
  put_le32(reply + 16, kNetFilingSystem);
  const size_t size = link->address.level >= kLevelPacketTrailer ? kOpenReplyBytes : kOldOpenReplyBytes;
  if (Err e = rpc_putargs(link, kReqOpenFile, reply, size)) {
    --link->open_count;
    return held_release(link, kHeldDatabase, handle, e);
  }
  return {};
}

Err close_file(ServerLink* link, const ArgBlock& a) {
  DatabaseHandle* h = nullptr;
  QB_TRY(database_of(link, a.word(0), kReqCloseFile, &h));
  --link->open_count;
  QB_TRY(held_release(link, kHeldDatabase, a.word(0), Err()));
  if (held_activity(link) == 0) link->fresh = true;
  uint8_t reply[4];
  put_le32(reply, a.word(0));
  return rpc_putargs(link, kReqCloseFile, reply, sizeof reply);
}

Err flush_file(ServerLink* link, const ArgBlock& a) {
  DatabaseHandle* h = nullptr;
  QB_TRY(database_of(link, a.word(0), kReqFlushFile, &h));
  const bool modified = (h->file->flags & (kFileModified | kFileCreated)) != 0;
  QB_TRY(dbfile_flush(h, Err()));
  uint8_t reply[5];
  put_le32(reply, a.word(0));
  reply[4] = modified ? 1 : 0;
  return rpc_putargs(link, kReqFlushFile, reply, sizeof reply);
}

// Request 21: the file's version word as it was; a new one (a version this
// program writes, from a station that may change the design) is set as a
// local change of version would, rows reshaped, and written back.
Err file_version(ServerLink* link, const ArgBlock& a) {
  DatabaseHandle* h = nullptr;
  QB_TRY(database_of(link, a.word(0), kReqFileVersion, &h));
  const uint32_t wanted = a.word(1);
  uint32_t version = h->file->header.version;
  if (wanted != 0 && wanted != version) {
    // A version that would read the same blocks scrambled or plain must
    // come with the file's conversion, which no request asks for.
    if (wanted < kStdbOldestVersion || wanted > kStdbNewestVersion ||
        blockfile_is_scrambled(wanted) != blockfile_is_scrambled(version))
      return err_make(1, "RpcSize", static_cast<int>(wanted & 0x7FFFFFFF));
    QB_TRY(design_allowed(link, a.word(0), h, DesignChange::kItems));
    blockfile_begin_update();
    QB_TRY(blockfile_end_update(dbhandle_set_file_version(h, &version, wanted)));
    QB_TRY(dbfile_flush(h, Err()));
    link->design_changed = h;
  }
  uint8_t reply[4];
  put_le32(reply, version);
  return rpc_putargs(link, kReqFileVersion, reply, sizeof reply);
}

Err surrogate(ServerLink* link, const ArgBlock& a) {
  DatabaseHandle* h = nullptr;
  QB_TRY(database_of(link, a.word(0), kReqSurrogate, &h));
  const uint32_t third = a.word(2);
  if (third < 2) {
    // As a new record takes its identifier in a local open: the counter
    // goes to the disc with the next commit (the record's own store), not
    // in a commit of its own, which cost every new record of a station
    // three syncs more than the same record made here.  An identifier
    // lost with the server is lost with the link its station had.
    uint32_t value = 0;
    QB_TRY(blockfile_next_surrogate(h->file, a.word(1), third, &value));
    uint8_t reply[4];
    put_le32(reply, value);
    return rpc_putargs(link, kReqSurrogate, reply, sizeof reply);
  }
  blockfile_begin_update();
  return blockfile_end_update(blockfile_raise_surrogate(h->file, a.word(1), static_cast<int32_t>(third)));
}

Err layout_lock_request(ServerLink* link, const ArgBlock& a) {
  DatabaseHandle* h = nullptr;
  QB_TRY(database_of(link, a.word(0), kReqLayoutLock, &h));
  const uint32_t mode = a.word(1);
  if (mode != kLayoutLockUse && mode != kLayoutLockEdit) return err_make(1, "RpcSize", static_cast<int>(mode));
  // Editing the layouts locks out every other station's: only for a
  // station that may change them.
  if (a.word(2) == 1 && mode == kLayoutLockEdit) QB_TRY(design_allowed(link, a.word(0), h, DesignChange::kLayouts));
  if (a.word(2) == 1) {
    QB_TRY(layout_lock(h, static_cast<int>(mode)));
    held_take(link, kHeldLayoutLock, h, h, mode);
    return {};
  }
  HeldObject* held = held_find_object(link, kHeldLayoutLock, h, mode);
  if (!held) return {};  // a lock this station does not hold is not given back
  return held_release(link, kHeldLayoutLock, held->handle, Err());
}

Err cursor_open_request(ServerLink* link, const ArgBlock& a) {
  DatabaseHandle* h = nullptr;
  QB_TRY(database_of(link, a.word(0), kReqCursorOpen, &h));
  TableDesc* table = cat_find_table(h->catalogue, a.sword(1));
  // The built-in tables (the layouts and values a client shows) are read
  // through their own nodes, without locks.
  const bool builtin = !table && system_table_is_builtin(a.sword(1)) && file_type_is_database(h->file->kind);
  if (builtin)
    QB_TRY(h->system_tables.table(a.sword(1), h->file->header.version, h->catalogue, &table));
  if (!table) return err_make(1, "BadSvrH", a.sword(1), kReqCursorOpen);
  if (!builtin) QB_TRY(served_records_allowed(link, h, kPwBrowse));
  const int32_t mode = builtin ? kLockNone : a.sword(2);
  // A whole-table lock keeps every other station from changing the table:
  // only for a station that may change its records.
  if (mode == kLockExclusive) QB_TRY(edit_lock_allowed(link, h));
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_locked(table, nullptr, mode == kLockShared || mode == kLockExclusive ? mode : kLockNone, &c));
  if (!c->store) return cursor_close(c, err_make(1, "BadSvrH", a.sword(1), kReqCursorOpen));
  const uint32_t handle = held_take(link, kHeldStoreCursor, c, h);
  uint8_t reply[4];
  put_le32(reply, handle);
  if (Err e = rpc_putargs(link, kReqCursorOpen, reply, sizeof reply))
    return held_release(link, kHeldStoreCursor, handle, e);
  return {};
}

// Whether a cursor reads the built-in table of layout rows (not a table of
// the database that happens to have its number).
bool reads_layout_rows(const RecordCursor* c) {
  if (c->table_number != 2 || !system_table_is_builtin(2)) return false;
  DatabaseHandle* h = dbhandle_of_table(c->table);
  TableDesc* node = nullptr;
  return h && !h->system_tables.table(2, h->file->header.version, h->catalogue, &node) && node == c->table;
}

// Request 30's reply (the reached position, count, state, key length and
// the record as the link may read it) for a move of `request`: read, then
// put, so that a read that fails has put nothing.
struct RecordReply {
  uint8_t head[20];
  std::vector<uint8_t> image;
};

Err read_record(ServerLink* link, RecordCursor* c, int32_t request, RecordReply* out) {
  OwnedBuffer entry;
  QB_TRY(buffer_create(0, &entry.buffer));
  uint32_t count = 0, stamp = 0;
  QB_TRY(store_cursor_read(c->store, &request, &count, &stamp, nullptr, entry.buffer));
  const bool has = buffer_has_record(entry.buffer);
  uint32_t key_length = has ? entry.buffer->key_length : 0;
  std::vector<uint8_t>& shown = out->image;
  if (has) shown.assign(buffer_bytes(entry.buffer), buffer_bytes(entry.buffer) + entry.buffer->length);
  // The layouts' table holds the password row: its passwords stay here.
  if (has && reads_layout_rows(c)) {
    DatabaseHandle* h = dbhandle_of_table(c->table);
    // A layout hidden from the client goes without its design.
    QB_TRY(sent_row_for_client(h, &shown, &key_length, [&](int32_t layout) {
      return !(served_layout_access(link, h, layout) & kServedRead);
    }));
  } else if (has && reads_own_table(c) && served_table_hides_fields(link, dbhandle_of_table(c->table), c->table)) {
    // Fields hidden from the client go as nulls.
    QB_TRY(served_image_for_client(link, dbhandle_of_table(c->table), c->table, &shown, key_length));
  }
  const auto length = static_cast<uint32_t>(shown.size());
  put_le32(out->head, static_cast<uint32_t>(has ? request : kPositionNone));
  put_le32(out->head + 4, count);
  put_le32(out->head + 8, static_cast<uint32_t>(c->store->state));
  put_le32(out->head + 12, key_length);
  put_le32(out->head + 16, length | (length > 0 && shown[0] >= 128 ? 0x80000000u : 0));
  return {};
}

Err put_record(ServerLink* link, const RecordReply& r) {
  QB_TRY(rpc_putargs(link, kReqCursorRead, r.head, sizeof r.head));
  return rpc_put_block(link, r.image.data(), static_cast<uint32_t>(r.image.size()));
}

Err cursor_read(ServerLink* link, const ArgBlock& a) {
  RecordCursor* c = nullptr;
  QB_TRY(cursor_of(link, a.word(0), kReqCursorRead, &c));
  const int32_t request = a.sword(1);
  if (request < kMoveCurrent) return err_make(1, "RpcSize", request);
  RecordReply r;
  QB_TRY(read_record(link, c, request, &r));
  return put_record(link, r);
}

// Word 3 of request 35 or word 6 of request 31: 0, or one of this
// program's own forms (net/client/request_table.h); a marked word that is neither
// is refused.  Anything else is read as an older station meant it: not at
// all.
bool own_form(uint32_t word) { return (word & kFormMarkMask) == kFormMark; }

// Requests 31 and 32: a change of the cursor's table in an update bracket.
Err cursor_write(ServerLink* link, const ArgBlock& a) {
  RecordCursor* c = nullptr;
  QB_TRY(cursor_of(link, a.word(0), kReqCursorWrite, &c));
  const uint32_t old_length = a.word(1), new_length = a.word(2), length = flagged_length(a.word(3));
  const uint32_t form = link->transport->serves_own_forms() ? a.word(6) : 0;
  const bool release = form == kWriteThenRelease;
  const bool identify = form == kWriteTakeIdentifier;
  QB_TRY(request_check_length(old_length, kKeyLimit));
  QB_TRY(request_check_length(new_length, kKeyLimit));
  QB_TRY(request_check_length(length, kImageLimit));
  FlexAnchor old_key;
  if (old_length > 0) QB_TRY(read_group(link, kTagValue, old_length, &old_key));
  uint32_t identifier = 0;
  OwnedBuffer entry;
  Err e = buffer_create(0, &entry.buffer);
  if (!e) e = length > 0 ? read_image(link, new_length, entry.buffer) : request_check_length(1, 0);
  // Refused once the whole call is read, so that the link stays in step.
  if (!e && own_form(form) && !release && !identify)
    e = err_make(1, "RpcSize", static_cast<int>(form & 0x7FFFFFFF));
  if (!e) e = served_records_allowed(link, dbhandle_of_table(c->table), old_length > 0 ? kPwUpdate : kPwAdd);
  const KeyRef old_ref = key_ref_for_table(c->table, &old_key, 0, old_length);
  const KeyRef* replaced = old_length > 0 ? &old_ref : nullptr;
  if (!e) e = fields_allowed(link, c, replaced, entry.buffer);
  if (!e) {
    const uint32_t flags = a.word(5) & kClientStoreFlags;
    blockfile_begin_update();
    e = server_store_record(c, replaced, entry.buffer, a.sword(4), flags & ~16u,
                            identify ? &identifier : nullptr);
    e = blockfile_end_update(e);
    if (!e && (flags & 16)) e = dbfile_flush(dbhandle_of_table(c->table), Err());
    if (!e) link->changed_database = dbhandle_of_table(c->table);
    if (!e && release && c->store->state != kStateReading) {
      int32_t reached = 0;
      e = store_cursor_change_state(c->store, nullptr, nullptr, kStateReading, &reached);
    }
  }
  if (!e && identify) {
    uint8_t reply[4];
    put_le32(reply, identifier);
    e = rpc_putargs(link, kReqCursorWrite, reply, sizeof reply);
  }
  return flex_free_pass(&old_key, e);
}

Err cursor_delete(ServerLink* link, const ArgBlock& a) {
  RecordCursor* c = nullptr;
  QB_TRY(cursor_of(link, a.word(0), kReqCursorDelete, &c));
  const uint32_t key_length = a.word(1);
  QB_TRY(request_check_length(key_length, kKeyLimit));
  FlexAnchor key;
  Err e = read_group(link, kTagValue, key_length, &key);
  if (!e) e = served_records_allowed(link, dbhandle_of_table(c->table), kPwDelete);
  if (!e) {
    const KeyRef ref = key_ref_for_table(c->table, &key, 0, key_length);
    const uint32_t flags = a.word(2) & kClientStoreFlags;
    blockfile_begin_update();
    e = blockfile_end_update(server_delete_record(c, ref, flags & ~16u));
    if (!e && (flags & 16)) e = dbfile_flush(dbhandle_of_table(c->table), Err());
    if (!e) link->changed_database = dbhandle_of_table(c->table);
  }
  return flex_free_pass(&key, e);
}

// Request 49: every record of the cursor's table deleted as a local
// deletion of all records would; the other stations hear of it.
Err cursor_delete_all(ServerLink* link, const ArgBlock& a) {
  RecordCursor* c = nullptr;
  QB_TRY(cursor_of(link, a.word(0), kReqDeleteAllRecords, &c));
  QB_TRY(served_records_allowed(link, dbhandle_of_table(c->table), kPwDelete));
  QB_TRY(cursor_delete_all_records(c));
  link->changed_database = dbhandle_of_table(c->table);
  return {};
}

// A cursor of the server's own over a table of a held database, for the
// requests that change a table by key without the client's cursor.
struct TableCursor {
  RecordCursor* c = nullptr;
  ~TableCursor() {
    if (c) cursor_close(c, Err()).ignore();
  }
  Err open(ServerLink* link, uint32_t handle, int32_t table, int request) {
    DatabaseHandle* h = nullptr;
    QB_TRY(database_of(link, handle, request, &h));
    TableDesc* node = cat_find_table(h->catalogue, table);
    if (!node) return err_make(1, "BadSvrH", table, request);
    QB_TRY(cursor_open_on_table(node, nullptr, kLockNone, table_cursor_kind(node), &c));
    if (!c->store) return err_make(1, "BadSvrH", table, request);
    return {};
  }
};

// A layout row (or key) of table 2 that the link saves or deletes: only a
// layout it may change (net/sharing/field_rights.h).
Err layout_row_allowed(ServerLink* link, DatabaseHandle* h, int32_t table, const uint8_t* bytes, uint32_t length,
                       bool key_only) {
  if (table != 2 || length == 0) return {};
  int32_t layout = -1;
  QB_TRY(sent_row_layout(h, bytes, length, key_only, &layout));
  if (layout < 0) return {};
  return served_layout_access(link, h, layout) & kServedChange ? Err() : err_make(1, "BadLay");
}

// Requests 24 and 25 on the built-in tables 0 and 2: the rows of a design
// a client saves (its layouts, layout directory and values), taken through
// this station's catalogue of the database (storage/remote/sent_rows.h).  A row's
// image may be as long as a design.
Err write_system_row(ServerLink* link, const ArgBlock& a) {
  DatabaseHandle* h = nullptr;
  QB_TRY(database_of(link, a.word(0), kReqWriteKey, &h));
  const uint32_t old_length = a.word(2), new_length = a.word(3), length = flagged_length(a.word(4));
  QB_TRY(request_check_length(old_length, kKeyLimit));
  QB_TRY(request_check_length(new_length, kKeyLimit));
  QB_TRY(request_check_length(length, kDesignLimit));
  if (length == 0 || new_length > length) return request_check_length(1, 0);
  std::vector<uint8_t> old_key(old_length), image;
  if (old_length > 0) QB_TRY(rpc_getargs(link, kTagValue, old_key.data(), old_length));
  QB_TRY(rpc_get_block(link, &image, kDesignLimit));
  if (image.size() != length) return request_check_length(length, 0);
  // Refused only once the whole call is read, so that the link stays in step.
  QB_TRY(design_allowed(link, a.word(0), h, DesignChange::kLayouts));
  QB_TRY(layout_row_allowed(link, h, a.sword(1), old_key.data(), old_length, true));
  QB_TRY(layout_row_allowed(link, h, a.sword(1), image.data(), length, false));
  bool layouts = false;
  QB_TRY(sent_row_take(h, a.sword(1), old_key.data(), old_length, image.data(), length, &layouts));
  QB_TRY(dbfile_flush(h, Err()));
  link->design_changed = h;
  uint8_t reply[4];
  put_le32(reply, 0);
  return rpc_putargs(link, kReqWriteKey, reply, sizeof reply);
}

Err delete_system_row(ServerLink* link, const ArgBlock& a) {
  DatabaseHandle* h = nullptr;
  QB_TRY(database_of(link, a.word(0), kReqDeleteKey, &h));
  const uint32_t key_length = a.word(2);
  QB_TRY(request_check_length(key_length, kKeyLimit));
  if (key_length == 0) return request_check_length(1, 0);
  std::vector<uint8_t> key(key_length);
  QB_TRY(rpc_getargs(link, kTagValue, key.data(), key_length));
  QB_TRY(design_allowed(link, a.word(0), h, DesignChange::kLayouts));
  QB_TRY(layout_row_allowed(link, h, a.sword(1), key.data(), key_length, true));
  bool layouts = false;
  QB_TRY(sent_row_delete(h, a.sword(1), key.data(), key_length, &layouts));
  QB_TRY(dbfile_flush(h, Err()));
  link->design_changed = h;
  return {};
}

// Request 24: a record stored under its key, with the old key of a replace.
Err write_key(ServerLink* link, const ArgBlock& a) {
  if (system_table_is_builtin(a.sword(1))) return write_system_row(link, a);
  TableCursor t;
  QB_TRY(t.open(link, a.word(0), a.sword(1), kReqWriteKey));
  const uint32_t old_length = a.word(2), new_length = a.word(3), length = flagged_length(a.word(4));
  QB_TRY(request_check_length(old_length, kKeyLimit));
  QB_TRY(request_check_length(new_length, kKeyLimit));
  QB_TRY(request_check_length(length, kImageLimit));
  if (length == 0) return request_check_length(1, 0);
  FlexAnchor old_key;
  if (old_length > 0) QB_TRY(read_group(link, kTagValue, old_length, &old_key));
  OwnedBuffer entry;
  Err e = buffer_create(0, &entry.buffer);
  if (!e) e = read_image(link, new_length, entry.buffer);
  if (!e) e = served_records_allowed(link, dbhandle_of_table(t.c->table), old_length > 0 ? kPwUpdate : kPwAdd);
  const KeyRef old_ref = key_ref_for_table(t.c->table, &old_key, 0, old_length);
  const KeyRef* replaced = old_length > 0 ? &old_ref : nullptr;
  if (!e) e = fields_allowed(link, t.c, replaced, entry.buffer);
  const uint32_t flags = a.word(6) & kClientStoreFlags;
  if (!e) {
    blockfile_begin_update();
    e = blockfile_end_update(server_store_record(t.c, replaced, entry.buffer,
                                                 kSurrogateKeep, flags & ~16u));
    if (!e && (flags & 16)) e = dbfile_flush(dbhandle_of_table(t.c->table), Err());
    if (!e) link->changed_database = dbhandle_of_table(t.c->table);
  }
  if (!e) {
    uint8_t reply[4];
    put_le32(reply, flags);
    e = rpc_putargs(link, kReqWriteKey, reply, sizeof reply);
  }
  return flex_free_pass(&old_key, e);
}

// Request 25: the record under a key deleted.
Err delete_key(ServerLink* link, const ArgBlock& a) {
  if (system_table_is_builtin(a.sword(1))) return delete_system_row(link, a);
  TableCursor t;
  QB_TRY(t.open(link, a.word(0), a.sword(1), kReqDeleteKey));
  const uint32_t key_length = a.word(2);
  QB_TRY(request_check_length(key_length, kKeyLimit));
  FlexAnchor key;
  Err e = read_group(link, kTagValue, key_length, &key);
  if (!e) e = served_records_allowed(link, dbhandle_of_table(t.c->table), kPwDelete);
  if (!e) {
    const KeyRef ref = key_ref_for_table(t.c->table, &key, 0, key_length);
    const uint32_t flags = a.word(4) & kClientStoreFlags;
    blockfile_begin_update();
    e = blockfile_end_update(server_delete_record(t.c, ref, flags & ~16u));
    if (!e && (flags & 16)) e = dbfile_flush(dbhandle_of_table(t.c->table), Err());
    if (!e) link->changed_database = dbhandle_of_table(t.c->table);
  }
  return flex_free_pass(&key, e);
}

// Request 27: the cursor on the first record not below a key (mode < 0:
// the record before it).
Err cursor_seek(ServerLink* link, const ArgBlock& a) {
  RecordCursor* c = nullptr;
  QB_TRY(cursor_of(link, a.word(0), kReqCursorSeekKey, &c));
  const uint32_t key_length = a.word(1);
  QB_TRY(request_check_length(key_length, kKeyLimit));
  FlexAnchor key;
  Err e = read_group(link, kTagValue, key_length, &key);
  if (!e) {
    const KeyRef ref = key_ref_for_table(c->table, &key, 0, key_length);
    bool found = false;
    e = store_cursor_seek_key(c->store, ref, a.sword(2) < 0 ? -1 : 0, &found);
  }
  return flex_free_pass(&key, e);
}

Err cursor_position(ServerLink* link, const ArgBlock& a) {
  RecordCursor* c = nullptr;
  QB_TRY(cursor_of(link, a.word(0), kReqCursorPosition, &c));
  int32_t record = 0;
  uint32_t count = 0, extra = 0, flags = 0;
  QB_TRY(store_cursor_position(c->store, &record, &count, &extra, &flags));
  uint8_t reply[16];
  put_le32(reply, static_cast<uint32_t>(record));
  put_le32(reply + 4, count);
  put_le32(reply + 8, static_cast<uint32_t>(c->store->state));
  put_le32(reply + 12, flags);
  return rpc_putargs(link, kReqCursorPosition, reply, sizeof reply);
}

// Request 35: stand the cursor on a record and take or give up the record
// lock of an edit state there.  The states that need the client's record
// buffer (new records, field changes) are worked out on the client; the
// server keeps the locks: reading (0), holding (1) and editing (2).
Err cursor_locked(ServerLink* link, const ArgBlock& a) {
  RecordCursor* c = nullptr;
  QB_TRY(cursor_of(link, a.word(0), kReqCursorLocked, &c));
  const int32_t position = a.sword(1), mode = a.sword(2);
  if (mode != kStateReading && mode != kStateHolding && mode != kStateEditing)
    return err_make(1, "RpcSize", mode);
  // This program's own form: wait for a lock held elsewhere, and send the
  // record read under it back with the reply.
  const uint32_t form = link->transport->serves_own_forms() ? a.word(3) : 0;
  const bool read_back = own_form(form);
  const uint32_t wait_ms = read_back ? form & ~kFormMarkMask : 0;

  if (flagged_length(a.word(4)) > 0) {
    // A record image comes with a move that stores on the way: not sent by
    // this client; read and dropped so that the call stays in step.
    std::vector<uint8_t> dropped;
    QB_TRY(rpc_get_block(link, &dropped, kImageLimit));
  }
  if (wait_ms > kLockWaitLimitMs) return err_make(1, "RpcSize", static_cast<int>(wait_ms));
  // An edit lock keeps the record from every other station: only for a
  // station that may change or delete it.
  if (mode == kStateEditing) QB_TRY(edit_lock_allowed(link, dbhandle_of_table(c->table)));
  const int32_t was = c->store->state;
  int32_t reached = was;
  // The move and the state change, asked for again while the lock is
  // refused and the station waits: a record that moved meanwhile is found
  // again as the plain form asked again would find it.
  const std::function<Err()> attempt = [&]() -> Err {
    if (position >= kMoveCurrent && c->store->state != mode) {
      // Giving a lock up first, so that a move never carries one along.
      if (c->store->state > kStateReading && mode != c->store->state) {
        int32_t given_up = 0;
        QB_TRY(store_cursor_change_state(c->store, nullptr, nullptr, kStateReading, &given_up));
      }
      OwnedBuffer entry;
      QB_TRY(buffer_create(0, &entry.buffer));
      int32_t request = position;
      uint32_t count = 0, stamp = 0;
      QB_TRY(store_cursor_move(c->store, &request, &count, &stamp, nullptr, entry.buffer));
    }
    reached = c->store->state;
    if (mode == c->store->state) return {};
    return store_cursor_change_state(c->store, nullptr, nullptr, mode, &reached);
  };
  QB_TRY(link->transport->lock_waits.wait_for(attempt, wait_ms, [link] { return link->open(); }));
  RecordReply record;
  if (read_back) {
    if (Err e = read_record(link, c, kMoveCurrent, &record)) {
      // The station hears of no lock: it keeps none.
      if (c->store->state != was) store_cursor_change_state(c->store, nullptr, nullptr, was, &reached).ignore();
      return e;
    }
  }
  uint8_t reply[8];
  put_le32(reply, static_cast<uint32_t>(reached) | (read_back ? kReadBackReply : 0));
  put_le32(reply + 4, static_cast<uint32_t>(c->store->record));
  QB_TRY(rpc_putargs(link, kReqCursorLocked, reply, sizeof reply));
  return read_back ? put_record(link, record) : Err();
}

// Requests 56 and 70: catalogue items written as the chunks stations
// exchange, after their length word.
Err put_chunks(ServerLink* link, int request, DatabaseCatalogue* catalogue, CatalogueItem* item,
               uint32_t options = kWriteStations) {
  FlexAnchor block;
  long length = 0;
  Err e = item ? cat_write_item_chunks(catalogue, &block, &length, item, false, true, true)
               : cat_write_all_chunks(catalogue, &block, &length, false, options);
  if (!e) {
    uint8_t reply[4];
    put_le32(reply, static_cast<uint32_t>(length));
    e = rpc_putargs(link, request, reply, sizeof reply);
  }
  if (!e) e = rpc_put_block(link, length > 0 ? block.bytes() : nullptr, static_cast<uint32_t>(length));
  return flex_free_pass(&block, e);
}

Err fetch_item(ServerLink* link, const ArgBlock& a) {
  DatabaseHandle* h = nullptr;
  QB_TRY(database_of(link, a.word(0), kReqFetchItem, &h));
  // Through the chain of parent catalogues, as the item's number says.
  CatalogueItem* item = cat_find_item_by_number_any(h->catalogue, a.sword(1));
  if (!item) return err_make(1, "BadSvrH", a.sword(1), kReqFetchItem);
  return put_chunks(link, kReqFetchItem, h->catalogue, item);
}

Err fetch_catalogue(ServerLink* link, const ArgBlock& a) {
  DatabaseHandle* h = nullptr;
  QB_TRY(database_of(link, a.word(0), kReqFetchCatalogue, &h));
  return put_chunks(link, kReqFetchCatalogue, h->catalogue, nullptr);
}

// Request 54: the parts of the catalogue the client's mask names (the
// chunk writer's options; only those that choose and shape items).  The
// position word is reserved: 0, the whole catalogue.
Err fetch_parts(ServerLink* link, const ArgBlock& a) {
  DatabaseHandle* h = nullptr;
  QB_TRY(database_of(link, a.word(0), kReqPlainQuery, &h));
  constexpr uint32_t kPartBits = kWriteUpdatable | kWriteNotUpdatable | kWriteTables | kWriteOthers |
                                 kWriteItemFields | kWriteTableFields | kWriteFullFields | kWriteStoredOnly;
  const uint32_t mask = a.word(1);
  if (mask & ~kPartBits) return err_make(1, "RpcSize", static_cast<int>(mask));
  if (a.word(2) != 0) return err_make(1, "RpcSize", a.sword(2));
  return put_chunks(link, kReqPlainQuery, h->catalogue, nullptr, mask);
}

// Request 59: a design the client made, sent as catalogue chunks, applied
// to the database as a local design save would (tables, then items, in one
// update bracket), then the file is written back.  The stations holding
// the file hear that its catalogue changed once the reply has gone.
Err catalogue_operation(ServerLink* link, const ArgBlock& a) {
  DatabaseHandle* h = nullptr;
  QB_TRY(database_of(link, a.word(0), kReqCatalogueOperation, &h));
  // No catalogue of this station is lent to clients: only a sent design.
  if (a.word(1) != 0) return held_bad_handle(a.word(1), kReqCatalogueOperation);
  const uint32_t length = flagged_length(a.word(3));
  QB_TRY(request_check_length(length, kDesignLimit));
  std::vector<uint8_t> chunks;
  QB_TRY(rpc_get_block(link, &chunks, kDesignLimit));
  if (chunks.size() != length) return request_check_length(length, 0);
  QB_TRY(design_allowed(link, a.word(0), h, DesignChange::kItems));
  if (!h->catalogue || !h->catalogue->handle) return err_make(1, "BadSvrH", a.sword(0), kReqCatalogueOperation);
  DatabaseCatalogue* working = nullptr;
  QB_TRY(cat_derive(nullptr, &working));
  Err e = cat_item_read_chunks(working, {chunks.data(), static_cast<long>(chunks.size())}, nullptr, false);
  if (!e) e = cat_design_apply(h->catalogue->handle, working, (a.word(2) & 1) != 0, false);
  e = cat_release(working, e);
  if (!e) e = dbfile_flush(h, Err());
  if (!e) link->design_changed = h;
  return e;
}

// Request 62 (this program's own): a password the client typed, checked
// here, since a client is sent marks in place of the passwords.  The block
// is {file, length, wanted, user}:
//   user 0: the log-in (wanted Browse) or a confirmation (wanted Full
//     access): the first user of this station's block with that password
//     whose rights hold one of `wanted` (0: any) gets its design rights on
//     the link for that database (net/sharing/design_rights.h); a password nobody
//     has is "BadPass", one without the full access asked for "BadPass5";
//     a refused log-in leaves the link without them, a refused
//     confirmation leaves the link's rights as they were;
//   a user id: whether the password is that user's (the old password of a
//     change): "BadPass1" when not; the link's rights stay as they were.
// The reply is {user, its rights}.  A host's wrong passwords slow it down
// (net/sharing/password_guesses.h).
Err prove_password(ServerLink* link, const ArgBlock& a) {
  DatabaseHandle* h = nullptr;
  QB_TRY(database_of(link, a.word(0), kReqProvePassword, &h));
  const uint32_t length = a.word(1), wanted = a.word(2), for_user = a.word(3);
  // Words checked before anything changes; the text is read whatever they
  // hold, to keep the link in step (a length past the limit resets it).
  Err bad;
  if (wanted & ~kPwAllRights) bad = err_make(1, "RpcSize", static_cast<int>(wanted));
  else if (for_user != 0 && !passwd_is_user(for_user)) bad = err_make(1, "RpcSize", static_cast<int>(for_user));
  std::string typed;
  QB_TRY(rpc_getargs(link, kTagText, nullptr, 0));
  Err e = rpc_get_text(link, length, kPasswordLimit, &typed);
  if (!e) e = std::move(bad);
  if (!e && !h->catalogue) e = err_make(1, "BadSvrH", a.sword(0), kReqProvePassword);
  // A station that has guessed wrong too often waits before it is heard.
  PasswordGuesses& guesses = link->transport->password_guesses;
  if (!e) e = guesses.check(link->address.host);
  uint32_t who = 0;
  const PasswordBlock* block = h->catalogue ? &h->catalogue->passwd_locks : nullptr;
  // A password holding a NUL is nobody's.
  const bool plain = typed.find('\0') == std::string::npos;
  if (!e && plain && for_user) {
    const long at = passwd_entry_offset(block, for_user);
    const char* tab = at >= 0 ? std::strchr(block->data.bytes() + at, '\t') : nullptr;
    if (at >= 0 && passwd_text_equal(tab ? tab + 1 : "", typed.c_str())) who = for_user;
  } else if (!e && plain) {
    who = passwd_find_password(block, typed.c_str(), wanted);
    if (who == 1 || !passwd_is_user(who)) who = 0;
  }
  const bool known = !e && !who && !for_user && plain && (wanted & kPwFull) &&
                     passwd_is_user(passwd_find_password(block, typed.c_str(), 0));
  passwd_wipe(typed.data(), typed.size());
  QB_TRY(std::move(e));
  // A password that is someone's (without the full access asked for) is
  // no guess.
  if (who) guesses.right(link->address.host);
  else if (!known) guesses.wrong(link->address.host);
  // A refused log-in leaves the link without a proven user; a refused
  // confirmation of full access leaves the log-in as it was, so that a
  // station that typed its own (lesser) password there still reads the
  // records it reads.
  if (!for_user && (who || !(wanted & kPwFull))) held_find(link, kHeldDatabase, a.word(0))->user = who;
  if (!who) return err_make(1, for_user ? "BadPass1" : known ? "BadPass5" : "BadPass");
  uint8_t reply[8];
  put_le32(reply, who);
  put_le32(reply + 4, passwd_get_rights(block, who, 0, block));
  return rpc_putargs(link, kReqProvePassword, reply, sizeof reply);
}

Err clear_rebuild(ServerLink* link, const ArgBlock& a) {
  DatabaseHandle* h = nullptr;
  QB_TRY(database_of(link, a.word(0), kReqClearRebuild, &h));
  if (a.word(2) == 3) {
    if (a.word(1) == 1) h->file->flags &= ~kFileNoTablesYet;
    if (a.word(1) == 2) h->file->flags &= ~kFileNewDesign;
  }
  return {};
}

// Request 50: the station's server groupings under their password-editing
// lock (kind 0 reads, 2 edits and is held for the link).  A database's own
// password lock through its server is not served yet.
// Request 50 with a file handle: the database's own password lock, taken
// on this station's catalogue of it (kind 0 only reads) and held for the
// link; the block's bytes go back.
Err file_passwords_take(ServerLink* link, const ArgBlock& a) {
  DatabaseHandle* h = nullptr;
  QB_TRY(database_of(link, a.word(0), kReqPasswordsTake, &h));
  const int kind = a.sword(1);
  if (kind < 0 || kind > 2) return err_make(1, "RpcSize", kind);
  if (!h->catalogue) return err_make(1, "BadSvrH", a.sword(0), kReqPasswordsTake);
  PasswordBlock* block = nullptr;
  QB_TRY(cat_passwd_lock_take(h->catalogue, kind, &block));
  uint32_t handle = 0;
  if (kind > 0) handle = held_take(link, kHeldPasswords, h->catalogue, h, static_cast<uint32_t>(kind));
  // The client sees who has a password, never the password.
  std::vector<uint8_t> masked;
  Err e = passwd_masked_copy(block->data.empty() ? nullptr : reinterpret_cast<const uint8_t*>(block->data.bytes()),
                             block->data.empty() ? 0 : block->length, &masked);
  const uint32_t length = static_cast<uint32_t>(masked.size());
  uint8_t reply[12];
  put_le32(reply, static_cast<uint32_t>(kind));
  put_le32(reply + 4, length);
  put_le32(reply + 8, 0);
  if (!e) e = rpc_putargs(link, kReqPasswordsTake, reply, sizeof reply);
  if (!e) e = rpc_put_block(link, length ? masked.data() : nullptr, length);
  if (e && kind > 0) return held_release(link, kHeldPasswords, handle, e);
  return e;
}

// Request 51 with a file handle: the edited block stored (only from the
// holder of the editing lock, and only a sound block), then the lock given
// back.
Err file_passwords_release(ServerLink* link, const ArgBlock& a) {
  DatabaseHandle* h = nullptr;
  QB_TRY(database_of(link, a.word(0), kReqPasswordsRelease, &h));
  const int kind = a.sword(1);
  const bool sent = a.word(2) != 0;
  std::vector<uint8_t> edited;
  QB_TRY(rpc_get_block(link, &edited, kImageLimit));
  HeldObject* held =
      kind > 0 ? held_find_object(link, kHeldPasswords, h->catalogue, static_cast<uint32_t>(kind)) : nullptr;
  if (sent && (!held || kind != 2)) return err_make(1, "PlckF2");
  Err e = sent ? design_allowed(link, a.word(0), h, DesignChange::kPasswords) : Err();
  if (sent && !e) {
    // The client holds marks where the passwords are: each goes back to
    // the password stored for the user it names, so that an edit of one
    // user loses or blanks nobody's password.
    std::vector<uint8_t> restored;
    e = passwd_restore_marks(&h->catalogue->passwd_locks, edited.data(), static_cast<long>(edited.size()),
                             &restored);
    const long n = static_cast<long>(restored.size());
    if (!e) e = h->catalogue->handle->store_passwords(n > 0 ? restored.data() : nullptr, n);
    if (!e) e = h->catalogue->handle->flush(Err());
    passwd_wipe_bytes(&restored);
  }
  passwd_wipe_bytes(&edited);
  if (held) e = held_release(link, kHeldPasswords, held->handle, e);
  return e;
}

Err passwords_take(ServerLink* link, const ArgBlock& a) {
  if (a.word(0) != 0) return file_passwords_take(link, a);
  const int kind = a.sword(1);
  if (kind != 0 && kind != 2) return err_make(1, "RpcSize", kind);
  std::vector<uint8_t> stored, bytes;
  QB_TRY(share_groupings_take(kind, &stored));
  uint32_t handle = 0;
  if (kind == 2) handle = held_take(link, kHeldSharePasswords, nullptr, nullptr, 2);
  // A password given to a grouping's user stays here too.
  Err e = passwd_masked_copy(stored.data(), static_cast<long>(stored.size()), &bytes);
  passwd_wipe_bytes(&stored);
  uint8_t reply[12];
  put_le32(reply, static_cast<uint32_t>(kind));
  put_le32(reply + 4, static_cast<uint32_t>(bytes.size()));
  put_le32(reply + 8, 0);
  if (!e) e = rpc_putargs(link, kReqPasswordsTake, reply, sizeof reply);
  if (!e) e = rpc_put_block(link, bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (e && kind == 2) return held_release(link, kHeldSharePasswords, handle, e);
  return e;
}

// Request 51: the groupings given back, stored first when a changed table
// comes with them.
Err passwords_release(ServerLink* link, const ArgBlock& a) {
  if (a.word(0) != 0) return file_passwords_release(link, a);
  const int kind = a.sword(1);
  std::vector<uint8_t> changed;
  const bool sent = a.word(2) != 0;
  QB_TRY(rpc_get_block(link, &changed, kImageLimit));
  HeldObject* held = kind == 2 ? held_find_object(link, kHeldSharePasswords, nullptr, 2) : nullptr;
  // A table is taken only from the station that holds the editing lock:
  // one sent without asking for that lock is refused too.
  if ((kind == 2 || sent) && !held) return err_make(1, "PlckS2");
  Err e;
  if (sent) {
    // The marks of the groupings sent go back to the passwords kept here.
    std::vector<uint8_t> kept, restored;
    PasswordBlock stored;
    e = share_groupings_take(0, &kept);
    if (!e) e = passwd_load(&stored, kept.data(), static_cast<long>(kept.size()));
    passwd_wipe_bytes(&kept);
    if (!e) e = passwd_restore_marks(&stored, changed.data(), static_cast<long>(changed.size()), &restored);
    passwd_free(&stored);
    if (!e) e = share_groupings_release(0, &restored);
    passwd_wipe_bytes(&restored);
  }
  passwd_wipe_bytes(&changed);
  if (held) e = held_release(link, kHeldSharePasswords, held->handle, e);
  return e;
}

// The request's argument block, as the table sizes it.
Err read_block(ServerLink* link, const RequestShape& shape, std::vector<uint8_t>* out) {
  out->assign(shape.argument_bytes, 0);
  return rpc_getargs(link, -1, out->data(), out->size());
}

}  // namespace

Err server_resolve_name(const char* name, char* out, size_t size) {
  // Only names of the "//station/share/path" form lead into a share;
  // anything else (an absolute path of this host, "Share::" names, a name
  // without a share) is refused here.
  const bool unc = (name[0] == '/' || name[0] == '\\') && (name[1] == '/' || name[1] == '\\');
  if (!unc) return err_make(1, "BadSvrN", name);
  uint32_t fs = 0;
  if (Err e = net_path_translate(0, 0, name, out, size, &fs)) return e.is_error() ? e : err_make(1, "BadSvrN", name);
  // The share's own folder, from the name's second part.
  size_t share_start = 2;
  while (name[share_start] && name[share_start] != '/' && name[share_start] != '\\') ++share_start;
  if (!name[share_start]) return {};
  ++share_start;
  size_t share_end = share_start;
  while (name[share_end] && name[share_end] != '/' && name[share_end] != '\\') ++share_end;
  char folder[512];
  if (Err e = share_local_path(name + share_start, share_end - share_start, folder, sizeof folder)) return e;
  return share_path_confined(folder, out, name);
}

Err server_run_request(ServerLink* link, int request) {
  if (request == kReqNotifierTurn) return Err::status(1);
  // A server standing in for an earlier build knows none of this
  // program's own requests after 62.
  if (request == kReqRunStatement && !link->transport->serves_own_forms()) return request_unknown(request);
  const RequestShape* shape = request_shape(request);
  if (!shape) return request_unknown(request);
  std::vector<uint8_t> block;
  QB_TRY(read_block(link, *shape, &block));
  const ArgBlock a(block.data(), block.size());
  switch (request) {
    case kReqOpenFile: return open_file(link, a);
    case kReqCloseFile: return close_file(link, a);
    case kReqFlushFile: return flush_file(link, a);
    case kReqSurrogate: return surrogate(link, a);
    case kReqFileVersion: return file_version(link, a);
    case kReqWordThree: {
      uint8_t reply[4];
      put_le32(reply, 3);
      return rpc_putargs(link, kReqWordThree, reply, sizeof reply);
    }
    case kReqLayoutLock: return layout_lock_request(link, a);
    case kReqWriteKey: return write_key(link, a);
    case kReqDeleteKey: return delete_key(link, a);
    case kReqCursorOpen: return cursor_open_request(link, a);
    case kReqCursorSeekKey: return cursor_seek(link, a);
    case kReqCursorRead: return cursor_read(link, a);
    case kReqCursorWrite: return cursor_write(link, a);
    case kReqCursorDelete: return cursor_delete(link, a);
    case kReqCursorFree: {
      RecordCursor* c = nullptr;
      QB_TRY(cursor_of(link, a.word(0), kReqCursorFree, &c));
      return held_release(link, kHeldStoreCursor, a.word(0), Err());
    }
    case kReqCursorPosition: return cursor_position(link, a);
    case kReqDeleteAllRecords: return cursor_delete_all(link, a);
    case kReqCursorLocked: return cursor_locked(link, a);
    case kReqWindowLock: {
      DatabaseHandle* h = nullptr;
      QB_TRY(database_of(link, a.word(0), kReqWindowLock, &h));
      return server_layout_lock(link, h->file, a.sword(1));
    }
    case kReqClearRebuild: return clear_rebuild(link, a);
    case kReqProvePassword: return prove_password(link, a);
    case kReqPasswordsTake: return passwords_take(link, a);
    case kReqPasswordsRelease: return passwords_release(link, a);
    case kReqFetchItem: return fetch_item(link, a);
    case kReqFetchCatalogue: return fetch_catalogue(link, a);
    case kReqPlainQuery: return fetch_parts(link, a);
    case kReqCatalogueOperation: return catalogue_operation(link, a);
    case kReqMerge: return server_remote_merge(link, a.word(0));
    case kReqValueListQuery: return server_value_list_query(link, a);
    case kReqQueryView: return server_query_view(link, a);
    case kReqRunStatement: return server_run_statement(link, a);
    case kReqStoreQuery: return server_store_query(link, a);
    case kReqNumberItem: return server_number_item(link, a);
    case kReqRefreshQueries: return server_refresh_queries(link, a);
    case kReqReplaceFile: return server_replace_file(link, a);
    case kReqOpenRecords: return server_open_records(link, a);
    case kReqCursorStep: return server_set_step(link, a);
    case kReqRecordSetSeek: return server_set_seek(link, a);
    case kReqRecordSetCursors: return server_set_hold(link, a);
    case kReqCursorForRecord: return server_set_store_cursor(link, a);
    case kReqCursorSync: return server_set_sync(link, a);
    case kReqRunAttach: return server_run_attach(link, a);
    case kReqRunRead: return server_run_read(link, a);
    case kReqRunEnd: return server_run_end(link, a);
    case kReqViewStoreRecord: return server_view_store_record(link, a);
    case kReqLinkFields: return server_view_set_link_fields(link, a);
    default:
      return request_unknown(request);
  }
}

// ---- Change notices -------------------------------------------------------

namespace {

// Tells every other station that holds the database (through a server link
// of this transport) that its records changed: a notice naming the file by
// that station's own handle.  Who is told is worked out before the first
// notice goes.
void notify_others(ServerLink* link, DatabaseHandle* database) {
  struct Told {
    StationAddress address;
    uint32_t handle;
  };
  std::vector<Told> told;
  for (ServerLink* other : rpc_links(*link->transport)) {
    if (other == link || other->kind != kServerLink || !other->open()) continue;
    if (HeldObject* held = held_find_object(other, kHeldDatabase, database))
      told.push_back({other->address, held->handle});
  }
  // Nobody is waited for: the transport resends each notice as the
  // server's coroutines and idle procedure poll it.
  for (const Told& t : told)
    link->transport->send_notice_later(t.address, t.handle, kNoticeRecordsChanged, true).ignore();
}

}  // namespace

void server_notify_records_changed(ServerLink* link, DatabaseHandle* database) { notify_others(link, database); }

// ---- Coroutines -------------------------------------------------------------

void server_coroutine(void* argument) {
  const ServerStart start = *static_cast<ServerStart*>(argument);
  Transport& t = *start.transport;
  t.running_servers++;
  coroutine_acquire();
  ServerLink* link = nullptr;
  if (!rpc_link_create(t, start.address, kServerLink, "", start.datagram_size, start.data_size, &link)) {
    ++g_active;
    // The idle procedure rests while nobody is served: from now on it
    // watches this station's files (server_idle).
    wind_idle_nudge();
    while (link->open()) {
      if (link->wait_token == -2) {
        // Another coroutine has the link's turn.
        rpc_poll_wimp();
        continue;
      }
      int request = 0;
      rpc_set_current_link(link);
      Err read = rpc_read_call(link, &request, t.quiet_link_ms());
      if (read) {
        rpc_set_current_link(nullptr);
        // A station quiet for long is asked whether it is there; one that
        // does not answer is gone (killed, or its host cut off), and its
        // link ends here, so that its record locks go with it.
        if (read.number() == 165 && link->open() && !rpc_link_alive(link)) {
          event_log_warning("Station %.40s stopped answering: its link is closed",
                            station_name(link->address, 0).c_str());
          rpc_link_close(link);
        }
        continue;  // traced only; the loop ends when the link closes
      }
      if (link->wait_token > 0 && request == link->wait_token) {
        link->wait_token = -2;  // the turn passes to the waiting coroutine
        rpc_set_current_link(nullptr);
        continue;
      }
      link->changed_database = nullptr;
      link->design_changed = nullptr;
      t.poll_notices();
      Err result = server_run_request(link, request);
      // A merge that started replies by itself, from its own turn.
      const bool replies_itself = request == kReqMerge && !result;
      if (link->wait_token != -2 && !replies_itself) rpc_reply(link, request, result).ignore();
      rpc_set_current_link(nullptr);
      // Whatever lock the request gave up goes to a station waiting for it.
      t.lock_waits.request_ended();
      if (DatabaseHandle* changed = link->changed_database) {
        link->changed_database = nullptr;
        if (!result) notify_others(link, changed);
        // The stations were told of what the request wrote (the one that
        // made it knows): the serving station's poll does not tell them
        // again.
        net_record_writes_told(changed->file);
        // This station's own windows on the file show the change too.
        if (!result) net_follow_served_records(changed->file);
      }
      if (DatabaseHandle* changed = link->design_changed) {
        // The other stations' menus and catalogues follow the new design.
        link->design_changed = nullptr;
        if (!result) station_notify_others(link, changed->file, kNoticeCatalogueChanged).ignore();
        // This station's own windows on the file follow it too.
        if (!result) net_follow_served_design(changed->file);
        // The rows the request wrote count as told.
        net_design_saves_told(changed->file);
      }
      // A cursor freed or a design applied may have let go of the last
      // user of a retired table.
      net_free_released_tables(Err()).ignore();
    }
    if (!link->layout_save.empty()) {
      // The station went in the middle of a layout save: the windows it
      // suspended here come back.
      rpc_set_current_link(link);
      server_layout_lock(link, nullptr, -2).ignore();
      rpc_set_current_link(nullptr);
    }
    while (link->users > 0) rpc_poll_wimp();
    --g_active;
    rpc_set_current_link(link);
    held_release_all(link).ignore();
    t.lock_waits.request_ended();
    rpc_set_current_link(nullptr);
    const StationAddress ended = link->address;
    rpc_link_free(link);
    // The station's next connect starts afresh: neither its record nor
    // the link's socket is kept for it.
    t.connection_end(ended);
    net_free_released_tables(Err()).ignore();
  }
  // The coroutine layer gives the turn up when the coroutine ends.
  t.running_servers--;
}

Err station_start_server(Transport& transport, const StationAddress& address, uint32_t datagram_size,
                         uint32_t data_size) {
  ServerStart start{&transport, address, datagram_size, data_size};
  return coroutine_spawn(server_coroutine, &start, sizeof start, 256 * 1024);
}

void server_install(Transport& transport) {
  net_install_table_retiring();
  Transport* t = &transport;
  transport.set_server_starter([t](const StationAddress& a, uint32_t datagram, uint32_t data) {
    return station_start_server(*t, a, datagram, data);
  });
}

int server_active_count() { return g_active.load(); }

uint32_t server_last_packet_tick(Transport& transport) {
  uint32_t last = 0;
  const uint32_t now = clock_tick_ms();
  for (ServerLink* link : rpc_links(transport))
    if (link->packet_count > 0 && (last == 0 || now - link->last_packet_time < now - last))
      last = link->last_packet_time;
  return last;
}

Err server_idle(void* handle, uint32_t* due) {
  Transport& t = *static_cast<Transport*>(handle);
  constexpr uint32_t kQuietMs = 50, kLongestMs = 250, kIdleMs = 100;
  const uint32_t began = clock_tick_ms();
  auto busy = [&] {
    const uint32_t last = server_last_packet_tick(t);
    return last != 0 && clock_tick_ms() - last < kQuietMs;
  };
  while (busy() && clock_tick_ms() - began < kLongestMs) rpc_poll_wimp();
  // Records written here, outside any station's request, are news for the
  // stations holding their files.
  net_record_writes_poll();
  // Change notices not yet acknowledged are resent when due.
  const bool notices = t.poll_notices() > 0;
  // With no station served there is nothing to watch: the procedure rests
  // (a station's connect comes to the receiver thread and its coroutine,
  // which need no idle time).
  *due = clock_tick_ms() + (busy() ? 0 : notices ? kQuietMs : server_links_open(t) ? kIdleMs : kIdleRestMs);
  return {};
}

bool server_links_open(Transport& transport) {
  for (ServerLink* link : rpc_links(transport))
    if (link->kind == kServerLink && link->open()) return true;
  return false;
}

Err server_idle_claim(Transport& transport) { return wind_idle_claim(server_idle, &transport, clock_tick_ms()); }

}  // namespace qb::net
