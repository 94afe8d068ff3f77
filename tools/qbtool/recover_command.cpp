// qbtool recover FILE: opens the database for writing, which rolls back a
// change that a crash left unfinished (its journal, storage/files/journal.h),
// and says what it found:
//     "no journal"                  nothing to do
//     "journal ignored"             the journal was torn or another file's;
//                                   it is removed and the file left as it is
//     "rolled back N units"         N units (the header or blocks) put back
// A file that cannot be opened for writing prints the system's error text
// (exit 1).
#include <cstdio>

#include "storage/files/open_files.h"
#include "tools/qbtool/qbtool_text.h"

int cmd_recover(const char* path) {
  DatabaseFile* f = nullptr;
  Err e = blockfile_open(&f, path, kKindAny, kKindDatabase, false, true);
  if (!e && f->read_only()) e = err_make(1, "ReadOnly");
  if (e) {
    if (f) blockfile_release(f, Err()).ignore();
    std::printf("%s\n", error_text(e).c_str());
    return 1;
  }
  const JournalRecovery r = f->journal.recovery;
  if (Err closed = blockfile_release(f, Err())) {
    std::printf("%s\n", error_text(closed).c_str());
    return 1;
  }
  if (!r.found)
    std::printf("no journal\n");
  else if (r.ignored)
    std::printf("journal ignored\n");
  else
    std::printf("rolled back %u units\n", r.records);
  return 0;
}
