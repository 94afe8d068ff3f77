/*
 * Opens database and template files by path in a database window, refuses other types, and gives
 * that routine to the desktop through its hooks.
 */
#include "transfer/import_file.h"

#include "dbwindows/window_list.h"
#include "desktop/core/upper_hooks.h"
#include "host/file_ops.h"

namespace {

constexpr int32_t kDatabase = 0xC27, kDatabaseTemplate = 0xC29;

}  // namespace

Err import_file(int32_t, int32_t file_type, const char* path) {
  // Recorded before the checks, so refused calls are listed too.
  import_calls().push_back({file_type, path});
  if (file_type != kDatabase && file_type != kDatabaseTemplate) return err_bad_type(file_type);
  int type = -1;
  // The type read here only rules out paths that cannot open.
  QB_TRY(file_read_catinfo(path, &type, nullptr, nullptr, nullptr));
  if (type == -1) return err_make(1, "ErNoFile", path);
  if (type == 0x1000) return err_make(1, "ErNotFile", path);
  dbwin_open(path, 0, false);
  return Err();
}

std::vector<ImportCall>& import_calls() {
  static std::vector<ImportCall> calls;
  return calls;
}

void transfer_install_desktop_hooks() {
  UpperHooks h{};
  h.import_file = import_file;
  set_upper_hooks(h);
}
