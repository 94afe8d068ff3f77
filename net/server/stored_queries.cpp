#include "net/server/stored_queries.h"

#include <cstring>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "catalogue/database/db_error.h"
#include "catalogue/items/item_chunks.h"
#include "catalogue/queries/query_operations.h"
#include "catalogue/tables/relations.h"
#include "host/base/bytes.h"
#include "net/client/client_stubs.h"
#include "net/transport/request_link.h"
#include "net/client/request_table.h"
#include "net/transport/sockets.h"
#include "net/server/value_lists.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"
#include "storage/files/update_bracket.h"
#include "net/layer.h"

namespace qb::net {

namespace {

constexpr uint32_t kHowBits = kStoreQueryDelete | kStoreQueryCommit | kStoreQueryPermanent;
// The item record's fixed header: tag, size, number and five more words.
constexpr uint32_t kItemHeadBytes = 32;

// --- Client ---------------------------------------------------------------------------

Err link_of(const RemoteFile& file, ServerLink** out) {
  *out = remote_file_link(file);
  if (*out) return {};
  char dotted[16];
  Socket_DottedAddress(file.host, dotted);
  return err_make(165, "NetStat3", dotted);
}

// --- Server ---------------------------------------------------------------------------

// The file as the client knows it: its leaf name, never this host's
// folders.
const char* leaf_name(const DatabaseHandle* h) {
  const char* name = h->file ? h->file->name.c_str() : "";
  const char* slash = std::strrchr(name, '/');
  return slash ? slash + 1 : name;
}

Err damaged(const DatabaseHandle* h) { return db_make_error(kDbErrBadFile, leaf_name(h)); }

// The counter of a counted class, or null for a class numbered otherwise.
const int32_t* counter_of(const DatabaseCatalogue* c, int32_t number) {
  switch (cat_number_class(number)) {
    case ItemClass::kStoredQuery: return &c->next_query_number;
    case ItemClass::kUnique: return &c->next_unique_number;
    case ItemClass::kJoin: return &c->next_join_number;
    case ItemClass::kAlias: return &c->next_alias_number;
    default: return nullptr;
  }
}

// Whether a station may store an item of that number: the classes kept in
// the file (tables change with the design, temporary queries stay with the
// station that made them), a counted one only once given out.
bool storable(const DatabaseCatalogue* c, int32_t number) {
  switch (cat_number_class(number)) {
    case ItemClass::kStoredQuery:
    case ItemClass::kUnique:
    case ItemClass::kJoin:
    case ItemClass::kAlias:
      return number < *counter_of(c, number) || cat_find_item_by_number_any(c, number);
    case ItemClass::kPrimaryKey:
    case ItemClass::kRelationships:
    case ItemClass::kCascade:
      return true;
    default:
      return false;
  }
}

// Stores the item read from the client; the level-2 lock a store gives an
// item taken without one is this request's alone, and goes with it.
Err store(DatabaseHandle* h, CatalogueItem* item, uint32_t how) {
  DatabaseCatalogue* c = h->catalogue;
  const int32_t number = item->number;
  const CatalogueItem* before = cat_find_item_by_number_any(c, number);
  const int32_t locks = before ? before->lock_level2 : 0;
  const bool deleting = (how & kStoreQueryDelete) != 0;
  const bool commit = (how & kStoreQueryCommit) != 0, permanent = (how & kStoreQueryPermanent) != 0;
  // A station's copy arrives changed: it is stored as the edit it is.
  item->flags |= kItemChanged;
  blockfile_begin_update();
  Err e = cat_store_query(c, item, deleting ? 1 : 0, commit ? 1 : 0, permanent);
  e = blockfile_end_update(std::move(e));
  if (CatalogueItem* stored = cat_find_item_by_number(c, number)) stored->lock_level2 = locks;
  item->lock_source = nullptr;
  return cat_query_discard(item, std::move(e));
}

}  // namespace

Err remote_store_query(const RemoteFile& file, uint32_t how, const uint8_t* chunks, uint32_t length) {
  ServerLink* link = nullptr;
  QB_TRY(link_of(file, &link));
  QB_TRY(request_check_length(length, kDesignLimit));
  uint8_t block[12];
  put_le32(block, file.handle);
  put_le32(block + 4, how);
  put_le32(block + 8, length | (length > 0 && chunks[0] >= 128 ? 0x80000000u : 0));
  QB_TRY(rpc_call(link, kReqStoreQuery, block, sizeof block));
  QB_TRY(rpc_put_block(link, chunks, length));
  return rpc_getargs(link, kReqStoreQuery, nullptr, 0);
}

Err remote_number_item(const RemoteFile& file, int32_t cls, int32_t* number_out) {
  *number_out = -1;
  ServerLink* link = nullptr;
  QB_TRY(link_of(file, &link));
  uint8_t block[12], reply[4];
  put_le32(block, file.handle);
  put_le32(block + 4, 0);
  put_le32(block + 8, static_cast<uint32_t>(cls));
  QB_TRY(rpc_call(link, kReqNumberItem, block, sizeof block));
  QB_TRY(rpc_getargs(link, kReqNumberItem, reply, sizeof reply));
  *number_out = static_cast<int32_t>(get_le32(reply));
  return {};
}

Err server_store_query(ServerLink* link, const ArgBlock& a) {
  DatabaseHandle* h = nullptr;
  QB_TRY(served_catalogue_of(link, a.word(0), kReqStoreQuery, &h));
  const uint32_t how = a.word(1);
  const uint32_t length = a.word(2) & 0x7FFFFFFF;
  QB_TRY(request_check_length(length, kDesignLimit));
  std::vector<uint8_t> chunks;
  QB_TRY(rpc_get_block(link, &chunks, kDesignLimit));
  if (chunks.size() != length) return request_check_length(length, 0);
  if (how & ~kHowBits) return err_make(1, "RpcSize", static_cast<int>(how));
  // One whole item record: the number is judged before anything is read
  // into the catalogue (reading raises its counters).
  if (length < kItemHeadBytes || get_le32(chunks.data()) != kChunkItem || get_le32(chunks.data() + 4) != length)
    return damaged(h);
  const int32_t number = static_cast<int32_t>(get_le32(chunks.data() + 8));
  DatabaseCatalogue* c = h->catalogue;
  if (!storable(c, number)) return err_make(1, "RpcSize", number);
  if ((how & kStoreQueryDelete) && !cat_find_item_by_number(c, number)) return db_make_error(kDbErrQueryNotFound);
  CatalogueItem* item = nullptr;
  Err e = cat_item_read_chunks(c, {chunks.data(), static_cast<long>(chunks.size())}, &item, false);
  if (e) return e.number() == kDbErrBadFile ? damaged(h) : e;
  if (!item) return damaged(h);
  QB_TRY(store(h, item, how));
  if ((how & kStoreQueryCommit) && (how & kStoreQueryPermanent)) {
    QB_TRY(dbfile_flush(h, Err()));
    link->design_changed = h;
  }
  return {};
}

Err server_number_item(ServerLink* link, const ArgBlock& a) {
  DatabaseHandle* h = nullptr;
  QB_TRY(served_catalogue_of(link, a.word(0), kReqNumberItem, &h));
  // No catalogue of this station is lent to clients: only the file's own.
  if (a.word(1) != 0) return err_make(1, "BadSvrH", a.sword(1), kReqNumberItem);
  const int32_t cls = a.sword(2);
  if (cls != kNumberStoredQuery && cls != 0x30001 && cls != 0x40000 && cls != 0x10000000)
    return err_make(1, "RpcSize", cls);
  int32_t number = -1;
  QB_TRY(cat_alloc_number_checked(h->catalogue, true, cls == kNumberStoredQuery ? -1 : cls, &number));
  uint8_t reply[4];
  put_le32(reply, static_cast<uint32_t>(number));
  return rpc_putargs(link, kReqNumberItem, reply, sizeof reply);
}

}  // namespace qb::net
