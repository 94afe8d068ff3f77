// The in-memory catalogue of an open database.
//
// A `DatabaseCatalogue` holds the tables of a database (their field lists,
// in ascending table number), its layouts and its numbered items.  One is
// made for the first handle of a database file and shared by all of them
// (`refs`); it reaches the file only through its DatabaseLink.
//
// A derived catalogue is a free-standing working copy of another catalogue
// (its `parent`): it has no handle, lives in the open-catalogue list and is
// named "#" followed by its identifier in hexadecimal.  A parent is never
// freed under its children: releasing it detaches them first.
//
// Number counters hand out item numbers per class (catalogue_numbers.h);
// serial numbers (field ids, symbol ids) run from 0x1000000 to 0x8FFFFFF
// and wrap.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_link.h"
#include "catalogue/passwords/passwd_block.h"
#include "fields/field_desc.h"
#include "host/base/error.h"
#include "host/base/flex.h"

struct LayoutEntry;
namespace qb::layouts { struct MouseAction; }
using qb::layouts::MouseAction;

// `state` bits.
enum : uint32_t {
  kCatRightsApplied = 1u << 0,  // the login's rights are in the fields' access bits
};

struct DatabaseCatalogue {
  DatabaseCatalogue() = default;
  DatabaseCatalogue(const DatabaseCatalogue&) = delete;
  DatabaseCatalogue& operator=(const DatabaseCatalogue&) = delete;

  DatabaseCatalogue* next = nullptr;       // open-catalogue list (derived ones)
  uint32_t id = 0;                         // identifier of a derived catalogue
  int32_t refs = 1;
  DatabaseLink* handle = nullptr;          // the primary database handle (not owned)
  DatabaseCatalogue* parent = nullptr;
  DatabaseCatalogue* linked = nullptr;     // a catalogue whose reference this one holds
  uint32_t next_serial = 0;
  uint64_t links_made = 0;                 // counts cat_item_link calls: the live list's order
  uint32_t state = 0;
  LayoutEntry* layouts = nullptr;
  // The layout list has been read from the database (or the database had
  // none): until then an empty list says nothing about the stored layouts.
  bool layouts_loaded = false;
  TableDesc* tables = nullptr;             // table list, ascending number
  // Table nodes replaced or deleted while something still pointed into them
  // (a cursor reading the table): out of the table list, linked by
  // catalogue_link, freed with the catalogue.
  TableDesc* retired_tables = nullptr;
  CatalogueItem* items = nullptr;          // live items
  CatalogueItem* removed = nullptr;        // taken out of the live list, still referenced
  // Items found by number and by name (folded as names compare), so that a
  // look-up need not walk the whole live list: hints only, checked on every
  // use (the item is live here and still has that number or name); an item
  // leaves them when it leaves the live list, and an item newly linked or
  // named drops the entries it could stand before.
  mutable std::unordered_map<int32_t, CatalogueItem*> found_by_number;
  mutable std::unordered_map<std::string, CatalogueItem*> found_by_name;
  // The size of the last whole block of items written: where the next
  // one's growing block starts, so that it seldom moves as it grows.
  long items_block_hint = 0;
  // How many items the last whole block written copied from the bytes they
  // kept (cat_write_chunks), for tests and measurements.
  long items_copied = 0;
  // The last change mark given to a table's field list written or checked
  // whole (TableDesc::fields_mark): each one new, so that bytes kept from
  // an earlier mark never pass for a later one.
  uint64_t fields_marks_given = 0;
  int32_t next_query_number = 0x10000;
  int32_t next_unique_number = 0x30001;
  int32_t next_join_number = 0x40000;
  int32_t next_temp_number = 0x60000;
  int32_t next_alias_number = 0x10000000;
  PasswordBlock passwd_locks;              // the database's password block and its edit counts
  void* import_source = nullptr;           // the import layer's, released with the catalogue
  void* import_state = nullptr;
  uint32_t directory_word = 0;             // head word of the layout directory, kept unchanged
  int32_t user = 0;
  FlexAnchor user_name;
  uint32_t rights = 0;
  int32_t changed = 0;
  MouseAction* action = nullptr;           // the database's own mouse-event action
  void* script = nullptr;                  // the language's compiled form of the action's script
  int32_t store_pending = 0;
};

// --- Life -------------------------------------------------------------------------

// Makes the catalogue of an open database and loads it from the database's
// catalogue rows.  A load error frees it again; a declined conversion is
// status 1.
Err cat_create(DatabaseLink* handle, DatabaseCatalogue** catalogue_out);
// With a source: its existing derived catalogue (one more reference), else
// a new working copy of it.  Without: an empty free-standing catalogue.
Err cat_derive(DatabaseCatalogue* source, DatabaseCatalogue** catalogue_out);
// "#<hex>" finds the derived catalogue with that identifier (one more
// reference, no handle; *catalogue_out null when none has it).  Any other
// name opens the database file and derives a catalogue from its catalogue.
Err cat_open_by_name(const char* name, DatabaseCatalogue** catalogue_out, DatabaseLink** handle_out);
// Drops one reference; at zero frees the catalogue.  Returns the pending
// error or the first error of the clean-up.
Err cat_release(DatabaseCatalogue* catalogue, Err pending);
Err cat_release_and_close(DatabaseCatalogue* catalogue, DatabaseLink* handle, Err pending);
DatabaseCatalogue* cat_add_ref(DatabaseCatalogue* catalogue);
inline int32_t cat_ref_count(const DatabaseCatalogue* c) { return c->refs; }

// The head of the open-catalogue list (derived catalogues).
DatabaseCatalogue* cat_open_list();

// --- The database behind it -------------------------------------------------------

bool cat_is_remote(const DatabaseCatalogue* catalogue);
bool cat_same_server(const DatabaseCatalogue* a, const DatabaseCatalogue* b);
// Both exist and are the same catalogue, or one is the other's parent.
bool cat_related(const DatabaseCatalogue* a, const DatabaseCatalogue* b);
bool cat_file_read_only(const DatabaseCatalogue* catalogue);
// "#<hex>" for a derived catalogue without parent, else the file name behind
// it (or behind its parent); null without a catalogue.  Static buffer.
const char* cat_display_name(const DatabaseCatalogue* catalogue);
// The database name of the root catalogue ("" without a handle).
const char* cat_root_database_name(const DatabaseCatalogue* catalogue);
// The file name to name in errors about the catalogue's blocks.
const char* cat_source_name(const DatabaseCatalogue* catalogue);
// 3111 (&C27) without a handle.
int32_t cat_database_file_type(const DatabaseCatalogue* catalogue);
inline bool is_database_file_type(int32_t type) {
  return type == kFileTypeDatabase || type == kFileTypeTemplate;
}
inline DatabaseLink* cat_primary_handle(const DatabaseCatalogue* c) { return c ? c->handle : nullptr; }
inline void cat_set_handle(DatabaseCatalogue* c, DatabaseLink* handle) { c->handle = handle; }
Err cat_set_linked(DatabaseCatalogue* catalogue, DatabaseCatalogue* other, Err pending);
inline DatabaseCatalogue* cat_linked(const DatabaseCatalogue* c) { return c->linked; }
inline void** cat_import_source(DatabaseCatalogue* c) { return &c->import_source; }
inline void** cat_import_state(DatabaseCatalogue* c) { return &c->import_state; }
inline MouseAction* cat_action(const DatabaseCatalogue* c) { return c->action; }
// The text of the database's own script ("" when it has none).
const char* cat_database_script(const DatabaseCatalogue* catalogue);
inline uint32_t cat_directory_word(const DatabaseCatalogue* c) { return c->directory_word; }
inline void cat_set_directory_word(DatabaseCatalogue* c, uint32_t word) { c->directory_word = word; }

// --- Changes ----------------------------------------------------------------------

inline void cat_mark_changed(DatabaseCatalogue* c) { c->changed = 1; }
// After the catalogue has been written: with more than one reference only
// the pending mark goes; otherwise every layout is clean again and told so.
void cat_stored(DatabaseCatalogue* catalogue);

// --- Login ------------------------------------------------------------------------

// Works out the user and rights (through the handle); "BadAccess" without
// rights bit 1.  Once per catalogue the rights go into the fields' access
// bits.
Err cat_login(DatabaseCatalogue* catalogue, const void* user_block, const char* password, int flag);
inline int32_t cat_user(const DatabaseCatalogue* c) { return c->user; }
// Stores the user unless rights bit 1 is set.
void cat_set_user(DatabaseCatalogue* catalogue, int32_t user);
// The user's name; "" when there is none.
const char* cat_user_name(const DatabaseCatalogue* catalogue);
inline uint32_t cat_rights(const DatabaseCatalogue* c) { return c->rights; }
inline void cat_set_rights(DatabaseCatalogue* c, uint32_t rights) { c->rights = rights; }

// Installs the catalogue's services to the field layer (serial numbers for
// new fields, unlinking of freed table nodes): once at start-up, by every
// program that makes catalogues (storage_install_hooks() does it).
void cat_install_field_services();
