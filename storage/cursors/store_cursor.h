// Store cursors: the low-level readers of one table's tree.
//
// A store cursor stands on one record, moves by record number or by key,
// reads the record's image into an entry buffer, stores and deletes
// records, and keeps its position right while other cursors change the same
// table: every insert, replace and delete of a tree is told to every cursor
// and watcher of that table (store_note_change), which follow it.  A cursor
// also carries its record cursor's edit state and takes the record locks
// that keep two cursors from editing one record.
//
// Watchers, a second kind of record in the same chains, collect the changes
// made to a table within a window of record numbers, so that a record view
// can redraw only what moved.
//
// Positions are a record number plus a cached leaf and slot: sequential
// moves stay inside the cached leaf, and any change in that leaf makes the
// cursor locate by record number on its next move.  Walks along the leaf
// chain check each link against the leaf they came from and are bounded by
// the file's blocks.
//
// Move requests and positions: a record number (0 or more), kMoveFirst,
// kMoveLast, kMoveNext, kMovePrevious, kMoveCurrent.  A move past either end
// is not an error: the entry buffer's offset becomes -1.
//
// Cursors that read through a record cursor (query runs, subviews, indirect
// cursors over user tables) and cursors of files served by another station
// belong to the record-cursor and networking layers; the cursors here read
// tables of local files directly.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "host/base/error.h"
#include "host/base/flex.h"
#include "storage/records/byte_buffer.h"
#include "storage/trees/key_ref.h"
#include "storage/trees/tree_file.h"

struct RecordCursor;  // the record-cursor layer's
struct RecordBuffer;  // the record-buffer layer's

inline constexpr int32_t kMoveFirst = -1;
inline constexpr int32_t kMoveLast = -2;
inline constexpr int32_t kMoveNext = -3;
inline constexpr int32_t kMovePrevious = -4;
inline constexpr int32_t kMoveCurrent = -5;

// Marks: record numbers, or one of these.
inline constexpr int32_t kMarkUnset = -10;
inline constexpr int32_t kMarkLocate = -11;  // locate from its key slot when needed
inline constexpr int32_t kMarkEnd = -12;     // the end: the record count
inline constexpr int kMarkCount = 5;
inline constexpr int kKeySlotCount = 4;

// Cursor slot flags (in the slot word, above the slot number).
inline constexpr uint32_t kCursorAtEdge = 0x40000000;   // at a leaf edge, no slot chosen yet
inline constexpr uint32_t kCursorBetween = 0x20000000;  // between two entries
inline constexpr uint32_t kCursorSlotMask = 0x0000FFFF;
// The leaf word when the leaf is not known: locate by number next time.
inline constexpr uint32_t kLeafUnknown = 0xFFFFFFFF;

// Store flags beyond the tree's (storage/trees/tree.h).
inline constexpr uint32_t kStoreCheckTableLock = 1u << 5;  // refuse under a whole-table lock
inline constexpr uint32_t kStoreToBatch = 1u << 6;         // add to the cursor's batch instead
// Surrogate value that leaves the table's counter as it is.
inline constexpr int32_t kSurrogateKeep = 0x7FFFFFFF;

inline constexpr int32_t kWatcherState = 4;  // the kind word of a watcher
inline constexpr int32_t kQueryRunTable = -8;

// The head shared by store cursors and watchers in a file's chains.
struct StoreLink {
  StoreLink* link = nullptr;  // next in the file's chain for this table
  int32_t state = 0;          // a cursor's edit state; kWatcherState for watchers
  TreeFile* file = nullptr;
  int32_t table = 0;
  uint32_t generation = 0;  // update generation in which positions were last saved
};

// A key slot: a bound's key and the buffer that owns its bytes.
struct StoreKeySlot {
  KeyRef key;
  ByteBuffer* buffer = nullptr;
};

struct StoreCursor : StoreLink {
  uint32_t leaf = kLeafUnknown;  // file offset of the current leaf; 0: none (past the end)
  uint32_t slot = kCursorAtEdge | kCursorBetween;
  int32_t record = 0;
  int32_t saved_record = 0;
  StoreKeySlot* keys[kKeySlotCount] = {};  // 0 lower bound, 1 upper bound, 2 and 3 saved copies
  int32_t marks[kMarkCount] = {kMarkUnset, kMarkUnset, kMarkUnset, kMarkUnset, kMarkUnset};
  int32_t saved_marks[kMarkCount] = {kMarkUnset, kMarkUnset, kMarkUnset, kMarkUnset, kMarkUnset};
  uint32_t between_bits = 0;  // bit n: mark n was placed between entries
  uint32_t change_stamp = 0;
  RecordCursor* record_cursor = nullptr;
  void* remote = nullptr;
  // The batch of bulk loading (storage/trees/bulk_load.h).
  FlexAnchor batch_data;
  uint32_t batch_used = 0;
  FlexAnchor batch_triples;
  uint32_t batch_count = 0;
  uint32_t pool_flag = 0;  // bit 0: added a buffer to the file's leaf pool
  RecordCursor* cascade = nullptr;
  // The leaf a walk (kMoveNext, kMovePrevious) stands in, copied when the
  // walk came to it, so that a step to a neighbour in the same leaf asks
  // the cache for nothing.  It holds while the file's blocks have not
  // changed since (walk_changes against the file's block_changes: every
  // change, roll back and compaction counts) and the cursor still stands
  // in that leaf; a cache buffer would not, as other readers may reuse it.
  // Each entry read from it is still checked as any entry is.
  std::vector<uint8_t> walk_copy;
  uint32_t walk_leaf = 0;  // file offset of the copied leaf; 0: none
  uint64_t walk_changes = 0;
};

// ---- Opening and closing ----

// A direct cursor over a table of a local file, linked into the file's
// chain.  Outside an update bracket it adds one buffer to the file's leaf
// cache, so that cursors reading in parallel do not evict each other.
Err store_cursor_open(TreeFile* f, uint32_t table, StoreCursor** cursor_out);
// Frees the key slots and the batch, gives the leaf buffer back, unlinks.
Err store_cursor_free(StoreCursor** cursor, Err pending);
// A cursor of a scope's own, freed when the scope is left unless closed
// before, which gives the error of freeing.
struct OwnedCursor {
  StoreCursor* c = nullptr;
  Err close(Err pending) { return store_cursor_free(&c, std::move(pending)); }
  ~OwnedCursor() { store_cursor_free(&c, Err()).ignore(); }
};

// ---- Moving and reading ----

// Moves (see the requests above) and reads the record's image into the
// buffer; *request comes back as the record number.  Gives the record count
// and the cursor's change stamp.  A broken leaf link is "BadFile" ("BadFile2"
// and "BadFile3" for tables 2 and 3); a failed read marks the buffer as no
// record.
Err store_cursor_move(StoreCursor* c, int32_t* request, uint32_t* count_out, uint32_t* stamp_out, void* context,
                      ByteBuffer* buffer);
// store_cursor_move, then expands the record; a record that could not be
// expanded and was reported to the user (a client of a server) is skipped.
Err store_cursor_read(StoreCursor* c, int32_t* request, uint32_t* count_out, uint32_t* stamp_out, void* context,
                      ByteBuffer* buffer);
// store_cursor_read of kMoveNext or kMovePrevious that passes over the
// records whose stored image `may_pass(test, image, length, flags)`
// refuses, judging them in their leaf without copying them: the cursor
// stands on the first record not refused (read and expanded into the
// buffer), or past the end.  Long entries are always read.
using StoreImageTest = bool (*)(const void* test, const uint8_t* image, uint32_t length, uint32_t flags);
Err store_cursor_read_passing(StoreCursor* c, int32_t* request, uint32_t* count_out, ByteBuffer* buffer,
                              StoreImageTest may_pass, const void* test);
// Positions on the first record not below the key (direction < 0: on the
// record before it); found when a record has the key.
Err store_cursor_seek_key(StoreCursor* c, const KeyRef& key, int direction, bool* found_out);

// ---- Bounds and marks ----

// Key slot n (0 lower bound, 1 upper bound) and its mark: with a key and not
// at the end, the slot takes the key over (the buffer passes to the slot)
// and mark n is where the key lies (for slot 1 one past a record that has
// it, so that the upper bound includes it), noting in the between bits
// whether it lay between entries; the cursor's own position is kept.
// Otherwise mark n is the end or the current record.  *changed_out tells
// whether the mark changed (the record-cursor layer then resets its
// watchers).
Err store_cursor_set_key(StoreCursor* c, const KeyRef* key, ByteBuffer* key_buffer, bool at_end, int n,
                         bool* changed_out);
void store_cursor_clear_mark(StoreCursor* c, int n);
// Positions the cursor at mark n (located first when kMarkLocate; kMarkEnd
// is the record count): leaf unknown, at a leaf edge, between entries when
// the mark was.
Err store_cursor_goto_mark(StoreCursor* c, int n);
// The record number of mark n, located or resolved, without moving.
Err store_cursor_mark_position(StoreCursor* c, int n, int32_t* record_out);
// Bounds 0 and 1 with their marks into slots 2 and 3, and back.
Err store_cursor_save_bounds(StoreCursor* c);
Err store_cursor_restore_bounds(StoreCursor* c);

// ---- Changing records ----

// Stores a record through the tree (add, replace or re-key, as index_update
// decides by the keys), or adds it to the cursor's batch (kStoreToBatch);
// raises the table's surrogate counter to `surrogate` (kSurrogateKeep leaves
// it); stamps the cursor; a cursor in an edit state above 0 goes to state 2.
// With kStoreCheckTableLock, a whole-table lock held elsewhere refuses
// ("Locked12s", "Locked12u").
Err store_cursor_store(StoreCursor* c, const KeyRef* old_key, const KeyRef* new_key, ByteBuffer* entry,
                       int32_t surrogate, void* rset_context, uint32_t flags);
Err store_cursor_delete(StoreCursor* c, const KeyRef& key, void* rset_context, uint32_t flags);

// ---- Edit states and record locks ----

// Changes the cursor's edit state to `requested`, taking the record lock the
// state needs: state 1 needs no other cursor on the record in state 2;
// states 2 and 19 need none in state 1 or 2 ("Locked"); locking past the
// last record is "ErLck".  The record-buffer layer's steps (surrogates,
// relations, recalculation) run through the hooks below.  *state_out is the
// state reached; a cancel (11) from a state that cannot be cancelled changes
// nothing and gives 11, a failed cancel for the cursor layer.
Err store_cursor_change_state(StoreCursor* c, void* field, RecordBuffer* buffer, int32_t requested,
                              int32_t* state_out);
// What the state change asks of the record-buffer layer, installed by it.
// A missing hook does nothing (tests of this layer alone).  A new record's
// link values come from the view or portal it is entered through
// (recordsets/cursors/view_edit.h, recordviews/portals/portal_edit.h), and portals read
// their rows from the shown record each time: neither is asked here.
struct RecordStateHooks {
  Err (*mark_dependents)(RecordBuffer* buffer, void* field) = nullptr;  // recalculation of dependent fields
  bool (*id_is_null)(RecordBuffer* buffer) = nullptr;
  Err (*new_surrogate)(RecordBuffer* buffer) = nullptr;
  Err (*give_back_surrogate)(RecordBuffer* buffer) = nullptr;
  bool (*key_fields_null)(RecordBuffer* buffer) = nullptr;
  Err (*copy_to_cascade)(RecordBuffer* buffer, RecordCursor* cascade) = nullptr;
  // Whole-table locks held on the table (mode 1 shared, mode 2 exclusive).
  void (*table_locks)(TreeFile* f, int32_t table, int* shared_out, int* exclusive_out) = nullptr;
};
void store_set_record_hooks(const RecordStateHooks& hooks);

// ---- Positions and accessors ----

// The record number, the record count, 0, and bit 0 set when the cursor
// stands between entries.
Err store_cursor_position(StoreCursor* c, int32_t* record_out, uint32_t* count_out, uint32_t* extra_out,
                          uint32_t* flags_out);
// The record number counted from the start, or from the end.
int32_t store_cursor_index_position(StoreCursor* c, bool from_end);
// Sets the state when mark 4 is unset.
void store_cursor_reset_state(StoreCursor* c, int32_t state);
inline TreeFile* store_cursor_file(const StoreCursor* c) { return c->file; }
inline int32_t store_cursor_table(const StoreCursor* c) { return c->table; }
inline int32_t store_cursor_state(const StoreCursor* c) { return c->state; }
inline uint32_t store_cursor_stamp(const StoreCursor* c) { return c->change_stamp; }
inline bool store_cursor_between(const StoreCursor* c) { return (c->slot & kCursorBetween) != 0; }
inline void store_cursor_set_cascade(StoreCursor* c, RecordCursor* cascade) { c->cascade = cascade; }
Err store_cursor_record_count(StoreCursor* c, uint32_t* count_out);

// ---- Change tracking ----

// The process-wide change counter, advanced by every change to any table.
uint32_t store_change_counter();
// Advances the counter, stamps every cursor of the table and resets every
// watcher of it (everything changed).
void store_touch_table(TreeFile* f, int32_t table);
// An update bracket was abandoned: every cursor forgets its leaf, and every
// cursor and watcher that saved its positions in that generation gets them
// back.
void store_cursors_roll_back(TreeFile* f, uint32_t generation);

// ---- Watchers ----

struct WatchedChange {
  int32_t record;  // relative to the window start; -1 with one change: everything changed
  int32_t delta;   // +1 insert, -1 delete, 0 replace
};

struct Watcher : StoreLink {
  RecordCursor* owner = nullptr;
  StoreCursor* owner_store = nullptr;  // the owner's store cursor: its marks 0 and 1 are the window
  Watcher* next_of_owner = nullptr;
  int32_t window_start = kMarkUnset;  // kMarkUnset: the whole table
  int32_t window_end = kMarkUnset;
  WatchedChange queue[2] = {};
  uint32_t queued = 0;
  WatchedChange saved_queue[2] = {};
  uint32_t saved_queued = 0;
  int32_t saved_window_start = kMarkUnset;
};

Err watcher_create(TreeFile* f, int32_t table, RecordCursor* owner, StoreCursor* owner_store, Watcher** out);
// Copies and removes up to *count queued changes.
Err watcher_take_changes(Watcher* w, WatchedChange* out, uint32_t* count);
Err watcher_free(Watcher** w, Err pending);
// The owner's list of watchers (its head is the owner's).
void watcher_attach(Watcher* w, Watcher** head);
void watcher_detach(Watcher* w, Watcher** head);
void watchers_detach_all(Watcher** head);
// Every watcher of the list to "everything changed".
void watchers_reset(Watcher* head);
// Every watcher of the table takes its owner's marks 0 and 1 as its window.
void watchers_refresh_windows(TreeFile* f, int32_t table);
