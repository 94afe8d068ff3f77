#include "net/remote_merge.h"

#include <string>

#include "catalogue/table_list.h"
#include "net/client_stubs.h"
#include "net/held_objects.h"
#include "net/request_link.h"
#include "net/served_files.h"
#include "storage/database_handle.h"
#include "transfer/record_merge.h"
#include "transfer/remote_merge_block.h"

namespace {

Err database_for(ServerLink* link, uint32_t handle, DatabaseHandle** out) {
  HeldObject* held = held_find(link, kHeldDatabase, handle);
  if (!held) return err_make(1, "BadSvrH", static_cast<int>(handle), 47);
  *out = static_cast<DatabaseHandle*>(held->object);
  return Err();
}

}  // namespace

Err server_remote_merge(ServerLink* link, uint32_t length) {
  // Nothing to read, or more than is ever sent.
  if (length == 0 || length > kRemoteMergeLimit) return err_make(1, "BadMrgBlk");
  std::string text;
  QB_TRY(rpc_getargs(link, kTagText, nullptr, 0));
  QB_TRY(rpc_get_text(link, length, kRemoteMergeLimit, &text));
  RemoteMergeBlock block;
  QB_TRY(remote_merge_block_read(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &block));
  DatabaseHandle* from = nullptr;
  DatabaseHandle* to = nullptr;
  QB_TRY(database_for(link, block.source_handle, &from));
  QB_TRY(database_for(link, block.destination_handle, &to));
  TableDesc* source = cat_find_table(from->catalogue, block.source_table);
  TableDesc* destination = cat_find_table(to->catalogue, block.destination_table);
  if (!source) return err_make(1, "ErNoFlds1");
  if (!destination) return err_make(1, "ErNoFlds2");
  MergeSettings settings;
  settings.options = block.options & (kMapMatchKey | kMapAddIfNotFound);
  settings.saved_pairs = &block.pairs;
  const uint32_t flags = (block.flags & kMergeKeepIds) | kMergeNoWindows;
  QB_TRY(dbfile_flush(to, merge_tables_with(source, destination, flags, settings, nullptr)));
  // The other stations that hold the destination are told of the new
  // records once the reply has gone.
  link->changed_database = to;
  return Err();
}

Err client_remote_merge(TableDesc* source, TableDesc* destination, uint32_t flags, const MergeSettings& settings,
                        bool* handled) {
  *handled = false;
  const RemoteFile* from = served_files_remote(dbhandle_of_table(source));
  const RemoteFile* to = served_files_remote(dbhandle_of_table(destination));
  if (!from || !to || !remote_file_link(*from) || from->link != to->link || from->life != to->life) return {};
  RemoteMergeBlock block;
  block.source_handle = from->handle;
  block.destination_handle = to->handle;
  block.source_table = tabledesc_number(source);
  block.destination_table = tabledesc_number(destination);
  block.options = settings.options;
  block.flags = flags & kMergeKeepIds;
  if (settings.saved_pairs) {
    block.pairs = *settings.saved_pairs;
  } else {
    std::vector<MergePair> pairs;
    QB_TRY(merge_pair_fields(source, destination, flags, &pairs));
    for (const MergePair& p : pairs)
      block.pairs.emplace_back(p.source ? static_cast<int32_t>(p.source->id) : 0,
                               p.destination ? static_cast<int32_t>(p.destination->id) : 0);
  }
  const std::vector<uint8_t> description = remote_merge_block_write(block);
  // More pairs than a server takes: merged here, through the records.
  if (description.size() > kRemoteMergeLimit) return {};
  *handled = true;
  return rpc_req47(*from, description);
}
