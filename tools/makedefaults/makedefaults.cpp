// makedefaults: builds the default databases with the engine itself.
//
//   qb_makedefaults DIR
//
// writes DIR/Defaults/Default.qb1 and DIR/Defaults/DefJdb.qb1 (the paths of
// the message tokens "Default" and "Default2" under DIR, which is the
// program's directory).  Each is made afresh: an old file of that name is
// replaced.  The databases hold no tables and no layouts yet.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "host/app_directory.h"
#include "host/file_ops.h"
#include "storage/database_handle.h"
#include "storage/default_databases.h"
#include "storage/open_files.h"
#include "layouts/catalogue_hooks.h"
#include "storage/storage_start.h"

namespace {

Err build(const std::string& path) {
  int type = -1;
  QB_TRY(file_object_type(path.c_str(), &type));
  if (type != -1) QB_TRY(windfile_remove(path.c_str()));
  DatabaseHandle* h = nullptr;
  QB_TRY(dbfile_open(&h, path.c_str(), kKindDatabase));
  return dbfile_close(h, dbfile_flush(h, Err()));
}

}  // namespace

int main(int argc, char** argv) {
  // The hooks of the layers above the engine, once, before anything opens.
  storage_install_hooks();
  layouts_install_catalogue_hooks();
  if (argc != 2) {
    std::fprintf(stderr, "usage: qb_makedefaults DIR\n");
    return 2;
  }
  app_directory_set(argv[1]);
  const std::string folder = app_directory() + "/Defaults";
  ::mkdir(folder.c_str(), 0777);
  for (int which : {kDefaultDatabase, kDefaultDatabase2}) {
    const std::string path = default_database_path(which);
    if (Err e = build(path)) {
      std::fprintf(stderr, "qb_makedefaults: %s: %s\n", path.c_str(), e.text());
      return 1;
    }
  }
  return 0;
}
