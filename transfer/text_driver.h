// The driver of delimited text files: CSV (&DFE), tab-separated text
// (&FFF) and graph data files (&C28, comma-separated; their "##" lines are
// comments to the reader).
//
// Opening such a file reads it once: every record is split, the widest
// decides how many Text fields the table has, and with the choice
// "headings" on (profile section "Choices", default on) the first line
// names them.  The same pass notes where each record starts, its length
// and its line, so that a cursor then moves to any record at once, and
// decides the character set (text_encoding.h).  A record that does not
// split fails the open with "ErrCSV"/"ErrTSV" naming its line.
//
// Writing (exports): `pack` makes one line of a record (UTF-8, CR LF) and
// `write` appends it to the file; lines are buffered and reach the file
// when 1 MB has gathered and at every flush of the file's handle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "storage/files/file_drivers.h"
#include "transfer/import_table.h"
#include "transfer/text_scan.h"
#include "transfer/text_split.h"
#include "transfer/layer.h"

namespace qb::transfer {

struct TextRecordSpan {
  uint64_t offset = 0;
  uint32_t length = 0;  // line end included
  int32_t line = 0;     // where it starts, from 1
};

struct TextFileState final : ImportFileState {
  char separator = ',';
  bool utf8 = false;        // read as UTF-8, else Latin-1
  uint64_t replaced = 0;    // characters read as "?"
  uint64_t replaced_values = 0;  // values (and names) holding them
  int32_t first_replaced_line = 0, first_replaced_column = 0;  // the first such value, from 1
  std::vector<TextRecordSpan> records;
  TextSplitter splitter;
  // Writing.
  bool writing = false;
  uint64_t write_offset = 0;
  std::string pending;      // lines not yet written
};

// What a text cursor knows of its place.
struct TextCursorState final : CursorDriverState {
  int32_t position = -1;
  int32_t line = 1;  // of the record it stands on
  // The part of the file read last: records are served from it while they
  // lie inside, so a walk reads the file a megabyte at a time.
  uint64_t window_offset = 0;
  std::vector<uint8_t> window;  // kept at its largest size: refilling it clears nothing
  size_t window_used = 0;       // bytes of it that the last read filled
};

// The separator of a text file type: TAB for &FFF, ',' for the others.
char text_separator(int32_t file_type);
// Whether a type is read by this driver.
bool text_type(int32_t file_type);
// The choice "headings": the profile's, or what the program says once it
// has installed its reader of the choice (changed for the run; null goes
// back to the profile).
bool text_headings_on();
void text_set_headings_choice(bool (*choice)());
bool text_set_headings_choice_installed();  // something is installed (the start-up check)

const FileDriver* text_file_driver();

// The warning an open leaves: "ImpRepl" with the count of characters read
// as "?", of the values they changed and the line and column of the first,
// or success when there were none.
Err text_open_warning(DatabaseHandle* handle);

// The state of a text file about to be written through the cursor (made
// when the file has none yet: writing then starts at the file's end).
Err text_state_for_writing(RecordCursor* cursor, TextFileState** state_out);
// Appends bytes to what the file's handle will write.
Err text_append(RecordCursor* cursor, const char* bytes, size_t length);

}  // namespace qb::transfer
