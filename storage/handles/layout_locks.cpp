// Layout locks of an open database: counters, not operating-system locks.
// Editing the layouts (mode 2) excludes using them (mode 1) and the other
// way round; mode 0 is only counted.
#include "storage/handles/database_handle.h"

Err layout_lock(DatabaseHandle* handle, int mode) {
  if (mode < kLayoutLockPlain || mode > kLayoutLockEdit) return err_make(1, "ErLayLk2");
  uint32_t* counts = handle->layout_locks;
  if (mode != kLayoutLockPlain) {
    if (counts[kLayoutLockEdit] > 0) return err_make(1, "ErLayLkd");
    if (mode == kLayoutLockEdit && counts[kLayoutLockUse] > 0) return err_make(1, "ErLayUse");
  }
  ++counts[mode];
  return {};
}

Err layout_unlock(DatabaseHandle* handle, int mode) {
  if (mode < kLayoutLockPlain || mode > kLayoutLockEdit || handle->layout_locks[mode] == 0)
    return err_make(1, "ErLayLk2");
  --handle->layout_locks[mode];
  return {};
}
