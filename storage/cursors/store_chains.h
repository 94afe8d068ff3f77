// The chains of store cursors and watchers of a file, shared by the store
// cursor code.
#pragma once

#include "storage/cursors/store_cursor.h"

inline StoreLink*& store_chain(TreeFile* f, int32_t table) {
  return f->chains[static_cast<uint32_t>(table) & (kStoreChains - 1)];
}

inline void store_link(StoreLink* l) {
  StoreLink*& head = store_chain(l->file, l->table);
  l->link = head;
  head = l;
}

inline void store_unlink(StoreLink* l) {
  for (StoreLink** p = &store_chain(l->file, l->table); *p; p = &(*p)->link) {
    if (*p == l) {
      *p = l->link;
      l->link = nullptr;
      return;
    }
  }
}

// Calls fn(StoreCursor*) for every store cursor of the table.
template <class Fn>
void for_each_cursor(TreeFile* f, int32_t table, Fn fn) {
  for (StoreLink* l = store_chain(f, table); l; l = l->link)
    if (l->table == table && l->state != kWatcherState) fn(static_cast<StoreCursor*>(l));
}

// Calls fn(Watcher*) for every watcher of the table.
template <class Fn>
void for_each_watcher(TreeFile* f, int32_t table, Fn fn) {
  for (StoreLink* l = store_chain(f, table); l; l = l->link)
    if (l->table == table && l->state == kWatcherState) fn(static_cast<Watcher*>(l));
}

// Advances the process-wide change counter and returns its new value.
uint32_t store_advance_counter();
// The installed record-buffer hooks.
const RecordStateHooks& store_record_hooks();
