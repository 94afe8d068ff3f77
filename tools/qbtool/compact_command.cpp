// qbtool compact FILE: compacts a database file as the program's
// Reorganise command does (storage/files/file_compact.h) and says what it did:
//     "compacted OLD -> NEW bytes"   the fresh file took the old one's place
//     "nothing to gain (OLD bytes)"  the file was left as it was
// A failure prints the system's error text (exit 1); the old file is then
// as it was.
#include <cinttypes>
#include <cstdio>

#include "catalogue/passwords/passwd_block.h"
#include "storage/files/file_compact.h"
#include "tools/qbtool/database_login.h"
#include "tools/qbtool/qbtool_text.h"

int cmd_compact(const char* path) {
  CompactReport report;
  // Reorganising a file with passwords is the right of a password that
  // may save, as the program's Reorganise is.
  Err e = qbtool_rights_needed(path, kPwFull | kPwSaveGraph, "BadReorg");
  if (!e) e = dbfile_compact_path(path, &report);
  if (e) {
    std::printf("%s\n", e.is_status() ? "qbtool: cancelled" : error_text(e).c_str());
    return 1;
  }
  if (report.replaced)
    std::printf("compacted %" PRIu64 " -> %" PRIu64 " bytes\n", report.old_bytes, report.new_bytes);
  else
    std::printf("nothing to gain (%" PRIu64 " bytes)\n", report.old_bytes);
  return 0;
}
