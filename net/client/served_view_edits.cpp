#include "net/sharing/record_rights.h"
#include "net/sharing/field_rights.h"
#include "net/client/served_view_edits.h"

#include <cstring>
#include <utility>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "fields/field_desc.h"
#include "host/base/bytes.h"
#include "host/base/flex.h"
#include "net/server/held_objects.h"
#include "net/transport/request_link.h"
#include "net/client/request_table.h"
#include "net/client/client_stubs.h"
#include "net/client/served_record_sets.h"
#include "recordsets/relations/relation_rows.h"
#include "recordsets/cursors/view_store.h"
#include "storage/cursors/cursor_states.h"
#include "storage/handles/database_handle.h"
#include "storage/trees/key_ref.h"
#include "storage/cursors/record_cursor.h"
#include "net/layer.h"

namespace qb::net {

namespace {

// Reads the record the cursor stands on into its buffer (a store cursor
// the client reads through keeps none there); "SvrNoRec" off a record.
Err edit_read_current(RecordCursor* cursor, int request) {
  int32_t at = kPositionNone, count = 0;
  QB_TRY(cursor_get_position(cursor, &at, &count, nullptr, nullptr));
  if (at < 0) return err_make(1, "SvrNoRec", request);
  at = kMoveCurrent;
  QB_TRY(cursor_locate(cursor, &at, &count, nullptr));
  if (at < 0 || !cursor_has_record(cursor)) return err_make(1, "SvrNoRec", request);
  return {};
}

// The set `handle` of the link, on its current record, and its database.
Err edit_set_of(ServerLink* link, uint32_t handle, int request, RecordCursor** cursor_out, DatabaseHandle** h_out) {
  QB_TRY(served_record_set_of(link, handle, request, cursor_out, nullptr));
  *h_out = held_find(link, kHeldRecordSet, handle)->database;
  return edit_read_current(*cursor_out, request);
}

// Edits the set's current record with `change` and stores it; a change
// that writes nothing, or fails, leaves the record as it was.
template <class Change>
Err edit_and_store(ServerLink* link, RecordCursor* cursor, DatabaseHandle* h, bool* written, Change change) {
  QB_TRY(cursor_change_state(cursor, kStateEditing));
  Err e = change(written);
  if (e || !*written) {
    Err cancelled = cursor_change_state(cursor, kStateCancel);
    return e ? std::move(e) : std::move(cancelled);
  }
  // A store that is refused (a relation, a lock) leaves the edit behind:
  // it is dropped, so that the set's next move does not store it.
  if (Err stored = cursor_change_state(cursor, kStateReading)) {
    cursor_change_state(cursor, kStateCancel).ignore();
    return stored;
  }
  link->changed_database = h;
  return {};
}

}  // namespace

// ---- Client ----------------------------------------------------------------------------

Err remote_view_store_record(const RemoteRecordSet& set, uint32_t source, uint32_t field_id, bool* stored_out) {
  ServerLink* link = nullptr;
  QB_TRY(remote_link_live(set.link, set.life, set.host, &link));
  QB_TRY(remote_put_words(link, kReqViewStoreRecord, {set.handle, source, field_id, 0}));
  uint8_t reply[4];
  QB_TRY(rpc_getargs(link, kReqViewStoreRecord, reply, sizeof reply));
  *stored_out = get_le32(reply) != 0;
  return {};
}

Err remote_view_set_link_fields(const RemoteRecordSet& set, int32_t relation, int32_t from_table,
                                const std::vector<uint8_t>& key) {
  ServerLink* link = nullptr;
  QB_TRY(remote_link_live(set.link, set.life, set.host, &link));
  QB_TRY(remote_put_words(link, kReqLinkFields,
                          {set.handle, static_cast<uint32_t>(relation), static_cast<uint32_t>(from_table)}));
  QB_TRY(rpc_put_block(link, key.data(), static_cast<uint32_t>(key.size())));
  return rpc_getargs(link, kReqLinkFields, nullptr, 0);
}

// ---- Server ----------------------------------------------------------------------------

Err server_view_store_record(ServerLink* link, const ArgBlock& a) {
  if (a.word(3) != 0) return err_make(1, "RpcSize", a.sword(3) & 0x7FFFFFFF);
  RecordCursor* view = nullptr;
  DatabaseHandle* h = nullptr;
  QB_TRY(edit_set_of(link, a.word(0), kReqViewStoreRecord, &view, &h));
  RecordCursor* source = nullptr;
  if (HeldObject* set = held_find(link, kHeldRecordSet, a.word(1))) {
    QB_TRY(served_record_set_of(link, set->handle, kReqViewStoreRecord, &source, nullptr));
  } else if (HeldObject* store = held_find(link, kHeldStoreCursor, a.word(1))) {
    source = static_cast<RecordCursor*>(store->object);
  } else {
    return held_bad_handle(a.word(1), kReqViewStoreRecord);
  }
  FieldDesc* field = fieldlist_find_by_id(cursor_table(view), a.word(2));
  if (!field || field->owner != cursor_table(view)) return held_bad_handle(a.word(2), kReqViewStoreRecord);
  QB_TRY(edit_read_current(source, kReqViewStoreRecord));
  QB_TRY(served_records_allowed(link, h, kPwUpdate));
  if (!(served_field_access(link, h, field) & kServedChange)) {
    return err_make(1, "SvrField", served_field_name(field).c_str());
  }
  bool stored = false;
  QB_TRY(edit_and_store(link, view, h, &stored,
                        [&](bool* written) { return view_store_record(view, field, source, written); }));
  uint8_t reply[4];
  put_le32(reply, stored ? 1 : 0);
  return rpc_putargs(link, kReqViewStoreRecord, reply, sizeof reply);
}

Err server_view_set_link_fields(ServerLink* link, const ArgBlock& a) {
  std::vector<uint8_t> key;
  QB_TRY(rpc_get_block(link, &key, kImageLimit));
  // Refused once the whole call is read, so that the link stays in step.
  QB_TRY(request_check_length(static_cast<uint32_t>(key.size()), kKeyLimit));
  RecordCursor* view = nullptr;
  DatabaseHandle* h = nullptr;
  QB_TRY(edit_set_of(link, a.word(0), kReqLinkFields, &view, &h));
  QB_TRY(served_records_allowed(link, h, kPwUpdate));
  const int32_t relation = a.sword(1);
  TableDesc* from = cat_find_table(h->catalogue, a.sword(2));
  if (!from) return held_bad_handle(a.word(2), kReqLinkFields);
  TableDesc* partner = nullptr;
  QB_TRY(relation_partner_table(h->catalogue, relation, from, &partner));
  if (!partner || partner != cursor_table(view)) return err_make(1, "SvrLink", relation);

  // The primary record, read here by its key: the client's bytes name it
  // but never stand in for it.
  RecordCursor* primary = nullptr;
  QB_TRY(cursor_open_on_table(from, nullptr, kLockNone, kCursorKindTable, &primary));
  FlexAnchor anchor;
  Err e = flex_alloc(static_cast<long>(key.size()) + 1, &anchor);
  bool found = false;
  if (!e) {
    if (!key.empty()) std::memcpy(anchor.bytes(), key.data(), key.size());
    const KeyRef ref = key_ref_for_table(from, &anchor, 0, static_cast<uint32_t>(key.size()));
    e = cursor_seek_key(primary, &ref, 0, &found);
    e = flex_free_pass(&anchor, std::move(e));
  }
  if (!e && found) {
    int32_t at = kMoveCurrent, count = 0;
    e = cursor_locate(primary, &at, &count, nullptr);
    found = !e && at >= 0;
  }
  if (!e && found) {
    // The key must name the record exactly, not the next one after it.
    ByteBuffer* packed = nullptr;
    e = buffer_create(0, &packed);
    if (!e) e = recbuf_pack(cursor_record_buffer(primary), packed, true);
    if (!e)
      found = packed->key_length == key.size() && std::memcmp(buffer_bytes(packed), key.data(), key.size()) == 0;
    e = buffer_free(&packed, std::move(e));
  }
  if (!e && !found) e = err_make(1, "SvrLink", relation);
  bool linked = false;
  if (!e)
    e = edit_and_store(link, view, h, &linked, [&](bool* written) {
      return relation_link_new_partner(h->catalogue, relation, from, cursor_record_buffer(primary),
                                       cursor_record_buffer(view), written);
    });
  if (!e && !linked) e = err_make(1, "SvrLink", relation);
  return cursor_close(primary, std::move(e));
}

}  // namespace qb::net
