// Comparing and describing the packed keys of a table.
//
// A key is the leading part of a packed record (storage/records/record_format.h):
// the values of the table's leading key fields.  Keys are compared field by
// field in chain order until one differs; a descending field (flag bit 3)
// has its result negated.  Text compares through the territory collation of
// the field (flag bits 16-23), with the single bytes 0 and 127 as the low
// and high prefix bounds (below); Boolean by its byte, unsigned; Integer
// signed; Real as doubles; Date by year, then the packed word, both signed;
// Interval as intervals.  Graphic, File and Formula fields are never
// compared (their bytes, if any, are stepped over).
//
// Keys come from the file, so nothing is trusted: every length is checked
// against the key, and no byte outside either key is read.  A key that ends
// (or is damaged) before the other sorts first; two that end at the same
// field are equal so far.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fields/field_desc.h"

// -1, 0 or 1 as key `a` sorts before, with or after key `b`.
int key_compare(const uint8_t* a, uint32_t a_length, const uint8_t* b, uint32_t b_length,
                const TableDesc* table);

// Two key texts under the territory collation, where a text that ends in the
// byte 0 or 127 is a bound over its prefix: "ab" + 0 sorts before every text
// that begins "ab", "ab" + 127 after all of them.  An empty text sorts after
// every text but a high bound.  Two texts that both end in a bound byte
// compare by their prefixes, then the low bound first, so that every text
// equals itself.  Gives -1, 0 or 1.
int key_text_compare(const uint8_t* a, uint32_t a_length, const uint8_t* b, uint32_t b_length, int territory);

// Size of a key description, its terminating zero included.
inline constexpr size_t kKeyDescriptionSize = 64;

// Writes the values of the key fields, separated by blanks, into `out`
// (kKeyDescriptionSize bytes): Text as its characters, Boolean as "Yes" or
// "No", Integer and Real as numbers, Date and Interval through their
// formatters; nulls give nothing.  When the next value would not fit,
// " ...etc." ends the description.
void key_describe_into(const uint8_t* key, uint32_t length, const TableDesc* table, char* out);

// key_describe_into a static buffer, overwritten by the next call.
const char* key_describe(const uint8_t* key, uint32_t length, const TableDesc* table);
