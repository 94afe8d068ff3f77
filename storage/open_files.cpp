/*
 * Keeps the open database files on a singly linked list threaded through `next`, newest first;
 * unlinking an unlisted file changes nothing.
 */
#include "storage/open_files.h"

namespace {

DatabaseFile* g_first = nullptr;

}  // namespace

DatabaseFile* blockfile_list() { return g_first; }

void blockfile_list_link(DatabaseFile* f) {
  f->next = g_first;
  g_first = f;
}

void blockfile_list_unlink(DatabaseFile* f) {
  for (DatabaseFile** p = &g_first; *p; p = &(*p)->next) {
    if (*p == f) {
      *p = f->next;
      f->next = nullptr;
      return;
    }
  }
}
