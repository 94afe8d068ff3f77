// Key fields of tables: which fields may form a key, the surrogate "ID"
// key field of a table without a unique primary key, field numbers, and
// comparison of field lists.
//
// A table's key is the leading run of its fields with the key flag (bit
// 0).  Only Text, Boolean, Integer, Real, Date and Interval values can be
// keys (the mask 0x29E over the type codes).  A table whose primary key is
// not unique (TableDesc::key_unique clear) always ends its key with one
// Integer field flagged key and surrogate (bits 0 and 4), named "ID" unless
// named otherwise, whose values are the table's surrogate numbers.
#pragma once

#include <cstdint>

#include "fields/field_desc.h"
#include "host/base/error.h"

struct CatalogueItem;

inline constexpr uint32_t kKeyTypeMask = 0x29E;
inline bool type_can_be_key(FieldType type) { return type >= 0 && type < 32 && ((kKeyTypeMask >> type) & 1); }
// Whether a field is part of its table's key.
inline bool field_is_key(const FieldDesc* f) { return (f->flags & kFieldKey) != 0; }
// Whether a field is its table's own surrogate (one taken from another
// table is not).
inline bool field_is_surrogate(const FieldDesc* f) { return !f->source && (f->flags & kFieldSurrogate); }

// Gives every field without the surrogate flag the numbers 1, 2, 3 ... in
// chain order.
void table_number_fields(TableDesc* table);
inline int32_t field_number(const FieldDesc* field) { return field->number; }

// The surrogate field: takes the first surrogate field without a source out
// of the chain; without a unique key puts it (or a new Integer "ID") back
// after the last key field; with one frees it.
Err table_ensure_id_field(TableDesc* table);
// Leading key fields whose value type cannot be a key lose the key flag and
// follow the remaining key run in their order; then every field's key type
// becomes its value type when it is a key, else its declared type.
void table_fix_key_fields(TableDesc* table);
// table_ensure_id_field, then table_fix_key_fields.
Err table_reorder_fields(TableDesc* table);
// The surrogate field, made when missing; "BadSurr" when the primary key is
// unique.
Err table_id_field(TableDesc* table, FieldDesc** field_out);
inline void table_set_unique_key(TableDesc* table, bool unique) { table->key_unique = unique; }
// A table read from a file says by its fields whether its key is unique:
// key fields and no surrogate field.
void table_infer_unique_key(TableDesc* table);

// Empties the tree of the item's table in its primary handle's file for a
// rebuild (its slot marked unused until the rebuild ends).
Err table_begin_rebuild(const CatalogueItem* item);

// -1, 0 or 1: a null text sorts before any text; otherwise unsigned byte
// order up to the first difference or the end.
int name_compare(const char* a, const char* b);
// Two chains of table nodes describe the same fields: ids, source ids,
// types, key types, flags (without the transient bits 0x20, 0x80,
// 0x10000000 and 0x20000000), names and texts, and display formats.
bool table_fields_equal(const TableDesc* a, const TableDesc* b);
