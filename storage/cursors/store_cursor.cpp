// Store cursors: opening, moving along the leaf chain, seeking, bounds and
// marks, storing and deleting.
#include "storage/cursors/store_cursor.h"

#include <algorithm>

#include "storage/trees/bulk_load.h"
#include "storage/records/record_compress.h"
#include "storage/remote/request_link.h"
#include "storage/cursors/store_chains.h"
#include "storage/trees/tree.h"
#include "storage/trees/tree_internal.h"

namespace {

// A broken leaf link met on a walk.  Tables 2 and 3 have texts of their
// own, which a client shows instead of failing.
Err walk_corrupt(int32_t table) {
  if (table == 2) return request_check_error(err_make(1, "BadFile2"));
  if (table == 3) return request_check_error(err_make(1, "BadFile3"));
  return tree_corrupt();
}

// Parks the cursor outside the records: -1 before the first, the record count after the last. Leaf
// 0, like kLeafUnknown, makes the next step go by record number. With 5 records, a cursor parked
// at 5 steps back to 4, and one parked at -1 steps forward to 0.
void no_record(StoreCursor* c, ByteBuffer* buffer, int32_t record) {
  c->leaf = 0;
  c->slot = 0;
  c->record = record;
  buffer_set_empty(buffer);
}

// Nulls the caller's pointer after freeing, so a slot that is empty or already freed can be passed
// again.
void free_key_slot(StoreKeySlot** slot) {
  if (!*slot) return;
  buffer_free(&(*slot)->buffer, Err()).ignore();
  delete *slot;
  *slot = nullptr;
}

}  // namespace

Err store_cursor_open(TreeFile* f, uint32_t table, StoreCursor** cursor_out) {
  auto* c = new StoreCursor;
  c->file = f;
  c->table = static_cast<int32_t>(table);
  store_link(c);
  // Leaf buffers are added only while the file's generation is 0. pool_flag remembers it, so that
  // store_cursor_free gives back just what this cursor took, whatever the generation is by then.
  if (f->generation() == 0) {
    if (Err e = f->add_leaf_buffers(1)) {
      // The cursor is already in the file's chain and has to leave it before it is deleted, or
      // later chain walks would follow a dangling link.
      store_unlink(c);
      delete c;
      *cursor_out = nullptr;
      return e;
    }
    c->pool_flag = 1;
  }
  *cursor_out = c;
  return {};
}

// Releases everything even when an error is pending. The pending error wins over one from giving
// back the leaf buffers, and a null cursor just passes it through.
Err store_cursor_free(StoreCursor** cursor, Err pending) {
  StoreCursor* c = *cursor;
  if (!c) return pending;
  for (StoreKeySlot*& k : c->keys) free_key_slot(&k);
  bulk_discard(c);
  Err e;
  if (c->pool_flag & 1) e = c->file->add_leaf_buffers(-1);
  store_unlink(c);
  delete c;
  *cursor = nullptr;
  if (pending) return pending;
  return e;
}

Err store_cursor_record_count(StoreCursor* c, uint32_t* count_out) {
  return index_record_count(c->file, static_cast<uint32_t>(c->table), count_out);
}

// Moves by the cheapest way that applies: the copied leaf of a walk, the leaf the cursor stands
// in, the first or last leaf of the chain, or a descent by record number. The last three only
// choose a starting leaf and slot; the loop below does the stepping and crosses leaves. With no
// record to stand on, the result is success with an empty buffer.
Err store_cursor_move(StoreCursor* c, int32_t* request, uint32_t* count_out, uint32_t* stamp_out, void*,
                      ByteBuffer* buffer) {
  TreeFile* f = c->file;
  const uint32_t bs = f->block_size();
  const TableSlot* sp;
  QB_TRY(f->slot(static_cast<uint32_t>(c->table), &sp));
  const TableSlot slot = *sp;
  const int64_t count = slot.record_count;
  if (count_out) *count_out = slot.record_count;
  if (stamp_out) *stamp_out = c->change_stamp;
  const int32_t req = *request;

  int dir = req == kMoveNext ? 1 : (req == kMovePrevious ? -1 : 0);
  // A step within the leaf a walk copied: nothing has changed since.
  if (dir != 0 && c->walk_leaf != 0 && c->leaf == c->walk_leaf && c->walk_changes == f->block_changes &&
      !(c->slot & (kCursorAtEdge | kCursorBetween))) {
    const uint8_t* b = c->walk_copy.data();
    // Entries occupy slots 1 to leaf_slot_count - 1. With a slot count of 4, a step forward from
    // slot 3 gives 4, which falls through to the general path and its leaf links.
    const int64_t next = static_cast<int64_t>(c->slot & kCursorSlotMask) + dir;
    if (next >= 1 && next < static_cast<int64_t>(leaf_slot_count(b))) {
      c->slot = static_cast<uint32_t>(next);
      c->record += dir;
      *request = c->record;
      if (Err e = tree_read_entry_at(f, b, c->slot, buffer)) {
        buffer_set_empty(buffer);
        return request_check_error(e);
      }
      return {};
    }
  }
  uint32_t leaf = 0;
  uint32_t flags = 0;
  uint32_t found_slot = 0;
  int64_t slot_number = 0;
  int64_t record = 0;
  bool relative = false;
  bool check_link = false;
  uint32_t expected = 0;  // the link back to where the walk came from
  const bool known = c->leaf != kLeafUnknown && c->leaf != 0;
  // Turns a block number into an offset. kNoBlock gives offset 0, which skips the loop and ends in
  // no_record; false means a number outside the file's geometry.
  auto leaf_of = [&](uint16_t number, uint32_t* out) {
    if (number == kNoBlock) {
      *out = 0;
      return true;
    }
    if (!tree_block_number_ok(f->geometry(), number)) return false;
    *out = tree_block_offset(bs, number);
    return true;
  };
  if (known && (req == kMoveNext || req == kMovePrevious || req == kMoveCurrent)) {
    leaf = c->leaf;
    flags = c->slot & (kCursorAtEdge | kCursorBetween);
    slot_number = c->slot & kCursorSlotMask;
    record = c->record;
    // Tells the loop to apply dir to both slot and record. For kMoveCurrent dir is 0, so the same
    // entry is read again.
    relative = true;
  } else if (req == kMoveFirst || req == kMoveLast) {
    dir = req == kMoveFirst ? 1 : -1;
    if (!leaf_of(req == kMoveFirst ? slot.first_leaf : slot.last_leaf, &leaf)) return walk_corrupt(c->table);
    record = req == kMoveFirst ? 0 : std::max<int64_t>(count - 1, 0);
    flags = kCursorAtEdge;
    check_link = true;  // the first leaf has no previous one, the last no next
  } else {
    // A request of 0 or more is itself a record number; the others count from the cursor's record.
    // In a gap, that number already names the record after the gap, so a step forward adds
    // nothing: from 7 in a gap, next is 7 and previous 6; standing on 7, they are 8 and 6.
    int64_t target = req >= 0 ? req : c->record;
    if (req == kMoveNext && !(c->slot & kCursorBetween)) target += 1;
    if (req == kMovePrevious) target -= 1;
    if (target < 0 || target >= count) {
      no_record(c, buffer, static_cast<int32_t>(std::clamp<int64_t>(target, -1, count)));
      return {};
    }
    // A record of the leaf the cursor stands in (its slot and record
    // number move together, store_note_change) is read from that leaf: a
    // statement that goes back to the records it chose, in order, finds
    // most of them beside the last without a descent.
    bool near = false;
    if (known && !(c->slot & kCursorAtEdge)) {
      const uint8_t* b;
      if (Err e = tree_read_leaf(f, c->leaf, &b)) {
        buffer_set_empty(buffer);
        return request_check_error(e);
      }
      // Slots and record numbers run in step within a leaf: from slot 3 holding record 42, record
      // 45 is in slot 6. A result outside the leaf's entries means a descent.
      const int64_t at = static_cast<int64_t>(c->slot & kCursorSlotMask) + (target - c->record);
      if (at >= 1 && at < static_cast<int64_t>(leaf_slot_count(b))) {
        leaf = c->leaf;
        slot_number = at;
        near = true;
      }
    }
    if (!near) {
      uint32_t position;
      if (Err e = index_find_position(f, static_cast<uint32_t>(c->table), static_cast<uint32_t>(target), &leaf,
                                      &found_slot, &position)) {
        buffer_set_empty(buffer);
        return request_check_error(e);
      }
      slot_number = found_slot;
    }
    // flags and relative are still unset here, so the loop takes slot_number as it is, without a
    // step.
    record = target;
  }

  // Each leaf is met at most once on a walk.
  for (uint32_t steps = 0; leaf != 0; ++steps) {
    // Bounds the walk, so that leaf links forming a ring end in an error instead of an endless
    // loop.
    if (steps > f->block_count()) return walk_corrupt(c->table);
    const uint8_t* b;
    if (Err e = tree_read_leaf(f, leaf, &b)) {
      buffer_set_empty(buffer);
      return request_check_error(e);
    }
    // A leaf reached by a link must point back to the leaf just left. For a walk starting at
    // either end of the chain, expected is 0.
    if (check_link && (dir < 0 ? tree_next(b) : tree_prev(b)) != expected) {
      buffer_set_empty(buffer);
      return walk_corrupt(c->table);
    }
    const uint32_t n = leaf_slot_count(b);
    if (flags & kCursorBetween) {
      // The record after the gap stands in the slot: forward it is the one.
      if (dir < 0) {
        slot_number -= 1;
        record -= 1;
      }
    } else if (flags & kCursorAtEdge) {
      // Entering a leaf from its side takes its nearest entry. record stays as it is, because the
      // step that ran off the previous leaf has already counted it.
      slot_number = dir < 0 ? n - 1 : 1;
    } else if (relative) {
      slot_number += dir;
      record += dir;
    }
    flags = 0;
    relative = false;
    if (slot_number < 1 || slot_number >= static_cast<int64_t>(n)) {
      // The side is judged by the slot and not by dir, which may be 0 here, as for a numbered
      // record. A leaf without entries is passed the same way, since its slot count is 1.
      const bool back = slot_number < 1;
      if (!tree_link_ok(f->geometry(), back ? tree_prev(b) : tree_next(b))) return walk_corrupt(c->table);
      expected = leaf;
      check_link = true;
      dir = back ? -1 : 1;
      leaf = back ? tree_prev(b) : tree_next(b);
      flags = kCursorAtEdge;
      continue;
    }
    // The cursor is changed only once the target entry is found; storing the bare slot number also
    // clears its edge and gap flags.
    c->leaf = leaf;
    c->slot = static_cast<uint32_t>(slot_number);
    c->record = static_cast<int32_t>(record);
    *request = c->record;
    // Only walking requests make a copy; a numbered or current read would seldom repay copying the
    // block. A leaf already copied and unchanged since is not copied again.
    if (req < 0 && req != kMoveCurrent && (c->walk_leaf != leaf || c->walk_changes != f->block_changes)) {
      // A walk came to a leaf: the steps that follow read its copy.
      c->walk_copy.assign(b, b + bs);
      c->walk_leaf = leaf;
      c->walk_changes = f->block_changes;
    }
    if (Err e = tree_read_entry_at(f, b, c->slot, buffer)) {
      buffer_set_empty(buffer);
      return request_check_error(e);
    }
    return {};
  }
  // The walk ran off the chain, or the table has no leaf: park before the first record or after
  // the last, by direction.
  no_record(c, buffer, dir < 0 ? -1 : static_cast<int32_t>(count));
  return {};
}

// Moves, then expands the record. One that fails to expand is passed over in the direction of the
// request: after kMoveLast or kMovePrevious backward, after anything else forward. The number of
// tries is bounded by the record count, after which the buffer comes back empty.
Err store_cursor_read(StoreCursor* c, int32_t* request, uint32_t* count_out, uint32_t* stamp_out, void* context,
                      ByteBuffer* buffer) {
  const bool backward = *request == kMovePrevious || *request == kMoveLast;
  uint32_t count = 0;
  for (uint32_t tries = 0;; ++tries) {
    QB_TRY(store_cursor_move(c, request, &count, stamp_out, context, buffer));
    if (count_out) *count_out = count;
    if (!buffer_has_record(buffer)) return {};
    QB_TRY(record_expand(buffer));
    if (!record_expand_failed()) return {};
    // The user has been told (a client of a server): on to the next one.
    if (tries > count) {
      buffer_set_empty(buffer);
      return {};
    }
    *request = backward ? kMovePrevious : kMoveNext;
  }
}

// Steps to the next record that may_pass accepts, testing images inside the leaf so that refused
// records are not copied out. Requests other than next and previous are plain reads without the
// test.
Err store_cursor_read_passing(StoreCursor* c, int32_t* request, uint32_t* count_out, ByteBuffer* buffer,
                              StoreImageTest may_pass, const void* test) {
  const int32_t req = *request;
  if (req != kMoveNext && req != kMovePrevious) return store_cursor_read(c, request, count_out, nullptr, nullptr, buffer);
  const int dir = req == kMoveNext ? 1 : -1;
  TreeFile* f = c->file;
  const uint32_t bs = f->block_size();
  for (uint32_t tries = 0;; ++tries) {
    // The refused records of the leaf the cursor stands in are passed over
    // in place; the move below then reads the first one not refused, or
    // walks on to the next leaf, whose first record is judged read.
    if (c->leaf != kLeafUnknown && c->leaf != 0 && !(c->slot & (kCursorAtEdge | kCursorBetween))) {
      const uint8_t* b;
      if (Err e = tree_read_leaf(f, c->leaf, &b)) {
        buffer_set_empty(buffer);
        return request_check_error(e);
      }
      const int64_t n = leaf_slot_count(b), at = c->slot & kCursorSlotMask;
      int64_t skipped = 0;
      bool found = false;
      for (int64_t t = at + dir; t >= 1 && t < n; t += dir, ++skipped) {
        LeafEntry e;
        // A long entry, or one that cannot be decoded, cannot be judged from the leaf alone. The
        // scan stops before it and leaves it to the full read below, which tests the expanded
        // record.
        if (!leaf_entry(b, bs, static_cast<uint32_t>(t), &e) || e.is_long()) break;
        if (may_pass(test, b + e.data_at(), e.data_length(), e.flags)) {
          found = true;
          break;
        }
      }
      if (found) {
        // The record not refused is read from the leaf at hand.
        const TableSlot* sp;
        QB_TRY(f->slot(static_cast<uint32_t>(c->table), &sp));
        if (count_out) *count_out = sp->record_count;
        // skipped counts refused entries only, so the accepted one is a step further. From slot 3
        // with slots 4 and 5 refused, skipped is 2 and the cursor lands on slot 6, its record
        // number raised by 3.
        c->slot = static_cast<uint32_t>(at + dir * (skipped + 1));
        c->record += static_cast<int32_t>(dir * (skipped + 1));
        *request = c->record;
        if (Err e = tree_read_entry_at(f, b, c->slot, buffer)) {
          buffer_set_empty(buffer);
          return request_check_error(e);
        }
        QB_TRY(record_expand(buffer));
        if (!record_expand_failed()) return {};
        // The user has been told (a client of a server): on past it.
        continue;
      }
      // Stands on the last refused entry, so that the ordinary step below reads the one after it
      // or crosses into the next leaf.
      c->slot = static_cast<uint32_t>(at + dir * skipped);
      c->record += static_cast<int32_t>(dir * skipped);
    }
    *request = req;
    uint32_t count = 0;
    QB_TRY(store_cursor_read(c, request, &count, nullptr, nullptr, buffer));
    if (count_out) *count_out = count;
    if (!buffer_has_record(buffer) || tries > count ||
        may_pass(test, buffer_bytes(buffer), buffer->length, buffer->flags))
      return {};
  }
}

// Places the cursor by key without reading a record. With a negative direction it stands one slot
// before the place found, even on an exact match. The slot may then be 0, outside the entries; the
// next move steps from there as usual.
Err store_cursor_seek_key(StoreCursor* c, const KeyRef& key, int direction, bool* found_out) {
  TreeFile* f = c->file;
  uint32_t leaf, position;
  *found_out = false;
  QB_TRY(index_find_leaf(f, static_cast<uint32_t>(c->table), key, &leaf, &position));
  if (leaf == 0) {
    // There is no leaf to stand in: the cursor waits in the gap before record 0.
    c->leaf = kLeafUnknown;
    c->record = 0;
    c->slot = kCursorAtEdge | kCursorBetween;
    return {};
  }
  const uint8_t* b;
  QB_TRY(tree_read_leaf(f, leaf, &b));
  uint32_t slot;
  bool found;
  QB_TRY(index_search_leaf(f, b, key, false, &slot, &found));
  if (direction < 0) slot -= 1;
  c->leaf = leaf;
  c->slot = slot;
  // position is the number of the leaf's first record, which is in slot 1. With position 40, slot
  // 3 is record 42.
  c->record = static_cast<int32_t>(position + slot) - 1;
  *found_out = found;
  return {};
}

namespace {

// Finds where key slot n's key lies and sets mark n, keeping the cursor's
// own position.
Err locate_mark(StoreCursor* c, int n) {
  StoreKeySlot* k = c->keys[n];
  // Without a key there is nothing to locate, so the mark becomes unset.
  if (!k) {
    c->marks[n] = kMarkUnset;
    return {};
  }
  // The seek runs on this same cursor and overwrites its position, so the record and gap flag are
  // kept aside. They are put back before the error is checked, so a failed seek does not move the
  // cursor. The leaf is forgotten because the seek's leaf and slot do not belong to the restored
  // record.
  const int32_t record = c->record;
  const uint32_t between = c->slot & kCursorBetween;
  bool found = false;
  Err e = store_cursor_seek_key(c, k->key, 1, &found);
  const int32_t at = c->record;
  c->record = record;
  c->leaf = kLeafUnknown;
  c->slot = between;
  QB_TRY(e);
  // Mark 1 is an exclusive end, so a key that is found lies inside it. For a key found at record
  // 12, mark 0 becomes 12 and mark 1 becomes 13; for a missing key that would fall at 12, both
  // become 12.
  c->marks[n] = at + (n == 1 && found ? 1 : 0);
  // Bit n says that the key itself was missing, so store_cursor_goto_mark must stand in the gap
  // before the mark.
  if (found)
    c->between_bits &= ~(1u << n);
  else
    c->between_bits |= 1u << n;
  return {};
}

// Gives the target a buffer of its own, so that either slot can be freed without the other. The
// old target is freed first, and stays null if the copy fails.
Err copy_key_slot(const StoreKeySlot* from, StoreKeySlot** to) {
  free_key_slot(to);
  if (!from) return {};
  auto* k = new StoreKeySlot;
  k->key = from->key;
  if (from->buffer) {
    if (Err e = buffer_copy(from->buffer, &k->buffer)) {
      delete k;
      return e;
    }
    // The copied key still refers to the source's buffer; anchor it to the copy, or it would
    // dangle once the source is freed.
    k->key.anchor = &k->buffer->data;
  }
  *to = k;
  return {};
}

}  // namespace

// Takes over key_buffer in either case: it is kept in the key slot or freed at once. Without a
// key, the mark becomes the table's end or the cursor's current record.
Err store_cursor_set_key(StoreCursor* c, const KeyRef* key, ByteBuffer* key_buffer, bool at_end, int n,
                         bool* changed_out) {
  const int32_t old = c->marks[n];
  if (key && !at_end) {
    if (!c->keys[n]) c->keys[n] = new StoreKeySlot;
    buffer_free(&c->keys[n]->buffer, Err()).ignore();
    c->keys[n]->key = *key;
    // Stored before locating, so the slot already owns the buffer if locate_mark fails.
    c->keys[n]->buffer = key_buffer;
    QB_TRY(locate_mark(c, n));
  } else {
    buffer_free(&key_buffer, Err()).ignore();
    c->marks[n] = at_end ? kMarkEnd : c->record;
  }
  if (changed_out) *changed_out = c->marks[n] != old;
  return {};
}

// Leaves the key slot alone; its key is freed when it is replaced or the cursor is freed.
void store_cursor_clear_mark(StoreCursor* c, int n) { c->marks[n] = kMarkUnset; }

// Locates a mark that a change left as kMarkLocate. An end mark is turned into the current record
// count only in the result; the mark itself stays kMarkEnd and so follows a growing table.
// kMarkUnset is handed out as it is, and callers must test for it.
Err store_cursor_mark_position(StoreCursor* c, int n, int32_t* record_out) {
  if (c->marks[n] == kMarkLocate) QB_TRY(locate_mark(c, n));
  int32_t m = c->marks[n];
  if (m == kMarkEnd) {
    uint32_t count;
    QB_TRY(store_cursor_record_count(c, &count));
    m = static_cast<int32_t>(count);
  }
  *record_out = m;
  return {};
}

Err store_cursor_goto_mark(StoreCursor* c, int n) {
  int32_t m;
  QB_TRY(store_cursor_mark_position(c, n, &m));
  if (m == kMarkUnset) return {};
  c->record = m;
  c->leaf = kLeafUnknown;
  // With the leaf unknown, the next move goes by record number, and the gap flag decides where a
  // step forward lands. For a mark at 12, kMoveNext reads record 12 if the key was missing and 13
  // if it was found.
  c->slot = kCursorAtEdge | (((c->between_bits >> n) & 1) ? kCursorBetween : 0);
  return {};
}

// Copies bounds 0 and 1 into places 2 and 3 with their keys, marks and gap bits, leaving the
// bounds themselves in use. Gap bits of binary 0010 become 1010.
Err store_cursor_save_bounds(StoreCursor* c) {
  for (int i = 0; i < 2; ++i) {
    QB_TRY(copy_key_slot(c->keys[i], &c->keys[i + 2]));
    c->marks[i + 2] = c->marks[i];
    c->between_bits = (c->between_bits & ~(1u << (i + 2))) | (((c->between_bits >> i) & 1) << (i + 2));
  }
  return {};
}

Err store_cursor_restore_bounds(StoreCursor* c) {
  for (int i = 0; i < 2; ++i) {
    free_key_slot(&c->keys[i]);
    // The saved key is moved, not copied, so its old place must be nulled or it would be freed
    // twice. A second restore without a save in between therefore leaves the bounds without keys
    // or marks.
    c->keys[i] = c->keys[i + 2];
    c->keys[i + 2] = nullptr;
    c->marks[i] = c->marks[i + 2];
    c->marks[i + 2] = kMarkUnset;
    c->between_bits = (c->between_bits & ~(1u << i)) | (((c->between_bits >> (i + 2)) & 1) << i);
  }
  return {};
}

Err store_cursor_store(StoreCursor* c, const KeyRef* old_key, const KeyRef* new_key, ByteBuffer* entry,
                       int32_t surrogate, void* rset_context, uint32_t flags) {
  TreeFile* f = c->file;
  // Changes are compared with the watchers' windows as they come, so the windows must be brought
  // up to date before the tree is altered.
  watchers_refresh_windows(f, c->table);
  if (flags & kStoreCheckTableLock) {
    // Without an installed hook both counts stay 0 and the store goes ahead. A shared lock is
    // reported before an exclusive one.
    int shared = 0, exclusive = 0;
    if (store_record_hooks().table_locks) store_record_hooks().table_locks(f, c->table, &shared, &exclusive);
    if (shared > 0) return err_make(1, "Locked12s");
    if (exclusive > 0) return err_make(1, "Locked12u");
  }
  if (flags & kStoreToBatch) {
    // A batch only adds records, so it needs both a key and an entry; old_key is not used on this
    // path.
    if (!new_key || !entry) return err_make(1, "ErBadRec");
    QB_TRY(bulk_add(c, *new_key, entry));
  } else {
    // The two flags handled here are removed before the rest go to the tree.
    uint32_t tree_flags = flags & ~(kStoreCheckTableLock | kStoreToBatch);
    // A record rewritten where the cursor stands is found there (the tree
    // checks that the entry there holds its key), not by a descent.
    TreeSpot spot;
    const bool stands = c->leaf != kLeafUnknown && c->leaf != 0 && !(c->slot & (kCursorAtEdge | kCursorBetween));
    // Only a cursor on an actual entry can offer its spot; at an edge or in a gap, the slot does
    // not name its record.
    if (stands) spot = {c->leaf, c->slot & kCursorSlotMask, c->record};
    QB_TRY(index_store_record(f, static_cast<uint32_t>(c->table), old_key, new_key, entry, rset_context,
                              &tree_flags, stands ? &spot : nullptr));
  }
  if (surrogate != kSurrogateKeep) QB_TRY(f->raise_surrogate(static_cast<uint32_t>(c->table), surrogate));
  // Advanced after the store, so this cursor's stamp is newer than any handed out while the tree
  // was changing.
  c->change_stamp = store_advance_counter();
  if (c->state > 0) c->state = 2;
  return {};
}

Err store_cursor_delete(StoreCursor* c, const KeyRef& key, void* rset_context, uint32_t flags) {
  // As in store_cursor_store, the windows must be current before the record goes.
  watchers_refresh_windows(c->file, c->table);
  return index_delete(c->file, static_cast<uint32_t>(c->table), key, rset_context, flags);
}

// The flag is 1 when the cursor stands in a gap, where the record number is that of the record
// after it. Nothing is written if the count cannot be read.
Err store_cursor_position(StoreCursor* c, int32_t* record_out, uint32_t* count_out, uint32_t* extra_out,
                          uint32_t* flags_out) {
  uint32_t count;
  QB_TRY(store_cursor_record_count(c, &count));
  if (record_out) *record_out = c->record;
  if (count_out) *count_out = count;
  if (extra_out) *extra_out = 0;
  if (flags_out) *flags_out = (c->slot & kCursorBetween) ? 1 : 0;
  return {};
}

// From the end, the last record is 0: with 10 records, record 9 gives 0 and record 0 gives 9. If
// the count cannot be read, the number from the front is returned.
int32_t store_cursor_index_position(StoreCursor* c, bool from_end) {
  if (!from_end) return c->record;
  uint32_t count = 0;
  if (store_cursor_record_count(c, &count)) return c->record;
  return static_cast<int32_t>(count) - c->record - 1;
}

void store_cursor_reset_state(StoreCursor* c, int32_t state) {
  // While mark 4 is set, the state is kept and the call does nothing.
  if (c->marks[4] == kMarkUnset) c->state = state;
}
