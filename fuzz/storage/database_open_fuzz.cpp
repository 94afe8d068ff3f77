// Any bytes stored as a database file either open through a database
// handle, with their catalogue loaded from its catalogue rows (items,
// table definitions, every layout row) and access established, or are
// refused with an error: never a crash, a read outside a block or an
// endless walk.  The handle is then closed and nothing stays open.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "host/services/upcalls.h"
#include "platform/fs.h"
#include "storage/system/catalogue_loading.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"
#include "storage/handles/storage_start.h"
#include "layouts/model/catalogue_hooks.h"
#include "database_input.h"

using namespace qb::layouts;

namespace {

void walk_catalogue(DatabaseHandle* h) {
  DatabaseCatalogue* c = h->catalogue;
  for (TableDesc* t = cat_next_real_table(c, nullptr); t; t = cat_next_real_table(c, t))
    for (FieldDesc* f = t->fields; f; f = f->next) (void)field_name(f);
  for (LayoutEntry* e = cat_first_layout(c); e; e = cat_next_layout(e))
    catalogue_reload_layout(e).ignore();
}

}  // namespace

// The program's start-up hooks, once.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  storage_install_hooks();
  layouts_install_catalogue_hooks();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const DatabaseInput input("database");
  if (!input.write(data, size)) return 0;
  // Writable: opening also releases the tables no catalogue table uses.
  const bool read_only = DatabaseInput::read_only(data, size);
  DatabaseHandle* h = nullptr;
  if (!dbfile_open_ex(&h, input.path(), kKindAny, kKindDatabase, read_only, true)) {
    if (!dbfile_ensure_loaded(h, true)) walk_catalogue(h);
    dbfile_close(h, Err()).ignore();
  }
  if (blockfile_list() != nullptr) __builtin_trap();  // nothing is left open
  return 0;
}
