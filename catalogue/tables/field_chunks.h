// Field entries: the stored form of one table's field list.
//
// One chunk per field, in field-chain order (all integers 32-bit
// little-endian):
//
//   0   tag 0x100D, or 0x100E when a display format follows
//   4   entry size
//   8   field id
//   12  number of the field's unique constraint (0 when none)
//   16  type: the stored type in a full definition, else the value type
//   20  flag word: bits 28-30 from the field itself, the others from the end
//       of its source chain, bits 24 and 25 always set
//   24  the field's word after its constraint number, kept unchanged
//   28  name, NUL-terminated
//       full definition: first text (the expression), second text (the
//       check), each NUL-terminated; otherwise two zero bytes
//       third text, NUL-terminated
//       zero bytes up to a multiple of 4: the size is
//       (32 + the four lengths + 3) with its low two bits cleared
//   16 bytes at the end of 0x100E: the display format
//
// The values describe the field through its source chain: the first name
// met, the first expression met, and the type, texts and format of the
// chain's last field.
#pragma once

#include <cstdint>

#include "catalogue/items/chunk_block.h"
#include "fields/field_desc.h"
#include "host/base/error.h"

struct DatabaseCatalogue;

// The size of a field's entry, display format included.
long field_entry_size(const FieldDesc* field, bool full);

// Writes the entries of every field of one table node.
void cat_write_fields(const TableDesc* table, ChunkWriter* writer, bool full);
// The same walk run against bytes written before: true while the entries
// would be exactly the bytes at the checker's position (which moves past
// them).
bool cat_fields_match(const TableDesc* table, ChunkChecker* checker, bool full);

// Reads the field entries of a 0x100C/0x1014 payload into a fresh field
// list; other chunks are skipped.  On success the old list of *list is
// freed and replaced; on error the new one is freed and *list stays.
Err cat_read_fields(DatabaseCatalogue* catalogue, TableDesc** list, ChunkSpan payload, const char* source);

// Makes a list read from a block ready for the record layer: leading key
// fields whose value type cannot be a key lose the key flag and move, in
// their order, behind the remaining leading keys; every field's value type
// is worked out once.
void fieldlist_prepare_for_records(TableDesc* list);
