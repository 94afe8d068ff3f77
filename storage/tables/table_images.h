// Copying a table's records between two tables of one stored shape, image
// by image: the records are neither unpacked nor packed again.
//
// Two tables have one stored shape when their fields, in chain order, agree
// in id, type and everything that decides a record's bytes and its key's
// order (key, descending, surrogate, stored, territory).  Values that name
// a linked file are stored relative to their database's folder, so the
// copy keeps their meaning only between files of one folder: the caller
// decides whether that holds.
#pragma once

#include <cstdint>

#include "fields/field_desc.h"
#include "host/base/error.h"

struct DatabaseHandle;

bool table_images_same_shape(const TableDesc* a, const TableDesc* b);

// Whether the table holds a Graphic or File field (values that may name a
// file relative to the database's folder).
bool table_images_name_files(const TableDesc* table);

// Copies every record of the source table into the destination table, each
// stored exactly as read (record identifiers included), and raises the
// destination's serial counter to the source's, so that a record added
// later gets an identifier neither table has used.  The destination is
// described by `destination` (its key order).  Runs in the caller's update
// bracket, or in one of its own; *copied_out counts the records.
Err table_copy_images(DatabaseHandle* from, int32_t from_table, DatabaseHandle* to, int32_t to_table,
                      const TableDesc* destination, int32_t* copied_out);

// Raises the destination table's serial counter to the source table's
// (never lowers it), in the caller's update bracket or one of its own.
Err table_raise_serial_to(DatabaseHandle* from, int32_t from_table, DatabaseHandle* to, int32_t to_table);
