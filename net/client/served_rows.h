// The rows of a served database's built-in tables, read by a client.
//
// A client shows the layouts its server holds: the layout directory (a
// value row of table 0) and the layout rows (table 2) are read through a
// store cursor on the server (requests 26, 30, 33), which the server opens
// on those tables for reading only: their rows change only through
// requests 24 and 25, which check each row (storage/remote/sent_rows.h).
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"
#include "net/layer.h"

namespace qb::net {

struct RemoteFile;

// Every row of built-in table `table` (0 to 2) in key order, as packed
// images (key, then record); at most `limit` rows ("ErBuffOv" past it).
Err served_read_system_rows(const RemoteFile& file, int32_t table, std::vector<std::vector<uint8_t>>* images,
                            size_t limit = 65536);

// The row of built-in table `table` whose packed key is `key` (request 27,
// then a read there); *found false when there is none.
Err served_read_system_row(const RemoteFile& file, int32_t table, const std::vector<uint8_t>& key,
                           std::vector<uint8_t>* image, bool* found);

}  // namespace qb::net
