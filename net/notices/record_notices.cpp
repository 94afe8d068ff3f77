/*
 * Compares two counters on each local open file, so several writes between polls lead to one
 * notice, not one each.
 */
#include "net/notices/record_notices.h"

#include "net/notices/layout_notices.h"
#include "net/server/server.h"
#include "storage/files/blockfile.h"
#include "storage/files/open_files.h"
#include "net/layer.h"

namespace qb::net {

void net_record_writes_poll() {
  for (DatabaseFile* f = blockfile_list(); f; f = f->next) {
    if (f->remote || f->record_writes == f->record_writes_told) continue;
    // Set before sending: a write counted during the send still differs at the next poll, and a
    // failed send is not repeated.
    f->record_writes_told = f->record_writes;
    station_notify_others(nullptr, f, kNoticeRecordsChanged).ignore();
  }
}

void net_record_writes_told(DatabaseFile* file) {
  if (file) file->record_writes_told = file->record_writes;
}

}  // namespace qb::net
