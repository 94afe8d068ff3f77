// Positions and slot numbers of the fields of one table node, as record
// buffers and cursors use them.
#pragma once

#include <cstdint>

#include "fields/field_desc.h"

// The position of a field in its table's chain, from 0; -1 for no field
// (or one that is not in its owner's chain).
int32_t table_field_index(const FieldDesc* field);
// The n-th field of the chain; null for a negative n or past the end.
FieldDesc* table_field_at(const TableDesc* table, int32_t n);
// Gives every field its slot number: -1 for a plain reference to a source
// field (it keeps no value of its own), the others 0, 1, 2 ... in chain
// order.  Returns how many were numbered.
uint32_t table_field_count(TableDesc* table);
// The number of fields without the surrogate flag.
int32_t table_non_surrogate_count(const TableDesc* table);
// The number of leading key fields.
int32_t table_key_count(const TableDesc* table);
