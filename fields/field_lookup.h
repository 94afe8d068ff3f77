// Stand-in for the query compiler's look-up of fields by name (sql/lookup/field_lookup.h, a layer above this one).
//
// Names are compared as the territory compares text: without regard to case
// or accents.
#pragma once

#include "fields/field_desc.h"

// True when two names are equal as the territory compares them.
bool field_names_equal(const char* a, const char* b);

// Looks a field up by name in every table of the list from `list` on: the
// first field with the name, and a second one when the name is ambiguous;
// both none when no field has it.
void view_find_field_any(const TableDesc* list, const char* name, FieldDesc** field_out,
                         FieldDesc** second_out);
// The first field of the list's first table with that name, or none.
FieldDesc* fieldlist_find_named(const TableDesc* list, const char* name);
// The first field of the list's first table whose source chain reaches
// `source`, or none.
FieldDesc* fieldlist_find_source(const TableDesc* list, const FieldDesc* source);
// "ErField" ("Field '%.64s' not found") when `field` is none.
Err field_check_found(const FieldDesc* field, const char* name);
