// Rows of a run kept in a temporary result database rather than in memory.
//
// A run whose rows cannot be edited through the view (a grouped, DISTINCT
// or read-only result) and that holds many rows keeps them in a temporary
// database file: the file is made in the host's temporary folder under a
// unique name beginning "Psc", opened with the open-file layer's new
// database kind (4068), and its rows go into table 3, one entry per row,
// keyed by the row's number and holding each column's value.  The file is
// never flushed and is deleted when the run goes (or at program exit).
//
// Readers read the rows node by node: each source (recordsets/
// row_source.h) holds one row at a time, read from the file's tree by its
// number when the cursor asks for another.  A row that cannot be read back
// (the temporary file damaged under us) shows nulls.
#pragma once

#include <cstdint>
#include <memory>

#include "host/error.h"
#include "recordsets/row_source.h"

struct ResultRows;
struct StoredRows;

// Writes every row of `rows` into a new temporary result database.  Null
// in *out (and no error) when the rows are not worth storing or cannot be:
// fewer rows than kStoredRowsFrom, a column of a type kept in memory only
// (variants, script objects), inside an update bracket (a file made there
// would be rolled back with it), or a file that cannot be made or written
// (the rows then stay in memory).
inline constexpr int32_t kStoredRowsFrom = 1000;
Err stored_rows_write(const ResultRows& rows, std::shared_ptr<const StoredRows>* out);
// The path of the temporary file (for tests).
const char* stored_rows_path(const StoredRows& rows);
// A source of its own over stored rows.
std::unique_ptr<RowSource> row_source_stored(std::shared_ptr<const StoredRows> rows);
