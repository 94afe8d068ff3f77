#include "net/client/served_statements.h"

#include <cstring>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/passwords/passwd_block.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_operations.h"
#include "host/base/bytes.h"
#include "net/client/client_stubs.h"
#include "net/server/query_views.h"
#include "net/sharing/record_rights.h"
#include "net/transport/request_link.h"
#include "net/client/request_table.h"
#include "net/transport/sockets.h"
#include "net/server/value_lists.h"
#include "recordsets/actions/action_query.h"
#include "sql/compiler/query_part.h"
#include "storage/handles/database_handle.h"
#include "net/layer.h"

namespace qb::net {

namespace {

bool changes_records(int32_t kind) {
  return kind == kItemKindAppend || kind == kItemKindUpdate || kind == kItemKindDelete;
}

// The statement compiled in an item of no list and run; the item goes.
Err run_text(ServerLink* link, DatabaseHandle* h, int syntax, const std::string& text, int32_t* count) {
  CatalogueItem* item = nullptr;
  QB_TRY(cat_item_create(&item, h->catalogue, nullptr, -1, -1, nullptr));
  Err e = cat_query_set_sql(item, syntax, text);
  CompiledView* compiled = nullptr;
  if (!e) e = cat_query_open(item, &compiled);
  if (e) return cat_query_discard(item, e);
  // CREATE and DROP change the design, which a station changes through
  // its own requests; a select has nothing to run.
  if (!changes_records(item->kind)) e = err_make(1, "RpcSize", static_cast<int>(item->kind));
  if (!e) e = served_action_allowed(link, h, item, compiled->root);
  if (!e) {
    e = action_query_run(item, compiled->root, count);
    // Also after a refusal: the bracket took everything back, and the
    // other stations read again what they read.
    link->changed_database = h;
  }
  return cat_query_discard(item, cat_query_release(item, e));
}

}  // namespace

Err remote_run_statement(const RemoteFile& file, int syntax, const std::string& text, int32_t* count, bool* ran) {
  *count = 0;
  *ran = false;
  ServerLink* link = remote_file_link(file);
  if (!link) {
    char dotted[16];
    Socket_DottedAddress(file.host, dotted);
    return err_make(165, "NetStat3", dotted);
  }
  QB_TRY(request_check_length(static_cast<uint32_t>(text.size()), kStatementLimit));
  uint8_t block[16];
  put_le32(block, file.handle);
  put_le32(block + 4, static_cast<uint32_t>(syntax));
  put_le32(block + 8, static_cast<uint32_t>(text.size()));
  put_le32(block + 12, 0);
  QB_TRY(rpc_call(link, kReqRunStatement, block, sizeof block));
  QB_TRY(rpc_putargs(link, kTagText, text.data(), text.size()));
  uint8_t reply[4];
  if (Err e = rpc_getargs(link, kReqRunStatement, reply, sizeof reply)) {
    // A server of an earlier build: the statement runs here.
    const char* said = e.text();
    if (said[0] == '\x01') ++said;
    if (e.is_error() && std::strcmp(said, request_unknown(kReqRunStatement).text()) == 0) return {};
    *ran = true;  // the server ran it and refused it
    return e;
  }
  *ran = true;
  *count = static_cast<int32_t>(get_le32(reply));
  return {};
}

Err server_run_statement(ServerLink* link, const ArgBlock& a) {
  DatabaseHandle* h = nullptr;
  QB_TRY(served_catalogue_of(link, a.word(0), kReqRunStatement, &h));
  const uint32_t syntax = a.word(1), length = a.word(2);
  // The words are checked before anything runs; the text is read whatever
  // they hold, to keep the link in step (a length past the limit resets it).
  Err bad;
  if (syntax != 2 && syntax != 3) bad = err_make(1, "RpcSize", static_cast<int>(syntax));
  else if (a.word(3) != 0) bad = err_make(1, "RpcSize", static_cast<int>(a.word(3)));
  std::string text;
  QB_TRY(rpc_getargs(link, kTagText, nullptr, 0));
  QB_TRY(rpc_get_text(link, length, kStatementLimit, &text));
  QB_TRY(std::move(bad));
  // Its condition and its SELECT read the records.
  QB_TRY(served_records_allowed(link, h, kPwBrowse));
  int32_t count = 0;
  QB_TRY(run_text(link, h, static_cast<int>(syntax), text, &count));
  uint8_t reply[4];
  put_le32(reply, static_cast<uint32_t>(count));
  return rpc_putargs(link, kReqRunStatement, reply, sizeof reply);
}

}  // namespace qb::net
