// File-type drivers: how records of a file of one RISC OS file type are
// read, unpacked, packed and written.  Database files (&C27) and database
// templates (&C29) share the driver of the record store and its codec;
// text and foreign formats bring drivers of their own (the import layer's),
// and a type without a row has no driver.
#pragma once

#include <cstdint>

#include "host/error.h"
#include "storage/byte_buffer.h"

struct DatabaseHandle;
struct RecordBuffer;
struct RecordCursor;

// A status value passed to `unpack` instead of an entry: every field null.
inline constexpr uintptr_t kUnpackNulls = 1;

struct FileDriver {
  // Builds the catalogue of the file (tables, fields, layouts).
  Err (*load)(DatabaseHandle* handle, int mode) = nullptr;
  // Moves the cursor (the move requests of store cursors) and reads the
  // record's image into `entry`; gives the record count.
  Err (*read)(RecordCursor* cursor, int32_t* request, uint32_t* count_out, void* context,
              ByteBuffer* entry) = nullptr;
  // Puts the image's field values into the buffer's old values; a null
  // entry sets every field to its null.
  Err (*unpack)(RecordBuffer* buffer, ByteBuffer* entry) = nullptr;
  // Builds the stored image of the buffer's current values.
  Err (*pack)(RecordBuffer* buffer, ByteBuffer* entry, uint32_t flags) = nullptr;
  // Stores the cursor's record, packed in `entry`, as a new record.
  Err (*write)(RecordCursor* cursor, ByteBuffer* entry, uint32_t flags) = nullptr;
};

// The driver of a file type, or null when the type has none.
const FileDriver* file_driver_for_type(int32_t file_type);
// The record store's driver (&C27 and &C29).
const FileDriver* database_file_driver();
// True for the program's own database types.
inline bool file_type_is_database(int32_t type) { return type == 0xC27 || type == 0xC29; }
