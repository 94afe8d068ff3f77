/*
 * Runs a merge between two tables of one server's databases on that server, with both ends of the
 * exchange here. The client end packs the tables, options and field pairs into one description and
 * sends it with request 47. The server end reads it back, finds both tables through the databases
 * the link holds, and merges them. While that runs, a value question travels back over the same
 * link, and the answerer the client end set before its request replies to it.
 */
#include "net/remote_merge.h"

#include <string>

#include "host/bytes.h"

#include "catalogue/table_list.h"
#include "net/client_stubs.h"
#include "net/held_objects.h"
#include "net/request_link.h"
#include "net/served_files.h"
#include "storage/database_handle.h"
#include "transfer/record_merge.h"
#include "transfer/remote_merge_block.h"

namespace {

// Looks only among the databases this link holds; a number it does not hold as one ends in the
// error, which carries the handle and the request's number, 47.
Err database_for(ServerLink* link, uint32_t handle, DatabaseHandle** out) {
  HeldObject* held = held_find(link, kHeldDatabase, handle);
  if (!held) return err_make(1, "BadSvrH", static_cast<int>(handle), 47);
  *out = static_cast<DatabaseHandle*>(held->object);
  return Err();
}

std::string clipped(const std::string& text) { return text.substr(0, kMergeQuestionTextLimit); }

// The merge's value question, asked of the client's user (group 48): the
// answer, or "give up" when the exchange fails.
MergeAnswer ask_client(void* context, const MergeValueAsk& ask, std::string* new_contents) {
  auto* link = static_cast<ServerLink*>(context);
  const std::string texts[3] = {clipped(ask.field_name), clipped(ask.message), clipped(ask.old_contents)};
  // Four little-endian words: the name's length, the record, then the lengths of the message and
  // of the old contents. An empty text is not sent at all, so its length of 0 is the only sign of
  // it.
  uint8_t head[16];
  put_le32(head, static_cast<uint32_t>(texts[0].size()));
  put_le32(head + 4, static_cast<uint32_t>(ask.record));
  put_le32(head + 8, static_cast<uint32_t>(texts[1].size()));
  put_le32(head + 12, static_cast<uint32_t>(texts[2].size()));
  Err e = rpc_putargs(link, kTagMergeQuestion, head, sizeof head);
  for (const std::string& t : texts)
    if (!e && !t.empty()) e = rpc_putargs(link, kTagText, t.data(), t.size());
  uint8_t reply[8] = {};
  if (!e) e = rpc_getargs(link, kTagMergeQuestion, reply, sizeof reply);
  // Decoded even after a failure, which is harmless as reply starts zeroed: e is tested before
  // either value is used.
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
  // 0 and 1 are the answers that let the merge go on. The client's 2 for giving up, and anything
  // higher, end here with new_contents untouched.
  if (answer > 1) return MergeAnswer::kGiveUp;
  *new_contents = text;
  return answer == 0 ? MergeAnswer::kTry : MergeAnswer::kUseAlways;
}

}  // namespace

Err server_remote_merge(ServerLink* link, uint32_t length) {
  // Nothing to read, or more than is ever sent.
  if (length == 0 || length > kRemoteMergeLimit) return err_make(1, "BadMrgBlk");
  // The length is the client's word, so it is bounded before any text is fetched: 36 + 8 * 4096 =
  // 32804 bytes pass, 32805 do not.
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
  // Any other option bit the client sends is dropped.
  settings.options = block.options & (kMapMatchKey | kMapAddIfNotFound);
  // Points into block, which therefore has to live until the merge below is done.
  settings.saved_pairs = &block.pairs;
  // A client with its user's question is asked; one without takes a
  // refused value as the end of the merge ("ErAtRec").
  if (!(block.flags & kMergeNoWindows)) {
    settings.question = ask_client;
    settings.question_context = link;
  }
  const uint32_t flags = (block.flags & kMergeKeepIds) | kMergeNoWindows;
  // The merge runs first and its error goes into the flush, so the flush is called after a failed
  // merge too.
  QB_TRY(dbfile_flush(to, merge_tables_with(source, destination, flags, settings, nullptr)));
  // The other stations that hold the destination are told of the new
  // records once the reply has gone.
  link->changed_database = to;
  return Err();
}

// When *handled stays false and no error comes back, nothing was sent and the merge is left to the
// caller. Once it is true, the result is that of the request.
Err client_remote_merge(TableDesc* source, TableDesc* destination, uint32_t flags, const MergeSettings& settings,
                        bool* handled) {
  *handled = false;
  const RemoteFile* from = served_files_remote(dbhandle_of_table(source));
  const RemoteFile* to = served_files_remote(dbhandle_of_table(destination));
  // Both handles go out in one request, so both files must be served over the same link and agree
  // in life.
  if (!from || !to || !remote_file_link(*from) || from->link != to->link || from->life != to->life) return {};
  RemoteMergeBlock block;
  block.source_handle = from->handle;
  block.destination_handle = to->handle;
  block.source_table = tabledesc_number(source);
  block.destination_table = tabledesc_number(destination);
  block.options = settings.options;
  // Without a question of its own the client sends kMergeNoWindows, which keeps the server from
  // asking.
  block.flags = (flags & kMergeKeepIds) | (settings.question ? 0 : kMergeNoWindows);
  // Pairs travel as field ids, with 0 for a side that has no field.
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
  // The answerer is a local that refers to settings, so it must be taken out before this returns,
  // after a failed request too. Putting back the earlier one, not null, leaves a surrounding
  // caller's answerer in force.
  const MergeValueAnswerer* before = rpc_set_value_answerer(settings.question ? &answerer : nullptr);
  Err e = rpc_req47(*from, description);
  rpc_set_value_answerer(before);
  return e;
}
