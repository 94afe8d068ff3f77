// Rows of a run kept in a temporary result database rather than in memory.
//
// A run that holds many rows keeps them in a temporary database file: the
// file is made in the host's temporary folder under a unique name
// beginning "Psc", opened with the open-file layer's new database kind
// (4068), and its rows go into table 3, one entry per row, keyed by the
// row's number.  An entry holds, for each table of the rows, whether the
// row has a record of it and that record's values: every field's for rows
// that may be edited through the view (the edits find the base records by
// their keys and identifiers), the shown fields' for the others.  The file
// is never flushed and is deleted when the run goes (or at program exit).
//
// Rows are written from any row source as it gives them, so a source that
// finds its rows as they are asked for (recordsets/results/stepped_rows.h) is
// written without every value ever being held in memory.
//
// Readers read the rows node by node: each source (recordsets/
// row_source.h) holds one row at a time, read from the file's tree by its
// number when the cursor asks for another.  Record numbers are row
// numbers: a base record met in two rows has two numbers.  A row that
// cannot be read back (the temporary file damaged under us) fails the
// cursor's move onto it, and shows nulls to any other question.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/base/error.h"
#include "recordsets/results/row_source.h"

struct DatabaseFile;
struct ResultRows;
struct StoredRows;

// The memory a run's rows may take before they go to a temporary result
// database instead (the rows' values, their texts and their bookkeeping,
// as result_rows_bytes reckons them).  Runs within it are read straight
// from memory, without a file written and read back node by node; past it
// the file's packed rows cost less than a block or two per row and record
// held in memory, made and freed one by one.
inline constexpr int64_t kRunMemoryBudget = int64_t{4} << 20;
// Writes every row of `rows` (rows that are not edited through the view)
// into a new temporary result database.  Null in *out (and no error) when
// the rows are not worth storing or cannot be: they take no more than
// `budget` bytes (result_rows_bytes), or as stored_rows_fill says.
Err stored_rows_write(const ResultRows& rows, int64_t budget, std::shared_ptr<const StoredRows>* out);
// Writes the rows of `source` into a new temporary result database, from
// its first row to its last (a source that finds its rows as they are
// asked for reads on to its end); `editable` keeps every field of each
// record, for edits through the view.  An error of the source (a
// condition that fails, "Escape" from the progress poll) stops the writing
// and is returned, the file gone.  Null in *out and no error when the rows
// cannot be stored: a field of a type kept in memory only (variants,
// script objects), inside an update bracket (a file made there would be
// rolled back with it), or a file that cannot be made or written (the
// source has then found the rows up to where the writing stopped, and the
// caller may read them on from it).
Err stored_rows_fill(RowSource& source, bool editable, std::shared_ptr<const StoredRows>* out);
// Where rows are written instead of a new temporary file: a table slot of
// an open database (a stored query's own result table).  Its rows stay
// with the database; the slot is marked as changing (storage/trees/tree.h's
// rebuild) from the first row written until the rows are complete, so a
// slot found clean holds a complete result.  With `reuse`, the rows a
// complete slot holds are read as they are.  `note`, when given, is
// written after the last row as the rows are completed (what the rows
// were filled from; kept_rows_read_note reads it back).
struct StoredRowsTarget {
  DatabaseFile* file = nullptr;
  int32_t table = -1;
  bool reuse = false;
  std::vector<uint8_t> note;
};
// The note written after the rows of a table slot (empty when the slot
// has none, or is not clean) and the number of rows before it.
Err kept_rows_read_note(DatabaseFile* file, int32_t table, std::vector<uint8_t>* note, int32_t* rows);

// Writing rows in steps, for a fill that goes on between other work.
// Readers (row_source_stored) see the rows written so far.  Null in *out
// (and no error) when the rows cannot be stored, as stored_rows_fill says.
Err stored_rows_begin(const RowSource& source, bool editable, const StoredRowsTarget* target,
                      std::shared_ptr<StoredRows>* out);
// Writes row `row` of the source (readied by read_row), which must be the
// next row: the count so far.
Err stored_rows_append(StoredRows& rows, const RowSource& source, int32_t row);
// Every row is written: a table slot is marked clean.
Err stored_rows_complete(StoredRows& rows);
bool stored_rows_is_complete(const StoredRows& rows);
// Whether the entries hold every field of each record (rows written to be
// edited through the view).
bool stored_rows_keep_every_field(const StoredRows& rows);
// The rows of complete stored rows from `from` on become the source's rows
// from `from` on (the rows before stay as they are): rows kept up to date
// after a write of a table they were read from.  A failure leaves the rows
// incomplete.
Err stored_rows_replace_from(StoredRows& rows, const RowSource& source, int32_t from);
// Row `row` of the source (readied) comes in at place `at` (0 to the
// count): the rows from there on move one place on, and no other row is
// written again.  False in *placed (nothing written) when the rows have no
// room left there: they are then to be written anew from some row on.  A
// failure leaves the rows incomplete.
Err stored_rows_insert(StoredRows& rows, const RowSource& source, int32_t row, int32_t at, bool* placed);
// The row at place `at` goes; the rows after it move one place back.
Err stored_rows_erase(StoredRows& rows, int32_t at);
// The rows from `count` on were taken back (their writing rolled back).
void stored_rows_forget_after(StoredRows& rows, int32_t count);
// The file the rows are in.
DatabaseFile* stored_rows_file(const StoredRows& rows);
// The number of rows stored.
int32_t stored_rows_count(const StoredRows& rows);
// The path of the temporary file (for tests).
const char* stored_rows_path(const StoredRows& rows);
// A source of its own over stored rows.
std::unique_ptr<RowSource> row_source_stored(std::shared_ptr<const StoredRows> rows);
