// Stand-in for the query compiler's column fields of a layout, until they are built.
//
// sqlcol_create_field makes a field in the first table of a field list from
// a description and a name; sqlcol_bind_field binds a field found by name
// into the layout's query, which here has nothing to do.
#pragma once

#include <cstdint>

#include "fields/summary_describe.h"
#include "host/error.h"

struct TableDesc;
struct FieldDesc;

// Options: 0x1 the name is the user's (kept as given); without a name, 0x1
// leaves the field unnamed, else it is named "FieldName_<n>" from 1.  A
// Formula column of an SQL aggregate query's list is "ErSQL12" (nothing added).
Err sqlcol_create_field(TableDesc* list, const FieldDescription& description, const char* name, uint32_t options,
                        FieldDesc** field_out);
Err sqlcol_bind_field(TableDesc* list, FieldDesc* field);
