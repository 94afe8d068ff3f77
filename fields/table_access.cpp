#include "fields/table_access.h"

Err table_access_release(TableAccess* access, bool force, Err pending) {
  if (!access) return pending;
  if (force || --access->refs <= 0) delete access;
  return pending;
}
