// How changes reach store cursors and watchers: the change counter, the
// positions that follow inserts and deletes, watchers' queues, and the
// positions saved for an update bracket that may be abandoned.
#include <algorithm>
#include <climits>

#include "storage/cursors/store_chains.h"
#include "storage/cursors/store_notes.h"

namespace {

uint32_t g_change_counter = 0;
RecordStateHooks g_hooks;

// On its first change in an update generation a cursor keeps what it had,
// to get it back if the bracket is abandoned.
void save_cursor(StoreCursor* c, uint32_t generation) {
  if (generation == 0 || c->generation == generation) return;
  c->generation = generation;
  c->saved_record = c->record;
  std::copy(std::begin(c->marks), std::end(c->marks), std::begin(c->saved_marks));
}

void save_watcher(Watcher* w, uint32_t generation) {
  if (generation == 0 || w->generation == generation) return;
  w->generation = generation;
  w->saved_window_start = w->window_start;
  std::copy(std::begin(w->queue), std::end(w->queue), std::begin(w->saved_queue));
  w->saved_queued = w->queued;
}

void reset_watcher(Watcher* w) {
  w->queue[0] = {-1, 0};
  w->queued = 1;
}

bool everything_changed(const Watcher* w) { return w->queued == 1 && w->queue[0].record == -1; }

}  // namespace

uint32_t store_change_counter() { return g_change_counter; }
uint32_t store_advance_counter() { return ++g_change_counter; }

void store_set_record_hooks(const RecordStateHooks& hooks) { g_hooks = hooks; }
const RecordStateHooks& store_record_hooks() { return g_hooks; }

void store_note_change(TreeFile* f, uint32_t table_number, uint32_t leaf, int32_t p, int d) {
  const int32_t table = static_cast<int32_t>(table_number);
  const uint32_t counter = store_advance_counter();
  const uint32_t generation = f->generation();
  const int32_t q = d < 0 ? p + 1 : p;
  for_each_cursor(f, table, [&](StoreCursor* c) {
    save_cursor(c, generation);
    if (c->record == p && d <= 0) {
      c->change_stamp = counter;
      if (d < 0) c->slot |= kCursorBetween;
    }
    const bool follows = c->record >= q && !(d > 0 && c->record == q && (c->slot & kCursorBetween));
    if (follows) c->record += d;
    for (int m = 0; m < kMarkCount; ++m) {
      if (d > 0 && m < kKeySlotCount && c->marks[m] == q && c->keys[m])
        c->marks[m] = kMarkLocate;
      else if (c->marks[m] >= q)
        c->marks[m] += d;
    }
    // A cursor standing in the changed leaf keeps it: the change moved
    // the entries of that leaf from the changed one on by d slots, the
    // very entries whose record numbers moved, so its slot moves with its
    // record.  A walk that deletes or rewrites the records it stands on
    // then steps on without a descent.  (Entries that change leaves, in a
    // split or a share, make their cursors forget the leaf first.)  A
    // cursor at a leaf's edge has no slot to move: it locates again.
    if (c->leaf == leaf) {
      if (c->slot & kCursorAtEdge)
        c->leaf = kLeafUnknown;
      else if (follows && d != 0) {
        const int64_t moved = static_cast<int64_t>(c->slot & kCursorSlotMask) + d;
        if (moved < 0 || moved > static_cast<int64_t>(kCursorSlotMask))
          c->leaf = kLeafUnknown;
        else
          c->slot = (c->slot & ~kCursorSlotMask) | static_cast<uint32_t>(moved);
      }
    }
  });
  for_each_watcher(f, table, [&](Watcher* w) {
    const bool whole = w->window_start == kMarkUnset;
    const bool at_end = !whole && p == w->window_end;
    const bool inside = whole || (w->window_start <= p && p < w->window_end) || (d > 0 && at_end);
    if (!inside) return;
    save_watcher(w, generation);
    if (everything_changed(w)) return;
    const bool same_delta = w->queued == 1 && w->queue[0].delta == d;
    if (at_end || (d > 0 && !whole && p == w->window_start) || w->queued >= 2 || same_delta) {
      reset_watcher(w);
      return;
    }
    w->queue[w->queued++] = {whole ? p : p - w->window_start, d};
  });
}

void store_forget_leaf(TreeFile* f, uint32_t table, uint32_t leaf) {
  for_each_cursor(f, static_cast<int32_t>(table), [&](StoreCursor* c) {
    if (c->leaf == leaf) c->leaf = kLeafUnknown;
  });
}

void store_touch_table(TreeFile* f, int32_t table) {
  const uint32_t counter = store_advance_counter();
  for_each_cursor(f, table, [&](StoreCursor* c) { c->change_stamp = counter; });
  for_each_watcher(f, table, [&](Watcher* w) { reset_watcher(w); });
}

void store_cursors_roll_back(TreeFile* f, uint32_t generation) {
  // The bracket's blocks are dropped: no cursor may keep a leaf of it.
  for (StoreLink* head : f->chains)
    for (StoreLink* l = head; l; l = l->link)
      if (l->state != kWatcherState) static_cast<StoreCursor*>(l)->leaf = kLeafUnknown;
  if (generation == 0) return;
  for (StoreLink* head : f->chains) {
    for (StoreLink* l = head; l; l = l->link) {
      if (l->generation != generation) continue;
      l->generation = 0;
      if (l->state == kWatcherState) {
        auto* w = static_cast<Watcher*>(l);
        w->window_start = w->saved_window_start;
        std::copy(std::begin(w->saved_queue), std::end(w->saved_queue), std::begin(w->queue));
        w->queued = w->saved_queued;
      } else {
        auto* c = static_cast<StoreCursor*>(l);
        c->record = c->saved_record;
        std::copy(std::begin(c->saved_marks), std::end(c->saved_marks), std::begin(c->marks));
        c->leaf = kLeafUnknown;
      }
    }
  }
}

// ---- Watchers ----

Err watcher_create(TreeFile* f, int32_t table, RecordCursor* owner, StoreCursor* owner_store, Watcher** out) {
  auto* w = new Watcher;
  w->state = kWatcherState;
  w->file = f;
  w->table = table;
  w->owner = owner;
  w->owner_store = owner_store;
  store_link(w);
  *out = w;
  return {};
}

Err watcher_take_changes(Watcher* w, WatchedChange* out, uint32_t* count) {
  const uint32_t n = std::min(*count, w->queued);
  std::copy(w->queue, w->queue + n, out);
  std::copy(w->queue + n, w->queue + w->queued, w->queue);
  w->queued -= n;
  *count = n;
  return {};
}

Err watcher_free(Watcher** w, Err pending) {
  if (!*w) return pending;
  store_unlink(*w);
  delete *w;
  *w = nullptr;
  return pending;
}

void watcher_attach(Watcher* w, Watcher** head) {
  w->next_of_owner = *head;
  *head = w;
}

void watcher_detach(Watcher* w, Watcher** head) {
  for (Watcher** p = head; *p; p = &(*p)->next_of_owner) {
    if (*p == w) {
      *p = w->next_of_owner;
      w->next_of_owner = nullptr;
      return;
    }
  }
}

void watchers_detach_all(Watcher** head) {
  while (*head) watcher_detach(*head, head);
}

void watchers_reset(Watcher* head) {
  for (Watcher* w = head; w; w = w->next_of_owner) reset_watcher(w);
}

namespace {

// A mark as a window edge: located when it has to be, the end as far as
// the table may ever reach.
int32_t window_edge(StoreCursor* c, int n) {
  int32_t m = c->marks[n];
  if (m == kMarkLocate && store_cursor_mark_position(c, n, &m)) return kMarkUnset;
  if (m == kMarkEnd) return INT32_MAX;
  return m;
}

}  // namespace

void watchers_refresh_windows(TreeFile* f, int32_t table) {
  for_each_watcher(f, table, [&](Watcher* w) {
    if (!w->owner_store) return;
    const int32_t start = window_edge(w->owner_store, 0);
    const int32_t end = window_edge(w->owner_store, 1);
    w->window_start = start == kMarkUnset ? kMarkUnset : std::max(start, 0);
    w->window_end = end == kMarkUnset ? INT32_MAX : end;
  });
}
