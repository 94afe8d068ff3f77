/*
 * Gets a field's look-up list built as a temporary query on the serving station and its definition
 * read by the client, with both ends of the exchange here. The client sends a file handle and a
 * field id, receives a query number and then fetches the item of that number. The server checks
 * the handle, the link's record rights and its access to the field before it builds anything. The
 * item then sits among the link's held objects, where a later give-back finds it by its number.
 */
#include "net/sharing/record_rights.h"
#include "net/sharing/field_rights.h"
#include "net/server/value_lists.h"

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_operations.h"
#include "catalogue/tables/table_list.h"
#include "catalogue/queries/value_list_query.h"
#include "fields/field_desc.h"
#include "host/base/bytes.h"
#include "net/client/client_stubs.h"
#include "net/server/held_objects.h"
#include "net/server/query_views.h"
#include "net/transport/request_link.h"
#include "net/client/request_table.h"
#include "net/transport/sockets.h"
#include "storage/handles/database_handle.h"
#include "net/layer.h"

namespace qb::net {

namespace {

// The file's link, or the error of a station whose link has gone.
Err live_link(const RemoteFile& file, ServerLink** out) {
  *out = nullptr;
  // A file without a life flag is judged by its link pointer alone; with one, the flag must still
  // read true before the link is used.
  if (file.link && (!file.life || file.life->load())) {
    *out = file.link;
    return {};
  }
  char dotted[16];
  Socket_DottedAddress(file.host, dotted);
  return err_make(165, "NetStat3", dotted);
}

}  // namespace

Err served_catalogue_of(ServerLink* link, uint32_t handle, int request, DatabaseHandle** out) {
  HeldObject* h = held_find(link, kHeldDatabase, handle);
  if (!h || !static_cast<DatabaseHandle*>(h->object)->catalogue)
    return err_make(1, "BadSvrH", static_cast<int>(handle), request);
  *out = static_cast<DatabaseHandle*>(h->object);
  return {};
}

// The number stays -1 on every failure, so a caller can tell that it received no query to give
// back.
Err remote_value_list_query(const RemoteFile& file, uint32_t field_id, int32_t* number_out) {
  *number_out = -1;
  ServerLink* link = nullptr;
  QB_TRY(live_link(file, &link));
  uint8_t block[8], reply[4];
  // The handle goes at offset 0 and the field id at offset 4; the server reads them as words 0 and
  // 1 of its arguments.
  put_le32(block, file.handle);
  put_le32(block + 4, field_id);
  QB_TRY(rpc_call(link, kReqValueListQuery, block, sizeof block));
  QB_TRY(rpc_getargs(link, kReqValueListQuery, reply, sizeof reply));
  *number_out = static_cast<int32_t>(get_le32(reply));
  return {};
}

Err remote_value_list(const RemoteFile& file, uint32_t field_id, int32_t* number_out, std::vector<uint8_t>* chunks) {
  chunks->clear();
  QB_TRY(remote_value_list_query(file, field_id, number_out));
  // By now the server holds the query, so a failed fetch must give it back. The give-back's own
  // error is dropped, and the caller sees that of the fetch.
  Err e = remote_fetch_item(file, *number_out, chunks);
  if (e) {
    chunks->clear();
    remote_query_give_back(file, *number_out).ignore();
    *number_out = -1;
  }
  return e;
}

Err remote_query_give_back(const RemoteFile& file, int32_t number) {
  return remote_query_view_call(file, number, kQueryViewGiveBack);
}

Err server_value_list_query(ServerLink* link, const ArgBlock& a) {
  DatabaseHandle* h = nullptr;
  QB_TRY(served_catalogue_of(link, a.word(0), kReqValueListQuery, &h));
  QB_TRY(served_records_allowed(link, h, kPwBrowse));
  DatabaseCatalogue* catalogue = h->catalogue;
  // Only a field of one of the database's own lists: an id from the
  // network is looked up, never taken as an address.
  FieldDesc* field = nullptr;
  // An id of 0 ends the walk before the first table, so a field whose own id is 0 cannot be
  // matched by it.
  for (TableDesc* t = cat_next_real_table(catalogue, nullptr); t && !field && a.word(1);
       t = cat_next_real_table(catalogue, t))
    for (FieldDesc* f = field_first(t); f && !field; f = field_next(f))
      if (field_id(f) == a.word(1)) field = f;
  if (!field) return err_make(1, "BadSvrH", a.sword(1), kReqValueListQuery);
  // A field's value list is its values.
  if (!(served_field_access(link, h, field) & kServedRead)) {
    return err_make(1, "SvrFieldR", served_field_name(field).c_str());
  }
  CatalogueItem* item = nullptr;
  QB_TRY(cat_field_value_list_item(field, &item));
  // Stored as a temporary query (the item in hand keeps its lock, so the
  // stored copy stays until the hold is given back).
  Err e = cat_store_query(catalogue, item, 0, 0, false);
  if (!e && !cat_find_item_by_number(catalogue, item->number)) e = err_make(0, "ErQuNotFnd");
  // Before the hold is taken a failure discards the item directly. Once held_take has it, a failed
  // reply must release the hold instead, or the link would keep a query the caller has no number
  // for.
  if (e) return cat_query_discard(item, e);
  const uint32_t handle = held_take(link, kHeldQueryItem, item, h);
  uint8_t reply[4];
  put_le32(reply, static_cast<uint32_t>(item->number));
  e = rpc_putargs(link, kReqValueListQuery, reply, sizeof reply);
  if (e) return held_release(link, kHeldQueryItem, handle, e);
  return {};
}

Err server_value_list_give_back(ServerLink* link, DatabaseHandle* h, int32_t number) {
  if (!link->held) return {};
  for (const HeldObject& held : link->held->entries) {
    // The kind is tested before the cast below, since the same list also holds objects of other
    // types, such as open databases.
    if (held.kind != kHeldQueryItem || held.detail != 0 || held.database != h) continue;
    if (static_cast<const CatalogueItem*>(held.object)->number != number) continue;
    // Returning here ends the walk before it can go on over entries the release may have changed.
    return held_release(link, kHeldQueryItem, held.handle, Err());
  }
  return {};
}

}  // namespace qb::net
