/*
 * Turns operations on remote files and cursors into request messages on a server link. The usual
 * path is to check that the holder's link is live, pack 32-bit words into a block, start the
 * request with rpc_call, put the text, key or image that belongs to it, and then collect the reply
 * with rpc_getargs. Those steps have to keep their order, because the trailing data belongs to the
 * request just started. Handles in the words are the server's own numbers. The list of open remote
 * files is shared by the process under a mutex: opening adds to it and closing removes from it.
 */
#include "net/client/client_stubs.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "host/base/bytes.h"
#include "host/text/messages.h"
#include "net/transport/request_link.h"
#include "net/client/request_table.h"
#include "net/transport/sockets.h"
#include "storage/cursors/store_cursor.h"
#include "net/layer.h"

namespace qb::net {

namespace {

// The remote files this client holds, by link: a link that closes leaves
// them to be forgotten.
std::mutex g_files_guard;
// Entries are copies, so a later change to a caller's RemoteFile, such as the flag cleared by a
// flush, does not show here.
std::vector<RemoteFile> g_files;

// Compares link, life and handle together: a new link may get the address of a freed one, and a
// handle means something only to the server that gave it. A file that is not in the list changes
// nothing.
void forget_file(const RemoteFile& file) {
  std::lock_guard<std::mutex> lock(g_files_guard);
  for (auto it = g_files.begin(); it != g_files.end(); ++it)
    if (it->link == file.link && it->life == file.life && it->handle == file.handle) {
      g_files.erase(it);
      // Erasing invalidates the iterator, so the scan has to end here.
      return;
    }
}

// Serves files and cursors alike. Without a life flag, a set link pointer counts as present. The
// flag is read instead of the link itself, whose memory may already be freed.
template <class Holder>
bool gone(const Holder& h) {
  return !h.link || (h.life && !h.life->load());
}

// One call with a block of words and a reply of `reply_size` bytes.
Err call(ServerLink* link, int request, const uint32_t* words, size_t count, uint8_t* reply, size_t reply_size) {
  // The block holds eight words, so count must not exceed 8; the longest list passed in this file
  // is the record lock's five.
  uint8_t block[32];
  for (size_t i = 0; i < count; ++i) put_le32(block + 4 * i, words[i]);
  QB_TRY(rpc_call(link, request, block, count * 4));
  // The reply is collected even when its size is 0, since this is where a refusal by the server
  // comes back.
  return rpc_getargs(link, request, reply, reply_size);
}

// Request 30's reply: the record reached and its image.
Err get_record(ServerLink* link, RemoteRecord* out) {
  // Five words arrive and the first four are used: position, count, state and key length at
  // offsets 0, 4, 8 and 12. The image follows as a block of its own and must be read after them.
  uint8_t reply[20];
  QB_TRY(rpc_getargs(link, kReqCursorRead, reply, sizeof reply));
  out->position = static_cast<int32_t>(get_le32(reply));
  out->count = get_le32(reply + 4);
  out->state = static_cast<int32_t>(get_le32(reply + 8));
  out->key_length = get_le32(reply + 12);
  QB_TRY(rpc_get_block(link, &out->image, kImageLimit));
  // The packed key is the front of the image and cannot be longer than it. A key length of 12 with
  // an 8-byte image is reported against a limit of 0, which 12 exceeds.
  if (out->key_length > out->image.size()) return request_check_length(out->key_length, 0);
  return {};
}

// Packs a size and a mark into one word: the top bit is set when the first byte is 128 or more.
// Forty bytes starting with 0x85 give 0x80000028, and forty starting with 0x05 give 0x28. Empty
// data gives 0 without reading a byte.
uint32_t length_word(const std::vector<uint8_t>& bytes) {
  const auto n = static_cast<uint32_t>(bytes.size());
  return n | (n > 0 && bytes[0] >= 128 ? 0x80000000u : 0);
}

}  // namespace

// Only starts the request; the caller still has to put any further data and collect the reply.
Err remote_put_words(ServerLink* link, int request, std::initializer_list<uint32_t> words) {
  uint8_t block[32];
  // Eight words of four bytes fill the block exactly, so a longer list is refused before anything
  // is packed or sent.
  if (words.size() > 8) return err_make(1, "RpcSize", static_cast<int>(words.size()));
  size_t at = 0;
  for (uint32_t w : words) {
    put_le32(block + at, w);
    at += 4;
  }
  return rpc_call(link, request, block, at);
}

// Follows the same rule as gone(): a null life flag counts as live. The host is passed in
// separately because a link that no longer exists cannot be asked for its address when the message
// is made.
Err remote_link_live(ServerLink* link, const RemoteLinkLife& life, uint32_t host, ServerLink** out) {
  *out = nullptr;
  if (link && (!life || life->load())) {
    *out = link;
    return {};
  }
  char dotted[16];
  Socket_DottedAddress(host, dotted);
  return err_make(165, "NetStat3", dotted);
}

// The block carries the type and both lengths; the name and then the path follow as separate items
// without terminators, so the server depends on those lengths and on that order.
Err remote_open(ServerLink* link, const char* name, const char* path, int32_t type, RemoteFile* out) {
  const size_t name_length = std::strlen(name), path_length = std::strlen(path);
  // Both lengths are checked before the request starts, so an overlong name or path sends nothing.
  QB_TRY(request_check_length(static_cast<uint32_t>(name_length), kNameLimit));
  QB_TRY(request_check_length(static_cast<uint32_t>(path_length), kPathLimit));
  uint8_t block[12];
  put_le32(block, static_cast<uint32_t>(type));
  put_le32(block + 4, static_cast<uint32_t>(name_length));
  put_le32(block + 8, static_cast<uint32_t>(path_length));
  QB_TRY(rpc_call(link, kReqOpenFile, block, sizeof block));
  QB_TRY(rpc_putargs(link, kTagText, name, name_length));
  QB_TRY(rpc_putargs(link, kTagText, path, path_length));
  uint8_t reply[kOpenReplyBytes] = {};
  // A server below this level is expected to send a shorter reply without the share identifier.
  // The read size must match, and the constant for old servers is used as the identifier instead.
  const bool old = link->address.level < kLevelPacketTrailer;
  QB_TRY(rpc_getargs(link, kReqOpenFile, reply, old ? kOldOpenReplyBytes : kOpenReplyBytes));
  RemoteFile f;
  f.link = link;
  f.life = link->life;
  f.host = link->address.host;
  f.handle = get_le32(reply);
  f.kind = static_cast<int32_t>(get_le32(reply + 4));
  f.version = get_le32(reply + 8);
  f.flags = get_le32(reply + 12);
  f.share_id = old ? kOldShareIdentifier : get_le32(reply + 16);
  {
    // The lock is taken after the exchange with the server has ended, so a slow server does not
    // hold up other threads that use the list.
    std::lock_guard<std::mutex> lock(g_files_guard);
    g_files.push_back(f);
  }
  *out = f;
  return {};
}

ServerLink* remote_file_link(const RemoteFile& file) { return gone(file) ? nullptr : file.link; }

Err remote_close(const RemoteFile& file) {
  // Runs before the link test, so the entry goes even when the link is lost or the server refuses
  // the close.
  forget_file(file);
  if (gone(file)) return {};
  ServerLink* link = file.link;
  const uint32_t w[] = {file.handle};
  // The server puts the handle after the tag; the tag alone is read and
  // the rest dropped with the message.
  return call(link, kReqCloseFile, w, 1, nullptr, 0);
}

// On a live link a pending error does not prevent the request: the fifth byte tells the server
// about it, the reply is still collected, and the pending error is then returned in preference to
// an error of the flush itself.
Err remote_flush(RemoteFile* file, Err pending) {
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(*file, &link));
  uint8_t block[5];
  put_le32(block, file->handle);
  block[4] = pending ? 1 : 0;
  Err e = rpc_call(link, kReqFlushFile, block, sizeof block);
  uint8_t reply[5];
  if (!e) e = rpc_getargs(link, kReqFlushFile, reply, sizeof reply);
  if (pending) return pending;
  // Bit 0 is the modified flag. It is cleared after the server has answered without error and with
  // nothing pending; otherwise the file goes on counting as modified.
  if (!e) file->flags &= ~1u;
  return e;
}

Err remote_next_surrogate(const RemoteFile& file, uint32_t table, uint32_t count, uint32_t* value_out) {
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(file, &link));
  // A call takes at most one surrogate: a count of 5 is sent as 1, while 0 stays 0 and just looks.
  if (count > 1) count = 1;
  const uint32_t w[] = {file.handle, table, count};
  uint8_t reply[4];
  QB_TRY(call(link, kReqSurrogate, w, 3, reply, sizeof reply));
  *value_out = get_le32(reply);
  return {};
}

// Uses the same request as remote_next_surrogate with the value in the place of the count, and
// expects no reply words.
Err remote_raise_surrogate(const RemoteFile& file, uint32_t table, int32_t value) {
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(file, &link));
  const uint32_t w[] = {file.handle, table, static_cast<uint32_t>(value)};
  return call(link, kReqSurrogate, w, 3, nullptr, 0);
}

// Asking and setting use the same two words and both read one back. The out value is written after
// a successful reply, so a failure leaves it as it was.
Err remote_version(const RemoteFile& file, uint32_t new_version, uint32_t* version_out) {
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(file, &link));
  const uint32_t w[] = {file.handle, new_version};
  uint8_t reply[4];
  QB_TRY(call(link, kReqFileVersion, w, 2, reply, sizeof reply));
  *version_out = get_le32(reply);
  return {};
}

Err remote_layout_lock(const RemoteFile& file, int mode, int delta) {
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(file, &link));
  // The delta is reduced to a yes or no: +1 is sent as 1 for taking the lock, and -1 as 0 for
  // releasing it.
  const uint32_t w[] = {file.handle, static_cast<uint32_t>(mode), delta > 0 ? 1u : 0u};
  return call(link, kReqLayoutLock, w, 3, nullptr, 0);
}

Err rpc_req39(const RemoteFile& file, int32_t word) {
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(file, &link));
  // The signed word keeps its bits in the cast: -1 travels as 0xFFFFFFFF and -2 as 0xFFFFFFFE.
  const uint32_t w[] = {file.handle, static_cast<uint32_t>(word)};
  return call(link, kReqWindowLock, w, 2, nullptr, 0);
}

namespace {

// Requests 50 and 51 on the station's groupings (file word 0) or on the
// file's own passwords (its handle).
Err passwords_take(const RemoteFile& file, uint32_t file_word, int kind, std::vector<uint8_t>* table_out) {
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(file, &link));
  // The file supplies the link, but the word sent is file_word, which is what lets one body serve
  // both the station's groupings and a file's own passwords.
  const uint32_t w[] = {file_word, static_cast<uint32_t>(kind), 0};
  uint8_t reply[12];
  QB_TRY(call(link, kReqPasswordsTake, w, 3, reply, sizeof reply));
  // The table comes as a block behind the three reply words, so it can be read only after them.
  QB_TRY(rpc_get_block(link, table_out, kImageLimit));
  if (table_out->size() != get_le32(reply + 4)) return request_check_length(get_le32(reply + 4), 0);
  return {};
}

Err passwords_release(const RemoteFile& file, uint32_t file_word, int kind, const std::vector<uint8_t>* changed) {
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(file, &link));
  const uint32_t size = changed ? static_cast<uint32_t>(changed->size()) : 0;
  // The third word says whether there is a table to store. A null pointer sends 0 with size 0 and
  // just gives the lock back; an empty table that is not null sends 1 with size 0.
  const uint32_t w[] = {file_word, static_cast<uint32_t>(kind), changed ? 1u : 0u, size, 0};
  uint8_t block[20];
  for (size_t i = 0; i < 5; ++i) put_le32(block + 4 * i, w[i]);
  QB_TRY(rpc_call(link, kReqPasswordsRelease, block, sizeof block));
  // The block is put even when there is nothing to store, so the sequence of the request is the
  // same in both cases.
  QB_TRY(rpc_put_block(link, changed ? changed->data() : nullptr, size));
  return rpc_getargs(link, kReqPasswordsRelease, nullptr, 0);
}

}  // namespace

Err rpc_req50(const RemoteFile& file, int kind, std::vector<uint8_t>* table_out) {
  return passwords_take(file, 0, kind, table_out);
}

Err rpc_req51(const RemoteFile& file, int kind, const std::vector<uint8_t>* changed) {
  return passwords_release(file, 0, kind, changed);
}

Err remote_passwords_take(const RemoteFile& file, int kind, std::vector<uint8_t>* block_out) {
  return passwords_take(file, file.handle, kind, block_out);
}

Err remote_passwords_release(const RemoteFile& file, int kind, const std::vector<uint8_t>* edited) {
  return passwords_release(file, file.handle, kind, edited);
}

Err remote_prove_password(const RemoteFile& file, const char* password, uint32_t* user_out, uint32_t wanted,
                          uint32_t for_user, uint32_t* rights_out) {
  *user_out = 0;
  // The results are zeroed before the first step that can fail, so an error cannot leave an
  // earlier user or rights in the caller's variables.
  if (rights_out) *rights_out = 0;
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(file, &link));
  const size_t length = std::strlen(password);
  QB_TRY(request_check_length(static_cast<uint32_t>(length), kPasswordLimit));
  const uint32_t w[] = {file.handle, static_cast<uint32_t>(length), wanted, for_user};
  uint8_t block[16];
  for (size_t i = 0; i < 4; ++i) put_le32(block + 4 * i, w[i]);
  QB_TRY(rpc_call(link, kReqProvePassword, block, sizeof block));
  QB_TRY(rpc_putargs(link, kTagText, password, length));
  uint8_t reply[8];
  if (Err e = rpc_getargs(link, kReqProvePassword, reply, sizeof reply)) {
    // The server's words for a wrong password are this station's too: said
    // as its own errors, so that callers tell them from a failed link.
    const char* text = e.text();
    // A leading byte of 1 is skipped, so that the text compares equal to this station's message
    // with or without it.
    if (text[0] == '\x01') ++text;
    // The match is made on the looked-up message text, so it works when the server's wording is
    // the same as this station's. Other errors go back unchanged.
    for (const char* token : {"BadPass", "BadPass1", "BadPass5"})
      if (e.is_error() && std::strcmp(text, msgs_lookup(token)) == 0) return err_make(1, token);
    return e;
  }
  *user_out = get_le32(reply);
  if (rights_out) *rights_out = get_le32(reply + 4);
  return {};
}

Err rpc_req59(const RemoteFile& file, uint32_t flags, const uint8_t* chunks, uint32_t length) {
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(file, &link));
  if (length > kDesignLimit) return request_check_length(length, kDesignLimit);
  // Bit 0 is the one flag passed on. The length carries the same mark as in length_word: 300 bytes
  // starting with 0x80 give 0x8000012C. Testing the length first keeps chunks[0] from being read
  // when there are no chunks.
  const uint32_t w[] = {file.handle, 0, flags & 1u, length | (length > 0 && chunks[0] >= 128 ? 0x80000000u : 0)};
  uint8_t block[16];
  for (size_t i = 0; i < 4; ++i) put_le32(block + 4 * i, w[i]);
  QB_TRY(rpc_call(link, kReqCatalogueOperation, block, sizeof block));
  QB_TRY(rpc_put_block(link, chunks, length));
  return rpc_getargs(link, kReqCatalogueOperation, nullptr, 0);
}

// The block holds just the size of the description, whose bytes follow as one item. The file's own
// handle is not sent: the file is here to find the link, and the description names the databases
// itself.
Err rpc_req47(const RemoteFile& file, const std::vector<uint8_t>& description) {
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(file, &link));
  uint8_t block[4];
  put_le32(block, static_cast<uint32_t>(description.size()));
  QB_TRY(rpc_call(link, kReqMerge, block, sizeof block));
  QB_TRY(rpc_putargs(link, kTagText, description.data(), description.size()));
  return rpc_getargs(link, kReqMerge, nullptr, 0);
}

Err rpc_req52(const RemoteFile& file, uint32_t item, uint32_t third) {
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(file, &link));
  const uint32_t w[] = {file.handle, item, third};
  return call(link, kReqClearRebuild, w, 3, nullptr, 0);
}

namespace {

// The catalogue's chunks are as large as the catalogue: a megabyte is far
// more than any catalogue needs.
constexpr uint32_t kChunksLimit = 1u << 20;

Err get_chunks(ServerLink* link, int request, const uint32_t* words, size_t count, std::vector<uint8_t>* chunks) {
  uint8_t reply[4];
  QB_TRY(call(link, request, words, count, reply, sizeof reply));
  QB_TRY(rpc_get_block(link, chunks, kChunksLimit));
  // The top bit of the length word is a mark and not part of the size, so it is masked off first:
  // 0x8000012C is compared as 300.
  if (chunks->size() != (get_le32(reply) & 0x7FFFFFFF)) return request_check_length(get_le32(reply), 0);
  return {};
}

}  // namespace

Err remote_fetch_catalogue(const RemoteFile& file, std::vector<uint8_t>* chunks) {
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(file, &link));
  const uint32_t w[] = {file.handle};
  return get_chunks(link, kReqFetchCatalogue, w, 1, chunks);
}

Err remote_fetch_parts(const RemoteFile& file, uint32_t part_mask, int32_t position, int32_t flag,
                       std::vector<uint8_t>* chunks) {
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(file, &link));
  // Position and flag are signed here but travel as the same 32 bits.
  const uint32_t w[] = {file.handle, part_mask, static_cast<uint32_t>(position), static_cast<uint32_t>(flag)};
  return get_chunks(link, kReqPlainQuery, w, 4, chunks);
}

Err remote_fetch_item(const RemoteFile& file, int32_t number, std::vector<uint8_t>* chunks) {
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(file, &link));
  const uint32_t w[] = {file.handle, static_cast<uint32_t>(number), 0};
  return get_chunks(link, kReqFetchItem, w, 3, chunks);
}

Err remote_write_key(const RemoteFile& file, int32_t table, const std::vector<uint8_t>& old_key,
                     uint32_t key_length, const std::vector<uint8_t>& image, uint32_t flags) {
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(file, &link));
  // Both sizes travel in the block ahead of the data. An old key size of 0 means a plain store,
  // and a size above 0 announces the key of the record to replace.
  const uint32_t w[] = {file.handle, static_cast<uint32_t>(table), static_cast<uint32_t>(old_key.size()),
                        key_length, length_word(image), 0, flags};
  uint8_t block[28];
  for (size_t i = 0; i < 7; ++i) put_le32(block + 4 * i, w[i]);
  QB_TRY(rpc_call(link, kReqWriteKey, block, sizeof block));
  // The key item has to agree with the size word above: it is put exactly when that size is not 0,
  // ahead of the image.
  if (!old_key.empty()) QB_TRY(rpc_putargs(link, kTagValue, old_key.data(), old_key.size()));
  QB_TRY(rpc_put_block(link, image.data(), static_cast<uint32_t>(image.size())));
  // The reply word is read to complete the exchange and its value is not used.
  uint8_t reply[4];
  return rpc_getargs(link, kReqWriteKey, reply, sizeof reply);
}

Err remote_delete_key(const RemoteFile& file, int32_t table, const std::vector<uint8_t>& key, uint32_t flags) {
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(file, &link));
  const uint32_t w[] = {file.handle, static_cast<uint32_t>(table), static_cast<uint32_t>(key.size()), 0, flags};
  uint8_t block[20];
  for (size_t i = 0; i < 5; ++i) put_le32(block + 4 * i, w[i]);
  QB_TRY(rpc_call(link, kReqDeleteKey, block, sizeof block));
  // The key is put without a test for emptiness, unlike the old key of a write, where it is
  // optional.
  QB_TRY(rpc_putargs(link, kTagValue, key.data(), key.size()));
  return rpc_getargs(link, kReqDeleteKey, nullptr, 0);
}

Err remote_cursor_seek(const RemoteCursor& cursor, const std::vector<uint8_t>& key, int32_t mode) {
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(cursor, &link));
  // Zeroed because just three of the four words are filled in below; the last one goes out as 0.
  uint8_t block[16] = {};
  put_le32(block, cursor.handle);
  put_le32(block + 4, static_cast<uint32_t>(key.size()));
  put_le32(block + 8, static_cast<uint32_t>(mode));
  QB_TRY(rpc_call(link, kReqCursorSeekKey, block, sizeof block));
  QB_TRY(rpc_putargs(link, kTagValue, key.data(), key.size()));
  return rpc_getargs(link, kReqCursorSeekKey, nullptr, 0);
}

Err remote_cursor_open(const RemoteFile& file, int32_t table, int32_t lock_mode, RemoteCursor* out) {
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(file, &link));
  const uint32_t w[] = {file.handle, static_cast<uint32_t>(table), static_cast<uint32_t>(lock_mode), 0};
  uint8_t reply[4];
  QB_TRY(call(link, kReqCursorOpen, w, 4, reply, sizeof reply));
  // The cursor takes its own copy of link, life and host, so it can detect a lost link without the
  // RemoteFile it came from. Nothing is written to it until the server has answered, so a failed
  // open leaves it unchanged.
  out->link = link;
  out->life = file.life;
  out->host = file.host;
  out->handle = get_le32(reply);
  return {};
}

Err remote_cursor_free(RemoteCursor* cursor) {
  // This has to be settled before the fields are cleared, since gone() reads them; the link and
  // handle are saved for the same reason. The cursor is emptied before the call, so it is empty
  // even if the call fails, and a second free finds a null link and succeeds without sending
  // anything.
  const bool lost = gone(*cursor);
  ServerLink* link = cursor->link;
  cursor->link = nullptr;
  cursor->life.reset();
  const uint32_t w[] = {cursor->handle};
  cursor->handle = 0;
  return lost ? Err() : call(link, kReqCursorFree, w, 1, nullptr, 0);
}

Err remote_cursor_read(const RemoteCursor& cursor, int32_t position, RemoteRecord* out) {
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(cursor, &link));
  const uint32_t w[] = {cursor.handle, static_cast<uint32_t>(position), 0};
  uint8_t block[12];
  for (size_t i = 0; i < 3; ++i) put_le32(block + 4 * i, w[i]);
  // The request is started here and its reply left to get_record, which remote_cursor_lock_read
  // also uses for a record that comes behind a different reply.
  QB_TRY(rpc_call(link, kReqCursorRead, block, sizeof block));
  return get_record(link, out);
}

namespace {

// The common body of the three cursor writes. The form word tells the server what to do besides
// storing. With kWriteTakeIdentifier, identifier_out must not be null, because the number in the
// reply is written through it; the other forms do not touch it.
Err cursor_write(const RemoteCursor& cursor, const std::vector<uint8_t>& old_key, uint32_t key_length,
                 const std::vector<uint8_t>& image, int32_t surrogate, uint32_t flags, uint32_t form,
                 uint32_t* identifier_out = nullptr) {
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(cursor, &link));
  const uint32_t w[] = {cursor.handle, static_cast<uint32_t>(old_key.size()), key_length, length_word(image),
                        static_cast<uint32_t>(surrogate), flags, form};
  uint8_t block[28];
  for (size_t i = 0; i < 7; ++i) put_le32(block + 4 * i, w[i]);
  QB_TRY(rpc_call(link, kReqCursorWrite, block, sizeof block));
  if (!old_key.empty()) QB_TRY(rpc_putargs(link, kTagValue, old_key.data(), old_key.size()));
  QB_TRY(rpc_put_block(link, image.data(), static_cast<uint32_t>(image.size())));
  // The forms without an identifier have no reply data, but the answer is still awaited so that a
  // refusal is seen.
  if (form != kWriteTakeIdentifier) return rpc_getargs(link, kReqCursorWrite, nullptr, 0);
  uint8_t reply[4];
  QB_TRY(rpc_getargs(link, kReqCursorWrite, reply, sizeof reply));
  *identifier_out = get_le32(reply);
  return {};
}

}  // namespace

Err remote_cursor_write(const RemoteCursor& cursor, const std::vector<uint8_t>& old_key, uint32_t key_length,
                        const std::vector<uint8_t>& image, int32_t surrogate, uint32_t flags) {
  return cursor_write(cursor, old_key, key_length, image, surrogate, flags, 0);
}

Err remote_cursor_write_release(const RemoteCursor& cursor, const std::vector<uint8_t>& old_key,
                                uint32_t key_length, const std::vector<uint8_t>& image) {
  return cursor_write(cursor, old_key, key_length, image, kSurrogateKeep, 0, kWriteThenRelease);
}

Err remote_cursor_write_identified(const RemoteCursor& cursor, uint32_t key_length,
                                   const std::vector<uint8_t>& image, uint32_t* identifier_out) {
  *identifier_out = 0;
  // The empty old key marks a new record, so its size goes out as 0 and no key item is put.
  return cursor_write(cursor, {}, key_length, image, kSurrogateKeep, 0, kWriteTakeIdentifier, identifier_out);
}

Err remote_cursor_delete(const RemoteCursor& cursor, const std::vector<uint8_t>& key, uint32_t flags) {
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(cursor, &link));
  uint8_t block[16] = {};
  put_le32(block, cursor.handle);
  put_le32(block + 4, static_cast<uint32_t>(key.size()));
  put_le32(block + 8, flags);
  QB_TRY(rpc_call(link, kReqCursorDelete, block, sizeof block));
  QB_TRY(rpc_putargs(link, kTagValue, key.data(), key.size()));
  return rpc_getargs(link, kReqCursorDelete, nullptr, 0);
}

Err remote_cursor_delete_all(const RemoteCursor& cursor) {
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(cursor, &link));
  const uint32_t w[] = {cursor.handle};
  return call(link, kReqDeleteAllRecords, w, 1, nullptr, 0);
}

Err remote_cursor_position(const RemoteCursor& cursor, int32_t* record_out, uint32_t* count_out,
                           int32_t* state_out) {
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(cursor, &link));
  const uint32_t w[] = {cursor.handle};
  // Four words come back and the first three are used. The out values are written together after
  // the reply, so a failure leaves them as they were.
  uint8_t reply[16];
  QB_TRY(call(link, kReqCursorPosition, w, 1, reply, sizeof reply));
  *record_out = static_cast<int32_t>(get_le32(reply));
  *count_out = get_le32(reply + 4);
  *state_out = static_cast<int32_t>(get_le32(reply + 8));
  return {};
}

Err remote_cursor_lock(const RemoteCursor& cursor, int32_t position, int32_t state, int32_t* state_out) {
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(cursor, &link));
  // The fourth word is 0 in this plain form; remote_cursor_lock_read uses the same place for its
  // form mark and waiting time.
  const uint32_t w[] = {cursor.handle, static_cast<uint32_t>(position), static_cast<uint32_t>(state), 0, 0};
  uint8_t reply[8];
  QB_TRY(call(link, kReqCursorLocked, w, 5, reply, sizeof reply));
  *state_out = static_cast<int32_t>(get_le32(reply));
  return {};
}

Err remote_cursor_lock_read(const RemoteCursor& cursor, int32_t position, int32_t state, uint32_t wait_ms,
                            int32_t* state_out, RemoteRecord* record_out, bool* read_back_out) {
  *read_back_out = false;
  ServerLink* link = nullptr;
  QB_TRY(remote_holder_live(cursor, &link));
  // A wait longer than the limit is sent as the limit, so the server may give up sooner than the
  // caller asked.
  const uint32_t form = kFormMark | std::min(wait_ms, kLockWaitLimitMs);
  const uint32_t w[] = {cursor.handle, static_cast<uint32_t>(position), static_cast<uint32_t>(state), form, 0};
  uint8_t reply[8];
  QB_TRY(call(link, kReqCursorLocked, w, 5, reply, sizeof reply));
  // One word carries both the edit state and the bit that announces a record behind the reply; the
  // bit is removed before the state goes to the caller.
  const uint32_t reached = get_le32(reply);
  *state_out = static_cast<int32_t>(reached & ~kReadBackReply);
  // A server of an earlier build says nothing more.
  link->takes_own_forms = (reached & kReadBackReply) != 0;
  // The answer is kept on the link, so what one cursor learns holds for other cursors on the same
  // link. On a plain answer record_out is left untouched.
  if (!link->takes_own_forms) return {};
  // No further request is sent: the record is already on its way behind the lock reply, and it
  // must be read here so that it is not left on the link.
  QB_TRY(get_record(link, record_out));
  *read_back_out = true;
  return {};
}

// The link is tested first because its memory may be gone; a lost link gives false.
bool remote_takes_own_forms(const RemoteCursor& cursor) { return !gone(cursor) && cursor.link->takes_own_forms; }

}  // namespace qb::net
