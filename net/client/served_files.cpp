#include "net/client/served_files.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/items/item_chunks.h"
#include "catalogue/items/item_flags.h"
#include "catalogue/items/catalogue_item.h"
#include "host/base/flex.h"
#include "net/transport/canonical_name.h"
#include "net/client/client_stubs.h"
#include "net/server/remote_merge.h"
#include "net/client/served_database.h"
#include "net/client/served_rows.h"
#include "net/transport/request_link.h"
#include "net/client/request_table.h"
#include "net/client/server_names.h"
#include "net/transport/station.h"
#include "net/server/stored_queries.h"
#include "net/server/query_views.h"
#include "net/client/served_statements.h"
#include "net/server/value_lists.h"
#include "storage/cursors/cursor_states.h"
#include "storage/handles/database_handle.h"
#include "storage/files/file_drivers.h"
#include "storage/trees/key_ref.h"
#include "storage/files/open_files.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "storage/remote/remote_files.h"
#include "storage/cursors/store_cursor.h"
#include "transfer/record_merge.h"
#include "net/layer.h"

namespace qb::net {

namespace {

// A position that leaves the server's cursor where it stands.
constexpr int32_t kNoMove = kMoveCurrent - 1;

// A file opened on its server.
struct ServedFile {
  RemoteFile file;
  std::string server_name;  // the station's name as the path gave it
  uint32_t changes = 0;     // change notices taken for it
};

Transport* g_transport = nullptr;
ServedNoticeListener g_listener = nullptr;

Transport* transport_in_use() { return g_transport ? g_transport : station_transport(); }

Err lookup(const char* path, char* canonical, size_t size, ServerLink** link) {
  return g_transport ? server_lookup_on(*g_transport, path, canonical, size, link)
                     : server_lookup(path, canonical, size, link);
}

// "//host/share/..." (after a "\x02<number>:" prefix): the host.
std::string host_of(const char* as_given) {
  if (as_given[0] != '/' || as_given[1] != '/') return "";
  const char* start = as_given + 2;
  const char* end = std::strchr(start, '/');
  return end ? std::string(start, end) : std::string(start);
}

Err open_served(const char* name, int32_t kind, bool read_only, void** remote_out) {
  *remote_out = nullptr;
  if (!served_name(name)) return {};
  char canonical[kCanonicalNameSize];
  ServerLink* link = nullptr;
  QB_TRY(lookup(name, canonical, sizeof canonical, &link));
  if (!link) return {};  // no other station serves it: a local file
  // Only databases are served: an exclusive open of another kind is
  // refused, one of a database kind is the server's own exclusive open.
  if (kind != kKindAny && !file_type_is_database(kind)) return err_make(1, "FileOpen", name);
  auto* served = new (std::nothrow) ServedFile;
  if (!served) return err_make(1, "flex2");
  const char* colon = name[0] == 2 ? std::strchr(name, ':') : nullptr;
  const char* as_given = colon ? colon + 1 : name;
  served->server_name = host_of(as_given);
  if (Err e = remote_open(link, canonical, as_given, kind == kKindAny ? -1 : kind, &served->file)) {
    delete served;
    return e;
  }
  if (!file_type_is_database(served->file.kind)) {
    Err e = remote_close(served->file);
    delete served;
    return e ? e : err_make(0, "ErBadType", "&C27");
  }
  *remote_out = served;
  return {};
}

Err close_served(void* remote, Err pending) {
  auto* served = static_cast<ServedFile*>(remote);
  Err e = served->file.link ? remote_close(served->file) : Err();
  delete served;
  return pending ? pending : e;
}

const void* server_of(const void* remote) { return static_cast<const ServedFile*>(remote)->file.link; }

const char* server_name_of(const void* remote) {
  return static_cast<const ServedFile*>(remote)->server_name.c_str();
}

uint32_t file_id_of(const void* remote) { return static_cast<const ServedFile*>(remote)->file.handle; }

// The parts of the catalogue the caller asks for (request 54), never fewer
// than stations exchange: a catalogue read here needs every kind of item
// and the tables' field lists.  With no mask, the whole catalogue (request
// 70).
Err fetch(void* remote, DatabaseCatalogue* catalogue, uint32_t part_mask) {
  std::vector<uint8_t> chunks;
  const RemoteFile& file = static_cast<ServedFile*>(remote)->file;
  QB_TRY(part_mask ? remote_fetch_parts(file, part_mask | kWriteStations, 0, 0, &chunks)
                   : remote_fetch_catalogue(file, &chunks));
  // "Changed since stored" is each station's own mark: the server's mark
  // on its items says nothing here, and an item taken with it would keep
  // every later fetch out (a changed item is left as it is).
  std::unordered_set<const CatalogueItem*> own;
  for (const CatalogueItem* i = catalogue->items; i; i = i->next)
    if (i->flags & kItemChanged) own.insert(i);
  Err e = cat_item_read_chunks(catalogue, {chunks.data(), static_cast<long>(chunks.size())}, nullptr, false);
  for (CatalogueItem* i = catalogue->items; i; i = i->next)
    if ((i->flags & kItemChanged) && !own.count(i)) i->flags &= ~kItemChanged;
  // Fields another station made have serials of their own (see
  // served_database.cpp): new ones made here come after them.
  if (!e) cat_recompute_serial(catalogue);
  return e;
}

uint32_t changes_of(const void* remote) {
  served_files_poll_notices();
  return static_cast<const ServedFile*>(remote)->changes;
}

Err read_rows(void* remote, int32_t table, std::vector<std::vector<uint8_t>>* images) {
  return served_read_system_rows(static_cast<ServedFile*>(remote)->file, table, images);
}

Err read_row_at(void* remote, int32_t table, const std::vector<uint8_t>& key, std::vector<uint8_t>* image,
                bool* found) {
  return served_read_system_row(static_cast<ServedFile*>(remote)->file, table, key, image, found);
}

Err flush_served(void* remote) { return remote_flush(&static_cast<ServedFile*>(remote)->file, Err()); }

Err version_of(void* remote, uint32_t new_version, uint32_t* version_out) {
  return remote_version(static_cast<ServedFile*>(remote)->file, new_version, version_out);
}

Err passwords_take(void* remote, int kind, FlexAnchor* block, long* length) {
  *length = 0;
  std::vector<uint8_t> bytes;
  QB_TRY(remote_passwords_take(static_cast<ServedFile*>(remote)->file, kind, &bytes));
  if (!bytes.empty()) {
    if (Err e = flex_alloc(static_cast<long>(bytes.size()), block)) {
      if (kind > 0) remote_passwords_release(static_cast<ServedFile*>(remote)->file, kind, nullptr).ignore();
      return e;
    }
    std::memcpy(block->bytes(), bytes.data(), bytes.size());
    std::fill(bytes.begin(), bytes.end(), 0);
  }
  *length = static_cast<long>(bytes.size());
  return {};
}

Err passwords_release(void* remote, int kind, const uint8_t* edited, long length, bool sent) {
  std::vector<uint8_t> bytes;
  if (sent && length > 0) bytes.assign(edited, edited + length);
  Err e = remote_passwords_release(static_cast<ServedFile*>(remote)->file, kind, sent ? &bytes : nullptr);
  std::fill(bytes.begin(), bytes.end(), 0);
  return e;
}

Err check_password(void* remote, const char* password, uint32_t wanted, uint32_t for_user, PasswdProof* proof) {
  return remote_prove_password(static_cast<ServedFile*>(remote)->file, password, &proof->user, wanted, for_user,
                               &proof->rights);
}

Err send_design(void* remote, const uint8_t* chunks, long length, uint32_t flags) {
  if (length < 0) return request_check_length(0, 0);
  return rpc_req59(static_cast<ServedFile*>(remote)->file, flags, chunks, static_cast<uint32_t>(length));
}

Err write_row(void* remote, int32_t table, const std::vector<uint8_t>& old_key, const std::vector<uint8_t>& image,
              uint32_t key_length) {
  return remote_write_key(static_cast<ServedFile*>(remote)->file, table, old_key, key_length, image, 0);
}

Err delete_row(void* remote, int32_t table, const std::vector<uint8_t>& key) {
  return remote_delete_key(static_cast<ServedFile*>(remote)->file, table, key, 0);
}

// --- The driver ---------------------------------------------------------------------

// A record cursor's own cursor on the server, opened at its first use.
struct ServedCursor final : CursorDriverState {
  RemoteCursor cursor;
  bool open = false;
  bool locked = false;  // holding or editing: the server has the record lock
  ~ServedCursor() override {
    if (open) remote_cursor_free(&cursor).ignore();
  }
};

ServedFile* served_file_of(const RecordCursor* c) {
  DatabaseHandle* h = dbhandle_of_table(c->table);
  return h && h->file ? static_cast<ServedFile*>(h->file->remote) : nullptr;
}

Err served_cursor(RecordCursor* c, ServedCursor** out) {
  if (!c->driver_state) {
    auto state = std::make_unique<ServedCursor>();
    c->driver_state = std::move(state);
  }
  auto* s = static_cast<ServedCursor*>(c->driver_state.get());
  if (!s->open) {
    ServedFile* f = served_file_of(c);
    if (!f) return record_damaged_error();
    QB_TRY(remote_cursor_open(f->file, c->table_number, c->lock_mode, &s->cursor));
    s->open = true;
  }
  *out = s;
  return {};
}

Err put_image(const RemoteRecord& r, ByteBuffer* entry) {
  QB_TRY(buffer_ensure(entry, static_cast<uint32_t>(r.image.size())));
  if (!r.image.empty()) std::memcpy(buffer_bytes(entry), r.image.data(), r.image.size());
  entry->length = static_cast<uint32_t>(r.image.size());
  entry->key_length = r.key_length;
  entry->offset = 0;
  entry->flags = 0;
  return {};
}

Err served_read(RecordCursor* c, int32_t* request, uint32_t* count_out, void*, ByteBuffer* entry) {
  ServedCursor* s = nullptr;
  QB_TRY(served_cursor(c, &s));
  RemoteRecord r;
  QB_TRY(remote_cursor_read(s->cursor, *request, &r));
  *count_out = r.count;
  if (r.position == kPositionNone) {
    buffer_set_empty(entry);
    return {};
  }
  QB_TRY(put_image(r, entry));
  *request = r.position;
  return {};
}

Err served_unpack(RecordBuffer* b, ByteBuffer* entry) { return database_file_driver().unpack(b, entry); }

Err served_pack(RecordBuffer* b, ByteBuffer* entry, uint32_t flags) {
  return database_file_driver().pack(b, entry, flags);
}

std::vector<uint8_t> bytes_of(ByteBuffer* b, uint32_t from, uint32_t length) {
  const uint8_t* p = buffer_bytes(b) + from;
  return std::vector<uint8_t>(p, p + length);
}

// Gives up the server's record lock, leaving its cursor where it stands.
Err unlock(ServedCursor* s) {
  if (!s->locked) return {};
  int32_t reached = 0;
  Err e = remote_cursor_lock(s->cursor, kNoMove, kStateReading, &reached);
  s->locked = false;
  return e;
}

// A new record whose surrogate field is still null takes the server's next
// number: taken, not looked at, so two stations adding at once each get
// their own.
Err take_surrogate(RecordCursor* c, bool* taken_out) {
  *taken_out = false;
  FieldDesc* id = table_surrogate_field(c->table);
  if (!id || recbuf_identifier(c->table, c->record) > 0) return {};
  ServedFile* f = served_file_of(c);
  if (!f) return record_damaged_error();
  uint32_t next = 0;
  QB_TRY(remote_next_surrogate(f->file, static_cast<uint32_t>(c->table_number), 1, &next));
  TypedValue value;
  value.word = static_cast<int32_t>(next);
  QB_TRY(recbuf_store_value(id, c->record, &value));
  *taken_out = true;
  return {};
}

int32_t surrogate_of(RecordCursor* c) {
  const int32_t identifier = recbuf_identifier(c->table, c->record);
  return identifier > 0 ? identifier : kSurrogateKeep;
}

// A record of the file is about to change through this station: rows a
// query read from it before are not current any more, whether or not the
// server takes the change.
void note_record_change(const RecordCursor* c) {
  DatabaseHandle* h = dbhandle_of_table(c->table);
  if (h && h->file) ++h->file->served_changes;
}

// The record layer has packed the new record into `packed`.
Err served_write(RecordCursor* c, uint32_t, uint32_t) {
  ServedCursor* s = nullptr;
  QB_TRY(served_cursor(c, &s));
  FieldDesc* id = table_surrogate_field(c->table);
  const TypedValue* held = id ? recbuf_current_value(id, c->record) : nullptr;
  if (id && (!held || value_is_null(kTypeInteger, *held) || held->word <= 0) && remote_takes_own_forms(s->cursor)) {
    // The server numbers the record as it stores it: one call, not two.
    if (!c->packed) {
      QB_TRY(buffer_create(0, &c->packed));
      QB_TRY(served_pack(c->record, c->packed, 0));
    }
    ByteBuffer* p = c->packed;
    note_record_change(c);
    uint32_t number = 0;
    QB_TRY(remote_cursor_write_identified(s->cursor, p->key_length, bytes_of(p, 0, p->length), &number));
    if (number == 0) return {};
    // The station's record and image hold the number as stored.
    TypedValue value;
    value.word = static_cast<int32_t>(number);
    QB_TRY(recbuf_store_value(id, c->record, &value));
    return served_pack(c->record, c->packed, 0);
  }
  bool taken = false;
  QB_TRY(take_surrogate(c, &taken));
  if (taken || !c->packed) {
    if (!c->packed) QB_TRY(buffer_create(0, &c->packed));
    QB_TRY(served_pack(c->record, c->packed, 0));
  }
  ByteBuffer* p = c->packed;
  note_record_change(c);
  return remote_cursor_write(s->cursor, {}, p->key_length, bytes_of(p, 0, p->length), surrogate_of(c), 0);
}

Err served_replace(RecordCursor* c, uint32_t) {
  ServedCursor* s = nullptr;
  QB_TRY(served_cursor(c, &s));
  RecordBuffer* b = c->record;
  ByteBuffer* entry = b->entry;
  if (!entry || !buffer_has_record(entry)) return record_damaged_error();
  const std::vector<uint8_t> old_key = bytes_of(entry, static_cast<uint32_t>(entry->offset), entry->key_length);
  if (!c->packed) QB_TRY(buffer_create(0, &c->packed));
  QB_TRY(served_pack(b, c->packed, 0));
  ByteBuffer* p = c->packed;
  note_record_change(c);
  if (s->locked && remote_takes_own_forms(s->cursor)) {
    // Stored and unlocked in one call.
    QB_TRY(remote_cursor_write_release(s->cursor, old_key, p->key_length, bytes_of(p, 0, p->length)));
    s->locked = false;
  } else {
    QB_TRY(remote_cursor_write(s->cursor, old_key, p->key_length, bytes_of(p, 0, p->length), kSurrogateKeep, 0));
    QB_TRY(unlock(s));
  }
  c->state = kStateReading;
  // What was stored is the record now.
  return served_unpack(b, p);
}

Err served_remove(RecordCursor* c, uint32_t flags) {
  RecordBuffer* b = c->record;
  if (cursor_state_is_new(c->state)) {
    b->flags &= ~kBufferWholeRecord;
    return {};
  }
  if ((flags & kCursorByState) && c->state != kStateEditing && c->state != kStateFieldChanged) return {};
  ServedCursor* s = nullptr;
  QB_TRY(served_cursor(c, &s));
  ByteBuffer* entry = b->entry;
  if (!entry || !buffer_has_record(entry) || recbuf_keys_null(b, true)) return {};
  const std::vector<uint8_t> key = bytes_of(entry, static_cast<uint32_t>(entry->offset), entry->key_length);
  note_record_change(c);
  QB_TRY(remote_cursor_delete(s->cursor, key, 0));
  QB_TRY(unlock(s));
  c->state = kStateReading;
  b->flags &= ~kBufferWholeRecord;
  return {};
}

// A cursor over a whole served table has its server delete every record
// in one request; a cursor over part of one deletes record by record.
Err served_remove_all(RecordCursor* c, bool* done_out) {
  *done_out = false;
  if (c->key_range || c->parent || c->query_run) return {};
  ServedCursor* s = nullptr;
  QB_TRY(served_cursor(c, &s));
  if (cursor_state_is_new(c->state)) c->state = kStateReading;
  QB_TRY(unlock(s));
  QB_TRY(remote_cursor_delete_all(s->cursor));
  *done_out = true;
  c->state = kStateReading;
  c->record->flags &= ~kBufferWholeRecord;
  return {};
}

Err served_seek(RecordCursor* c, const KeyRef* key, int mode, bool* found_out) {
  *found_out = false;
  ServedCursor* s = nullptr;
  QB_TRY(served_cursor(c, &s));
  std::vector<uint8_t> bytes;
  if (key && key->length > 0) {
    const uint8_t* p = key_ref_bytes(*key);
    bytes.assign(p, p + key->length);
  }
  QB_TRY(remote_cursor_seek(s->cursor, bytes, key ? mode : 0));
  if (!key) return {};
  // Found when the record the cursor now stands before has the key.
  RemoteRecord r;
  QB_TRY(remote_cursor_read(s->cursor, kMoveCurrent, &r));
  if (r.position != kPositionNone && r.key_length <= r.image.size())
    *found_out = key_ref_compare(*key, r.image.data(), r.key_length) == 0;
  return {};
}

// The record the server's cursor stands on, read again under its lock:
// when it is no longer the one the buffer holds, it goes into the buffer.
Err take_locked_record(RecordCursor* c, const RemoteRecord& r) {
  if (r.position == kPositionNone) return err_make(1, "ErLockNoRec");
  RecordBuffer* b = c->record;
  ByteBuffer* entry = b->entry;
  if (entry && entry->offset == 0 && entry->key_length == r.key_length && entry->length == r.image.size() &&
      (r.image.empty() || std::memcmp(buffer_bytes(entry), r.image.data(), r.image.size()) == 0))
    return {};
  recbuf_mark_all_unread(b);
  QB_TRY(recbuf_entry_copy(b, &entry));
  QB_TRY(put_image(r, entry));
  c->count = static_cast<int32_t>(r.count);
  return served_unpack(b, entry);
}

// Takes the server's record lock of state 1 or 2 on the record read last.
Err lock(RecordCursor* c, int32_t state) {
  if (state == kStateEditing) {
    CursorDatabase db;
    QB_TRY(cursor_database_of(c->table, &db));
    if (db.read_only) return err_make(1, "ErRdOnly");
  }
  if (c->position < 0 || !cursor_has_record(c)) return err_make(1, "ErLockNoRec");
  ServedCursor* s = nullptr;
  QB_TRY(served_cursor(c, &s));
  int32_t reached = -1;  // until the server answers
  RemoteRecord r;
  bool read_back = false;
  // A lock that another station holds for a moment (its own locked change)
  // is waited for on the server rather than refused.
  Err e = remote_cursor_lock_read(s->cursor, kMoveCurrent, state, kServedLockWaitMs, &reached, &r, &read_back);
  if (reached >= 0) s->locked = reached > kStateReading;
  // Another station may have stored the record since this one read it: the
  // edit starts from the record as it stands under the lock, or the other
  // station's change would be written over and lost.  A server of an
  // earlier build sends it only when asked.
  if (!e && !read_back) e = remote_cursor_read(s->cursor, kMoveCurrent, &r);
  if (!e) e = take_locked_record(c, r);
  if (e) {
    // A refused lock leaves the locks as they were.
    if (reached >= 0) unlock(s).ignore();
    return e;
  }
  c->state = state;
  return {};
}

Err served_set_mode(RecordCursor* c, FieldDesc* field, int32_t s) {
  if (s == kStateEditing && field && field->type == kTypeFormula) {
    char name[192];
    field_qualified_name(field, name, sizeof name);
    return err_make(1, "ErFrmRd", name);
  }
  switch (s) {
    case kStateLockShared:
    case kStateLockExclusive:
      // Whole-table locks are the server's to count.
      c->lock_mode = s == kStateLockShared ? kLockShared : kLockExclusive;
      return {};
    case kStateReading:
    case kStateIdle:
      QB_TRY(cursor_store_pending_edit(c));
      if (c->driver_state) QB_TRY(unlock(static_cast<ServedCursor*>(c->driver_state.get())));
      c->state = s;
      return {};
    case kStateCancel:
      if (c->state == kStateEditing || c->state == kStateHolding) {
        if (c->driver_state) QB_TRY(unlock(static_cast<ServedCursor*>(c->driver_state.get())));
        c->state = kStateReading;
      } else if (c->state == kStateNewBlankChanged || c->state == kStateNewCopyChanged) {
        c->state = c->state == kStateNewBlankChanged ? kStateNewBlank : kStateNewCopy;
      } else {
        return {};
      }
      recbuf_clear_bit2(c->record);
      return {};
    case kStateNewBlank:
    case kStateNewRoot:
    case kStateNewCopy:
      if (c->driver_state) QB_TRY(unlock(static_cast<ServedCursor*>(c->driver_state.get())));
      QB_TRY(cursor_prepare_new_record(c, s == kStateNewCopy));
      c->state = s == kStateNewBlank && !c->parent ? kStateNewRoot : s;
      return {};
    case kStateNewBlankChanged:
    case kStateNewCopyChanged:
      // A new record typed into (a window marks it so): left unmarked, the
      // store that followed found nothing to store, and the record typed
      // into a served table was lost without a word.
      if (cursor_state_is_new(c->state)) c->state = s;
      return {};
    case kStateHolding:
      return c->state == kStateHolding ? Err() : lock(c, kStateHolding);
    case kStateEditing:
    case kStateFieldChanged:
    case kStatePrepareDelete:
      if (cursor_state_is_new(c->state)) {
        if (field) recbuf_invalidate_dependants(field, c->record);
        if (c->state == kStateNewCopy || c->state == kStateNewCopyChanged)
          c->state = kStateNewCopyChanged;
        else
          c->state = kStateNewBlankChanged;
        return {};
      }
      if (field) recbuf_invalidate_dependants(field, c->record);
      if (c->state == kStateEditing) return {};
      return lock(c, kStateEditing);
    default:
      return {};
  }
}

// A field's value list built by the server (net/server/value_lists.h).
Err value_list_query(void* remote, uint32_t field_id, int32_t* number, std::vector<uint8_t>* chunks) {
  return remote_value_list(static_cast<ServedFile*>(remote)->file, field_id, number, chunks);
}

// Only temporary queries are held for this station (its value lists); a
// link that has gone has nothing left to give back.
Err unlock_query(void* remote, int32_t number) {
  const RemoteFile& file = static_cast<ServedFile*>(remote)->file;
  if (!cat_is_temporary_number(number) || !remote_file_link(file)) return {};
  return remote_query_give_back(file, number);
}

// A query item stored by the server (request 57).
Err store_query(void* remote, const uint8_t* chunks, long length, uint32_t how) {
  if (length < 0) return request_check_length(0, 0);
  return remote_store_query(static_cast<ServedFile*>(remote)->file, how, chunks, static_cast<uint32_t>(length));
}

// The file's records changed on the server through this station: its
// windows read them again, as after a notice from the server.
void note_served_change(void* remote) {
  for (DatabaseFile* d = blockfile_list(); d; d = d->next)
    if (d->remote == remote) ++d->served_changes;
}

// A stored query of the file opened, run or given back on the server
// (request 58 in modes 0, 1 and 2).
Err served_query(void* remote, int32_t number, uint32_t mode, int32_t* count) {
  const RemoteFile& file = static_cast<ServedFile*>(remote)->file;
  switch (mode) {
    case kServedQueryOpen: return remote_query_open_view(file, number);
    case kServedQueryRun: {
      // An action run there changes the records this station reads.
      note_served_change(remote);
      int32_t n = 0;
      QB_TRY(remote_query_fetch(file, number, &n));
      if (count) *count = n;
      return {};
    }
    case kServedQueryRelease: return remote_query_release(file, number);
    default: return request_check_length(mode, kServedQueryRelease);
  }
}

// An action statement run by the server (request 63).
Err served_statement(void* remote, const std::string& sql, int32_t* count, bool* ran) {
  Err e = remote_run_statement(static_cast<ServedFile*>(remote)->file, 2, sql, count, ran);
  // A run there changes the records this station reads.
  if (*ran) note_served_change(remote);
  return e;
}

Err number_item(void* remote, int32_t cls, int32_t* number) {
  return remote_number_item(static_cast<ServedFile*>(remote)->file, cls, number);
}

FileDriver g_driver;

}  // namespace

void served_files_install(Transport* transport) {
  g_transport = transport;
  RemoteFileServices s;
  s.open = open_served;
  s.close = close_served;
  s.server = server_of;
  s.server_name = server_name_of;
  s.file_id = file_id_of;
  s.fetch_catalogue = fetch;
  s.flush = flush_served;
  s.version = version_of;
  s.send_design = send_design;
  s.write_row = write_row;
  s.delete_row = delete_row;
  s.passwords_take = passwords_take;
  s.passwords_release = passwords_release;
  s.check_password = check_password;
  s.changes = changes_of;
  s.value_list_query = value_list_query;
  s.unlock_query = unlock_query;
  s.store_query = store_query;
  s.served_query = served_query;
  s.number_item = number_item;
  s.served_statement = served_statement;
  s.read_rows = read_rows;
  s.read_row_at = read_row_at;
  storage_set_remote_file_services(s);
  g_driver.read = served_read;
  g_driver.unpack = served_unpack;
  g_driver.pack = served_pack;
  g_driver.write = served_write;
  g_driver.replace = served_replace;
  g_driver.remove = served_remove;
  g_driver.set_mode = served_set_mode;
  g_driver.seek = served_seek;
  g_driver.remove_all = served_remove_all;
  file_driver_install(kKindServedDatabase, &g_driver);
  merge_set_remote_runner(client_remote_merge);
}

int served_files_poll_notices() {
  Transport* t = transport_in_use();
  if (!t) return 0;
  int taken = 0;
  for (const Transport::ChangeNotice& n : t->take_notices()) {
    // The open-file list holds every file open through a server.
    for (DatabaseFile* d = blockfile_list(); d; d = d->next) {
      if (d->kind != kKindServedDatabase || !d->remote) continue;
      auto* f = static_cast<ServedFile*>(d->remote);
      ServerLink* link = remote_file_link(f->file);
      if (!link || link->address.host != n.sender || f->file.handle != n.object) continue;
      // The link's words as the server sent them, when it sent them.
      if (n.client_word && link->address.own_word != n.client_word) continue;
      ++f->changes;
      ++d->served_changes;
      ++taken;
      if (g_listener) g_listener(d, link, n.mode);
    }
  }
  return taken;
}

void served_files_uninstall() {
  g_transport = nullptr;
  storage_set_remote_file_services(RemoteFileServices{});
  file_driver_install(kKindServedDatabase, nullptr);
  merge_set_remote_runner(nullptr);
}

void served_files_set_notice_listener(ServedNoticeListener listener) { g_listener = listener; }
bool served_files_set_notice_listener_installed() { return g_listener != nullptr; }

const RemoteFile* served_files_remote(const DatabaseHandle* handle) {
  return handle ? served_files_remote_file(handle->file) : nullptr;
}

const RemoteFile* served_files_remote_file(const DatabaseFile* file) {
  if (!file || file->kind != kKindServedDatabase || !file->remote) return nullptr;
  return &static_cast<const ServedFile*>(file->remote)->file;
}

}  // namespace qb::net
