// Database files that another station serves, as the storage layer sees
// them: what the networking layer installs from above so that the engine's
// own open of a "//host/share/file" name reaches the server, without this
// layer knowing anything of links or packets.
//
// blockfile_open (storage/files/open_files.h) asks `open` first for every name it
// does not hold yet, unless the caller wants a local file.  A name that no
// other station serves gives success with a null remote (the file is then
// opened locally); a served name gives the networking layer's object for
// the file opened on its server, and the open-file record keeps it with the
// kind kKindServedDatabase and no stream.  That kind's row of the file-type
// driver table (storage/files/file_drivers.h) is the networking layer's driver:
// record cursors over the file's tables read, store, change, lock and
// delete through it, on the server.  The catalogue of such a file is fetched
// from the server (DatabaseLink::fetch_catalogue).  The file's last close
// gives the object back through `close`.
//
// Until the networking layer installs its services, every file is local.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/error.h"

struct DatabaseCatalogue;
class FlexAnchor;
struct PasswdProof;

// The kind (a pseudo file type, beyond twelve bits) of an open-file record
// whose file another station serves.
inline constexpr int32_t kKindServedDatabase = 0x10C27;

struct RemoteFileServices {
  // Opens `name` on the station that serves it; *remote_out null when the
  // file is local.  `kind` and `read_only` as blockfile_open has them.
  Err (*open)(const char* name, int32_t kind, bool read_only, void** remote_out) = nullptr;
  // Closes the file on its server and frees the object; returns `pending`
  // or the first error.
  Err (*close)(void* remote, Err pending) = nullptr;
  // The link to the serving station (files of one server compare alike),
  // its name, and the server's number for the file.
  const void* (*server)(const void* remote) = nullptr;
  const char* (*server_name)(const void* remote) = nullptr;
  uint32_t (*file_id)(const void* remote) = nullptr;
  // Reads the served database's catalogue into `catalogue`.
  Err (*fetch_catalogue)(void* remote, DatabaseCatalogue* catalogue, uint32_t part_mask) = nullptr;
  // Writes the file back on the server.
  Err (*flush)(void* remote) = nullptr;
  // The file's version word on the server as it was; a non-zero
  // `new_version` is set there.
  Err (*version)(void* remote, uint32_t new_version, uint32_t* version_out) = nullptr;
  // Has the server apply a design (catalogue chunks; flags bit 0: full).
  Err (*send_design)(void* remote, const uint8_t* chunks, long length, uint32_t flags) = nullptr;
  // The file's password-editing lock on the server (see DatabaseLink).
  Err (*passwords_take)(void* remote, int kind, FlexAnchor* block, long* length) = nullptr;
  Err (*passwords_release)(void* remote, int kind, const uint8_t* edited, long length, bool sent) = nullptr;
  // A typed password checked by the server, which keeps the passwords (the
  // rules of PasswdCheck, catalogue/passwords/passwd_block.h); with `for_user` 0 it
  // grants that user's design rights to this station.
  Err (*check_password)(void* remote, const char* password, uint32_t wanted, uint32_t for_user,
                        PasswdProof* proof) = nullptr;
  // A row of the built-in table 0 or 2 stored on the server (the packed row
  // of storage/remote/sent_rows.h, with the packed key of the row it replaces,
  // empty for none), and the row of a packed key deleted.
  Err (*write_row)(void* remote, int32_t table, const std::vector<uint8_t>& old_key,
                   const std::vector<uint8_t>& image, uint32_t key_length) = nullptr;
  Err (*delete_row)(void* remote, int32_t table, const std::vector<uint8_t>& key) = nullptr;
  // How many change notices the server has sent for the file since it was
  // opened here: its records changed through another station.
  uint32_t (*changes)(const void* remote) = nullptr;
  // A field's value list built by the server (DatabaseLink::value_list_query):
  // the temporary query's number and its catalogue chunks; and the server's
  // hold on a query of that number given back.
  Err (*value_list_query)(void* remote, uint32_t field_id, int32_t* number, std::vector<uint8_t>* chunks) = nullptr;
  Err (*unlock_query)(void* remote, int32_t number) = nullptr;
  // A query item (catalogue chunks) stored by the server, the
  // DatabaseLink::store_query bits in `how`; a stored query of the file
  // opened, run or given back there (DatabaseLink::served_query); the next
  // number of an item class, given out by the server.
  Err (*store_query)(void* remote, const uint8_t* chunks, long length, uint32_t how) = nullptr;
  Err (*served_query)(void* remote, int32_t number, uint32_t mode, int32_t* count) = nullptr;
  Err (*number_item)(void* remote, int32_t cls, int32_t* number) = nullptr;
  // An action statement run by the server (DatabaseLink::served_statement).
  Err (*served_statement)(void* remote, const std::string& sql, int32_t* count, bool* ran) = nullptr;
  // Every row of the built-in table 0 or 2 as the server holds it (packed
  // images: key, then record), for the file's layouts.
  Err (*read_rows)(void* remote, int32_t table, std::vector<std::vector<uint8_t>>* images) = nullptr;
  // The row of a packed key in the built-in table 0 or 2 (*found false
  // when the server has none).
  Err (*read_row_at)(void* remote, int32_t table, const std::vector<uint8_t>& key, std::vector<uint8_t>* image,
                     bool* found) = nullptr;
};

// Installed once at start-up by the networking layer (and by tests); an
// empty table makes every file local again.
void storage_set_remote_file_services(const RemoteFileServices& services);
const RemoteFileServices& remote_file_services();

// The change notices of the file behind the handle so far (0 for a local
// file): a window that saw a smaller number reads its records again.
struct DatabaseHandle;
uint32_t dbhandle_remote_changes(const DatabaseHandle* handle);
