// Any bytes stored as a database file either open through a database
// handle, with their catalogue loaded from its catalogue rows (items,
// table definitions, every layout row) and access established, or are
// refused with an error: never a crash, a read outside a block or an
// endless walk.  The handle is then closed and nothing stays open.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "catalogue/database_catalogue.h"
#include "catalogue/layout_entry.h"
#include "catalogue/table_list.h"
#include "host/upcalls.h"
#include "platform/fs.h"
#include "storage/catalogue_loading.h"
#include "storage/catalogue_rows.h"
#include "storage/database_handle.h"
#include "storage/open_files.h"

namespace {

// The one file the inputs are written to, removed when the run ends.
struct InputFile {
  std::string path = fs_temp_dir() + "/qb_fuzz_database_" + std::to_string(getpid()) + ".qb1";
  ~InputFile() { std::remove(path.c_str()); }
};

void walk_catalogue(DatabaseHandle* h) {
  DatabaseCatalogue* c = h->catalogue;
  for (TableDesc* t = cat_next_real_table(c, nullptr); t; t = cat_next_real_table(c, t))
    for (FieldDesc* f = t->fields; f; f = f->next) (void)field_name(f);
  for (LayoutEntry* e = cat_first_layout(c); e; e = cat_next_layout(e))
    catalogue_reload_layout(e).ignore();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const InputFile input;
  // Load errors that are shown rather than returned go nowhere.
  static const bool quiet = [] {
    set_error_box_hook([](const std::string&) {});
    return true;
  }();
  (void)quiet;
  if (FILE* out = std::fopen(input.path.c_str(), "wb")) {
    std::fwrite(data, 1, size, out);
    std::fclose(out);
  } else {
    return 0;
  }
  // Writable: opening also releases the tables no catalogue table uses.
  const bool read_only = size > 0 && (data[size - 1] & 1) != 0;
  DatabaseHandle* h = nullptr;
  if (!dbfile_open_ex(&h, input.path.c_str(), kKindAny, kKindDatabase, read_only, true)) {
    if (!dbfile_ensure_loaded(h, true)) walk_catalogue(h);
    dbfile_close(h, Err()).ignore();
  }
  if (blockfile_list() != nullptr) __builtin_trap();  // nothing is left open
  return 0;
}
