/*
 * Compares two counters on each local open file to find design writes that the other stations have
 * not been told of.
 */
#include "net/notices/design_notices.h"

#include "net/notices/layout_notices.h"
#include "net/server/server.h"
#include "storage/files/blockfile.h"
#include "storage/files/open_files.h"
#include "net/layer.h"

namespace qb::net {

void net_design_saves_poll() {
  for (DatabaseFile* f = blockfile_list(); f; f = f->next) {
    if (f->remote || f->design_writes == f->design_writes_told) continue;
    // Marked before the notice goes out, and its error is dropped: a failed notice is not repeated
    // until another write moves the count.
    f->design_writes_told = f->design_writes;
    station_notify_others(nullptr, f, kNoticeCatalogueChanged).ignore();
  }
}

void net_design_saves_told(DatabaseFile* file) {
  if (file) file->design_writes_told = file->design_writes;
}

}  // namespace qb::net
