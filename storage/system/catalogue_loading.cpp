/*
 * Fills a handle's layout list on demand, then establishes the user's rights, then answers lookups
 * by number or name. Both lookups pass through dbfile_ensure_loaded, which loads before it logs
 * in. What has been done is read from the catalogue itself: a first layout means loaded, the
 * rights bit means logged in.
 */
#include "storage/system/catalogue_loading.h"

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"

namespace {

constexpr uint32_t kRightOpen = 1u << 1;
// Layout entries that windows may show.
constexpr uint32_t kLayoutShowMask = 1u << 1;

Err load_layouts(DatabaseHandle* h, bool refresh) {
  DatabaseCatalogue* c = h->catalogue;
  // A served database shows the layouts its server holds.
  bool served = false;
  // Asked before the file kind, so a served handle returns without reaching the local loaders
  // below.
  QB_TRY(catalogue_load_served_layouts(c, h, &served));
  if (served) {
    if (cat_first_layout(c)) return {};
    // With this entry the list is no longer empty, so the next call does not ask the server again.
    LayoutEntry* entry = nullptr;
    return cat_layout_new(c, -1, kLayoutFirstNumber, nullptr, &entry);
  }
  if (!file_type_is_database(h->file->kind)) {
    LayoutEntry* entry = nullptr;
    return cat_layout_new(c, -1, kLayoutFirstNumber, nullptr, &entry);
  }
  return catalogue_load_layouts(c, refresh);
}

}  // namespace

Err dbhandle_ensure_catalogue(DatabaseHandle* handle, bool refresh) {
  // One layout is enough to count as loaded; `refresh` then has no effect.
  if (!handle->catalogue || cat_first_layout(handle->catalogue)) return {};
  return load_layouts(handle, refresh);
}

Err dbfile_ensure_loaded(DatabaseHandle* handle, bool refresh) {
  QB_TRY(dbhandle_ensure_catalogue(handle, refresh));
  DatabaseCatalogue* c = handle->catalogue;
  if (!c || (cat_rights(c) & kRightOpen)) return {};
  // Until databases carry passwords every user has every right; the login
  // still decides, so that the catalogue's fields get their access bits.
  return cat_login(c, nullptr, nullptr, 0);
}

Err dbfile_find_record(DatabaseHandle* handle, uint32_t key, LayoutEntry** entry_out) {
  *entry_out = nullptr;
  QB_TRY(dbfile_ensure_loaded(handle, false));
  // On a file that is not a database, key 2 becomes 0, and the second search is skipped because it
  // would repeat the first. Key 256 is looked up as it stands.
  if (key < 3) key = file_type_is_database(handle->file->kind) ? blockfile_special_key(handle->file, key) : 0;
  LayoutEntry* e = cat_find_layout(handle->catalogue, static_cast<int32_t>(key), kLayoutShowMask);
  if (!e && key != 0) e = cat_find_layout(handle->catalogue, 0, kLayoutShowMask);
  *entry_out = e;
  return {};
}

Err dbfile_find_layout_by_name(DatabaseHandle* handle, const char* name, int32_t* number_out) {
  *number_out = 0;
  QB_TRY(dbfile_ensure_loaded(handle, false));
  const LayoutEntry* e = cat_find_layout_by_name(handle->catalogue, name, kLayoutShowMask);
  if (e) *number_out = cat_layout_number(e);
  return {};
}
