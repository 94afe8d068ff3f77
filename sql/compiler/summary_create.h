// Summary fields of a layout: a Formula field whose expression is one
// aggregate call ("Sum", "Count", "Average", "Min", "Max") over another
// field, named "Summary" until the user renames it.
#pragma once

#include <cstdint>
#include <string>

#include "fields/display_format.h"
#include "fields/field_desc.h"
#include "fields/summary_values.h"
#include "host/base/error.h"

struct CatalogueItem;


// The value type a summary of `kind` (1 Sum .. 6 group key) keeps, given the
// type of what it summarises: a Count, and a Sum of Booleans, are Integer.
FieldType summary_value_type(int kind, FieldType result_type);

// The summary's expression: the summarised field's own expression unchanged
// when it is an aggregate already, else "<Function>('<qualified name>')".
Err summary_expression(CatalogueItem* item, const FieldDesc* summarised, uint32_t kind_flags, std::string* out);

// Makes and adds to `list` the summary of `summarised`: type Formula, name
// "Summary" (generated, numbered when taken), the expression above, the
// given display format or else the summarised field's own; the new field
// carries no kind bits.
Err summary_create_field(TableDesc* list, FieldDesc* summarised, uint32_t kind_flags, const DisplayFormat* format,
                         FieldDesc** field_out);
