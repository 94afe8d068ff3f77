// One B+ tree per table: the record store.
//
// Every table of a database file keeps its records as the entries of one
// tree rooted in its table slot (root, depth = interior levels above the
// leaves, first and last leaf, record count).  Entries are the record
// images of storage/records/byte_buffer.h (packed key, then record part) in key
// order; leaves are linked both ways for walks, and every interior entry
// carries a running record count, so that a record is found by key or by
// its record number (position in key order) in O(depth).  Block layouts and
// their checks are storage/trees/tree_format.h's.
//
// Keys are compared only through the KeyRef's compare function.  Nothing
// read from a block is trusted: a block that breaks its layout, a descent
// longer than the slot's depth or a count that does not add up is
// "BadFile", never a read outside a block or an endless walk.
//
// Flags word of the changing operations (in, and out where noted):
//   1   sequential hint: keys arrive in ascending order
//   2   in: a missing key is not an error (delete; replace then inserts)
//       out: the key was missing
//   4   in: a duplicate key is not an error (the store is then skipped)
//       out: a duplicate was found, or a stored entry was undone
//   8   set by index_update when old and new keys are equal: replace
//   16  flush the file afterwards
//   256 do not adjust the positions of store cursors
// Bits 2 and 4 come back describing what happened, whatever came in.
//
// Change hook: when the file has an update hook, index_update and
// index_delete call it with (operation, phase) in this order, stopping at
// the first error:
//   add (no old key)           after: (5,1) (5,0) (5,2)
//   replace or re-key          before: (2,0)  after: (1,1) (3,0) (1,2)
//   removal (old key only)     before: (2,0)
//   delete                     before: (4,0)  after: (4,1) (4,2)
// The hooks after a change run only when the tree changed.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "storage/records/byte_buffer.h"
#include "storage/trees/key_ref.h"
#include "storage/trees/tree_file.h"

inline constexpr uint32_t kStoreSequential = 1u << 0;
inline constexpr uint32_t kStoreMissing = 1u << 1;
inline constexpr uint32_t kStoreDuplicate = 1u << 2;
inline constexpr uint32_t kStoreReplace = 1u << 3;
inline constexpr uint32_t kStoreFlush = 1u << 4;
inline constexpr uint32_t kStoreKeepCursors = 1u << 8;

// Hook operations and phases.
inline constexpr int kHookReplace = 1;
inline constexpr int kHookBefore = 2;
inline constexpr int kHookRekey = 3;
inline constexpr int kHookDelete = 4;
inline constexpr int kHookAdd = 5;

// "ErRecLng" when a key is longer than 1024 bytes.
Err key_check_length(const KeyRef& key);

// Descends to the leaf that holds the first entry not below the key: its
// file offset (0 when the table is empty) and the number of records before
// it.  Records the path that index_add_counts uses.
Err index_find_leaf(TreeFile* f, uint32_t table, const KeyRef& key, uint32_t* leaf_out, uint32_t* position_out);
// Descends by the running counts to record number `record` (0-based, below
// the record count): its leaf, its slot in the leaf (1-based) and the
// number of records before the leaf.
Err index_find_position(TreeFile* f, uint32_t table, uint32_t record, uint32_t* leaf_out, uint32_t* slot_out,
                        uint32_t* position_out);
// Searches a leaf: the slot of the first entry not below the key (the slot
// count when every entry is below it) and whether it is equal.  With
// `from_end` the first probe is the last slot (ascending loads).
Err index_search_leaf(TreeFile* f, const uint8_t* leaf, const KeyRef& key, bool from_end, uint32_t* slot_out,
                      bool* found_out);
// Reads the entry in slot `slot` of a leaf into the buffer (offset 0), long
// entries gathered from their overflow chain.  The buffer's flags take the
// entry's low header byte, its key length the entry's.
Err index_read_entry(TreeFile* f, uint32_t leaf, uint32_t slot, ByteBuffer* buffer);
// index_read_entry when the leaf has a slot `slot` (*there_out; nothing
// read when not): a reader of the records in turn takes the next slot of
// the leaf it read last, while no block of the file has changed since,
// instead of descending from the root for each.
Err index_read_entry_if_there(TreeFile* f, uint32_t leaf, uint32_t slot, ByteBuffer* buffer, bool* there_out);

// The table's record count.
Err index_record_count(TreeFile* f, uint32_t table, uint32_t* count_out);
// Adds delta to the running count of every entry after the last search's
// path at every interior level, and to the slot's record count.
Err index_add_counts(TreeFile* f, uint32_t table, int32_t delta);

// Where a record is thought to lie: a leaf (file offset), its slot there
// (1-based) and its record number; a store cursor that stands on it knows.
struct TreeSpot {
  uint32_t leaf = 0;
  uint32_t slot = 0;
  int32_t record = 0;
};

// Add (no old key), replace (old key equal to the new key) or re-key (the
// two differ); with only an old key, removes it.  The entry buffer holds
// the image to store, its key first.  See the flags above.  A replace given
// a spot whose entry holds the key as a short entry of the new image's
// size overwrites it there, with no descent (nothing else of the tree
// changes); any other spot is passed over.
Err index_update(TreeFile* f, uint32_t table, const KeyRef* old_key, const KeyRef* new_key, ByteBuffer* entry,
                 void* rset_context, uint32_t* flags, const TreeSpot* spot = nullptr);
// index_update after compressing the image when the table's slot asks for
// it; the caller's buffer comes back uncompressed.
Err index_store_record(TreeFile* f, uint32_t table, const KeyRef* old_key, const KeyRef* new_key,
                       ByteBuffer* entry, void* rset_context, uint32_t* flags, const TreeSpot* spot = nullptr);
// Deletes the entry with this key.
Err index_delete(TreeFile* f, uint32_t table, const KeyRef& key, void* rset_context, uint32_t flags);

// Frees every block of the table's tree and resets the slot.  A tree found
// damaged on the way is "BadFile" and nothing is freed.
Err index_empty(TreeFile* f, uint32_t table);
// A rebuild empties the tree and marks the slot (flag bit 1) until it ends.
Err index_begin_rebuild(TreeFile* f, uint32_t table);
Err index_end_rebuild(TreeFile* f, uint32_t table);
Err index_is_clean(TreeFile* f, uint32_t table, bool* clean_out);

// Builds a record's key in the target table's terms: may rewrite the image
// (which holds the expanded source record) and gives the key to store it
// under, pointing into the image.
using RecordRekeyFn = Err (*)(void* context, ByteBuffer* image, KeyRef* key_out);
// Copies every record of a table, in key order, into another table (of the
// same or another file), each re-keyed and stored with the sequential hint;
// progress goes to the network layer's poll as a percentage, then 100 and
// 101.  Then raises the target's surrogate counter to the source's next
// surrogate number.
Err index_copy_table(TreeFile* source, uint32_t source_table, TreeFile* target, uint32_t target_table,
                     RecordRekeyFn rekey, void* rekey_context);
