// Open database handles: how everything above the block file reaches an
// open database.
//
// Each open `DatabaseFile` (storage/files/open_files.h) that was opened through
// this layer has exactly one `DatabaseHandle`, made at its first open and
// shared by every later opener of the same name (windows, cursors, queries,
// served stations).  Each open counts one use of the file; the handle and
// its catalogue go with the file's last use:
//
//   DatabaseHandle* h = nullptr;
//   QB_TRY(dbfile_open(&h, "Orders.qb1", kKindAny));   // or share it
//   ... h->catalogue, dbfile_ensure_loaded(h, false), cursors ...
//   return dbfile_close(h, std::move(pending));         // one use less
//
// The handle joins the file to its in-memory catalogue (DatabaseCatalogue,
// made when the handle is made and loaded from the file's catalogue rows)
// and picks the file's driver from the file-type driver table
// (storage/files/file_drivers.h); a file type without a driver gets a handle
// without one.  Its `link` is the catalogue's DatabaseLink: the catalogue
// reaches the file's rows, slots and flags only through it.
//
// The handle also counts the layout locks of the database (use and edit),
// keeps a list of values registered under keys by other layers, and
// forwards the record store's change notices to the catalogue.
//
// A file on a share that another station serves has a handle too: its
// catalogue comes from the server and its records are read and written
// there through the networking layer's driver (storage/remote/remote_files.h).
#pragma once

#include <cstdint>
#include <string>

#include "catalogue/database/database_link.h"
#include "catalogue/passwords/passwd_block.h"
#include "host/base/error.h"
#include "storage/files/blockfile.h"
#include "storage/files/file_drivers.h"
#include "storage/system/system_tables.h"

struct DatabaseCatalogue;
struct CatalogueItem;
struct TableDesc;
struct RecordBuffer;
struct ByteBuffer;

// One {value, key} registered with a handle.
struct HandleRegistration {
  HandleRegistration* next = nullptr;
  void* value = nullptr;
  uint32_t key = 0;
};

// Layout lock modes.
inline constexpr int kLayoutLockPlain = 0;
inline constexpr int kLayoutLockUse = 1;
inline constexpr int kLayoutLockEdit = 2;

struct DatabaseHandle;

// The catalogue's view of an open database: the DatabaseLink that each
// handle gives its catalogue (catalogue->handle), over the handle's file.
class HandleLink final : public DatabaseLink {
 public:
  explicit HandleLink(DatabaseHandle* handle) : handle_(handle) {}
  ~HandleLink() override { passwd_free(&server_); }
  DatabaseHandle* handle() const { return handle_; }

  // The file.
  bool has_file() const override;
  const char* file_name() const override;
  int32_t file_type() const override;
  uint32_t file_flags() const override;
  void clear_file_flags(uint32_t bits) override;
  Err flush(Err pending) override;
  Err file_version(uint32_t* version, uint32_t new_version) override;
  void begin_update() override;
  Err end_update(Err pending) override;
  Err layout_lock(int mode, int delta) override;
  DatabaseCatalogue* catalogue() const override;
  // A file that another station serves: its server's link, and its
  // catalogue fetched from there (storage/remote/remote_files.h).
  const void* server_link() const override;
  Err fetch_catalogue(DatabaseCatalogue* catalogue, uint32_t part_mask) override;
  Err send_design(const uint8_t* chunks, long length, bool full) override;
  Err server_passwords_take(int kind, FlexAnchor* block, long* length) override;
  Err server_passwords_release(int kind, const uint8_t* edited, long length, bool sent) override;
  Err value_list_query(uint32_t field_id, int32_t* number, FlexAnchor* block, long* length) override;
  Err unlock_query(int32_t number) override;
  Err store_query(const uint8_t* chunks, long length, uint32_t how) override;
  Err served_query(int32_t number, uint32_t mode, int32_t* count) override;
  Err number_item(int32_t cls, int32_t* number) override;
  Err served_statement(const std::string& sql, int32_t* count, bool* ran) override;

  // Catalogue rows (storage/system/catalogue_rows.h).
  Err read_row(uint32_t kind, FlexAnchor* block, long* length) override;
  Err write_row(uint32_t kind, const uint8_t* data, long length) override;
  Err write_catalogue_rows(DatabaseCatalogue* catalogue) override;
  Err write_field_rows(DatabaseCatalogue* catalogue) override;
  Err store_layout(LayoutEntry* entry) override;
  Err load_stored_layouts(DatabaseCatalogue* catalogue) override;
  Err read_layout_definition(int32_t table, int32_t number, FlexAnchor* block, long* length) override;
  Err delete_layout(int32_t table, int32_t number) override;
  Err read_table_definitions(DatabaseCatalogue* catalogue) override;
  // Key fields (storage/tables/key_fields.h): a table read from the file keeps the
  // key it was stored with; a new table gets its surrogate "ID" field.
  Err prepare_table(TableDesc* table) override;

  // Passwords (storage/passwords/passwd_login.h): the catalogue's block decides.
  Err login(const void* user_block, const char* password, int flag, LoginResult* result) override;
  uint32_t field_access(const FieldDesc* field, uint32_t rights) const override;
  Err store_passwords(const uint8_t* data, long length) override;
  Err check_password(const char* typed, uint32_t wanted, uint32_t for_user, PasswdProof* proof) override;

  // Table slots.
  Err ensure_slot(int32_t table) override;
  Err extend_slots(int32_t count) override;
  Err reset_unused_slot(int32_t table) override;
  int32_t slot_count() const override;
  bool slot_clean(int32_t table) const override;
  Err write_index_header(int32_t table) override;
  void mark_slot_changed(int32_t table) override;
  int32_t record_count(int32_t table) const override;
  Err rewrite_records(int32_t table, const TableDesc* before, const TableDesc* after, TableDesc* field_rows) override;

 private:
  DatabaseHandle* handle_;
  char name_[256] = {};  // the logged-in user's name, handed to the catalogue
  // A served database's server groupings as the log-in read them, and the
  // server user (0: none logged in through them).
  PasswordBlock server_;
  uint32_t server_user_ = 0;
};

struct DatabaseHandle {
  DatabaseHandle() = default;
  DatabaseHandle(const DatabaseHandle&) = delete;
  DatabaseHandle& operator=(const DatabaseHandle&) = delete;

  DatabaseCatalogue* catalogue = nullptr;  // made right after the handle
  DatabaseFile* file = nullptr;            // the file points back at the handle
  const FileDriver* driver = nullptr;      // null when the file type has none
  HandleRegistration* registrations = nullptr;
  uint32_t layout_locks[3] = {};           // counts of modes 0, 1 (use) and 2 (edit)
  uint32_t references = 0;                 // opens made by dbfile_open_ref
  HandleLink link{this};                   // what the catalogue holds as its handle
  SystemTables system_tables;              // this database's catalogue table nodes
};

// --- Opening and closing ------------------------------------------------------------

// Opens the file (storage/files/open_files.h, same arguments: kind -1 shares an
// open file of any kind, a kind >= 0 opens exclusively and creates a
// missing file; file type -1 is found out) and returns its one handle,
// made with its catalogue at the file's first open through this layer.  A
// failure leaves nothing open; a catalogue that cannot be made (or a
// conversion the user declines, status 1) closes the handle again.
Err dbfile_open_ex(DatabaseHandle** handle_out, const char* name, int32_t kind, int32_t file_type, bool read_only,
                   bool local_only);
// dbfile_open_ex with the type found out, writable, not local only.
Err dbfile_open(DatabaseHandle** handle_out, const char* name, int32_t kind);
// Shared, read-only, local; then dbfile_ensure_loaded with every layout
// row, then (a local file) its stream is closed until it is next needed.
Err dbfile_open_loaded(DatabaseHandle** handle_out, const char* name);
// dbfile_open plus one reference (the server's opens for its stations).
// The first open of an existing file loads its catalogue's layouts and
// shows a load error at once without failing the open.
Err dbfile_open_ref(DatabaseHandle** handle_out, const char* name, int32_t kind);
// One reference less, then dbfile_close.
Err dbfile_close_ref(DatabaseHandle* handle, Err pending);
// Releases one open.  When the opens left are no more than the references,
// the catalogue's access is dropped (the next user logs in again); at the
// last use the catalogue is released and the handle freed (a catalogue
// that others still hold lets go of the handle).  Returns `pending` or the
// first new error.
Err dbfile_close(DatabaseHandle* handle, Err pending);

// Lets the catalogue open and close databases by name and find the
// default databases' layouts through this layer, and makes record cursors
// run the field checks before they store a record (part of
// storage_install_hooks(), storage/handles/storage_start.h).
void dbhandle_install_services();

// The handle behind a catalogue's link (null when the link is no handle).
DatabaseHandle* dbhandle_from_link(DatabaseLink* link);
// The primary handle of a table node's catalogue, or null.
DatabaseHandle* dbhandle_of_table(const TableDesc* table);

// --- Loading, flushing, streams -------------------------------------------------------

// The driver's load: nothing for a file this open created (flag bit 8);
// a negative mode becomes 3 for a file that is not a database.  No driver
// or no load operation: nothing to load.
Err dbhandle_load(DatabaseHandle* handle, int mode);
// Reads the table definitions stored in a database file's catalogue
// rows into its catalogue (the database driver's load).
Err dbhandle_load_table_rows(DatabaseHandle* handle);
// Empties the tree of a table that no table or item of the catalogue uses
// and marks its slot unused (flag bit 1).  Nothing on a read-only file.
Err dbhandle_release_table(DatabaseHandle* handle, uint32_t table);
// Writes the file's changes back and makes them durable (inside an update
// bracket, once the bracket has committed the file).
Err dbfile_flush(DatabaseHandle* handle, Err pending);
// Flushes every open database file (databases and templates), each as
// dbfile_flush does, whether or not it has a handle; every file is tried.
// Returns the first error.
Err dbfile_flush_all();
// Marks a write into the file as unfinished until the next flush: a file
// this open created is then deleted at its last close.  An existing file
// is never deleted.
void dbfile_mark_modified(DatabaseHandle* handle);
// dbfile_flush of the item's primary handle (nothing without one).
Err catalogue_flush_database(const CatalogueItem* item, Err pending);
// Closes the stream of a local file; the block file opens it again when
// it next reads or writes.
Err dbhandle_close_stream(DatabaseHandle* handle);

// The driver's unpack and pack for the buffer of a table: through the
// primary handle of the table's catalogue.  No handle, driver or operation:
// "BadType" with the file's type.
Err dbhandle_unpack_record(const TableDesc* table, RecordBuffer* buffer, ByteBuffer* entry);
Err dbhandle_pack_record(const TableDesc* table, RecordBuffer* buffer, ByteBuffer* entry, uint32_t flags);

// --- Names and information ------------------------------------------------------------

// The file's name as opened.
const char* dbhandle_name(const DatabaseHandle* handle);
// The part after the last "/" or "\".
const char* dbhandle_leafname(const DatabaseHandle* handle);
// The name of the file behind a table node ("" when none).
const char* tabledesc_database_name(const TableDesc* table);
// The serving station's name; "" for a local file.
const char* dbhandle_server_name(const DatabaseHandle* handle);
// True when the table's file is that file on that server (never for a
// local file).
bool dbfile_is_served_by(const TableDesc* table, const void* server, uint32_t server_file_id);
// A local database file: its type, and as size the end of the used area.
// Another file, or when a date is asked for: from the file's catalogue
// information (type -1 nothing there, 0x1000 a directory; the date as the
// five-byte time of its load and exec words).  Outputs may be null.
Err dbhandle_file_info(const DatabaseHandle* handle, int32_t* type_out, uint64_t* date_out, uint32_t* size_out);

// --- Registrations ----------------------------------------------------------------------

// Pushes {value, key} onto the handle's list.
Err dbhandle_register(DatabaseHandle* handle, void* value, uint32_t key);
// Removes the first record with the key; false when none has it.
bool dbhandle_unregister(DatabaseHandle* handle, uint32_t key);
// The value of the first record with the key, or null.
void* dbhandle_registered(const DatabaseHandle* handle, uint32_t key);

// --- Layout locks -----------------------------------------------------------------------

// Mode 1 (use) or 2 (edit) fails with "ErLayLkd" while an edit lock is
// held; mode 2 also with "ErLayUse" while a use lock is held; otherwise the
// mode's count rises.  Mode 0 is always counted.
Err layout_lock(DatabaseHandle* handle, int mode);
// Lowers the mode's count; "ErLayLk2" when it is 0.  Failures change no
// count.
Err layout_unlock(DatabaseHandle* handle, int mode);

// --- Change notices -----------------------------------------------------------------------

// What the catalogue does with a change of a user table: the notice to the
// stored queries that depend on the table (none installed: nothing).  The
// record-set context is the record cursor that writes (its buffer holds
// the stored values and the new ones while the notices run); the
// operation is the change kind and the phase the notice's filter, in the
// record store's order (storage/trees/tree.h's hook constants).  An error ends
// the write with it.
using DatabaseChangeNotice = Err (*)(DatabaseCatalogue* catalogue, uint32_t table, void* rset_context,
                                     int operation, int phase);
void dbhandle_set_change_notice(DatabaseChangeNotice notice);
bool dbhandle_set_change_notice_installed();  // something is installed (the start-up check)
// The record store's update hook of a handle's file: nothing for the
// catalogue tables (below 3), with flag 256, or without a record-set
// context; otherwise the change notice.
Err dbhandle_update_hook(void* handle, uint32_t table, void* rset_context, int operation, int phase,
                         uint32_t flags);
