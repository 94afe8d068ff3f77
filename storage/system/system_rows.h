// Whole rows of the built-in catalogue tables (0, 1 and 2,
// storage/system/system_tables.h) of an open database file.
//
// A SystemRowCursor stands on one row of one of the three tables and holds
// it as plain values (RecordValues, column positions from 0).  It seeks by
// the key columns of its row, walks the table in key order, and stores or
// deletes the row that its key names.  Each store or delete is an update
// bracket of its own (nested in the caller's when there is one).
//
// Rows are unpacked as the table node of the file's version describes them
// (table 1 has its EXTRA column only in versions 21 and 23); a row that does
// not unpack, like a damaged tree, is "BadFile": the file is damaged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/base/error.h"
#include "storage/records/record_values.h"

struct DatabaseHandle;
struct StoreCursor;
struct ByteBuffer;
class TreeFile;

class SystemRowCursor {
 public:
  SystemRowCursor() = default;
  ~SystemRowCursor();
  SystemRowCursor(const SystemRowCursor&) = delete;
  SystemRowCursor& operator=(const SystemRowCursor&) = delete;

  // Opens a cursor on table 0, 1 or 2 of the handle's file.  The row starts
  // with every column null.
  Err open(DatabaseHandle* handle, int32_t table);

  TableDesc* table() const { return table_; }
  RecordValues& row() { return *row_; }
  // True when no row is held: the walk ran past the last row, or a seek
  // found nothing at or after its key.
  bool at_end() const { return at_end_; }

  // Positions on the first row whose key is not below the key columns of
  // row() and reads it; *found tells whether its key is the one asked for.
  Err seek(bool* found);
  // The first row, and the row after the current one, in key order.
  Err first();
  Err next();
  // The number of rows of the table.
  uint32_t count() const { return count_; }

  // Stores row(), replacing any row with the same key.
  Err store();
  // Where store() puts the bytes of the Text, Graphic or File value at
  // `position` in the packed row (record_pack_bytes_at), row() as it stands.
  Err bytes_at(int position, uint32_t* at);
  // store() packing into `image`, whose block becomes the stored entry's
  // (the anchor is left empty): a value of row() that borrows `image`'s
  // bytes where bytes_at puts them is stored without being copied.  Such a
  // value is set back to null (the block is gone).
  Err store_in(FlexAnchor* image);
  // Deletes the row whose key the key columns of row() give; *found is
  // false (and nothing changes) when there is none.
  Err remove(bool* found);

 private:
  Err read(int32_t request);
  // Packs the current row, or only its key, into the buffer, through
  // `image` (a fresh block when null).
  Err pack(ByteBuffer* buffer, bool key_only, FlexAnchor* image = nullptr);

  DatabaseHandle* handle_ = nullptr;
  TreeFile* tree_ = nullptr;
  int32_t table_number_ = -1;
  TableDesc* table_ = nullptr;
  std::unique_ptr<RecordValues> row_;
  StoreCursor* cursor_ = nullptr;
  ByteBuffer* entry_ = nullptr;
  bool at_end_ = true;
  uint32_t count_ = 0;
};

// A row of a served database's built-in table as its server sends it (a
// packed image: key, then record), unpacked into `row` (made on the
// table's node).
Err system_row_unpack(const TableDesc* table, const std::vector<uint8_t>& image, RecordValues* row);

// The rows of built-in table `table` of a served database, unpacked, in key
// order, through the network's read (RemoteFileServices::read_rows);
// *served false for a file that is not served or a network that reads no
// rows.  `each` returns false to stop.
Err system_rows_of_served(DatabaseHandle* handle, int32_t table, bool* served,
                          const std::function<Err(RecordValues& row, bool* more)>& each);
