/*
 * Lets a client work a cursor that lives on the server: open it over a table or stored query, step
 * it, seek it by key, line it up with another cursor and hold or release it. The client half packs
 * words into a request, sends it on the holder's link and takes the reply; the server half reads
 * the same words in the same order, so both must change together. What ties them is a handle,
 * which the server looks up by link and kind to reach the held object. Opening a set gives its
 * handle and first hold, and the later requests on the set need both.
 */
#include "net/sharing/record_rights.h"
#include "net/sharing/field_rights.h"
#include "net/client/served_record_sets.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/db_error.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_operations.h"
#include "catalogue/tables/table_list.h"
#include "host/base/bytes.h"
#include "host/base/flex.h"
#include "net/server/held_objects.h"
#include "net/transport/request_link.h"
#include "net/client/client_stubs.h"
#include "net/client/request_table.h"
#include "net/server/value_lists.h"
#include "storage/records/byte_buffer.h"
#include "storage/handles/database_handle.h"
#include "storage/trees/key_ref.h"
#include "storage/cursors/record_cursor.h"
#include "net/layer.h"

namespace qb::net {

namespace {

// What a held set owns: its cursor and, over a query, the item kept open.
struct ServedRecordSet {
  // Filled by open_set before the set gets a handle, so the request handlers use it without a null
  // check.
  RecordCursor* cursor = nullptr;
  // Null for a set over a table. Over a query it stands for one open of the item, which
  // served_record_set_free gives back.
  CatalogueItem* item = nullptr;
};

// --- Client ---------------------------------------------------------------------------

Err call(const RemoteRecordSet& set, int request, std::initializer_list<uint32_t> words, ServerLink** link_out) {
  // Checks the holder and fetches its link before anything is sent. Only the request goes out
  // here: the caller still sends any data block and takes the reply on the same link.
  QB_TRY(remote_holder_live(set, link_out));
  // Room for four words of four bytes, so a request with a fifth word needs a larger block.
  uint8_t block[16] = {};
  size_t at = 0;
  for (uint32_t w : words) {
    put_le32(block + at, w);
    at += 4;
  }
  return rpc_call(*link_out, request, block, at);
}

// --- Server ---------------------------------------------------------------------------

Err set_of(ServerLink* link, uint32_t handle, int request, ServedRecordSet** out) {
  // The kind is part of the lookup, so that a store cursor's handle is not cast to a
  // ServedRecordSet.
  HeldObject* held = held_find(link, kHeldRecordSet, handle);
  if (!held) return held_bad_handle(handle, request);
  *out = static_cast<ServedRecordSet*>(held->object);
  return {};
}

// The cursor of request 28: a set's, or a store cursor's (the client's
// two cursors over one table of this server).
Err sync_cursor_of(ServerLink* link, uint32_t handle, RecordCursor** out) {
  // The two kinds hold different objects: under a record set's handle lies a ServedRecordSet whose
  // cursor is taken out, under a store cursor's the RecordCursor itself.
  if (HeldObject* held = held_find(link, kHeldRecordSet, handle)) {
    *out = static_cast<ServedRecordSet*>(held->object)->cursor;
    return {};
  }
  HeldObject* held = held_find(link, kHeldStoreCursor, handle);
  if (!held) return held_bad_handle(handle, kReqCursorSync);
  *out = static_cast<RecordCursor*>(held->object);
  return {};
}

// Two cursors that read stored records: the first is sought to the key of
// the record the other's store cursor stands on (what a store cursor the
// client reads through has, whose record buffer holds nothing); over
// another table, or with the other on no record, it stands before the
// first record.
Err store_sync(RecordCursor* cursor, RecordCursor* other, int32_t mode, bool* found) {
  *found = false;
  // A key has meaning only within its own table, so here a null key of length 0 is sought instead
  // of the other cursor's.
  if (cursor->file != other->file || cursor->table_number != other->table_number)
    return cursor_seek_key(cursor, nullptr, 0, found);
  ByteBuffer* entry = nullptr;
  QB_TRY(buffer_create(0, &entry));
  int32_t request = kMoveCurrent;
  uint32_t count = 0, stamp = 0;
  // Reads the other cursor's current record into a buffer of this function's own, through the
  // store cursor, because the other's record buffer may hold nothing.
  Err e = store_cursor_read(other->store, &request, &count, &stamp, nullptr, entry);
  if (!e && buffer_has_record(entry)) {
    // The key refers to bytes inside the entry and is no copy, so the entry may be freed only
    // after the seek.
    const KeyRef key = key_ref_for_table(cursor->table, &entry->data, static_cast<uint32_t>(entry->offset), entry->key_length);
    // Only the sign of the mode counts: -5 seeks with -1, while 0 and 3 both seek with 0.
    e = cursor_seek_key(cursor, &key, mode < 0 ? -1 : 0, found);
  } else if (!e) {
    e = cursor_seek_key(cursor, nullptr, 0, found);
    *found = false;
  }
  return buffer_free(&entry, e);
}

// Opens the cursor of a new set over table or stored query `number`.
Err open_set(ServerLink* link, DatabaseHandle* h, int32_t number, ServedRecordSet* set) {
  if (cat_is_table_number(number)) {
    TableDesc* table = cat_find_table(h->catalogue, number);
    if (!table) return err_make(1, "BadSvrH", number, kReqOpenRecords);
    return cursor_open_on_table(table, nullptr, kLockNone, table_cursor_kind(table), &set->cursor);
  }
  CatalogueItem* item = cat_find_item_by_number(h->catalogue, number);
  if (!item) return db_make_error(kDbErrQueryNotFound);
  CompiledView* compiled = nullptr;
  // From here the item is open, and a refusal has to go through cat_query_release to give that
  // open back.
  QB_TRY(cat_query_open(item, &compiled));
  // An action query changes records; it is run, never opened as rows.
  if (cat_item_is_action(item)) return cat_query_release(item, err_make(1, "RpcSize", number));
  TableDesc* view = nullptr;
  Err e = cat_query_open_view(item, &view);
  if (!e) e = served_view_allowed(link, h, view);
  if (!e) {
    e = cursor_open_on_table(view, nullptr, kLockNone, table_cursor_kind(view), &set->cursor);
    // Released whether or not the cursor opened, with the error so far passed through. This is a
    // different open from the item's own, which a failure gives back just below.
    e = cat_query_release(item, e);  // the view's own open; the cursor keeps it built
  }
  if (e) return cat_query_release(item, e);
  // Set last, once nothing can fail: the set now owns the item's open, and its release moves to
  // served_record_set_free.
  set->item = item;
  return {};
}

}  // namespace

// ---- Client ----------------------------------------------------------------------------

Err remote_open_records(const RemoteFile& file, int32_t number, RemoteRecordSet* out) {
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(file, &link));
  uint8_t block[8];
  put_le32(block, file.handle);
  put_le32(block + 4, static_cast<uint32_t>(number));
  QB_TRY(rpc_call(link, kReqOpenRecords, block, sizeof block));
  // The server reads a parameter block before it answers, so one must be sent even though it is
  // empty; a block with bytes in it is refused.
  QB_TRY(rpc_put_block(link, nullptr, 0));
  uint8_t reply[4];
  QB_TRY(rpc_getargs(link, kReqOpenRecords, reply, sizeof reply));
  // Written only after the reply has come, so a failed open leaves the caller's set as it was.
  // Link, life and host come from the file, since the set is later checked as a holder in its own
  // right.
  out->link = link;
  out->life = file.life;
  out->host = file.host;
  out->handle = get_le32(reply);
  return {};
}

// The reply carries no position: a server that runs out of records before the count is reached
// also reports success.
Err remote_set_step(const RemoteRecordSet& set, int32_t direction, uint32_t count) {
  ServerLink* link = nullptr;
  QB_TRY(call(set, kReqCursorStep, {set.handle, static_cast<uint32_t>(direction), count, 0}, &link));
  return rpc_getargs(link, kReqCursorStep, nullptr, 0);
}

Err remote_set_seek(const RemoteRecordSet& set, const std::vector<uint8_t>& key, int32_t mode,
                    int32_t* position_out) {
  ServerLink* link = nullptr;
  // The key's length travels here as well as with the block, and the server compares the two.
  QB_TRY(call(set, kReqRecordSetSeek, {set.handle, static_cast<uint32_t>(mode), static_cast<uint32_t>(key.size())},
              &link));
  QB_TRY(rpc_put_block(link, key.data(), static_cast<uint32_t>(key.size())));
  uint8_t reply[4];
  QB_TRY(rpc_getargs(link, kReqRecordSetSeek, reply, sizeof reply));
  *position_out = static_cast<int32_t>(get_le32(reply));
  return {};
}

// True adds a hold and false gives one back. The open counts as the first, so a set opened and
// then held once more needs two calls with false before it closes.
Err remote_set_hold(const RemoteRecordSet& set, bool open) {
  ServerLink* link = nullptr;
  QB_TRY(call(set, kReqRecordSetCursors, {set.handle, open ? 1u : 0u}, &link));
  return rpc_getargs(link, kReqRecordSetCursors, nullptr, 0);
}

Err remote_set_store_cursor(const RemoteRecordSet& set, RemoteCursor* out) {
  ServerLink* link = nullptr;
  QB_TRY(call(set, kReqCursorForRecord, {set.handle, 0}, &link));
  uint8_t reply[4];
  QB_TRY(rpc_getargs(link, kReqCursorForRecord, reply, sizeof reply));
  out->link = set.link;
  out->life = set.life;
  out->host = set.host;
  // This handle is of the store cursor kind and does not stand in for the set's own, except in a
  // sync, which accepts both kinds.
  out->handle = get_le32(reply);
  return {};
}

namespace {

// Both handles go over the first cursor's link and are looked up there, so the other cursor must
// have been opened on that same link.
template <class Holder>
Err sync(const Holder& cursor, uint32_t other, int32_t mode) {
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(cursor, &link));
  uint8_t block[12];
  put_le32(block, cursor.handle);
  put_le32(block + 4, other);
  put_le32(block + 8, static_cast<uint32_t>(mode));
  QB_TRY(rpc_call(link, kReqCursorSync, block, sizeof block));
  return rpc_getargs(link, kReqCursorSync, nullptr, 0);
}

}  // namespace

Err remote_set_sync(const RemoteRecordSet& set, const RemoteRecordSet& other, int32_t mode) {
  return sync(set, other.handle, mode);
}

Err remote_cursor_sync(const RemoteCursor& cursor, const RemoteCursor& other, int32_t mode) {
  return sync(cursor, other.handle, mode);
}

// ---- Server ----------------------------------------------------------------------------

Err server_open_records(ServerLink* link, const ArgBlock& a) {
  DatabaseHandle* h = nullptr;
  QB_TRY(served_catalogue_of(link, a.word(0), kReqOpenRecords, &h));
  std::vector<uint8_t> parameters;
  QB_TRY(rpc_get_block(link, &parameters, kImageLimit));
  if (!parameters.empty()) return request_check_length(static_cast<uint32_t>(parameters.size()), 0);
  QB_TRY(served_records_allowed(link, h, kPwBrowse));
  auto* set = new ServedRecordSet;
  if (Err e = open_set(link, h, a.sword(1), set)) {
    delete set;
    return e;
  }
  const uint32_t handle = held_take(link, kHeldRecordSet, set, h);
  uint8_t reply[4];
  put_le32(reply, handle);
  // Without the reply the client never learns the handle and could not close the set, so the hold
  // just taken is given back here.
  if (Err e = rpc_putargs(link, kReqOpenRecords, reply, sizeof reply))
    return held_release(link, kHeldRecordSet, handle, e);
  return {};
}

Err server_set_step(ServerLink* link, const ArgBlock& a) {
  ServedRecordSet* set = nullptr;
  QB_TRY(set_of(link, a.word(0), kReqCursorStep, &set));
  const int32_t direction = a.sword(1);
  // The mask drops the sign bit so that the error carries a non-negative number: -2 is reported as
  // 2147483646.
  if (direction < -1 || direction > 1) return err_make(1, "RpcSize", direction & 0x7FFFFFFF);
  const uint32_t count = a.word(2);
  QB_TRY(request_check_length(count, kSetStepLimit));
  const int32_t request = direction > 0 ? kMoveNext : direction < 0 ? kMovePrevious : kMoveCurrent;
  // Direction -1 with count 3 makes three moves back, direction 1 with count 0 makes none, and
  // direction 0 reads the current record once whatever the count.
  const uint32_t times = direction == 0 ? 1 : count;
  for (uint32_t i = 0; i < times; ++i) {
    // The variable takes the move in and brings the position out, so it is set afresh on each
    // turn.
    int32_t at = request, records = 0;
    QB_TRY(cursor_locate(set->cursor, &at, &records, nullptr));
    if (at == kPositionNone) break;
  }
  return {};
}

Err server_set_seek(ServerLink* link, const ArgBlock& a) {
  ServedRecordSet* set = nullptr;
  QB_TRY(set_of(link, a.word(0), kReqRecordSetSeek, &set));
  std::vector<uint8_t> key;
  QB_TRY(rpc_get_block(link, &key, kImageLimit));
  // Refused once the whole call is read, so that the link stays in step.
  QB_TRY(request_check_length(a.word(2), kKeyLimit));
  if (key.size() != a.word(2)) return request_check_length(a.word(2), 0);
  if (!set->cursor->store) return held_bad_handle(a.word(0), kReqRecordSetSeek);
  FlexAnchor anchor;
  // One byte more than the key, so that an empty key still gets a block.
  QB_TRY(flex_alloc(static_cast<long>(key.size()) + 1, &anchor));
  if (!key.empty()) std::memcpy(anchor.bytes(), key.data(), key.size());
  const KeyRef ref = key_ref_for_table(set->cursor->table, &anchor, 0, static_cast<uint32_t>(key.size()));
  bool found = false;
  Err e = cursor_seek_key(set->cursor, &ref, a.sword(1) < 0 ? -1 : 0, &found);
  // The client is told where the cursor stands after the seek, not whether the key was matched;
  // the locate turns the move in this variable into that position.
  int32_t at = kMoveCurrent, records = 0;
  if (!e) e = cursor_locate(set->cursor, &at, &records, nullptr);
  // Frees the key's copy on success and failure alike, and only now, because the key reference
  // points into it.
  QB_TRY(flex_free_pass(&anchor, e));
  uint8_t reply[4];
  put_le32(reply, static_cast<uint32_t>(at));
  return rpc_putargs(link, kReqRecordSetSeek, reply, sizeof reply);
}

Err server_set_hold(ServerLink* link, const ArgBlock& a) {
  ServedRecordSet* set = nullptr;
  QB_TRY(set_of(link, a.word(0), kReqRecordSetCursors, &set));
  if (a.word(1) == 1) {
    // Cannot be null: set_of has just found the same handle under the same kind.
    HeldObject* held = held_find(link, kHeldRecordSet, a.word(0));
    held_take(link, kHeldRecordSet, set, held->database);
    return {};
  }
  if (a.word(1) != 0) return err_make(1, "RpcSize", a.sword(1) & 0x7FFFFFFF);
  return held_release(link, kHeldRecordSet, a.word(0), Err());
}

Err server_set_store_cursor(ServerLink* link, const ArgBlock& a) {
  ServedRecordSet* set = nullptr;
  QB_TRY(set_of(link, a.word(0), kReqCursorForRecord, &set));
  if (!set->cursor->store) return held_bad_handle(a.word(0), kReqCursorForRecord);
  HeldObject* held = held_find(link, kHeldRecordSet, a.word(0));
  // The store cursor's entry keeps a reference of its own on the cursor,
  // given back when its last hold goes (kind 3 closes one): the set may
  // close first.
  const bool first = !held_find_object(link, kHeldStoreCursor, set->cursor);
  // Whether this is the first hold is worked out before the call, since afterwards the lookup
  // would find this very entry. Two requests on one set thus add two holds but a single cursor
  // reference.
  const uint32_t handle = held_take(link, kHeldStoreCursor, set->cursor, held->database);
  if (first) cursor_add_ref(set->cursor);
  uint8_t reply[4];
  put_le32(reply, handle);
  return rpc_putargs(link, kReqCursorForRecord, reply, sizeof reply);
}

Err server_set_sync(ServerLink* link, const ArgBlock& a) {
  RecordCursor* cursor = nullptr;
  RecordCursor* other = nullptr;
  // Each handle may be a set's or a store cursor's, in any pairing. If both cursors have a store
  // the sync goes by key, otherwise through cursor_sync_to.
  QB_TRY(sync_cursor_of(link, a.word(0), &cursor));
  QB_TRY(sync_cursor_of(link, a.word(1), &other));
  bool found = false;
  if (cursor->store && other->store)
    QB_TRY(store_sync(cursor, other, a.sword(2), &found));
  else
    QB_TRY(cursor_sync_to(cursor, other, a.sword(2), &found));
  // Read where it went; a cursor left before its first record stays there.
  if (!found) return {};
  int32_t at = kMoveCurrent, records = 0;
  return cursor_locate(cursor, &at, &records, nullptr);
}

// Lends the cursor and item to other request handlers; the set still owns both, so the caller must
// not close or release them. The item comes back null for a set over a table.
Err served_record_set_of(ServerLink* link, uint32_t handle, int request, RecordCursor** cursor_out,
                         CatalogueItem** item_out) {
  ServedRecordSet* set = nullptr;
  QB_TRY(set_of(link, handle, request, &set));
  *cursor_out = set->cursor;
  if (item_out) *item_out = set->item;
  return {};
}

Err served_record_set_free(void* object, Err pending) {
  auto* set = static_cast<ServedRecordSet*>(object);
  // The cursor goes before the item, because over a query it runs on the view that the item's open
  // keeps. An earlier error is handed through both steps and stops neither, nor the delete.
  pending = cursor_close(set->cursor, std::move(pending));
  if (set->item) pending = cat_query_release(set->item, std::move(pending));
  delete set;
  return pending;
}

}  // namespace qb::net
