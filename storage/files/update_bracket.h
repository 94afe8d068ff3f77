// Update brackets: changes to database files that are written together or
// not at all.
//
//   blockfile_begin_update();
//   Err e = ...changes through the block cache and the slots...;
//   e = blockfile_end_update(e);
//
// There is one bracket for the whole program, shared by every open file,
// and it nests: only the outermost end commits or rolls back.  Inside it
// every block that is read or changed is held in memory (nothing is
// evicted or written), a freed block stays in use, and each file's header
// and slot-index blocks can be restored as they were when it began.
//
// The outermost end takes the open database files in list order: with no
// error each is committed as one step that reaches the disc whole or not at
// all (storage/files/journal.h): its changed blocks and index blocks written,
// freed blocks put on the free chain, its header written when changed, and
// with them the changes made outside brackets since its last commit;
// once an error is pending (the one given, or a commit that failed) every
// later file is rolled back (its held blocks dropped, to be read again,
// and its header and index blocks restored).  The result is the error
// given, else the first commit error.
//
// A file closed inside a bracket is committed when no error is pending at
// its close and rolled back otherwise; a flush asked inside a bracket is
// done when the bracket has committed the file.
//
// Only the thread that holds the program's turn touches the cache and the
// brackets; nothing here locks.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "storage/files/blockfile.h"

void blockfile_begin_update();
// Closes a bracket; returns `error` or the first commit error.
Err blockfile_end_update(Err error);
// The generation of the bracket now open: non-zero inside a bracket, 0
// outside.  Each outermost bracket has a generation of its own.
uint32_t blockfile_generation();
// How deeply brackets are nested now.
uint32_t blockfile_update_depth();
// The bracket now open works through the record trees only, which hold no
// more than the last four blocks asked for: it may let go of the blocks it
// holds as it grows (spilling, block_cache.h) rather than hold every one
// until its end.  Said inside another bracket, it does nothing.  Other
// brackets keep every buffer they were given.
void blockfile_update_may_spill();
bool blockfile_update_spills();

// Called for each file that is rolled back, before its blocks are
// dropped, so that the record store can make its cursors on the file
// forget their positions.  Null for none.
using RollBackListener = void (*)(DatabaseFile* file);
void blockfile_set_roll_back_listener(RollBackListener listener);
bool blockfile_set_roll_back_listener_installed();  // something is installed (the start-up check)

// Ends the current bracket for one file, outside the order of the list:
// committed when `pending` is success, rolled back otherwise.  Used when a
// file closes inside a bracket.  Returns `pending` or the commit error.
Err blockfile_end_update_for_file(DatabaseFile* file, Err pending);

// Deferred flushes: the file is flushed at the next call of
// blockfile_flush_pending (a local file that is neither new and unflushed
// nor a write sink; others are not marked).
void blockfile_mark_pending(DatabaseFile* file);
// Flushes every file marked pending; returns `pending` or the first error.
Err blockfile_flush_pending(Err pending);
