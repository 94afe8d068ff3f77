// Value text: parsing what users type into a value of a field type, and
// displaying values as text under a field's display format.
//
// Numbers use the territory's decimal point and digit-group separator ("."
// and ","), and are read and written in the C locale.
#pragma once

#include <cstdint>
#include <string_view>

#include "fields/display_format.h"
#include "fields/field_desc.h"
#include "fields/typed_value.h"
#include "host/base/error.h"
#include "host/base/flex.h"

// --- Parsing ----------------------------------------------------------------

// Parses `length` bytes at `offset` of `text`'s block into a value of the
// type.  Text and File values borrow the given bytes (nothing is copied);
// Graphic likewise, an empty one with content type &AFF.  An empty text is
// the type's null.  Errors: "BadBool", "BadInt", "BigInt", "BadReal",
// "BigReal", "BadDate", "BadIntv", "BadType"; the value is then undefined.
Err value_parse(FieldType type, TypedValue* out, int territory, const DisplayFormat* format,
                uint32_t content_type, FlexAnchor* text, uint32_t offset, int32_t length);
// value_parse with the field's value type, territory and display format.
Err field_parse_text(FieldDesc* field, TypedValue* out, uint32_t content_type, FlexAnchor* text,
                     uint32_t offset, int32_t length);
// Whether value_parse could read the bytes as an Integer, Real, Boolean,
// Date or Interval: false only when each of the five surely refuses them
// (no digit, colon or control character, not a Boolean word, not blank,
// not beginning with a month's name).  One pass and no error made, for a
// caller that tries a word as a constant and would throw the refusal away;
// true asks for the parse itself.
bool value_text_may_be_constant(std::string_view bytes);
// 1 for "1", "y", "yes", 0 for "0", "n", "no" (any case), 2 for anything else.
int bool_word_value(const char* text, long length);
// Cleans a number text for conversion: trims spaces, turns "(...)" into a
// leading "-", removes the format's prefix and suffix when both are there,
// makes the decimal point "." and drops digit-group separators.  False when
// the result does not fit `size` bytes.
bool number_text_clean(char* out, int size, const char* text, long length, const DisplayFormat* format,
                       int territory);

// --- Display ----------------------------------------------------------------

// The display text of a value, as a text-form triple.  Text, Graphic and
// File give their own bytes; every other type is written into one shared
// display buffer of 256 bytes, reused by the next call (copy the text before
// formatting again).  `style_colour` is the first colour of the caller's
// text style, or null when there is no style: without a style, digit
// groups, brackets, red and prefix and suffix are not shown.
Err value_format(FieldType type, const TypedValue& value, int territory, const DisplayFormat* format,
                 uint32_t* style_colour, uint32_t* content_type_out, FlexAnchor** anchor_out,
                 uint32_t* offset_out, int32_t* length_out);

// Formats a number into `out` (256 bytes) under the format.
void real_format(const DisplayFormat* format, int territory, double number, char* out,
                 uint32_t* style_colour);
// The decimal places that keep about 15 significant digits.
int real_auto_places(double number);

// The display text of a Boolean word: the "Yes" message for 1, "No" for 0,
// empty for any other word.
const char* texted_boolean_text(int32_t word);

// --- Display format records ----------------------------------------------------

// The base field's display format.
DisplayFormat* field_format_record(FieldDesc* field);
// The same, or null when it is all zero.
DisplayFormat* field_format_record_if_set(FieldDesc* field);
void field_set_format_record(FieldDesc* field, const DisplayFormat& format);
bool format_record_is_set(const DisplayFormat& format);

// The stored form: 24 bytes, little-endian words {4100, 24, flags, places},
// then the prefix and suffix bytes.
constexpr uint32_t kFormatRecordTag = 4100;
constexpr int kFormatRecordSize = 24;
void record4100_make(const DisplayFormat& format, uint8_t out[kFormatRecordSize]);
// With `write`, writes the record at `block` + *length; either way *length
// grows by 24 (one routine for the measuring and the writing pass).
void record4100_put(const DisplayFormat& format, uint8_t* block, long* length, bool write);
// Reads a record of `available` bytes: the format (prefix and suffix always
// terminated) and the record's size word, so that the caller can step over
// it.  -1 when fewer than 24 bytes are available or the size word is below
// 24 or beyond them: the record is damaged.
int32_t record4100_read(DisplayFormat* out, const uint8_t* record, long available);
