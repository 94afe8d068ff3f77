// Merging the records of one file into a table of another: the rights of
// both sides are checked, then the record merge runs between the source's
// table and the destination's item.
//
//   - The source's layout must allow saving records (mask bit 0x100), else
//     "BadMrg1"; the destination's must allow adding them (bit 4), else
//     "BadMrg2", unless flag bit 0 is set.
//   - The source table is found by name when one is given, else by number
//     (3, the first user table, is the one table a foreign file has); the
//     destination table is the catalogue item given.
//   - Both files are released once the merge has finished or failed, the
//     destination first, and the first error is passed on.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "transfer/layer.h"

namespace qb::transfer {

// Flag bits: kMergeKeepIds and the others of transfer/record_merge.h.
Err merge_files_ex(const char* source_path, const char* source_table_name, int32_t source_table_number,
                   int32_t source_type, const char* destination_path, int32_t destination_type,
                   int32_t destination_item, uint32_t flags);
// The same with the source's type found out from the file.
Err merge_files(const char* source_path, const char* source_table_name, int32_t source_table_number,
                const char* destination_path, int32_t destination_type, int32_t destination_item, uint32_t flags);

}  // namespace qb::transfer
