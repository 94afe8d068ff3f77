// Readers of the foreign card-index formats, apart from any catalogue:
// each parses its file's header into fields, reads one record's bytes by
// number and decodes them into one value per field.  The file drivers
// (foreign_driver.cpp) put them behind the file-type driver table; the
// fuzz targets and tests drive them on bytes in memory.
//
// Every number, offset, length and count taken from a file is checked
// against the file before it is used; anything that breaks a format gives
// the format's own error ("Invalid Grass file" and the rest, error number
// 1), and reading never goes outside the file or loops without end.
//
// Formats (byte layouts beside their parsers):
//   DataKing &DB8, OurFacts 0x42F85, Quest 0x42F83, QuestD 0x42F84:
//     a header of big-endian number items and reversed counted strings,
//     then records of counted strings, read one after another (each
//     record's start is noted as it is first passed, so any record can be
//     reached); DataKing's record 0 is never shown.
//   Grass 0x42F82: decimal lines; records of one CR-ended line per field.
//   DataCard &CD8, Brindle &CD9: fixed records of 579 / 525 bytes; the
//     field names of DataCard follow the last record.
//   Key 0x42F81: a sub-file directory (key_directory.h), a sub-file header
//     and fixed records of typed values.
//   Key+ &CE8: a family of files: the records, and the companions that
//     describe them, name their choices, hold free text and pictures.
//   "JnDb" &C7E: jndb_format.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fields/field_type.h"
#include "host/base/error.h"
#include "transfer/byte_source.h"
#include "transfer/layer.h"

namespace qb::transfer {

struct ForeignField {
  std::string name;        // Latin-1
  FieldType type = 0;      // 0: a value in the record that makes no field
  int code = 0;            // the format's type code
  uint32_t offset = 0;     // of the value in the record
  uint32_t length = 0;     // of the value
  uint32_t type_word = 0;  // Key+: the count byte (bit 3: two-digit years are 1900-based)
  std::vector<std::string> choices;
};

struct ForeignValue {
  bool null = true;
  bool as_text = true;     // the text, converted to the field's type; else the typed value
  std::string text;        // Text, and Graphic (a picture reference)
  uint32_t content = 0xFFF;
  int32_t word = 0;        // Integer, Boolean
  double real = 0;
  int32_t year = 0, month = 0, day = 0;  // Date
};

// Opens the companions of a Key+ file by leaf name (matched without case)
// in the data file's folder; a companion that is not there gives null.
class CompanionFiles {
 public:
  virtual ~CompanionFiles() = default;
  virtual Err open(const std::string& leaf, std::unique_ptr<ByteSource>* source_out) = 0;
};

class ForeignReader {
 public:
  virtual ~ForeignReader() = default;
  int32_t file_type() const { return type_; }
  // In record order; only those with a type make fields.
  const std::vector<ForeignField>& fields() const { return fields_; }
  int32_t record_count() const { return count_; }
  // The bytes of record n (0 .. record_count - 1).
  virtual Err read_record(int32_t n, std::vector<uint8_t>* bytes) = 0;
  // One value for each field that has a type, in order.
  virtual Err decode(std::vector<uint8_t>* bytes, std::vector<ForeignValue>* values) = 0;

 protected:
  explicit ForeignReader(int32_t type) : type_(type) {}
  Err bad() const;  // the format's error
  int32_t type_;
  std::vector<ForeignField> fields_;
  int32_t count_ = 0;
};

// Parses the header of a file of a foreign type (not JnDb).  `path` names
// the data file (Key+ finds its companions beside it, and names its
// pictures after one); `subfile` is the Key sub-file (-1: the first).
Err foreign_open(int32_t type, std::unique_ptr<ByteSource> source, const std::string& path,
                 CompanionFiles* companions, int32_t subfile, std::unique_ptr<ForeignReader>* reader_out);
// Whether a type has a reader here.
bool foreign_type(int32_t type);

// Key+ single-precision numbers as the format keeps them: rounded to 7
// significant digits while the leading digits lie below 10^0.7, else 6.
double keyplus_real(uint32_t word, bool* null_out);

}  // namespace qb::transfer
