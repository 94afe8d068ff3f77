// Stand-in for value parsing of the fields subsystem, until the real one lands.
#pragma once

#include <cstdint>

#include "fields/typed_value.h"
#include "host/error.h"

struct DisplayFormat;

// Reads `length` bytes at `offset` of `text`'s block as a value of the type.
// Text forms borrow the bytes.
Err value_parse(FieldType type, TypedValue* value, int territory, const DisplayFormat* format,
                uint32_t content_type, const FlexAnchor* text, uint32_t offset, int32_t length);
