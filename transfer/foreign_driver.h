// The file-type drivers of the foreign formats and of "JnDb" files: each
// opens its file through its reader (foreign_format.h, jndb_format.h),
// makes the file's table from the reader's fields, and reads records by
// every move request.  A record that breaks its format gives the format's
// error wrapped in "ErAtRec" with the record's number.  A "JnDb" file's
// sort keys become the table's sort order (its key fields, moved to the
// front in key order).
#pragma once

#include <cstdint>
#include <memory>

#include "storage/files/file_drivers.h"
#include "transfer/foreign_format.h"
#include "transfer/import_table.h"
#include "transfer/layer.h"

namespace qb::transfer {

struct ForeignFileState : ImportFileState {
  std::unique_ptr<ForeignReader> reader;
  std::vector<FieldDesc*> fields;  // the table's field of each typed reader field
};

const FileDriver* foreign_file_driver();

// The reader behind an open foreign file's handle (null for other files).
ForeignReader* foreign_reader_of(DatabaseHandle* handle);

}  // namespace qb::transfer
