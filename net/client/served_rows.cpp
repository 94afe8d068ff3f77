/*
 * Reads packed rows of a server's table through a cursor opened there, either walking it from
 * first row to last or seeking one key, and frees that cursor before returning.
 */
#include "net/client/served_rows.h"

#include <algorithm>

#include "net/client/client_stubs.h"
#include "storage/cursors/record_cursor.h"
#include "storage/cursors/store_cursor.h"
#include "net/layer.h"

namespace qb::net {

Err served_read_system_rows(const RemoteFile& file, int32_t table, std::vector<std::vector<uint8_t>>* images,
                            size_t limit) {
  images->clear();
  RemoteCursor cursor;
  QB_TRY(remote_cursor_open(file, table, kLockNone, &cursor));
  Err e;
  for (int32_t move = kMoveFirst;; move = kMoveNext) {
    RemoteRecord record;
    e = remote_cursor_read(cursor, move, &record);
    if (e || record.position == kPositionNone || record.image.empty()) break;
    // Tested after the read, so exactly `limit` rows still succeed: with a limit of 2, the third
    // row read raises the error and the first two stay in `images`.
    if (images->size() >= limit) {
      e = err_make(1, "ErBuffOv");
      break;
    }
    images->push_back(std::move(record.image));
  }
  // Every way out of the loop comes here, so a failed read still frees the cursor; its error
  // outranks one from the free.
  Err freed = remote_cursor_free(&cursor);
  return e ? e : freed;
}

Err served_read_system_row(const RemoteFile& file, int32_t table, const std::vector<uint8_t>& key,
                           std::vector<uint8_t>* image, bool* found) {
  image->clear();
  *found = false;
  RemoteCursor cursor;
  QB_TRY(remote_cursor_open(file, table, kLockNone, &cursor));
  RemoteRecord record;
  Err e = remote_cursor_seek(cursor, key, 0);
  // The seek only places the cursor; this read fetches the row.
  if (!e) e = remote_cursor_read(cursor, kMoveCurrent, &record);
  // The first row not below the key: the one asked for only when its key
  // is that key.
  if (!e && record.position != kPositionNone && record.key_length == key.size() &&
      std::equal(key.begin(), key.end(), record.image.begin())) {
    *image = std::move(record.image);
    *found = true;
  }
  Err freed = remote_cursor_free(&cursor);
  return e ? e : freed;
}

}  // namespace qb::net
