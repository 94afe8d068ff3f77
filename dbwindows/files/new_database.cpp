#include "dbwindows/files/new_database.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/views/window_chain.h"
#include "host/text/messages.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

constexpr int32_t kA4Width = 595000, kA4Height = 842000;

// The program's scratch folder, made at the first use; "" when it cannot be.
// It goes again when the program ends: by then every untitled database in
// it has been closed (and so deleted), and a folder left behind by each run
// would pile up in /tmp.  rmdir leaves a folder that still holds a file.
struct ScratchFolder {
  std::string name;
  ~ScratchFolder() {
    if (!name.empty()) ::rmdir(name.c_str());
  }
};

std::string& folder_name() {
  static ScratchFolder folder;  // one per run: only this process writes into it
  return folder.name;
}

Err scratch_folder(std::string* out) {
  std::string& folder = folder_name();
  struct stat st {};
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quillbase-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) return err_make(1, "ErNewDb", std::strerror(errno));
    folder = buffer.data();  // mkdtemp makes it 0700
  }
  *out = folder;
  return Err();
}

// The first free "UntitledN.qb1" in the folder.
std::string free_name(const std::string& folder) {
  for (int n = 1;; ++n) {
    std::string path = folder + "/Untitled" + std::to_string(n) + ".qb1";
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return path;
  }
}

// An empty A4 page's layout in its stored form.
Err empty_definition(std::string* out) {
  const int32_t sheet[4] = {0, -kA4Height, kA4Width, 0};
  WindowRecord* chain = nullptr;
  QB_TRY(dbwin_chain_new(&chain, nullptr, nullptr, sheet));
  Err e = layout_write_stored(chain, sheet, kCopyWhole | kCopyObjects, nullptr, out);
  return dbwin_delete_chain(chain, e);
}

Err fill(DatabaseCatalogue* c) {
  int32_t table = -1;
  QB_TRY(cat_new_table(c, nullptr, &table));
  std::string definition;
  QB_TRY(empty_definition(&definition));
  LayoutEntry* entry = nullptr;
  QB_TRY(cat_layout_new(c, table, kLayoutFirstNumber, msgs_lookup("layout0"), &entry));
  entry->page[0] = 1;  // one record at a time
  entry->page[9] = kA4Width;
  entry->page[10] = kA4Height;
  entry->page[16] = 100;
  QB_TRY(flex_alloc(static_cast<long>(definition.size()), &entry->definition));
  std::memcpy(entry->definition.bytes(), definition.data(), definition.size());
  entry->definition_length = static_cast<long>(definition.size());
  // Stored with the database when it is first saved: its table and
  // layout exist only in memory until then.
  entry->state |= kLayoutChanged;
  cat_mark_changed(c);
  return Err();
}

}  // namespace

bool dbwin_is_scratch(const std::string& path) {
  const std::string& folder = folder_name();
  return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

Err dbwin_new_database(DatabaseHandle** handle_out, std::string* path_out) {
  *handle_out = nullptr;
  std::string folder;
  QB_TRY(scratch_folder(&folder));
  const std::string path = free_name(folder);
  DatabaseHandle* h = nullptr;
  QB_TRY(dbfile_open_ex(&h, path.c_str(), kKindDatabase, kKindDatabase, false, true));
  if (Err e = fill(h->catalogue)) {
    dbfile_mark_modified(h);
    return dbfile_close(h, e);
  }
  *handle_out = h;
  *path_out = path;
  return Err();
}

}  // namespace qb::dbwindows
