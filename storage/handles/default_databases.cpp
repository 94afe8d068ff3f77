/*
 * Keeps up to two databases open in a pair of global slots and hands out the layout that new
 * layouts copy; a slot is null until its open succeeds and again after closing.
 */
#include "storage/handles/default_databases.h"

#include <string>

#include "host/files/app_directory.h"
#include "storage/system/catalogue_loading.h"
#include "storage/handles/database_handle.h"

namespace {

constexpr uint32_t kSecondDefaultFlag = 0x2000;
const char* const kTokens[2] = {"Default", "Default2"};
DatabaseHandle* g_defaults[2] = {};

}  // namespace

std::string default_database_path(int which) { return app_resource_path(kTokens[which == kDefaultDatabase2]); }

Err default_databases_open() {
  for (int which : {kDefaultDatabase, kDefaultDatabase2}) {
    if (g_defaults[which]) continue;
    const std::string path = default_database_path(which);
    // A failed open leaves the slot null, so a later call tries it again and skips those already
    // open.
    QB_TRY(dbfile_open_loaded(&g_defaults[which], path.c_str()));
  }
  return {};
}

Err default_databases_close(Err pending) {
  for (DatabaseHandle*& h : g_defaults) {
    if (!h) continue;
    pending = dbfile_close(h, std::move(pending));
    h = nullptr;
  }
  return pending;
}

DatabaseHandle* default_database(int which) { return g_defaults[which == kDefaultDatabase2]; }

Err default_database_layout(uint32_t flags, LayoutEntry** entry_out) {
  *entry_out = nullptr;
  // Only the one bit counts: flags 0x2001 choose the second database, 0x0001 the first.
  DatabaseHandle* h = default_database((flags & kSecondDefaultFlag) ? kDefaultDatabase2 : kDefaultDatabase);
  if (!h) return {};
  return dbfile_find_record(h, 0, entry_out);
}
