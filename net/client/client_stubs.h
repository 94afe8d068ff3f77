// The client's side of the request table: each stub packs a local
// operation's arguments into the argument block of its request, sends the
// call on the link to the data server and unpacks the reply into its
// out-parameters.  Link errors and the server's error reply reach the
// caller as the stub's own error.
#pragma once

#include <atomic>
#include <initializer_list>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "net/layer.h"

namespace qb::net {

struct ServerLink;

// A file or cursor keeps its link's address and whether the link still
// exists: once its transport has stopped and freed the link, a call gives
// "Station %s not listening", and a close or free has nothing left to do
// (the server gives back what a lost link held).
using RemoteLinkLife = std::shared_ptr<const std::atomic<bool>>;
// The link of a remote object while it exists; else "Station %s not
// listening" naming the server's address.
Err remote_link_live(ServerLink* link, const RemoteLinkLife& life, uint32_t host, ServerLink** out);
// The same for a holder of a remote object (its `link`, `life` and `host`).
template <class Holder>
Err remote_holder_live(const Holder& h, ServerLink** out) {
  return remote_link_live(h.link, h.life, h.host, out);
}
// Starts a call whose argument block is the words (at most eight): the
// link of a live holder, then rpc_call.
Err remote_put_words(ServerLink* link, int request, std::initializer_list<uint32_t> words);

// A database file opened through its server (request 16).
struct RemoteFile {
  ServerLink* link = nullptr;
  RemoteLinkLife life;
  uint32_t host = 0;         // the server's address, for messages
  uint32_t handle = 0;       // the server's handle of the file
  int32_t kind = 0;          // the file type the server resolved (&C27, &C29)
  uint32_t version = 0;      // the file format version of its header
  uint32_t flags = 0;        // the file's flags word
  uint32_t share_id = 0;     // the share's network identifier
};

// Opens `name` (the server's canonical name) on the server: type -1 takes
// the file's own type.  On success the file is in the client's list of
// held remote files.
Err remote_open(ServerLink* link, const char* name, const char* path, int32_t type, RemoteFile* out);
// The file's link while it exists, else null.
ServerLink* remote_file_link(const RemoteFile& file);
// Request 17; the held entry is forgotten first.
Err remote_close(const RemoteFile& file);
// Request 18: the server writes the file back; passes `pending` on and, on
// success, clears the client's modified flag.
Err remote_flush(RemoteFile* file, Err pending);
// Request 21: the served file's version word as it was (new_version 0
// only asks); a new version is set on the server, its tables reshaped as
// a local change of version does.
Err remote_version(const RemoteFile& file, uint32_t new_version, uint32_t* version_out);
// Request 19: the next surrogate of a table (count 0 only looks) or a
// raise of its counter.
Err remote_next_surrogate(const RemoteFile& file, uint32_t table, uint32_t count, uint32_t* value_out);
Err remote_raise_surrogate(const RemoteFile& file, uint32_t table, int32_t value);
// Request 23: take (+1) or release (-1) a layout lock of mode 1 or 2.
Err remote_layout_lock(const RemoteFile& file, int mode, int delta);
// Request 39: take (-1) or give back (-2) the server's lock for a database
// window.
Err rpc_req39(const RemoteFile& file, int32_t word);
// Requests 50 and 51 on the server's link: its server groupings (the
// password-block bytes) under their editing lock of `kind` (0 reading, 2
// editing: "PlckS2" while another station edits them), and the lock given
// back, with the edited table to store when `changed` is not null.
Err rpc_req50(const RemoteFile& file, int kind, std::vector<uint8_t>* table_out);
Err rpc_req51(const RemoteFile& file, int kind, const std::vector<uint8_t>* changed);
// The same requests on the file's own password block: its lock of `kind`
// (0 reading, 1 shared, 2 editing: "PlckF1"/"PlckF2" refusals) taken on
// the server with the block's bytes, and given back, the edited block
// (editing lock only) stored first.  The block comes with marks in place
// of the passwords (catalogue/passwords/passwd_marks.h); a mark given back stands for
// the password the server keeps.
Err remote_passwords_take(const RemoteFile& file, int kind, std::vector<uint8_t>* block_out);
Err remote_passwords_release(const RemoteFile& file, int kind, const std::vector<uint8_t>* edited);
// Request 62: a typed password checked by the file's server: the first user
// with it whose rights hold one of `wanted` (0: any), which the server
// then grants this link the design rights of on the file; or, with
// `for_user`, only whether it is that user's (the link's rights stay).  The
// server's refusals come back as this station's "BadPass", "BadPass1" and
// "BadPass5"; "BadSvr" from a server that does not take the request.
// *user_out is the server's id of the user, *rights_out its rights.
Err remote_prove_password(const RemoteFile& file, const char* password, uint32_t* user_out, uint32_t wanted = 0,
                          uint32_t for_user = 0, uint32_t* rights_out = nullptr);
// Request 47: a merge between two tables of databases the file's server
// holds, described in the words of transfer/remote_merge_block.h (whose
// handles are the server's), run by the server.
Err rpc_req47(const RemoteFile& file, const std::vector<uint8_t>& description);
// Request 52: item 1 or 2 clears the file's rebuild flag 0x100 or 0x200
// when `third` is 3.
Err rpc_req52(const RemoteFile& file, uint32_t item, uint32_t third);
// Request 59: the server applies a design sent as catalogue chunks (flags
// bit 0: a full save) to the file, saves it and tells the other stations.
Err rpc_req59(const RemoteFile& file, uint32_t flags, const uint8_t* chunks, uint32_t length);

// Requests 70 and 56: the served database's whole catalogue, or one item
// of it by number, as catalogue chunks (read them with
// cat_item_read_chunks).
Err remote_fetch_catalogue(const RemoteFile& file, std::vector<uint8_t>* chunks);
Err remote_fetch_item(const RemoteFile& file, int32_t number, std::vector<uint8_t>* chunks);

// Request 54: the parts of the served database's catalogue that the part
// mask names (the chunk writer's options, catalogue/items/item_chunks.h: 7 when
// loading, 0x6F when deriving, 0x4B when storing), as catalogue chunks.
// `position` is reserved (0: the whole catalogue); `flag` is the caller's
// (1 from a script).
Err remote_fetch_parts(const RemoteFile& file, uint32_t part_mask, int32_t position, int32_t flag,
                       std::vector<uint8_t>* chunks);

// Requests 24 and 25: a record image stored under its key (with the old
// key of a replace), and the record under a key deleted, in a table of the
// served file.
Err remote_write_key(const RemoteFile& file, int32_t table, const std::vector<uint8_t>& old_key,
                     uint32_t key_length, const std::vector<uint8_t>& image, uint32_t flags);
Err remote_delete_key(const RemoteFile& file, int32_t table, const std::vector<uint8_t>& key, uint32_t flags);

// A store cursor on the server (request 26), over table `table`.
struct RemoteCursor {
  ServerLink* link = nullptr;
  RemoteLinkLife life;
  uint32_t host = 0;
  uint32_t handle = 0;
};
Err remote_cursor_open(const RemoteFile& file, int32_t table, int32_t lock_mode, RemoteCursor* out);
Err remote_cursor_free(RemoteCursor* cursor);

// A record read through a remote cursor (request 30).
struct RemoteRecord {
  int32_t position = -7;  // the record number reached, -7 past either end
  uint32_t count = 0;     // records of the table
  int32_t state = 0;      // the server cursor's edit state
  uint32_t key_length = 0;
  std::vector<uint8_t> image;  // packed key, then the record part
};
Err remote_cursor_read(const RemoteCursor& cursor, int32_t position, RemoteRecord* out);
// Request 27: the cursor before the first record not below a packed key
// (mode < 0: the record before it); a read at -5 then reads that record.
Err remote_cursor_seek(const RemoteCursor& cursor, const std::vector<uint8_t>& key, int32_t mode);
// Request 31: stores an image (packed key of `key_length` bytes, then the
// record) through the cursor; with an old key a replace or re-key.
Err remote_cursor_write(const RemoteCursor& cursor, const std::vector<uint8_t>& old_key, uint32_t key_length,
                        const std::vector<uint8_t>& image, int32_t surrogate, uint32_t flags);
// Request 32: deletes the record under a packed key.
Err remote_cursor_delete(const RemoteCursor& cursor, const std::vector<uint8_t>& key, uint32_t flags);
// Request 49: every record of the cursor's table deleted on the server, as
// a local deletion of all records would (record locks, relations, notices
// to the other stations), in one call.
Err remote_cursor_delete_all(const RemoteCursor& cursor);
// Request 34: the cursor's record number, the table's count, its state.
Err remote_cursor_position(const RemoteCursor& cursor, int32_t* record_out, uint32_t* count_out,
                           int32_t* state_out);
// Request 35: stands the server's cursor on `position` and changes its edit
// state (0 reading, 1 holding, 2 editing), taking the record lock the
// state needs there ("Locked" from the server when another station's or
// window's cursor has it).
Err remote_cursor_lock(const RemoteCursor& cursor, int32_t position, int32_t state, int32_t* state_out);
// The same in this program's own form (net/client/request_table.h): the server
// waits up to `wait_ms` for a lock held elsewhere and sends the record it
// then stands on back with its reply, into *record_out (*read_back_out
// true).  A server of an earlier build answers as the plain form does, at
// once, and *read_back_out is false: the caller reads the record itself.
Err remote_cursor_lock_read(const RemoteCursor& cursor, int32_t position, int32_t state, uint32_t wait_ms,
                            int32_t* state_out, RemoteRecord* record_out, bool* read_back_out);
// Whether the cursor's server takes this program's own forms: learnt from
// its answer to remote_cursor_lock_read.
bool remote_takes_own_forms(const RemoteCursor& cursor);
// Request 31 in this program's own form: the record stored and the
// cursor's record lock given up in one call, for a server that takes the
// form (remote_takes_own_forms).
Err remote_cursor_write_release(const RemoteCursor& cursor, const std::vector<uint8_t>& old_key,
                                uint32_t key_length, const std::vector<uint8_t>& image);
// Request 31 in this program's own form for a new record whose identifier
// field is null: the server gives it the file's next identifier as it
// stores it, and *identifier_out is that number (0: the table has none).
// Only for a server that takes the form.
Err remote_cursor_write_identified(const RemoteCursor& cursor, uint32_t key_length,
                                   const std::vector<uint8_t>& image, uint32_t* identifier_out);

}  // namespace qb::net
