// What a catalogue needs of the open database behind it.
//
// A catalogue made for an open database reaches its file, its catalogue
// rows, its table slots and, for a database that another station serves,
// the server, only through this interface.  The open-database layer gives
// each catalogue one object that implements it over its database handle and
// file; tests give a fake.  Every operation has a default that stands for "a
// database with nothing stored and no server", so an implementation
// overrides only what its database has.
//
// Row kinds: 0x10000 the catalogue block of items, 0x1801 the layout
// directory, 0x1802 the database's own action.
#pragma once

#include <cstdint>
#include <string>

#include "catalogue/passwords/passwd_block.h"
#include "host/base/error.h"
#include "host/files/filetype.h"
#include "host/base/flex.h"
#include "host/base/internal_fault.h"

struct DatabaseCatalogue;
struct LayoutEntry;
struct FieldDesc;
struct TableDesc;

inline constexpr uint32_t kRowCatalogue = 0x10000;
inline constexpr uint32_t kRowLayoutDirectory = 0x1801;
inline constexpr uint32_t kRowDatabaseAction = 0x1802;

// Bits of the database file's flag word that the catalogue reads.
enum : uint32_t {
  kDbFileReadOnly = 1u << 1,
  kDbFileNew = 1u << 8,          // new: its catalogue has not been written yet
  kDbFileConverting = 1u << 12,  // summary fields of the older layout may be converted
};

// What a store of a query item asks of a served database's server.
enum : uint32_t {
  kStoreQueryDelete = 1,     // the item's number is removed instead
  kStoreQueryCommit = 2,     // the catalogue row is written
  kStoreQueryPermanent = 4,  // a stored (not temporary) store
};
// What a served stored query is asked to do.
enum : uint32_t {
  kServedQueryOpen = 0,
  kServedQueryRun = 1,
  kServedQueryRelease = 2,
};

// The fixed-record import format, opened as a database by its driver.
inline constexpr int32_t kFileTypeFixedImport = 0xC7E;

// The user and rights worked out by a login.
struct LoginResult {
  int32_t user = 0;
  const char* user_name = nullptr;  // up to its first control character
  uint32_t rights = 0;
};

class DatabaseLink {
 public:
  virtual ~DatabaseLink() = default;

  // --- The database file ---
  virtual bool has_file() const { return false; }
  virtual const char* file_name() const { return ""; }
  virtual int32_t file_type() const { return kFileTypeDatabase; }
  virtual uint32_t file_flags() const { return 0; }
  virtual void clear_file_flags(uint32_t bits) {}
  // The server link of a database that another station serves, else null.
  virtual const void* server_link() const { return nullptr; }
  virtual Err flush(Err pending) { return pending; }
  // The file's version stamp into *version; a non-zero new version is
  // recorded in the file (the header is written with the next flush).
  virtual Err file_version(uint32_t* version, uint32_t new_version) {
    *version = 0;
    return Err();
  }

  // --- Update brackets ---
  // Changes between begin and end reach the file together or not at all:
  // end_update commits them when `pending` is success, else rolls the file
  // back; it returns `pending` or the commit error.
  virtual void begin_update() {}
  virtual Err end_update(Err pending) { return pending; }

  // --- Catalogue rows ---
  // The row of that kind into *block (length 0 when there is none).
  virtual Err read_row(uint32_t kind, FlexAnchor* block, long* length) {
    *length = 0;
    return Err();
  }
  virtual Err write_row(uint32_t kind, const uint8_t* data, long length) { return Err(); }
  // Writes the catalogue's items into their row again.
  virtual Err write_catalogue_rows(DatabaseCatalogue* catalogue) { return Err(); }
  // Table 1's rows as the catalogue's tables now stand (a file version
  // that keeps the fields of tables in rows of their own).
  virtual Err write_field_rows(DatabaseCatalogue* catalogue) { return Err(); }
  // Stores the layout's definition row under its number (renumbering).
  virtual Err store_layout(LayoutEntry* entry) { return Err(); }
  // Gives the catalogue an entry for every layout stored in the file (the
  // layouts are otherwise read after the catalogue is made), so that a
  // layout directory written from it drops none.
  virtual Err load_stored_layouts(DatabaseCatalogue* catalogue) { return Err(); }
  // A stored layout's definition (its row's DATA) into *block; *length is
  // -1 when the link cannot say, 0 when the row holds none.
  virtual Err read_layout_definition(int32_t table, int32_t number, FlexAnchor* block, long* length) {
    *length = -1;
    return Err();
  }
  // Deletes a layout's stored row; a row already gone is database error
  // 0x81A05.
  virtual Err delete_layout(int32_t table, int32_t number) { return Err(); }
  // Reads the table definitions through the file-type driver into the
  // catalogue's table list.
  virtual Err read_table_definitions(DatabaseCatalogue* catalogue) { return Err(); }
  // Gives a table its record-identity field ("ID", when it has no key
  // field) and puts its key fields first, as the record layer needs.
  virtual Err prepare_table(TableDesc* table) { return Err(); }

  // --- Table slots ---
  virtual Err ensure_slot(int32_t table) { return Err(); }
  // Makes room for slots 0 .. count - 1.
  virtual Err extend_slots(int32_t count) { return Err(); }
  // Resets slot `table` (3 upward) when the file does not mark it in use.
  virtual Err reset_unused_slot(int32_t table) { return Err(); }
  virtual int32_t slot_count() const { return 0; }
  virtual bool slot_clean(int32_t table) const { return true; }
  virtual Err write_index_header(int32_t table) { return Err(); }
  virtual void mark_slot_changed(int32_t table) {}
  virtual int32_t record_count(int32_t table) const { return 0; }
  // Packs every stored record of the table again after its fields changed:
  // `before` describes the records as stored, `after` the fields they get
  // (matched by identity number, values converted); then writes the
  // table's field rows from `field_rows` when given.  All in one update
  // bracket: on failure the file is as it was.
  virtual Err rewrite_records(int32_t table, const TableDesc* before, const TableDesc* after,
                              TableDesc* field_rows) {
    return Err();
  }

  // --- Locks and access ---
  // Takes (+1) or releases (-1) a use lock of the database's layouts.
  virtual Err layout_lock(int mode, int delta) { return Err(); }
  // Works out the user and rights from the database's passwords.
  virtual Err login(const void* user_block, const char* password, int flag, LoginResult* result) {
    result->rights = 0x400007FF;
    return Err();
  }
  // Stores the password block in the database's password row (empty: none).
  virtual Err store_passwords(const uint8_t* data, long length) { return Err(); }
  // A password the user typed, checked by the station that keeps the
  // passwords: a served database's server, whose block this station holds
  // with marks (the rules of PasswdCheck, catalogue/passwords/passwd_block.h; with
  // `for_user` 0 the server grants that user's design rights to this
  // station).  Status 1 for a database that keeps its own passwords.
  virtual Err check_password(const char* typed, uint32_t wanted, uint32_t for_user, PasswdProof* proof) {
    return Err::status(1);
  }
  // The same as the log-in's proof of a password the user typed (at
  // log-in, or to confirm full access); nothing for a local database.
  Err prove_password(const char* password, uint32_t wanted = 0) {
    PasswdProof proof;
    Err e = check_password(password, wanted, 0, &proof);
    return e.is_status() ? Err() : e;
  }
  // check_password as the password code takes it.
  PasswdCheck password_check() {
    return [this](const char* typed, uint32_t wanted, uint32_t for_user, PasswdProof* proof) {
      return check_password(typed, wanted, for_user, proof);
    };
  }
  // The two access bits (0x3000000) of a field for the given rights.
  virtual uint32_t field_access(const FieldDesc* field, uint32_t rights) const { return 0x3000000; }

  // --- A database that another station serves ---
  // Fetches the catalogue from the server (part mask 7 when loading or
  // opening table views, 0x6F when deriving).
  virtual Err fetch_catalogue(DatabaseCatalogue* catalogue, uint32_t part_mask) { return Err(); }
  // Lets the server check the catalogue's items at load.
  virtual Err check_items() { return Err(); }
  // Releases a query's edit lock on the server.
  virtual Err unlock_query(int32_t number) { return Err(); }
  // Has the server apply a design to the database: the working catalogue's
  // tables and items as catalogue chunks, `full` as cat_design_apply takes
  // it.  The server stores them and tells the other stations.
  virtual Err send_design(const uint8_t* chunks, long length, bool full) {
    return internal_fault("A design sent to a database without a server");
  }
  // The database's password-editing lock, kept by its server: takes a lock
  // of the kind (0 only reads) and brings the server's block back into
  // *block; releasing gives it back, storing the edited bytes first when
  // `sent` (the editing lock only).
  virtual Err server_passwords_take(int kind, FlexAnchor* block, long* length) {
    *length = 0;
    return internal_fault("Server password locks of a database without a server");
  }
  virtual Err server_passwords_release(int kind, const uint8_t* edited, long length, bool sent) {
    return internal_fault("Server password locks of a database without a server");
  }

  // A query item stored into the served database's catalogue by its
  // server, as cat_store_query stores it here: the item as catalogue
  // chunks, `how` the kStoreQuery bits.  The server refuses what it cannot
  // take and its file stays as it was.
  virtual Err store_query(const uint8_t* chunks, long length, uint32_t how) {
    return internal_fault("A query sent to a database without a server");
  }
  // A stored query of the served database opened (kServedQueryOpen), run
  // (kServedQueryRun: an action query changes the records there, a select
  // is counted into *count) or given back (kServedQueryRelease) by its
  // server.
  virtual Err served_query(int32_t number, uint32_t mode, int32_t* count) {
    if (count) *count = 0;
    return internal_fault("A query run by a database without a server");
  }
  // An action statement (INSERT, UPDATE or DELETE) of the served database
  // run by its server, as one update bracket there: every record it
  // touches changes, or none.  `sql` is the statement in syntax 2; the
  // records it added, changed or deleted into *count.  *ran is false (with
  // success) when the database has no server that runs statements (a
  // local one, or a server of an earlier build): the caller runs it here.
  virtual Err served_statement(const std::string& sql, int32_t* count, bool* ran) {
    *count = 0;
    *ran = false;
    return Err();
  }
  // The next number of a class of items that the server gives out, so that
  // items made at two stations never share one (class 0x10000 stored
  // queries, 0x30001 unique, 0x40000 join, 0x10000000 alias).
  virtual Err number_item(int32_t cls, int32_t* number) {
    *number = -1;
    return internal_fault("An item numbered by a database without a server");
  }

  // The catalogue of this open database (the one shared by its handles).
  virtual DatabaseCatalogue* catalogue() const { return nullptr; }

  // The value list of a field of a served database, built by its server:
  // the server stores it as a temporary query and holds it for this
  // station; its number into *number and the item as catalogue chunks into
  // *block (length *length).  unlock_query of that number gives the
  // server's hold back.
  virtual Err value_list_query(uint32_t field_id, int32_t* number, FlexAnchor* block, long* length) {
    *number = -1;
    *length = 0;
    return internal_fault("A value list built by a database without a server");
  }
};
