#include "net/sharing/record_rights.h"
#include "net/server/served_runs.h"

#include <algorithm>
#include <string>
#include <utility>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/queries/query_items.h"
#include "host/base/bytes.h"
#include "net/server/held_objects.h"
#include "net/transport/request_link.h"
#include "net/client/request_table.h"
#include "net/sharing/field_rights.h"
#include "net/client/served_record_sets.h"
#include "net/server/value_lists.h"
#include "fields/field_desc.h"
#include "fields/typed_value.h"
#include "fields/value_text.h"
#include "recordviews/portals/portal_notice.h"
#include "storage/records/field_values.h"
#include "storage/records/byte_buffer.h"
#include "storage/handles/database_handle.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "net/layer.h"

namespace qb::net {

namespace {

// The rows of a run at one moment: each record's identity (its packed key,
// or its whole image without key fields) and image while there are no
// more than the limit; a digest and count of them all in any case.
struct RunRows {
  std::vector<std::string> ids, images;
  uint64_t digest = 14695981039346656037ull;
  uint64_t count = 0;
  uint64_t bytes = 0;
  bool over = false;
};

// Rows kept by one run, in bytes: past it only the digest is kept, as past
// the row limit, so that a client's runs cannot fill the server's memory.
constexpr uint64_t kRunByteLimit = 16u << 20;

struct ServedRun {
  // The link the run is held for, and the database it watches: a row is
  // kept as that link may read it, so that a change of a field hidden from
  // it is no change of the row.
  ServerLink* link = nullptr;
  const DatabaseHandle* database = nullptr;
  TableDesc* table = nullptr;
  CatalogueItem* item = nullptr;  // the query kept open while the run lives
  uint32_t limit = kRunRowLimit;
  RunRows rows;
  std::vector<RunNotice> pending;  // at most two
};

void run_digest_mix(uint64_t* digest, const std::string& bytes) {
  for (unsigned char c : bytes) *digest = (*digest ^ c) * 1099511628211ull;
  *digest = (*digest ^ 0xFF) * 1099511628211ull;  // ends each record
}

void run_keep(std::string id, std::string image, uint32_t limit, RunRows* rows) {
  if (id.empty()) id = image;
  run_digest_mix(&rows->digest, image);
  rows->bytes += id.size() + image.size();
  if (++rows->count > limit || rows->bytes > kRunByteLimit) {
    rows->over = true;
    rows->ids.clear();
    rows->images.clear();
  } else {
    rows->ids.push_back(std::move(id));
    rows->images.push_back(std::move(image));
  }
}

// A row of a query's result: its fields' values as they show (the result
// has no key, and its record buffer packs no values of its own), each
// with its type; the identity is the whole image.
Err run_view_image(RecordCursor* c, std::string* image) {
  for (FieldDesc* f = field_first(cursor_table(c)); f; f = field_next(f)) {
    TypedValue v;
    QB_TRY(field_get_value(f, cursor_record_buffer(c), &v));
    const FieldType type = field_value_type(f);
    image->push_back(static_cast<char>(type));
    if (value_is_null(type, v)) {
      image->push_back('\x01');
      continue;
    }
    uint32_t content = 0;
    FlexAnchor* anchor = nullptr;
    uint32_t offset = 0;
    int32_t length = 0;
    QB_TRY(value_format(type, v, field_territory(f), nullptr, nullptr, &content, &anchor, &offset, &length));
    const std::string text = length > 0 ? std::string(anchor->bytes() + offset, static_cast<size_t>(length)) : "";
    image->push_back('\x02');
    image->append(std::to_string(text.size()));
    image->push_back(':');
    image->append(text);
  }
  return {};
}

// A stored record: its packed key and its image as the run's link may
// read it (the fields hidden from it null).
Err run_add_row(const ServedRun& run, RecordCursor* c, RunRows* rows) {
  try {
    if (c->part || !c->store) {
      std::string image;
      QB_TRY(run_view_image(c, &image));
      run_keep({}, std::move(image), run.limit, rows);
      return {};
    }
    ByteBuffer* packed = nullptr;
    QB_TRY(buffer_create(0, &packed));
    Err e = recbuf_pack(cursor_record_buffer(c), packed, false);
    if (!e) {
      const uint8_t* p = buffer_bytes(packed);
      const uint32_t key_length = std::min(packed->key_length, packed->length);
      std::vector<uint8_t> image(p, p + packed->length);
      if (run.link) e = served_image_for_client(run.link, run.database, cursor_table(c), &image, key_length);
      if (!e)
        run_keep(std::string(reinterpret_cast<const char*>(p), key_length),
                 std::string(image.begin(), image.end()), run.limit, rows);
    }
    return buffer_free(&packed, e);
  } catch (const std::bad_alloc&) {
    return err_make(0, "flex2");
  }
}

// Reads every row of the run's table through a cursor of its own.
Err run_take_rows(const ServedRun& run, RunRows* out) {
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(run.table, nullptr, kLockNone, table_cursor_kind(run.table), &c));
  Err e;
  for (int32_t request = kMoveFirst;; request = kMoveNext) {
    int32_t at = request, count = 0;
    if ((e = cursor_locate(c, &at, &count, nullptr)) || at < 0) break;
    if ((e = run_add_row(run, c, out))) break;
  }
  return cursor_close(c, e);
}

// What turns the kept rows into `now`.
std::vector<RunNotice> run_difference(const RunRows& before, const RunRows& now) {
  const std::vector<RunNotice> redraw{RunNotice{-1, 0}};
  if (before.over || now.over)
    return before.over == now.over && before.digest == now.digest && before.count == now.count
               ? std::vector<RunNotice>{}
               : redraw;
  std::vector<RunNotice> out;
  for (const PortalNotice& n : portal_notices_between(before.ids, before.images, now.ids, now.images))
    out.push_back({n.index, n.delta});
  return out.size() > 2 ? redraw : out;
}

Err served_run_of(ServerLink* link, uint32_t handle, int request, ServedRun** out) {
  HeldObject* held = held_find(link, kHeldQueryRun, handle);
  if (!held) return err_make(1, "BadSvrH", static_cast<int>(handle), request);
  *out = static_cast<ServedRun*>(held->object);
  return {};
}

// The table a cursor handle of the link reads and the stored query behind
// it (a set's, or that of the set whose store cursor it is).
Err run_watched_table(ServerLink* link, uint32_t handle, const DatabaseHandle* database, TableDesc** table_out,
            CatalogueItem** item_out) {
  const Err unknown = err_make(1, "BadSvrH", static_cast<int>(handle), kReqRunAttach);
  RecordCursor* cursor = nullptr;
  if (const HeldObject* set = held_find(link, kHeldRecordSet, handle)) {
    if (set->database != database) return unknown;
    QB_TRY(served_record_set_of(link, handle, kReqRunAttach, &cursor, item_out));
  } else if (const HeldObject* store = held_find(link, kHeldStoreCursor, handle)) {
    if (store->database != database) return unknown;
    cursor = static_cast<RecordCursor*>(store->object);
    *item_out = nullptr;
    for (const HeldObject& other : link->held->entries) {
      RecordCursor* c = nullptr;
      CatalogueItem* item = nullptr;
      if (other.kind == kHeldRecordSet && !served_record_set_of(link, other.handle, kReqRunAttach, &c, &item) &&
          c == cursor)
        *item_out = item;
    }
  } else {
    return unknown;
  }
  *table_out = cursor_table(cursor);
  return {};
}

}  // namespace

// ---- Client ----------------------------------------------------------------------------

Err remote_run_attach(const RemoteFile& file, uint32_t cursor, uint32_t limit, RemoteRun* out) {
  ServerLink* link = nullptr;
  QB_TRY(remote_link_live(file.link, file.life, file.host, &link));
  QB_TRY(remote_put_words(link, kReqRunAttach, {file.handle, cursor, limit}));
  uint8_t reply[4];
  QB_TRY(rpc_getargs(link, kReqRunAttach, reply, sizeof reply));
  *out = RemoteRun{link, file.life, file.host, get_le32(reply)};
  return {};
}

Err remote_run_read(const RemoteRun& run, std::vector<RunNotice>* notices_out) {
  ServerLink* link = nullptr;
  QB_TRY(remote_link_live(run.link, run.life, run.host, &link));
  QB_TRY(remote_put_words(link, kReqRunRead, {run.handle}));
  uint8_t reply[20];
  QB_TRY(rpc_getargs(link, kReqRunRead, reply, sizeof reply));
  const uint32_t count = get_le32(reply);
  // A server that says more than the reply holds breaks the protocol.
  if (count > 2) return err_make(1, "RpcSize", static_cast<int>(count & 0x7FFFFFFF));
  notices_out->clear();
  for (uint32_t i = 0; i < count; ++i)
    notices_out->push_back({static_cast<int32_t>(get_le32(reply + 4 + 8 * i)),
                            static_cast<int32_t>(get_le32(reply + 8 + 8 * i))});
  return {};
}

Err remote_run_end(RemoteRun* run) {
  ServerLink* link = nullptr;
  QB_TRY(remote_link_live(run->link, run->life, run->host, &link));
  QB_TRY(remote_put_words(link, kReqRunEnd, {run->handle}));
  QB_TRY(rpc_getargs(link, kReqRunEnd, nullptr, 0));
  run->handle = 0;
  return {};
}

// ---- Server ----------------------------------------------------------------------------

Err server_run_attach(ServerLink* link, const ArgBlock& a) {
  DatabaseHandle* h = nullptr;
  QB_TRY(served_catalogue_of(link, a.word(0), kReqRunAttach, &h));
  QB_TRY(served_records_allowed(link, h, kPwBrowse));
  QB_TRY(request_check_length(a.word(2), kRunRowLimit));
  auto* run = new ServedRun;
  run->link = link;
  run->database = h;
  run->limit = a.word(2) ? a.word(2) : kRunRowLimit;
  Err e = run_watched_table(link, a.word(1), h, &run->table, &run->item);
  if (!e && run->item) {
    CompiledView* compiled = nullptr;
    e = cat_query_open(run->item, &compiled);
    if (e) run->item = nullptr;
  }
  if (!e) e = run_take_rows(*run, &run->rows);
  if (e) return served_run_free(run, std::move(e));
  const uint32_t handle = held_take(link, kHeldQueryRun, run, h);
  uint8_t reply[4];
  put_le32(reply, handle);
  if (Err sent = rpc_putargs(link, kReqRunAttach, reply, sizeof reply))
    return held_release(link, kHeldQueryRun, handle, std::move(sent));
  return {};
}

Err server_run_read(ServerLink* link, const ArgBlock& a) {
  ServedRun* run = nullptr;
  QB_TRY(served_run_of(link, a.word(0), kReqRunRead, &run));
  if (run->pending.empty()) {
    RunRows now;
    QB_TRY(run_take_rows(*run, &now));
    run->pending = run_difference(run->rows, now);
    run->rows = std::move(now);
  }
  uint8_t reply[20] = {};
  const size_t count = std::min<size_t>(run->pending.size(), 2);
  put_le32(reply, static_cast<uint32_t>(count));
  for (size_t i = 0; i < count; ++i) {
    put_le32(reply + 4 + 8 * i, static_cast<uint32_t>(run->pending[i].index));
    put_le32(reply + 8 + 8 * i, static_cast<uint32_t>(run->pending[i].delta));
  }
  QB_TRY(rpc_putargs(link, kReqRunRead, reply, sizeof reply));
  run->pending.erase(run->pending.begin(), run->pending.begin() + static_cast<long>(count));
  return {};
}

Err server_run_end(ServerLink* link, const ArgBlock& a) {
  ServedRun* run = nullptr;
  QB_TRY(served_run_of(link, a.word(0), kReqRunEnd, &run));
  return held_release(link, kHeldQueryRun, a.word(0), Err());
}

Err served_run_free(void* object, Err pending) {
  auto* run = static_cast<ServedRun*>(object);
  if (run->item) pending = cat_query_release(run->item, std::move(pending));
  delete run;
  return pending;
}

}  // namespace qb::net
