/*
 * Runs a served file through two local parts: a catalogue rebuilt from the server's chunks, and
 * the file driver for the file's kind, which turns record images into buffer fields and back. Both
 * public opens go through one shared routine that differs only in how the server is looked up.
 * Walking and adding each open a cursor on the server for that one call and free it before
 * returning. Close also serves as the clean-up for an open that fails after the server has opened
 * the file.
 */
#include "net/client/served_database.h"

#include <cstring>
#include <new>
#include <vector>

#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "catalogue/items/item_chunks.h"
#include "fields/typed_value.h"
#include "net/transport/canonical_name.h"
#include "net/client/client_stubs.h"
#include "net/client/server_names.h"
#include "storage/files/blockfile.h"
#include "storage/records/byte_buffer.h"
#include "storage/files/file_drivers.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "storage/cursors/store_cursor.h"
#include "net/layer.h"

namespace qb::net {

// The catalogue's view of the served file: named by its path, a database,
// rows and slots on the server (the catalogue here is only read).
// The catalogue counts as remote (cat_is_remote).
class ServedLink final : public DatabaseLink {
 public:
  explicit ServedLink(const char* name) : name_(name) {}
  bool has_file() const override { return true; }
  const char* file_name() const override { return name_.c_str(); }
  // The link to the serving station: catalogues of one server compare alike.
  const void* server_link() const override { return server; }
  // Null until the server has opened the file; set before the catalogue is created on this link.
  const void* server = nullptr;

 private:
  // A copy, so file_name() stays good after the caller's path is gone.
  std::string name_;
};

struct ServedDatabase {
  explicit ServedDatabase(const char* path) : link(path) {}
  ServedLink link;
  RemoteFile file;
  DatabaseCatalogue* catalogue = nullptr;
  const FileDriver* driver = nullptr;
};

namespace {

using Lookup = Err (*)(void* context, const char* path, char* canonical, size_t size, ServerLink** link);

// Success has two outcomes: a database in `*out`, or null when the lookup gives no link. `*out` is
// filled only at the very end, so a failure leaves it null.
Err open_with(const char* path, void* context, Lookup lookup, ServedDatabase** out) {
  *out = nullptr;
  char canonical[kCanonicalNameSize];
  ServerLink* link = nullptr;
  QB_TRY(lookup(context, path, canonical, sizeof canonical, &link));
  if (!link) return {};  // no other station serves it: a local file
  auto* db = new (std::nothrow) ServedDatabase(path);
  if (!db) return err_make(1, "flex2");
  const char* colon = path[0] == 2 ? std::strchr(path, ':') : nullptr;
  const char* as_given = colon ? colon + 1 : path;
  // The -1 asks for no particular kind; the kind the server reports is judged below. Until this
  // succeeds nothing is open there, so a plain delete is enough.
  Err e = remote_open(link, canonical, as_given, -1, &db->file);
  if (e) {
    delete db;
    return e;
  }
  db->link.server = db->file.link;
  db->driver = file_driver_for_type(db->file.kind);
  // From here on the file is open on the server, so failures leave through the close, which keeps
  // the error passed in and skips a catalogue not yet made.
  if (!db->driver || !db->driver->unpack || !db->driver->pack) return served_database_close(&db, err_make(0, "ErBadType", "&C27"));
  std::vector<uint8_t> chunks;
  e = remote_fetch_catalogue(db->file, &chunks);
  if (!e) e = cat_create(&db->link, &db->catalogue);
  if (!e)
    e = cat_item_read_chunks(db->catalogue, {chunks.data(), static_cast<long>(chunks.size())}, nullptr, false);
  if (e) return served_database_close(&db, e);
  // The chunks carry no serial counter: a field made here (placed in
  // design) takes the serial after every one the tables have, not the
  // first one, which an existing field holds.
  cat_recompute_serial(db->catalogue);
  *out = db;
  return {};
}

// The image of a reply as the entry a driver unpacks.
Err entry_of(const RemoteRecord& r, ByteBuffer* entry) {
  QB_TRY(buffer_ensure(entry, static_cast<uint32_t>(r.image.size())));
  if (!r.image.empty()) std::memcpy(buffer_bytes(entry), r.image.data(), r.image.size());
  entry->length = static_cast<uint32_t>(r.image.size());
  // The key is the first key_length bytes of the image, hence the offset of 0.
  entry->key_length = r.key_length;
  entry->offset = 0;
  return {};
}

}  // namespace

bool served_name(const char* path) {
  // "//host" passes, while "//" and "///x" fail for want of a host name. A null path is simply not
  // served.
  return path && ((path[0] == '/' && path[1] == '/' && path[2] && path[2] != '/') || path[0] == 2);
}

Err served_database_open(const char* path, ServedDatabase** out) {
  return open_with(path, nullptr,
                   [](void*, const char* p, char* c, size_t n, ServerLink** l) { return server_lookup(p, c, n, l); },
                   out);
}

Err served_database_open_on(Transport& transport, const char* path, ServedDatabase** out) {
  return open_with(path, &transport,
                   [](void* t, const char* p, char* c, size_t n, ServerLink** l) {
                     return server_lookup_on(*static_cast<Transport*>(t), p, c, n, l);
                   },
                   out);
}

// `db` must not be null, although an open can succeed with a null database.
DatabaseCatalogue* served_database_catalogue(const ServedDatabase* db) { return db->catalogue; }

// One record buffer is reused for all rows and freed at the end, so `row` must copy whatever it
// wants to keep.
Err served_database_walk(ServedDatabase* db, TableDesc* table, const std::function<Err(RecordBuffer*)>& row) {
  RemoteCursor cursor;
  QB_TRY(remote_cursor_open(db->file, table->table_number, kLockNone, &cursor));
  RecordBuffer* b = nullptr;
  ByteBuffer* entry = nullptr;
  Err e = recbuf_create(table, &b);
  if (!e) e = buffer_create(0, &entry);
  RemoteRecord r;
  for (int32_t position = kMoveFirst; !e; position = kMoveNext) {
    // Running past the last record leaves `e` clear, so an ordinary end of table counts as
    // success.
    if ((e = remote_cursor_read(cursor, position, &r)) || r.position == kPositionNone) break;
    if ((e = entry_of(r, entry))) break;
    recbuf_set_nulls(b);
    if (!(e = db->driver->unpack(b, entry))) e = row(b);
  }
  // The frees carry the first error along; a failure to free the cursor is reported only when
  // nothing failed earlier.
  if (entry) e = buffer_free(&entry, std::move(e));
  if (b) e = recbuf_free(&b, std::move(e));
  Err freed = remote_cursor_free(&cursor);
  return e ? e : freed;
}

Err served_database_add(ServedDatabase* db, TableDesc* table, const std::function<Err(RecordBuffer*)>& fill) {
  RecordBuffer* b = nullptr;
  ByteBuffer* entry = nullptr;
  QB_TRY(recbuf_create(table, &b));
  recbuf_set_nulls(b);
  Err e = buffer_create(0, &entry);
  int32_t surrogate = kSurrogateKeep;
  // The `!e` test keeps a number from being used up on the server when the entry buffer could not
  // be made.
  if (FieldDesc* id = table_surrogate_field(table); id && !e) {
    uint32_t next = 0;
    // Taken, not looked at: two stations adding at once get numbers of
    // their own.
    e = remote_next_surrogate(db->file, static_cast<uint32_t>(table->table_number), 1, &next);
    TypedValue v;
    v.word = static_cast<int32_t>(next);
    if (!e) e = recbuf_store_copy(id, b, &v);
    surrogate = static_cast<int32_t>(next);
  }
  // `fill` runs after the number is stored, so it can read the new identifier. If it fails,
  // nothing is sent, and the number taken is not handed back.
  if (!e) e = fill(b);
  if (!e) e = db->driver->pack(b, entry, 0);
  if (!e) {
    const std::vector<uint8_t> image(buffer_bytes(entry), buffer_bytes(entry) + entry->length);
    RemoteCursor cursor;
    if (!(e = remote_cursor_open(db->file, table->table_number, kLockNone, &cursor))) {
      // The empty old key marks a new record. Without a surrogate field, kSurrogateKeep goes in
      // place of a number.
      e = remote_cursor_write(cursor, {}, entry->key_length, image, surrogate, 0);
      Err freed = remote_cursor_free(&cursor);
      if (!e) e = freed;
    }
  }
  if (entry) e = buffer_free(&entry, std::move(e));
  return recbuf_free(&b, std::move(e));
}

Err served_database_close(ServedDatabase** db, Err pending) {
  ServedDatabase* d = *db;
  *db = nullptr;
  // The caller's pointer is already null, so closing twice just returns `pending`.
  if (!d) return pending;
  Err e = std::move(pending);
  // The catalogue was created on the link inside `d`, so it must be released before `d` is
  // deleted.
  if (d->catalogue) e = cat_release(d->catalogue, std::move(e));
  if (d->file.link) {
    Err closed = remote_close(d->file);
    if (!e) e = closed;
  }
  delete d;
  return e;
}

}  // namespace qb::net
