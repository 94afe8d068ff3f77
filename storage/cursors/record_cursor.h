// Record cursors: the reference-counted position of a reader or editor in
// one table of an open database.
//
// A cursor over a plain table of a database file (&C27, &C29) reads through
// one store cursor (storage/cursors/store_cursor.h) and unpacks each record into
// its record buffer (storage/records/record_buffer.h) through the file type's
// driver (storage/files/file_drivers.h).  Cursors over queries are nodes of the
// record-set layer's trees and carry the fields it uses (parent, children,
// linked node, part, query run, step state); this layer sets their starting
// values, closes a tree in its order and releases what they hold.
//
// Positions: 0 and up, the record's index from the first record of the
// cursor's range; kPositionNone (-7) no current record; kPositionNew (-8) a
// new record is being edited.  Move requests are those of store cursors
// (kMoveFirst .. kMoveCurrent) or a record number.
//
// References: cursor_open gives a cursor with no reference, which a close
// frees; the openers for callers (cursor_open_on_table and the rest) add
// one.  Each cursor_add_ref needs one more cursor_close.
//
// Edit states and whole-table locks are storage/cursors/cursor_states.h's.
//
// Nothing here locks: every cursor is used by the thread that holds the
// program's turn.
#pragma once

#include <cstdint>
#include <memory>

#include "fields/field_desc.h"
#include "host/base/error.h"
#include "storage/records/byte_buffer.h"
#include "storage/files/file_drivers.h"
#include "storage/trees/key_ref.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/store_cursor.h"
#include "storage/trees/tree_file.h"

inline constexpr int32_t kPositionNone = -7;
inline constexpr int32_t kPositionNew = -8;

// Whole-table lock modes (cursor_states.h).
inline constexpr int32_t kLockNone = -1;
inline constexpr int32_t kLockShared = 1;
inline constexpr int32_t kLockExclusive = 2;

// Cursor kinds given to the record-set layer.
inline constexpr int32_t kCursorKindTable = 1;
inline constexpr int32_t kCursorKindMainView = 3;

// Flags of cursor_store_new, cursor_store_changed and cursor_delete.  The
// record store's own flags (storage/trees/tree.h: 1 sequential, 2 missing
// allowed, 4 duplicate allowed, 256 keep other cursors) pass through.
inline constexpr uint32_t kCursorSequential = 1;  // keys arrive in ascending order
inline constexpr uint32_t kCursorFlush = 16;      // flush the database when done (and bracket)
inline constexpr uint32_t kCursorBracket = 128;   // run inside an update bracket
inline constexpr uint32_t kCursorByState = 0x200; // the cursor's state decides the operation

// Flags of cursor_get_position.
inline constexpr uint32_t kPositionAtEnd = 1u << 0;
inline constexpr uint32_t kPositionCurrent = 1u << 1;
inline constexpr uint32_t kPositionEditing = 1u << 2;
inline constexpr uint32_t kPositionHolding = 1u << 3;

// Step flags of the record-set layer.
inline constexpr uint32_t kStepReadsQueryRun = 0x100;

struct RecordCursor {
  RecordCursor() = default;
  RecordCursor(const RecordCursor&) = delete;
  RecordCursor& operator=(const RecordCursor&) = delete;

  TableDesc* table = nullptr;        // the catalogue's node of the table (it carries the lock counts)
  int32_t file_type = -1;            // RISC OS type of the database file; -1 without a file
  const FileDriver* driver = nullptr;
  RecordBuffer* record = nullptr;    // owned; its owner word points back here
  RecordBuffer* saved_record = nullptr;  // the record-set layer's
  int32_t position = 0;              // record number last reported, before the range start is taken off
  int32_t count = 0;                 // records, as last reported
  int32_t lock_mode = kLockNone;
  int32_t state = -1;
  int32_t saved_state = -2;
  uint32_t at_end = 0;
  StoreCursor* store = nullptr;      // plain tables of a database file
  RecordCursor* parent = nullptr;
  RecordCursor* first_child = nullptr;
  RecordCursor* second_child = nullptr;
  RecordCursor* linked = nullptr;
  void* part = nullptr;              // the record-set layer's node object; null for a plain table
  void* query_run = nullptr;
  int32_t step_state = -1;
  uint32_t step_flags = 0;
  void* key_range = nullptr;
  int32_t references = 0;

  TreeFile* file = nullptr;          // the record store of the database; null without a file
  int32_t table_number = -1;
  ByteBuffer* packed = nullptr;      // the image being stored, kept for reuse
  RecordCursor* next_open = nullptr; // every cursor that exists, for the whole-table lock counts
  // An UPDATE that takes its records out and puts them back with their new
  // keys: the log-in's Update covers those deletions and additions, and
  // the fields it writes were asked for before (storage/passwords/record_rights.h).
  bool moving_records = false;
  // A file that is not a database: where its driver has this cursor.
  std::unique_ptr<CursorDriverState> driver_state;
};

// ---- Where a table's records live ----

// What a cursor needs of the open database behind a table node: its record
// store and file type.  A table without a database gives a null file and
// type -1.
struct CursorDatabase {
  TreeFile* file = nullptr;
  int32_t file_type = -1;
  bool read_only = false;
  bool remote = false;
  uint32_t file_flags = 0;     // flags of the open file (bit 8, bit 9: catalogue tables not yet stored)
  const char* name = nullptr;  // the file's name, for messages
};
// By default the table's catalogue's primary handle (its file's record
// store); tests put their own in place (null restores the default).
using CursorDatabaseResolver = Err (*)(const TableDesc* table, CursorDatabase* out);
void cursor_set_database_resolver(CursorDatabaseResolver resolver);
// The database behind a table node, through the installed resolver.
Err cursor_database_of(const TableDesc* table, CursorDatabase* out);

// Fills in the record operations of the database driver (part of
// storage_install_hooks(), storage/handles/storage_start.h).
void record_install_database_driver();

// ---- Opening and closing ----

// A cursor over `table` with its record buffer; no store cursor yet.
// A table of a file that is not a database (a text or foreign file with a
// driver that reads) gets a cursor without a record store, which reads
// through its driver alone.
Err cursor_create(TableDesc* table, int32_t lock_mode, RecordCursor** cursor_out);
// The common opener: over table `number` of `file` (or no file), its table
// node `table`, with parameters (a buffer whose values are the query's
// parameters: "ErParNull" when one is null) and a whole-table lock mode
// (-1, 1 or 2).  A table number above 0xFFFF is a query of the record-set
// layer.  The new cursor has no reference; on failure nothing is left.
Err cursor_open(TreeFile* file, int32_t number, TableDesc* table, RecordBuffer* parameters, int32_t lock_mode,
                int32_t kind, void* query, RecordCursor** cursor_out);
// A cursor over a query's result view (a view whose `query` is set) is a
// tree of nodes of the record-set layer, which opens it: the layer installs
// its opener once at start-up.  Until it does, such a cursor is "NoHook".
using QueryCursorOpener = Err (*)(TableDesc* view, RecordBuffer* parameters, int32_t lock_mode,
                                  RecordCursor** cursor_out);
void cursor_set_query_opener(QueryCursorOpener opener);
bool cursor_set_query_opener_installed();  // something is installed (the start-up check)
// A cursor for a reader that reads the rows once, in order, writing
// nothing through the cursor and not writing the tables it reads
// meanwhile, except `written` (or null).  Over a query's result view the
// record-set layer's reader opener may find the rows as the reader asks
// for them, so the cursor's count is the rows found so far (a reader that
// needs the whole count first opens with cursor_open_on_table); until the
// layer installs it, and over a table, as cursor_open_on_table.
using QueryReaderOpener = Err (*)(TableDesc* view, RecordBuffer* parameters, const TableDesc* written,
                                  RecordCursor** cursor_out);
void cursor_set_reader_opener(QueryReaderOpener opener);
bool cursor_set_reader_opener_installed();  // something is installed (the start-up check)
Err cursor_open_reader(TableDesc* table, const TableDesc* written, RecordCursor** cursor_out);
// cursor_open on the table's own database and number, then one reference;
// a query's result view through the record-set layer's opener.
Err cursor_open_on_table(TableDesc* table, RecordBuffer* parameters, int32_t lock_mode, int32_t kind,
                         RecordCursor** cursor_out);
// Opens with the table's kind; lock modes 1 and 2 are taken after opening
// through the states 17 and 18 (the cursor is closed when that fails).
Err cursor_open_locked(TableDesc* table, RecordBuffer* parameters, int32_t lock_mode, RecordCursor** cursor_out);
// cursor_open_locked on the cursor's table without parameters.
Err cursor_reopen(RecordCursor* cursor, int32_t lock_mode, RecordCursor** cursor_out);
int32_t table_cursor_kind(const TableDesc* table);

// One more reference on the root of the cursor's tree.
void cursor_add_ref(RecordCursor* cursor);
// Drops one reference; at none releases the lock, the store cursor, the
// buffer, then the children and the owned linked node.  Returns `pending`
// or the first error.
Err cursor_close(RecordCursor* cursor, Err pending);
// Closes the root of the cursor's tree.
Err cursor_close_pair(RecordCursor* cursor, Err pending);

// ---- Accessors ----

inline RecordBuffer* cursor_record_buffer(const RecordCursor* c) { return c->record; }
inline TableDesc* cursor_table(const RecordCursor* c) { return c->table; }
inline StoreCursor* cursor_store_cursor(const RecordCursor* c) { return c->store; }
inline TreeFile* cursor_database_file(const RecordCursor* c) { return c->file; }
RecordCursor* cursor_root(RecordCursor* cursor);
// The cursors that exist now (most recent first), linked by next_open.
RecordCursor* cursor_open_list();

// ---- Reading ----

// Whether the cursor stands on a record.
bool cursor_has_record(const RecordCursor* cursor);
// Position, count, record number (optional) and kPosition* flags
// (optional), without moving.
Err cursor_get_position(RecordCursor* cursor, int32_t* position_out, int32_t* count_out, int32_t* record_out,
                        uint32_t* flags_out);
// Moves by *position (a request) and reads the record there: *position
// comes back as the position reached (kPositionNone past either end), with
// the count and the record number.  Moving (any request but kMoveCurrent)
// first stores a pending edit.
Err cursor_locate(RecordCursor* cursor, int32_t* position, int32_t* count_out, int32_t* record_out);
Err cursor_locate_local(RecordCursor* cursor, int32_t* position, int32_t* count_out, int32_t* record_out);
// cursor_locate_local of kMoveNext or kMovePrevious that passes over the
// records whose stored image `test` refuses without reading them
// (storage/records/record_image_test.h), on a reading cursor over a table of a
// local database file; any other cursor, state or request locates as
// cursor_locate_local does, every record then left to the caller to judge.
class RecordImageTest;
Err cursor_locate_passing(RecordCursor* cursor, int32_t* position, const RecordImageTest& test);
// The number of records of the table a cursor reads, as the record store
// keeps it (the tree's own count, which positions and `check` rely on),
// without reading a record: *known_out is false (and *count_out 0) for any
// cursor whose count the store cannot vouch for: over a query's rows, a
// range of keys, a file that is not a database, a table of a database
// another station serves, or a cursor editing a record.
Err cursor_stored_record_count(RecordCursor* cursor, bool* known_out, int32_t* count_out);
// cursor_locate for a cursor in reversed order: the position is counted
// from the last record.
Err cursor_locate_from_end(RecordCursor* cursor, int32_t* position, int32_t* count_out, int32_t* record_out,
                           bool reversed);

// ---- Keys ----

// Positions the store cursor on the first record not below the key
// (mode < 0: the record before it); a null key goes before the first
// record.  The record is read by the next cursor_locate with kMoveCurrent.
Err cursor_seek_key(RecordCursor* cursor, const KeyRef* key, int mode, bool* found_out);
// The same with the key made from the current values of a buffer's key
// fields (a buffer of the same table); a null buffer as a null key.
Err cursor_seek_record(RecordCursor* cursor, RecordBuffer* keys, int mode, bool* found_out);
// Positions `cursor` on the record that `other` stands on: the same table
// by key.  A cursor over another table (a relation of the record-set layer)
// is positioned before its first record and not found.
Err cursor_sync_to(RecordCursor* cursor, RecordCursor* other, int mode, bool* found_out);

// Looks the key of a buffer (the current values of its key fields) up in
// its owner cursor's table and reads the record there (found or, without
// `found_out`, the next one).  Key fields all null: a cursor without a
// parent goes to state 10 with a blank record, nothing is read.  No record
// (or, with `found_out`, not that key): the cursor's state becomes -1 and
// the buffer holds nulls, unread.  A buffer whose owner has no store cursor
// is left alone.
Err recbuf_lookup_by_key(RecordBuffer* b, bool* found_out);
// Packs the whole buffer (its key checked, "ErRecLng") and positions its
// owner's store cursor on that key; when found, the record there is read
// into the entry copy (the old values keep copies of their texts) and the
// cursor's state becomes 0, else -1.
Err recbuf_seek_own_key(RecordBuffer* b, uint32_t flags, bool* found_out);

// ---- Changing records ----

// Stores the buffer as a new record (nothing when every key field is null).
Err cursor_store_new(RecordCursor* cursor, uint32_t flags);
// Bulk storing, for a loader that stores many new records through one
// cursor and reads none of them back: with the cursor on a new record
// (cursor_change_state kStateNewBlank), fill the buffer's values and call
// cursor_store_bulk for each record.  Each is checked, packed and stored as
// cursor_store_new does (same flags), but the cursor keeps its state and
// position and the stored image is not read back into the buffer: its
// values go back to nulls for the next record, and a table's surrogate
// field takes the next number.  End with cursor_change_state
// (kStateReading), which stores nothing more.  A cursor that is not on a
// new record of a database table is "ErBadRec".
Err cursor_store_bulk(RecordCursor* cursor, uint32_t flags);
// Stores the edited current record (a key change moves it).
Err cursor_store_changed(RecordCursor* cursor, uint32_t flags);
// Deletes the current record; a new record being edited is only dropped.
Err cursor_delete(RecordCursor* cursor, uint32_t flags);
// Deletes every record, reporting progress in percent, then 100 and 101,
// to the network layer's progress check (which may stop it); all of them
// in one update bracket, so that a stop part-way (Escape) deletes none;
// then flushes the database.
Err cursor_delete_all_records(RecordCursor* cursor);
// Flushes the cursor's database.  Returns `pending` or the first error.
Err cursor_flush_database(RecordCursor* cursor, Err pending);

// ---- Checks before a record is stored ----

// Checks every field of a record about to be stored.  By default each
// stored field passes field_validate (storage/records/field_checks.h: "BadNull",
// "BadCheck"); tests put another in place (null restores it).
using RecordCheck = Err (*)(RecordCursor* cursor, RecordBuffer* record);
void cursor_set_record_check(RecordCheck check);
bool cursor_set_record_check_installed();  // something is installed (the start-up check)
