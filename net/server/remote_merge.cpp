#include "net/sharing/record_rights.h"
#include "net/server/remote_merge.h"

#include <string>
#include <vector>

#include "desktop/core/coroutine.h"
#include "host/base/bytes.h"

#include "catalogue/tables/table_list.h"
#include "fields/field_desc.h"
#include "net/client/client_stubs.h"
#include "net/sharing/field_rights.h"
#include "net/server/held_objects.h"
#include "net/notices/record_notices.h"
#include "net/transport/request_link.h"
#include "net/client/request_table.h"
#include "net/client/served_files.h"
#include "net/server/server.h"
#include "storage/handles/database_handle.h"
#include "storage/files/update_bracket.h"
#include "transfer/record_merge.h"
#include "transfer/remote_merge_block.h"
#include "net/layer.h"

namespace qb::net {

namespace {

Err database_for(ServerLink* link, uint32_t handle, DatabaseHandle** out) {
  HeldObject* held = held_find(link, kHeldDatabase, handle);
  if (!held) return err_make(1, "BadSvrH", static_cast<int>(handle), 47);
  *out = static_cast<DatabaseHandle*>(held->object);
  return Err();
}

std::string clipped(const std::string& text) { return text.substr(0, kMergeQuestionTextLimit); }

// The merge's value question, asked of the client's user (group 48): the
// question is a message of its own, and the client's answer a message of
// its own too, which the link's reading coroutine hands to this turn
// (code 48), so that the client may make other calls on the link while
// its user thinks.  The answer, or "give up" when the exchange fails.
MergeAnswer ask_client(void* context, const MergeValueAsk& ask, std::string* new_contents) {
  auto* link = static_cast<ServerLink*>(context);
  const std::string texts[3] = {clipped(ask.field_name), clipped(ask.message), clipped(ask.old_contents)};
  uint8_t head[16];
  put_le32(head, static_cast<uint32_t>(texts[0].size()));
  put_le32(head + 4, static_cast<uint32_t>(ask.record));
  put_le32(head + 8, static_cast<uint32_t>(texts[1].size()));
  put_le32(head + 12, static_cast<uint32_t>(texts[2].size()));
  Err e = rpc_putargs(link, kTagMergeQuestion, head, sizeof head);
  for (const std::string& t : texts)
    if (!e && !t.empty()) e = rpc_putargs(link, kTagText, t.data(), t.size());
  if (!e) e = rpc_putbytes(link, kEndMessage, nullptr, 0, 0);
  if (!e) e = rpc_wait(link, kTagMergeQuestion, false, -1);
  uint8_t reply[8] = {};
  if (!e) e = rpc_getargs(link, -1, reply, sizeof reply);
  const uint32_t answer = get_le32(reply), length = get_le32(reply + 4);
  std::string text;
  if (!e && length > 0) {
    e = rpc_getargs(link, kTagText, nullptr, 0);
    if (!e) e = rpc_get_text(link, length, kMergeQuestionTextLimit, &text);
  }
  if (e) {
    trace_printf("Merge question to %s: %s\n", station_name(link->address, 1).c_str(), e.text());
    return MergeAnswer::kGiveUp;
  }
  if (answer > 1) return MergeAnswer::kGiveUp;
  *new_contents = text;
  return answer == 0 ? MergeAnswer::kTry : MergeAnswer::kUseAlways;
}

// Reads the description and runs the merge; the destination when records
// may have changed.
Err run_merge(ServerLink* link, uint32_t length, DatabaseHandle** changed) {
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
  QB_TRY(served_records_allowed(link, from, kPwBrowse));
  QB_TRY(served_records_allowed(link, to, kPwAdd));
  // Matched records are changed in place.
  if (block.options & kMapMatchKey) QB_TRY(served_records_allowed(link, to, kPwUpdate));
  // The pairs are what the merge reads and writes: each source field one
  // the client may see, each destination field one it may change.
  std::vector<FieldDesc*> read, written;
  for (const auto& [from_id, to_id] : block.pairs) {
    FieldDesc* f = from_id ? fieldlist_find_by_id(source, uint32_t(from_id)) : nullptr;
    FieldDesc* t = to_id ? fieldlist_find_by_id(destination, uint32_t(to_id)) : nullptr;
    if (!f || !t) continue;
    read.push_back(f);
    written.push_back(t);
  }
  QB_TRY(served_fields_allowed(link, from, {}, read));
  QB_TRY(served_fields_allowed(link, to, written, {}));
  MergeSettings settings;
  settings.options = block.options & (kMapMatchKey | kMapAddIfNotFound);
  settings.saved_pairs = &block.pairs;
  // A client with its user's question is asked; one without takes a
  // refused value as the end of the merge ("ErAtRec").
  if (!(block.flags & kMergeNoWindows)) {
    settings.question = ask_client;
    settings.question_context = link;
  }
  const uint32_t flags = (block.flags & kMergeKeepIds) | kMergeNoWindows;
  *changed = to;
  // The served merge changes the destination whole or not at all.
  blockfile_begin_update();
  Err e = blockfile_end_update(merge_tables_with(source, destination, flags, settings, nullptr));
  return dbfile_flush(to, std::move(e));
}

struct MergeStart {
  ServerLink* link;
  uint32_t length;
};

// The merge's own turn on the link: the reading coroutine waits (token -2)
// while it runs and whenever it waits for an answer serves the client's
// other calls.  The end is group 48 with status -7, or the error as the
// reply to request 47.
void merge_turn(void* argument) {
  const MergeStart start = *static_cast<MergeStart*>(argument);
  ServerLink* link = start.link;
  coroutine_acquire();
  // Its progress, Escape and messages belong to the client it runs for.
  rpc_set_current_link(link);
  DatabaseHandle* changed = nullptr;
  Err e = run_merge(link, start.length, &changed);
  Err sent;
  if (!e) {
    uint8_t end[16] = {};
    put_le32(end + 4, static_cast<uint32_t>(kMergeExchangeEnd));
    sent = rpc_putargs(link, kTagMergeQuestion, end, sizeof end);
    if (!sent) sent = rpc_putbytes(link, kEndMessage, nullptr, 0, 0);
  } else {
    sent = rpc_reply(link, kReqMerge, e);
  }
  if (sent) trace_printf("Merge end to %s: %s\n", station_name(link->address, 1).c_str(), sent.text());
  // The turn ends with the message (an empty one more would go unread).
  link->wait_token = -1;
  rpc_set_current_link(nullptr);
  // The other stations that hold the destination hear of its new records.
  if (changed && !e.is_error()) {
    server_notify_records_changed(link, changed);
    net_record_writes_told(changed->file);
  }
  --link->users;
}

}  // namespace

Err server_remote_merge(ServerLink* link, uint32_t length) {
  // Nothing to read, or more than is ever sent.
  if (length == 0 || length > kRemoteMergeLimit) return err_make(1, "BadMrgBlk");
  // The turn is the merge's from here: the reading coroutine waits.
  const MergeStart start{link, length};
  ++link->users;
  link->wait_token = -2;
  Err e = coroutine_spawn(merge_turn, &start, sizeof start, 256 * 1024);
  if (e) {
    --link->users;
    link->wait_token = -1;
  }
  return e;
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
  block.flags = (flags & kMergeKeepIds) | (settings.question ? 0 : kMergeNoWindows);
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
  // The server's value questions are this merge's own question.
  const MergeValueAnswerer answerer = [&settings](const MergeValueGroup& group, std::string* text) -> uint32_t {
    MergeValueAsk ask;
    ask.field_name = group.field.c_str();
    ask.record = group.record;
    ask.message = group.message;
    ask.old_contents = group.old_contents;
    *text = group.old_contents;
    switch (settings.question(settings.question_context, ask, text)) {
      case MergeAnswer::kTry: return 0;
      case MergeAnswer::kUseAlways: return 1;
      default: return 2;
    }
  };
  const MergeValueAnswerer* before = rpc_set_value_answerer(settings.question ? &answerer : nullptr);
  Err e = rpc_req47(*from, description);
  rpc_set_value_answerer(before);
  return e;
}

}  // namespace qb::net
