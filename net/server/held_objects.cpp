/*
 * Keeps, for each link, the list of objects its client holds on this server, and hands out the
 * numbers the client names them by. Taking an object already listed raises its count and gives the
 * same handle; releasing lowers the count, and the last release frees the object by its kind.
 * Releasing a database for the last time also frees what else the link holds of it, and
 * held_release_all empties the list. Errors are threaded through as a pending one, so that freeing
 * goes on after a failure.
 */
#include "net/server/held_objects.h"

#include <algorithm>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/passwords/passwd_locks.h"
#include "host/text/messages.h"
#include "catalogue/queries/query_items.h"
#include "net/server/query_views.h"
#include "net/client/served_record_sets.h"
#include "net/server/served_runs.h"
#include "net/transport/request_link.h"
#include "net/sharing/share_groupings.h"
#include "storage/handles/database_handle.h"
#include "storage/cursors/record_cursor.h"
#include "net/layer.h"

namespace qb::net {

namespace {

// The list is made at first use and belongs to the link until held_release_all deletes it.
HeldList& list_of(ServerLink* link) {
  if (!link->held) link->held = new HeldList;
  return *link->held;
}

// Frees one object by its kind.
Err free_object(const HeldObject& h, Err pending) {
  switch (h.kind) {
    case kHeldDatabase: return dbfile_close_ref(static_cast<DatabaseHandle*>(h.object), std::move(pending));
    case kHeldStoreCursor: return cursor_close(static_cast<RecordCursor*>(h.object), std::move(pending));
    // The unlock takes no pending error, so it is done first and an earlier error then wins over
    // its own. The two password kinds below work the same way.
    case kHeldLayoutLock: {
      Err e = layout_unlock(static_cast<DatabaseHandle*>(h.object), static_cast<int>(h.detail));
      return pending ? pending : e;
    }
    case kHeldPasswords: {
      Err e = cat_passwd_lock_release(static_cast<DatabaseCatalogue*>(h.object), static_cast<int>(h.detail), nullptr);
      return pending ? pending : e;
    }
    case kHeldSharePasswords: {
      Err e = share_groupings_release(static_cast<int>(h.detail), nullptr);
      return pending ? pending : e;
    }
    case kHeldQueryItem:
      // An open view (net/server/query_views.h) drops its open; the item in hand
      // of a value list is discarded, which lets the stored temporary copy go.
      if (h.detail == kHeldOpenView) return cat_query_release(static_cast<CatalogueItem*>(h.object), std::move(pending));
      return cat_query_discard(static_cast<CatalogueItem*>(h.object), std::move(pending));
    case kHeldRecordSet: return served_record_set_free(h.object, std::move(pending));
    case kHeldQueryRun: return served_run_free(h.object, std::move(pending));
    // For a kind without a case, such as kHeldNotified, only the list entry goes.
    default: return pending;
  }
}

// Takes the entry out of the list and frees it, and (an open database)
// what else of its database the link holds.
Err drop(ServerLink* link, size_t index, Err pending) {
  HeldList& l = list_of(link);
  // A copy, since the erase below ends the entry's life. The entry leaves the list before its
  // object is freed.
  const HeldObject gone = l.entries[index];
  l.entries.erase(l.entries.begin() + static_cast<long>(index));
  if (gone.kind == kHeldDatabase) {
    auto* database = static_cast<DatabaseHandle*>(gone.object);
    // Runs from the end, so an erase moves only entries already looked at. The database itself is
    // freed last, after the cursors and locks that depend on it.
    for (size_t i = l.entries.size(); i-- > 0;) {
      if (l.entries[i].database != database || l.entries[i].kind == kHeldDatabase) continue;
      const HeldObject other = l.entries[i];
      l.entries.erase(l.entries.begin() + static_cast<long>(i));
      // Traced only: the server writes no log.
      (void)err_make(0, "TidyFile", other.kind, dbhandle_name(database));
      pending = free_object(other, std::move(pending));
    }
  }
  return free_object(gone, std::move(pending));
}

}  // namespace

// Two calls for the same database give one handle with a count of 2. The detail is part of the
// match, so locks on two layouts of one database are separate entries with their own handles.
uint32_t held_take(ServerLink* link, int kind, void* object, DatabaseHandle* database, uint32_t detail) {
  HeldList& l = list_of(link);
  HeldObject* h = held_find_object(link, kind, object, detail);
  if (!h) {
    HeldObject fresh;
    fresh.handle = l.next_handle++;
    // After the counter wraps, 0 is skipped, because held_find takes it as no handle.
    if (l.next_handle == 0) l.next_handle = 1;
    fresh.kind = kind;
    fresh.object = object;
    fresh.detail = detail;
    fresh.database = database;
    l.entries.push_back(fresh);
    h = &l.entries.back();
  }
  ++h->count;
  return h->handle;
}

Err held_bad_handle(uint32_t handle, int request) {
  return err_make(1, "BadSvrH", static_cast<int>(handle), request);
}

// The kind must match as well, so a cursor's handle cannot pass for a database. The pointer leads
// into the list and is good only until the list next changes.
HeldObject* held_find(ServerLink* link, int kind, uint32_t handle) {
  if (!link->held || handle == 0) return nullptr;
  for (HeldObject& h : link->held->entries)
    if (h.handle == handle && h.kind == kind) return &h;
  return nullptr;
}

HeldObject* held_find_object(ServerLink* link, int kind, const void* object, uint32_t detail) {
  if (!link->held) return nullptr;
  for (HeldObject& h : link->held->entries)
    if (h.object == object && h.kind == kind && h.detail == detail) return &h;
  return nullptr;
}

// A handle that is not listed under this kind changes nothing, and the pending error comes back as
// it was.
Err held_release(ServerLink* link, int kind, uint32_t handle, Err pending) {
  if (!link->held) return pending;
  auto& entries = link->held->entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].handle != handle || entries[i].kind != kind) continue;
    if (--entries[i].count >= 1) {
      // Every open and every lock taken counts once: a repeated one is
      // given back now, or its reference would outlive the link.
      if (kind == kHeldDatabase || kind == kHeldLayoutLock || kind == kHeldPasswords)
        return free_object(entries[i], std::move(pending));
      // For the other kinds only the count falls; the object is freed once, at the last release.
      return pending;
    }
    return drop(link, i, std::move(pending));
  }
  return pending;
}

Err held_release_all(ServerLink* link) {
  Err first;
  if (!link->held) return first;
  // Cursors and locks before the databases they belong to.
  auto& entries = link->held->entries;
  // Entries other than databases move to the front and keep their order among themselves.
  std::stable_partition(entries.begin(), entries.end(), [](const HeldObject& h) { return h.kind != kHeldDatabase; });
  while (!entries.empty()) {
    const HeldObject h = entries.front();
    entries.erase(entries.begin());
    // Every open and every lock taken counts once.
    const int times =
        h.kind == kHeldDatabase || h.kind == kHeldLayoutLock || h.kind == kHeldPasswords ? std::max(h.count, 1) : 1;
    // A database opened three times is closed three times here, while a record set with a count of
    // 3 is freed once.
    for (int i = 0; i < times; ++i) first = free_object(h, std::move(first));
  }
  delete link->held;
  link->held = nullptr;
  return first;
}

// Counts entries, not opens: a database opened twice adds 1, and a link that is also a lock holder
// adds 1 more. Cursors and locks in the list add nothing.
int held_activity(const ServerLink* link) {
  int n = link->lock_holder ? 1 : 0;
  if (link->held)
    for (const HeldObject& h : link->held->entries)
      if (h.kind == kHeldDatabase || h.kind == kHeldNotified) ++n;
  return n;
}

}  // namespace qb::net
