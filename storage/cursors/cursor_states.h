// Edit states of record cursors and whole-table locks.
//
// A cursor's state says whether a record is being read, edited or made:
//
//   -1  idle (a new cursor that has not read)
//    0  reading; asking for 0 while editing stores the edit first
//    1  holding the current record against editing by others
//    2  editing the current, existing record (its record lock is taken)
//    5  a new, blank record started (10 for a cursor without a parent)
//    6  a new record started as a copy of the current one
//    7, 8  the new record of 5 (or 10) or 6 has been changed
//   14, 15  set by record views around the edit of a field, kept as they are
//
// and requests that are mapped or do not change the word: 9 a field has
// changed (becomes 2), 11 cancel the edit, 17 and 18 take the whole-table
// lock of mode 1 or 2, 19 lock the record for a cascade, 20 prepare the
// record for deletion.  The record locks behind 1, 2 and 19 are the store
// cursor's (storage/cursors/store_cursor.h).
//
// Whole-table locks are counted on the catalogue's table node
// (TableDesc::lock_counts) for the cursors that hold them: mode 1 (shared:
// sorting, saving, printing) any number, none while mode 2 is held; mode 2
// (exclusive: merging into or deleting all records) only when no lock of
// either mode is held.  A station that uses a served file counts nothing.
//
// Every refusal leaves the state and the counts as they were.
#pragma once

#include <cstdint>

#include "fields/field_desc.h"
#include "host/base/error.h"
#include "storage/cursors/record_cursor.h"

enum : int32_t {
  kStateIdle = -1,
  kStateReading = 0,
  kStateHolding = 1,
  kStateEditing = 2,
  kStateNewBlank = 5,
  kStateNewCopy = 6,
  kStateNewBlankChanged = 7,
  kStateNewCopyChanged = 8,
  kStateFieldChanged = 9,
  kStateNewRoot = 10,
  kStateCancel = 11,
  kStateViewEdit = 14,
  kStateViewEditEnd = 15,
  kStateLockShared = 17,
  kStateLockExclusive = 18,
  kStateCascade = 19,
  kStatePrepareDelete = 20,
};

inline int32_t cursor_state(const RecordCursor* c) { return c->state; }
inline int32_t cursor_state_at(RecordCursor* const* c) { return (*c)->state; }
// True for the states of a new record (5, 6, 7, 8, 10).
bool cursor_state_is_new(int32_t state);

// cursor_set_mode without a field.
Err cursor_change_state(RecordCursor* cursor, int32_t state);
// Moves the cursor to `state` (a request above); `field` is the field being
// edited, when there is one.  "ErRdOnly" for an edit of a read-only
// database, "ErLockNoRec" for a lock off a record, "ErFrmRd" for an edit of
// a field that cannot be edited, and the store cursor's and the lock
// accounting's refusals.
Err cursor_set_mode(RecordCursor* cursor, FieldDesc* field, int32_t state);
// Writes a value into the field of the current record as an edit would:
// state 2 for the field, the value as the record's new copy, state 9.  A
// cursor whose records are made of other tables' records (a query's rows)
// writes into the record of the field's own table.  The edit is stored
// as any edit is (a move, or a change to state 0).
Err cursor_store_field(RecordCursor* cursor, FieldDesc* field, TypedValue* value);
// A new record in a plain cursor: all nulls (blank), or the current
// record's values without its surrogate and the fields that are not copied.
Err cursor_prepare_new_record(RecordCursor* cursor, bool copy);
// Stores the edit that a change to state 0 ends (states 2 and 9 as a
// change, 7 and 8 as a new record); nothing in other states.
Err cursor_store_pending_edit(RecordCursor* cursor);
// The state change on one node of a record-set tree.
Err cursor_set_node_state(RecordCursor* node, FieldDesc* field, int32_t state);
// Copies the store cursor's state into the nodes above it; gives that state
// (-1 when none was copied).
int32_t cursor_propagate_state(RecordCursor* node);
// Whether the cursor or a node below it edits: with `holding` in states 1,
// 2, 7, 8 and 9; else with `any` in any state of 2 or more; else in any
// state of 2 or more but 10.
bool cursor_in_edit_state(const RecordCursor* cursor, bool holding, bool any);

// Moves one whole-table lock count of the table node from mode `from` to
// mode `to` (-1 for none): "Locked22s" when mode 2 is asked while mode 1 is
// held, "Locked22u" when a mode is asked while mode 2 is held, "ErNew" for
// mode 1 of a catalogue table of a file that is still being created.
Err table_lock_account(TableDesc* table, int32_t from, int32_t to);
// Refuses while the table holds whole-table locks: "Locked12s" for mode 1,
// "Locked12u" for mode 2.
Err table_check_unlocked(TreeFile* file, int32_t table);
// The counts of both modes held on a table of a file.
void table_lock_counts(TreeFile* file, int32_t table, int* shared_out, int* exclusive_out);

// Installs the steps that store cursors ask of record buffers (surrogates,
// key checks, cascades, whole-table locks) and the database driver's
// record operations; part of storage_install_hooks()
// (storage/handles/storage_start.h).
void cursor_install_record_hooks();
