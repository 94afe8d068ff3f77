/*
 * Ends one reader's use of a table access and closes the access once it is not worth keeping.
 */
#include "fields/table_access.h"

#include <utility>

Err table_access_release(TableAccess* access, bool force, Err pending) {
  if (!access) return pending;
  if (access->readers > 0) --access->readers;
  const bool current = access->current();
  const bool kept = current && (access->flags & kAccessComplete);
  const bool close = (access->readers == 0 && !kept) || (force && !current);
  if (!close || (access->flags & kAccessClosed)) return pending;
  // Marked before close runs, so a later release returns above instead of closing again.
  access->flags = (access->flags & ~(kAccessCurrent | kAccessComplete)) | kAccessClosed;
  return access->close(std::move(pending));
}
