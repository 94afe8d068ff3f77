/*
 * Each stamp pairs a file's serial with a change count, and both must still match for it to hold;
 * the two refreshing calls move only the count, so a differing serial keeps failing.
 */
#include "recordsets/results/result_stamps.h"

#include "storage/files/blockfile.h"
#include "storage/handles/database_handle.h"
#include "storage/cursors/record_cursor.h"
#include "storage/trees/tree_file.h"

void result_stamp_note(const RecordCursor* c, std::vector<ResultRows::Stamp>* stamps) {
  if (TreeFile* f = cursor_database_file(c)) {
    // The first stamp stays: a file noted at count 5 and again at 7 keeps 5, so changes between
    // the two readings still show.
    for (const auto& stamp : *stamps)
      if (stamp.file == f) return;
    stamps->push_back({f, f->serial, f->changes_but_kept_results()});
    return;
  }
  const DatabaseHandle* h = c && c->table ? dbhandle_of_table(c->table) : nullptr;
  const DatabaseFile* served = h && h->file && h->file->remote ? h->file : nullptr;
  if (!served) return;
  for (const auto& stamp : *stamps)
    if (stamp.served == served) return;
  stamps->push_back({nullptr, served->serial, served->served_changes, served});
}

bool result_stamp_holds(const ResultRows::Stamp& stamp) {
  if (stamp.file)
    return stamp.file->serial == stamp.serial && stamp.file->changes_but_kept_results() == stamp.block_changes;
  // A stamp naming neither kind of file has nothing to compare and holds.
  return !stamp.served || (stamp.served->serial == stamp.serial && stamp.served->served_changes == stamp.block_changes);
}

void result_stamp_take_now(ResultRows::Stamp* stamp) {
  if (stamp->file)
    stamp->block_changes = stamp->file->changes_but_kept_results();
  else if (stamp->served)
    stamp->block_changes = stamp->served->served_changes;
}

void result_stamp_renew(ResultRows::Stamp* stamp) {
  if (stamp->file) stamp->block_changes = stamp->file->changes_but_kept_results();
}
