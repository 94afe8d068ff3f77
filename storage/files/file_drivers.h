// The file-type driver table: how an open file of each RISC OS file type
// builds its catalogue and reads, unpacks, packs and writes its records.
//
// The program opens its own database files and foreign files (text, CSV,
// graph data, foreign database formats) through one interface.  Each row
// of the table pairs a file type with a driver, a table of up to five
// operations in this fixed slot order:
//
//   0 load    build the catalogue of the file (tables, fields, layouts)
//   1 read    move a record cursor and read the record's image
//   2 unpack  put an image's field values into a record buffer; with no
//             image, every field becomes null
//   3 pack    build the stored image of a record buffer
//   4 write   store the cursor's record
//
// A missing operation is null.  Rows:
//   &C27 database, &C29 database template     one driver, operations 0-4
//   &FFF tab text, &DFE CSV, &C28 graph data  operations 0-4 (text drivers)
//   &DB8, &C7E ("JnDb"), &CD8, &CD9, &CE8,    operations 0-2 only: foreign
//   0x42F81 .. 0x42F85                        formats are read-only
//   kKindServedDatabase (storage/remote/remote_files.h)  a file another station
//                                             serves: the networking
//                                             layer's driver, 1-4 and the
//                                             record operations below
// The text and foreign drivers belong to the import layer, which fills
// their rows once at start-up (file_driver_install); until then a file of
// such a type opens with no driver, as a file of a type without a row does.
//
// A driver of a file that is not a database keeps what it knows of the
// whole file in the catalogue's import state (released with the catalogue
// through its import_release service) and what it knows of one cursor's
// place in the cursor's `driver_state`.  Its `read` honours every move
// request, past either end giving no record.
//
// The database driver's load is the catalogue-row loader of this layer;
// its record operations are the record layer's (record buffers and record
// cursors) and stay null until that layer fills them in.
#pragma once

#include <cstdint>

#include "host/base/error.h"

struct DatabaseHandle;
struct RecordCursor;
struct RecordBuffer;
struct ByteBuffer;
struct TableDesc;
struct FieldDesc;
class TypedValue;
struct KeyRef;

struct FileDriver {
  // Builds the catalogue of the handle's file.  `mode` as the caller gives
  // it (dbhandle_load turns a negative mode into 3 for foreign files).
  Err (*load)(DatabaseHandle* handle, int mode) = nullptr;
  // Moves the cursor by `*request` (a record number, or the move requests
  // of storage/cursors/store_cursor.h) and reads the record's image into `entry`
  // (its offset -1 past either end); *request comes back as the record
  // number, *count_out as the record count.
  Err (*read)(RecordCursor* cursor, int32_t* request, uint32_t* count_out, void* context,
              ByteBuffer* entry) = nullptr;
  // Puts the image's values into the buffer; a null entry sets every field
  // to null.
  Err (*unpack)(RecordBuffer* buffer, ByteBuffer* entry) = nullptr;
  // Builds the stored image of the buffer into `entry`.
  Err (*pack)(RecordBuffer* buffer, ByteBuffer* entry, uint32_t flags) = nullptr;
  // Stores the cursor's record.
  Err (*write)(RecordCursor* cursor, uint32_t argument, uint32_t flags) = nullptr;
  // Writes out what `write` has buffered for the handle's file; called by
  // dbfile_flush and before the file's last close.  Null: nothing buffered.
  Err (*flush)(DatabaseHandle* handle) = nullptr;
  // For a driver whose records show fields of other tables (a query's
  // result): the value of any field read through the buffer (slots are not
  // looked at), in the record read last.  A text borrows, valid until the
  // cursor moves.
  Err (*field_value)(RecordBuffer* buffer, FieldDesc* field, TypedValue* value_out) = nullptr;
  // For a driver whose records are made of records of other tables (a
  // query's result): the edit state and record lock operation
  // (cursor_set_mode goes here instead), and deleting the current record
  // (cursor_delete goes here).  Null: the record layer's own.
  Err (*set_mode)(RecordCursor* cursor, FieldDesc* field, int32_t state) = nullptr;
  Err (*remove)(RecordCursor* cursor, uint32_t flags) = nullptr;
  // The same driver's write of one field's value: into the record of the
  // field's own table that the current row holds (cursor_store_field goes
  // here).  Null: the value goes into the cursor's own buffer.
  Err (*store_field)(RecordCursor* cursor, FieldDesc* field, TypedValue* value) = nullptr;
  // For a driver that finds its records as they are read (a query's rows
  // stepped live): the whole count, worked out when asked.  Null: the count
  // `read` reports is whole.  Only cursor_get_position asks; moves report
  // the records found so far.
  Err (*count)(RecordCursor* cursor, int32_t* count_out) = nullptr;
  // Stores the cursor's changed record over the one it read (the image of
  // that one is the buffer's entry copy); the record is then read back into
  // the buffer.  Null: changing records is the record layer's own (or
  // "ReadOnly" for a file without a record store).  A driver with this
  // operation keeps its cursors' edit states, which the record layer then
  // reads as it does for a database.
  Err (*replace)(RecordCursor* cursor, uint32_t flags) = nullptr;
  // For a driver that reads by key without a record store: the cursor
  // before the first record not below the key (mode < 0: before the record
  // before it; no key: the start), as cursor_seek_key does; found when a
  // record has the key.  Null: seeking needs the record store.
  Err (*seek)(RecordCursor* cursor, const KeyRef* key, int mode, bool* found_out) = nullptr;
  // For a driver whose records another station stores: every record of
  // the cursor's table deleted there in one step (cursor_delete_all_records);
  // *done_out false leaves the cursor to the record layer's deletion one
  // record at a time.  Null: always one at a time.
  Err (*remove_all)(RecordCursor* cursor, bool* done_out) = nullptr;
};

// What a driver keeps for one cursor; freed with the cursor.
struct CursorDriverState {
  virtual ~CursorDriverState() = default;
};

struct FileDriverRow {
  int32_t file_type;
  const FileDriver* driver;  // null until the layer that owns the row provides it
};

// The 16 rows, in table order.
inline constexpr int kFileDriverRows = 16;
const FileDriverRow* file_driver_table();

// Gives the rows of a file type their driver (null empties them again);
// the database rows keep theirs.  Called once at start-up by the layer
// that owns the rows.
void file_driver_install(int32_t file_type, const FileDriver* driver);

// The driver of the first row with that file type; null when no row has
// the type or the row has no driver yet.
const FileDriver* file_driver_for_type(int32_t file_type);

// The database driver (rows &C27 and &C29).  Its record operations are
// filled in by the record layer.
FileDriver& database_file_driver();

// True for the program's own database types, &C27 and &C29.
inline bool file_type_is_database(int32_t file_type) { return file_type == 0xC27 || file_type == 0xC29; }

// --- Exports ------------------------------------------------------------------------

// What the import and export layer answers for the layers below it, which
// reach it only through these (installed once at start-up):
struct ExportServices {
  // Before records are copied into a text destination (&FFF, &DFE, &C28):
  // writes its header (a graph data file's "##DataSet" line, the names
  // line when the choice "headings" is on); nothing for other types.
  Err (*write_header)(RecordCursor* destination, const TableDesc* source) = nullptr;
  // Writes every record of the source table to a new file of the type
  // (&DFE, &FFF or &C28) at `path`, replacing any file there only when
  // the whole export succeeded.
  Err (*export_table)(TableDesc* source, const char* path, int32_t file_type) = nullptr;
};
void file_driver_set_export_services(const ExportServices& services);
const ExportServices& file_driver_export_services();
// Through the installed services; without them, a header is nothing and an
// export is "NoHook" (host/base/hook_missing.h).
Err export_write_header(RecordCursor* destination, const TableDesc* source);
Err export_table_to_file(TableDesc* source, const char* path, int32_t file_type);
