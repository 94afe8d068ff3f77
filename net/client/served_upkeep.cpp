#include "net/sharing/record_rights.h"
#include "net/client/served_upkeep.h"

#include <cstring>
#include <utility>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_operations.h"
#include "host/base/bytes.h"
#include "host/files/file_ops.h"
#include "net/client/client_stubs.h"
#include "net/transport/request_link.h"
#include "net/client/request_table.h"
#include "net/server/server.h"
#include "net/server/value_lists.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"
#include "net/layer.h"

namespace qb::net {

namespace {

// --- Client ---------------------------------------------------------------------------

Err file_link(const RemoteFile& file, ServerLink** out) {
  return remote_link_live(file.link, file.life, file.host, out);
}

// --- Server: request 20 -----------------------------------------------------------------

// Which of the three passes refreshes an item (0: none, it keeps no
// results).  An ordering of a table comes first, the queries without a
// table of their own next, the rest last.
int refresh_pass(const CatalogueItem* item) {
  if (!cat_item_flags_1_or_2(item)) return 0;
  const bool second = item->origin != -1 || (item->number >= 0x20000 && item->number <= 0x2FFFF);
  if (!second) return 3;
  return item->table != -1 ? 1 : 2;
}

// Opens the item's view and reads it through once, which builds the rows it
// keeps; then lets it go.
Err refresh_item(CatalogueItem* item) {
  CompiledView* compiled = nullptr;
  QB_TRY(cat_query_open(item, &compiled));
  TableDesc* view = nullptr;
  Err e = cat_query_open_view(item, &view);
  if (!e) {
    RecordCursor* cursor = nullptr;
    e = cursor_open_on_table(view, nullptr, kLockNone, table_cursor_kind(view), &cursor);
    if (!e) {
      int32_t at = kMoveLast, count = 0;
      e = cursor_close(cursor, cursor_locate(cursor, &at, &count, nullptr));
    }
    e = cat_query_release(item, e);
  }
  return cat_query_release(item, e);
}

// The failure of one query, where the user is; "ErQu" names the query.
void report_failure(const CatalogueItem* item, const Err& e) {
  const char* name = cat_item_name(item);
  rpc_raise_error(err_make(1, "ErQu", name ? name : "", e.text())).ignore();
}

// --- Server: request 53 -----------------------------------------------------------------

Err read_text(ServerLink* link, uint32_t length, std::string* out) {
  QB_TRY(rpc_getargs(link, kTagText, nullptr, 0));
  return rpc_get_text(link, length, kPathLimit, out);
}

}  // namespace

Err remote_refresh_queries(const RemoteFile& file) {
  ServerLink* link = nullptr;
  QB_TRY(file_link(file, &link));
  uint8_t block[4];
  put_le32(block, file.handle);
  QB_TRY(rpc_call(link, kReqRefreshQueries, block, sizeof block));
  return rpc_getargs(link, kReqRefreshQueries, nullptr, 0);
}

Err remote_replace_file(const RemoteFile& file, const std::string& target, const std::string& source) {
  ServerLink* link = nullptr;
  QB_TRY(file_link(file, &link));
  const std::string name = link->name;
  QB_TRY(request_check_length(static_cast<uint32_t>(name.size()), kPathLimit));
  QB_TRY(request_check_length(static_cast<uint32_t>(target.size()), kPathLimit));
  QB_TRY(request_check_length(static_cast<uint32_t>(source.size()), kPathLimit));
  uint8_t block[16];
  put_le32(block, static_cast<uint32_t>(name.size()));
  put_le32(block + 4, static_cast<uint32_t>(target.size()));
  put_le32(block + 8, static_cast<uint32_t>(source.size()));
  put_le32(block + 12, 0);
  QB_TRY(rpc_call(link, kReqReplaceFile, block, sizeof block));
  QB_TRY(rpc_putargs(link, kTagText, name.data(), name.size()));
  QB_TRY(rpc_putargs(link, kTagText, target.data(), target.size()));
  QB_TRY(rpc_putargs(link, kTagText, source.data(), source.size()));
  return rpc_getargs(link, kReqReplaceFile, nullptr, 0);
}

Err server_refresh_queries(ServerLink* link, const ArgBlock& a) {
  DatabaseHandle* h = nullptr;
  QB_TRY(served_catalogue_of(link, a.word(0), kReqRefreshQueries, &h));
  QB_TRY(served_records_allowed(link, h, kPwBrowse));
  for (int pass = 1; pass <= 3; ++pass) {
    // The items of the pass are taken first: a query that is opened may
    // link or drop items of the list (temporary copies) as it compiles.
    std::vector<int32_t> numbers;
    for (CatalogueItem* item = h->catalogue->items; item; item = item->next)
      if (refresh_pass(item) == pass) numbers.push_back(item->number);
    for (int32_t number : numbers) {
      CatalogueItem* item = cat_find_item_by_number(h->catalogue, number);
      if (!item || refresh_pass(item) != pass) continue;
      if (Err e = refresh_item(item); e.is_error()) report_failure(item, e);
    }
  }
  return dbfile_flush(h, Err());
}

Err server_replace_file(ServerLink* link, const ArgBlock& a) {
  const uint32_t name_length = a.word(0), target_length = a.word(1), source_length = a.word(2);
  QB_TRY(request_check_length(name_length, kPathLimit));
  QB_TRY(request_check_length(target_length, kPathLimit));
  QB_TRY(request_check_length(source_length, kPathLimit));
  std::string name, target, source;
  QB_TRY(read_text(link, name_length, &name));
  QB_TRY(read_text(link, target_length, &target));
  QB_TRY(read_text(link, source_length, &source));
  // Refused only once the whole call is read, so that the link stays in step.
  if (a.word(3) != 0) return err_make(1, "RpcSize", a.sword(3) & 0x7FFFFFFF);
  char local_target[512], local_source[512];
  QB_TRY(server_resolve_name(target.c_str(), local_target, sizeof local_target));
  QB_TRY(server_resolve_name(source.c_str(), local_source, sizeof local_source));
  if (blockfile_find_by_name(local_target) || blockfile_find_by_name(local_source))
    return err_make(1, "SvrRepl", target.c_str());
  QB_TRY(served_replace_allowed(local_target));
  Err e = server_in_client_terms(windfile_replace(local_target, local_source, 0, false), local_target, target);
  return server_in_client_terms(std::move(e), local_source, source);
}

}  // namespace qb::net
