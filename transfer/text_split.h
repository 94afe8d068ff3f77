// Splitting one line of delimited text into fields, and writing one value
// as a field of such a line.
//
// The reader's rules (comma-separated text when the separator is ',', tab-
// separated text when it is TAB):
//   - A line that begins with '#' is a comment when the separator is ','.
//     A line of nothing but spaces before its line end is empty.  Both
//     give no field (the record they belong to then has every field empty).
//   - Fields are split at the separator.  Spaces before a field go; so do
//     spaces ending an unquoted field.
//   - With ',' as separator a field that begins (after spaces) with a
//     double quote is quoted: it runs to the double quote that is followed,
//     after optional spaces, by a comma, a line end or the end of the text;
//     two double quotes inside give one; any other double quote inside
//     stays; a line end inside (CR, LF, CR LF or LF CR) becomes one LF.  A
//     quote that is never closed takes the rest of the text.
//   - A backslash before '\', 'n', 't' or 'r' gives a backslash, LF, TAB
//     or CR; any other backslash stays.  Bytes 3 and 26 are dropped.
//   - An unquoted field ends at the separator or at the first control byte
//     below 32; a line end ends the line.  A TAB there when the separator
//     is ',' is "BadCSV2" (0x81A19); another control byte is "BadCSV",
//     anything else after a field "BadCSVq"; both error number 1.
// Bytes are compared unsigned, so text in any 8-bit character set or in
// UTF-8 splits the same.
//
// The writer's rules (csv_put_value): TAB, LF, CR and backslash are written
// as the escapes above; a quoted value is enclosed in double quotes with
// its double quotes doubled; with ',' as separator a value holding a comma
// or a double quote is quoted even when not asked.  So every value written
// reads back equal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/base/error.h"
#include "transfer/layer.h"

namespace qb::transfer {

inline constexpr uint32_t kErrTabInCsv = 0x81A19;

// Called with each field's text (not terminated; valid until the next
// field), its length and whether it was quoted.  An error stops the split.
using FieldSink = Err (*)(void* context, const char* text, size_t length, bool quoted);

class TextSplitter {
 public:
  // Splits the line that starts at *offset, ending at most at `end`, and
  // leaves *offset past its line end.  `line` is the 1-based line number
  // of the line's start; it comes back counting the line ends passed
  // inside quotes, so that an error names the line where it was found.
  // The text need not be terminated.
  Err split_line(const uint8_t* data, size_t* offset, size_t end, char separator, int32_t* line, FieldSink sink,
                 void* context);

  // Fields that need no undoing are passed straight from the text (on by
  // default); off, every field is built in the splitter's own buffer, as
  // the general rules build it.  The sink sees the same either way.
  void set_direct_fields(bool on) { direct_ = on; }

 private:
  std::string field_;  // one field's text; grows as long fields need
  bool direct_ = true;
};

// Appends one value as a field: `quote` asks for quotes (with ',' as
// separator a comma or a double quote in the value quotes it anyway).
void csv_put_value(std::string* out, const char* text, size_t length, char separator, bool quote);

// The error of a split wrapped with its line number: "ErrCSV" for ',',
// "ErrTSV" for TAB, keeping the error's number.
Err text_error_at_line(const Err& error, char separator, int32_t line);

}  // namespace qb::transfer
