#include "net/sharing/record_rights.h"
#include "net/sharing/field_rights.h"
#include "net/server/query_views.h"

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/db_error.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_operations.h"
#include "host/base/bytes.h"
#include "net/client/client_stubs.h"
#include "net/server/held_objects.h"
#include "net/transport/request_link.h"
#include "net/client/request_table.h"
#include "net/transport/sockets.h"
#include "net/server/value_lists.h"
#include "recordsets/actions/action_query.h"
#include "sql/compiler/query_part.h"
#include "storage/handles/database_handle.h"
#include "storage/cursors/record_cursor.h"
#include "net/layer.h"

namespace qb::net {

namespace {

// --- Client ---------------------------------------------------------------------------

Err call(const RemoteFile& file, int32_t number, uint32_t mode, ServerLink** link_out) {
  ServerLink* link = remote_file_link(file);
  if (!link) {
    char dotted[16];
    Socket_DottedAddress(file.host, dotted);
    return err_make(165, "NetStat3", dotted);
  }
  uint8_t block[16];
  put_le32(block, file.handle);
  put_le32(block + 4, static_cast<uint32_t>(number));
  put_le32(block + 8, 0);
  put_le32(block + 12, mode);
  *link_out = link;
  return rpc_call(link, kReqQueryView, block, sizeof block);
}

// --- Server ---------------------------------------------------------------------------

// The link's open-view hold of the item of that number in the database.
HeldObject* held_view(ServerLink* link, DatabaseHandle* h, int32_t number) {
  if (!link->held) return nullptr;
  for (HeldObject& held : link->held->entries)
    if (held.kind == kHeldQueryItem && held.detail == kHeldOpenView && held.database == h &&
        static_cast<const CatalogueItem*>(held.object)->number == number)
      return &held;
  return nullptr;
}

// A stored item of the database that is not a table (tables are read
// through cursors, never run).
Err stored_item(DatabaseHandle* h, int32_t number, CatalogueItem** out) {
  if (cat_is_table_number(number)) return err_make(1, "RpcSize", number);
  CatalogueItem* item = cat_find_item_by_number(h->catalogue, number);
  if (!item) return db_make_error(kDbErrQueryNotFound);
  *out = item;
  return {};
}

Err open_view(ServerLink* link, DatabaseHandle* h, int32_t number) {
  // The hold keeps one open of the item however often it is counted: the
  // view stays built while the link holds it.
  if (HeldObject* held = held_view(link, h, number)) {
    held_take(link, kHeldQueryItem, held->object, h, kHeldOpenView);
    return {};
  }
  CatalogueItem* item = nullptr;
  QB_TRY(stored_item(h, number, &item));
  CompiledView* compiled = nullptr;
  QB_TRY(cat_query_open(item, &compiled));
  // An action query is held compiled: its run changes records and shows
  // none, and a plan built for a view would no longer be the statement's.
  if (!cat_item_is_action(item)) {
    TableDesc* view = nullptr;
    Err e = cat_query_open_view(item, &view);
    if (!e) e = served_view_allowed(link, h, view);
    QB_TRY(cat_query_release(item, std::move(e)));
  }
  held_take(link, kHeldQueryItem, item, h, kHeldOpenView);
  return {};
}

// The records of a built view.
Err count_records(TableDesc* view, int32_t* count) {
  *count = 0;
  RecordCursor* cursor = nullptr;
  QB_TRY(cursor_open_on_table(view, nullptr, kLockNone, table_cursor_kind(view), &cursor));
  // Going to the last row makes the count whole: a cursor that steps its
  // rows live counts only the rows it has passed.
  int32_t at = kMoveLast;
  Err e = cursor_locate(cursor, &at, count, nullptr);
  if (*count < 0) *count = 0;
  return cursor_close(cursor, e);
}

// Runs the item: an action query changes the database here; a select is
// counted.
Err run_item(ServerLink* link, DatabaseHandle* h, CatalogueItem* item, int32_t* count) {
  *count = 0;
  CompiledView* compiled = nullptr;
  QB_TRY(cat_query_open(item, &compiled));
  Err e;
  if (cat_item_is_action(item)) {
    // The kind is the compiled statement's.
    e = served_action_allowed(link, h, item, compiled->root);
    if (!e) e = action_query_run(item, compiled->root);
    // The other stations holding the file read its records again.
    link->changed_database = h;
  } else {
    TableDesc* view = nullptr;
    e = cat_query_open_view(item, &view);
    if (!e) e = cat_query_release(item, count_records(view, count));
  }
  return cat_query_release(item, e);
}

Err fetch(ServerLink* link, DatabaseHandle* h, int32_t number) {
  CatalogueItem* item = nullptr;
  if (HeldObject* held = held_view(link, h, number))
    item = static_cast<CatalogueItem*>(held->object);
  else
    QB_TRY(stored_item(h, number, &item));
  int32_t count = 0;
  QB_TRY(run_item(link, h, item, &count));
  uint8_t reply[8];
  put_le32(reply, static_cast<uint32_t>(count));
  put_le32(reply + 4, 0);
  QB_TRY(rpc_putargs(link, kReqQueryView, reply, sizeof reply));
  return rpc_put_block(link, nullptr, 0);
}

Err release(ServerLink* link, DatabaseHandle* h, int32_t number) {
  HeldObject* held = held_view(link, h, number);
  if (!held) return {};
  return held_release(link, kHeldQueryItem, held->handle, Err());
}

}  // namespace

Err served_action_allowed(ServerLink* link, DatabaseHandle* h, const CatalogueItem* item, QueryPart* root) {
  const uint32_t right = action_query_right(item->kind);
  if (!right) return {};
  QB_TRY(served_records_allowed(link, h, right));
  ActionFields fields;
  QB_TRY(action_query_fields(item, root, &fields));
  return served_fields_allowed(link, h, fields.written, fields.read);
}

Err remote_query_view_call(const RemoteFile& file, int32_t number, uint32_t mode) {
  ServerLink* link = nullptr;
  QB_TRY(call(file, number, mode, &link));
  return rpc_getargs(link, kReqQueryView, nullptr, 0);
}

Err remote_query_open_view(const RemoteFile& file, int32_t number) {
  return remote_query_view_call(file, number, kQueryViewOpen);
}

Err remote_query_fetch(const RemoteFile& file, int32_t number, int32_t* count_out) {
  *count_out = 0;
  ServerLink* link = nullptr;
  QB_TRY(call(file, number, kQueryViewFetch, &link));
  uint8_t reply[8];
  QB_TRY(rpc_getargs(link, kReqQueryView, reply, sizeof reply));
  std::vector<uint8_t> records;
  QB_TRY(rpc_get_block(link, &records, kImageLimit));
  *count_out = static_cast<int32_t>(get_le32(reply));
  return {};
}

Err remote_query_release(const RemoteFile& file, int32_t number) {
  return remote_query_view_call(file, number, kQueryViewRelease);
}

Err server_query_view(ServerLink* link, const ArgBlock& a) {
  DatabaseHandle* h = nullptr;
  QB_TRY(served_catalogue_of(link, a.word(0), kReqQueryView, &h));
  const int32_t number = a.sword(1);
  // A view's rows are the records of its tables.
  if (a.word(3) == kQueryViewOpen || a.word(3) == kQueryViewFetch) QB_TRY(served_records_allowed(link, h, kPwBrowse));
  switch (a.word(3)) {
    case kQueryViewOpen: return open_view(link, h, number);
    case kQueryViewFetch: return fetch(link, h, number);
    case kQueryViewRelease: return release(link, h, number);
    case kQueryViewGiveBack: return server_value_list_give_back(link, h, number);
    default: return err_make(1, "RpcSize", a.sword(3));
  }
}

}  // namespace qb::net
