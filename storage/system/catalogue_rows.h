// Catalogue rows: the catalogue of a database as rows of its built-in
// catalogue tables (storage/system/system_tables.h).
//
// Table 0 holds numbered values, its ID naming what its VALUE (a File
// value: content kind, length, bytes) holds:
//   6144  (0x1800)  the saved field maps of record import and merge
//   6145  (0x1801)  the layout directory (chunks 0x2003 and 0x2004)
//   6146  (0x1802)  the database's mouse-event action script
//   65536 (0x10000) the catalogue's items, as one block of chunks
// Table 1 holds one row per stored field of every user table, keyed
// (ROOTNO table, PARTID part, COLUMN position); files of version 25 and
// later keep their field definitions in the items' chunks instead, and
// only older files get table-1 rows written.  Its TYPE is the type, or
// type + declared type * 256 when the two differ; FLAGS the flag word with
// bits 5, 7, 28, 29 and 30 cleared; EXTRA (versions 21 and 23 only) a list
// of {tag, length including these 8 bytes, data} records, tag 4100 being
// the field's display format.
// Table 2 holds one row per layout, keyed (ROOTNO the layout's stored table
// number, RELID its stored layout number): RELNAME its name, VIEW its page
// settings block and DATA its stored definition.  The row (3, 255) holds
// the database's password block in DATA, with no name and no view.
//
// Every operation works on the catalogue's primary handle; a catalogue
// without one, or of a file that is not a database, has no rows (reads
// give nothing, writes do nothing).  Long walks report progress to the
// networking layer's escape poll as percentages, then 100 and 101.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "catalogue/items/chunk_block.h"
#include "fields/typed_value.h"
#include "host/base/error.h"

struct DatabaseCatalogue;
struct DatabaseHandle;
struct LayoutEntry;
struct TableDesc;

inline constexpr uint32_t kRowFieldMaps = 0x1800;
inline constexpr int32_t kPasswordRowTable = 3;
inline constexpr int32_t kPasswordRowLayout = 255;

// --- Table 0 ---------------------------------------------------------------------------

// An empty value of content kind 4095 that owns its storage (none yet).
void catalogue_empty_value(TypedValue* value);
// A fresh copy of the VALUE of the row with that ID into `*value` (which
// must own nothing); an empty value when there is no such row.
Err catalogue_read_value(DatabaseCatalogue* catalogue, uint32_t id, TypedValue* value);
// Replaces the row of that ID by one holding the value; an empty value
// (length 0) deletes the row.  `store_flags` as the record store takes
// them (missing-allowed is added).
Err catalogue_write_value(DatabaseCatalogue* catalogue, uint32_t id, const TypedValue* value,
                          uint32_t store_flags);
// The same on a handle, for the catalogue's link while the catalogue is
// being made: the bytes of a row into a fresh block (length 0 when there
// is none), and a row of bytes (length 0 deletes it).
Err database_read_row(DatabaseHandle* handle, uint32_t id, FlexAnchor* block, long* length);
Err database_write_row(DatabaseHandle* handle, uint32_t id, const uint8_t* data, long length);
// The handle behind a catalogue when it is a local database file, else
// null (such a catalogue has no rows).
DatabaseHandle* catalogue_rows_handle(const DatabaseCatalogue* catalogue);

// The catalogue's items as row 65536 (every stored item, with the tables'
// field lists from version 25 on).
Err catalogue_write_query_row(DatabaseCatalogue* catalogue, uint32_t store_flags);
// The layout directory as row 6145 (a head, then one entry per layout),
// for a writable database file.
Err catalogue_write_layout_directory(DatabaseCatalogue* catalogue);

// Writes the whole catalogue into its rows: the slots of its tables and
// items, every real table's field rows (below version 25), the items' row
// and the layout directory.  Until a design can be saved as a whole, this
// is how a new database's tables are kept.
Err catalogue_write_all(DatabaseCatalogue* catalogue);

// --- Table 2 ---------------------------------------------------------------------------

// Loads one layout row into the catalogue.  A missing row with
// `report_missing` is reported ("ErCCL") and the layout made from nulls
// is marked as having no stored row; without it nothing happens.
Err catalogue_load_layout(DatabaseCatalogue* catalogue, int32_t table, int32_t layout, bool report_missing);
// Loads an entry's row again; a missing row marks the entry and is
// reported as "ErRcNotFnd", which is returned.
Err catalogue_reload_layout(LayoutEntry* entry);
// Loads the layouts of a database being opened: from the layout directory
// when there is one (then only the password row, unless `every_row`),
// else every layout row in key order (then layouts with duplicate numbers
// are renumbered).
Err catalogue_load_layouts(DatabaseCatalogue* catalogue, bool every_row);
// A served database's layouts, read from its server's rows (the layout
// directory of table 0 and every row of table 2, password row included)
// through RemoteFileServices::read_rows; *loaded false when the file is
// not served or the network reads no rows.
Err catalogue_load_served_layouts(DatabaseCatalogue* catalogue, DatabaseHandle* handle, bool* loaded);
// After another station saved layouts there: each layout row of the served
// database whose number `may_take` admits takes its stored definition,
// name and page again (a layout the catalogue lacks is added); the password
// row is left alone.  `stored` (optional) receives the number of every
// layout row the server holds, taken or not, and *read (optional) whether
// the rows could be read at all (false for a file not served: then no
// layout may be taken as deleted there).
Err catalogue_reload_served_layouts(DatabaseCatalogue* catalogue, DatabaseHandle* handle,
                                    const std::function<bool(int32_t number)>& may_take,
                                    std::vector<int32_t>* stored = nullptr, bool* read = nullptr);
// Before a layout directory is written from a catalogue whose layouts
// were never loaded: loads them (catalogue_load_layouts) when it has none,
// else adds the stored layouts whose numbers it does not hold, so that
// writing the directory drops none of them.  Nothing once they are loaded.
Err catalogue_merge_stored_layouts(DatabaseCatalogue* catalogue);
// Writes a layout row: with an old key (old layout >= 0) that row is
// replaced, else the row is added.  Three empty texts delete the row.
// Writable database files only.
Err catalogue_write_layout_row(DatabaseCatalogue* catalogue, int32_t old_table, int32_t old_layout,
                               int32_t new_table, int32_t new_layout, const char* name, ChunkSpan view,
                               ChunkSpan data);
// The DATA of a layout row into a fresh value (empty when there is none).
Err catalogue_read_layout_data(DatabaseCatalogue* catalogue, int32_t table, int32_t layout, TypedValue* value);
// Deletes a layout row; a missing row is "ErRcNotFnd" (0x81A05).
Err catalogue_delete_layout_row(DatabaseCatalogue* catalogue, int32_t table, int32_t layout);
// The password row (3, 255): its DATA into a fresh value (empty when none),
// and writing it: on a writable file the file becomes the scrambled twin
// of its version when a block is stored and the plain twin when the block
// is empty (which deletes the row).
Err catalogue_read_password_row(DatabaseCatalogue* catalogue, TypedValue* value);
Err catalogue_write_password_row(DatabaseCatalogue* catalogue, const uint8_t* data, long length);

// --- Table 1 ---------------------------------------------------------------------------

// Reads table 1 into field lists of tables the catalogue does not have yet
// (one table, or every table for -1), inserted into its table list.
Err catalogue_load_fields(DatabaseCatalogue* catalogue, int32_t table);
// Writes the table-1 rows of one table (files below version 25 only).  With
// `key_required` the first field must be a key field ("ErNoKey") and every
// field is written, else only the leading surrogate fields; with `replace`
// the table's old rows go first.  Clears the file's "no tables yet" mark.
Err catalogue_write_fields(DatabaseCatalogue* catalogue, TableDesc* table, bool key_required, bool replace);
// Deletes every table-1 row of one table.
Err catalogue_delete_fields(DatabaseCatalogue* catalogue, int32_t table);
// Sets the file's version (blockfile_version), keeping table 1 readable
// under it: when the two versions shape its rows differently (rows or none
// from version 25, the EXTRA column), the rows go while they still unpack,
// and a version that keeps rows gets those of the handle's catalogue's
// tables written anew.  One update bracket.
Err dbhandle_set_file_version(DatabaseHandle* handle, uint32_t* old_version, uint32_t new_version);
// Makes table 1 hold the rows of the catalogue's tables as they stand
// (files below version 25; none from 25 on): rows of tables the catalogue
// no longer has go, every table's rows are written again.
Err catalogue_sync_field_rows(DatabaseCatalogue* catalogue);
