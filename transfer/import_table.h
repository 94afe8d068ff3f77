// What every driver of a file that is not a database shares: the one table
// that such a file gives, its fields, the state a driver keeps for the
// whole file, the format errors, moving by request, and putting field
// values into record buffers.
//
// Opening such a file (the driver's load, while its catalogue is made)
// builds one real table, number 3, named after the file's leaf without its
// extension.  The driver's state for the file hangs on the catalogue
// (import_state) and goes with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fields/field_desc.h"
#include "fields/typed_value.h"
#include "host/base/error.h"
#include "transfer/layer.h"

struct ByteBuffer;
struct DatabaseCatalogue;
struct DatabaseFile;
struct DatabaseHandle;
struct RecordBuffer;
struct RecordCursor;

namespace qb::transfer {

inline constexpr int32_t kImportTableNumber = 3;
inline constexpr uint32_t kImportFirstSerial = 0x1000000;

// File types of the import drivers.
inline constexpr int32_t kFileText = 0xFFF;
inline constexpr int32_t kFileCsv = 0xDFE;
inline constexpr int32_t kFileGraphData = 0xC28;
inline constexpr int32_t kFileDataKing = 0xDB8;
inline constexpr int32_t kFileJnDb = 0xC7E;
inline constexpr int32_t kFileDataCard = 0xCD8;
inline constexpr int32_t kFileBrindle = 0xCD9;
inline constexpr int32_t kFileKeyPlus = 0xCE8;
inline constexpr int32_t kFileKey = 0x42F81;
inline constexpr int32_t kFileGrass = 0x42F82;
inline constexpr int32_t kFileQuest = 0x42F83;
inline constexpr int32_t kFileQuestD = 0x42F84;
inline constexpr int32_t kFileOurFacts = 0x42F85;
// The picture reference of a Key+ picture field: "<pictures file>@<name>".
inline constexpr uint32_t kContentPictureRef = 0x42F86;

// What a driver keeps of one open file.
struct ImportFileState {
  virtual ~ImportFileState() = default;
  int32_t file_type = 0;
  int32_t record_count = 0;
};

// The state hung on a catalogue, or null.
ImportFileState* import_state_of(const DatabaseCatalogue* catalogue);
// The same for the catalogue a cursor's table belongs to, with the open
// file behind it (null when the table has no file).
ImportFileState* import_state_of_cursor(const RecordCursor* cursor, DatabaseFile** file_out);
template <class State>
State* import_state_as(const RecordCursor* cursor, DatabaseFile** file_out) {
  return dynamic_cast<State*>(import_state_of_cursor(cursor, file_out));
}
// Hangs the state on the catalogue (replacing any, which is freed).
void import_state_attach(DatabaseCatalogue* catalogue, std::unique_ptr<ImportFileState> state);
// The catalogue service that frees it (installed at start-up).
void import_release(void* source, void* state);

// The empty table of the file, number 3, made while the handle's catalogue
// loads; its fields get serial numbers from 0x1000000 on.
Err import_table_begin(DatabaseHandle* handle, int mode, TableDesc** table_out);
// A new stored field at the end of the table, named from `name` (Latin-1;
// at most 255 characters, cleaned by the field-name rule and made unique;
// an empty name gives `fallback`) and marked as named by the import.
Err import_add_field(TableDesc* table, const char* name, size_t length, FieldType type, const char* fallback,
                     FieldDesc** field_out);

// The format error of a file type (error number 1): "Invalid Grass file"
// and the rest; a type without one is "ErBadType".
Err import_format_error(int32_t file_type);
// An error met while record `record` (0-based) was read: "ErAtRec" with the
// 1-based record number, keeping the error's number.  Escape (27) and
// status codes pass as they are.
Err import_error_at_record(const Err& error, int32_t record);

// The position a move request reaches from `position` (-1 before the
// first record, `count` after the last): a record number, first (-1),
// last (-2), next (-3), previous (-4), current (-5).  Outside 0 ..
// count - 1 there is no record.
int32_t import_move_target(int32_t position, int32_t request, int32_t count);
// The driver's answer for a target outside the records: the entry holds no
// record, the cursor's position clamps to -1 or count.
void import_no_record(ByteBuffer* entry, int32_t* request, int32_t* position, int32_t target, int32_t count);

// Filling a record buffer from an entry buffer that holds the record:
// values of Text fields borrow the entry's bytes.
void import_record_begin(RecordBuffer* buffer);
// Puts `length` bytes at `offset` of the entry into the field, converted
// from text to the field's type.
Err import_put_text(RecordBuffer* buffer, FieldDesc* field, ByteBuffer* entry, uint32_t offset, uint32_t length,
                    uint32_t content = 0xFFF);
// Appends text to the entry (after its record) and puts it into the field.
Err import_put_new_text(RecordBuffer* buffer, FieldDesc* field, ByteBuffer* entry, const char* text,
                        size_t length, uint32_t content = 0xFFF);
// Puts a value of the field's type; the field takes it over.
Err import_put_value(RecordBuffer* buffer, FieldDesc* field, TypedValue* value);
// Every field with a slot that got nothing becomes empty; the buffer then
// holds a whole record.
Err import_record_end(RecordBuffer* buffer);
// Whether the field was given a value since import_record_begin.
bool import_field_done(const RecordBuffer* buffer, const FieldDesc* field);

// The name of the file's table: its leaf without the last extension.
void import_table_name(const char* path, char* out, size_t size);

}  // namespace qb::transfer
