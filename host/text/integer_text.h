// Reading a whole number from text typed by the user, with a defined result
// for any text: the number saturates to 32 bits instead of overflowing, and
// text that starts with no digit ("", "abc", "nan") gives no number.
#pragma once

#include <cstdint>

// A decimal whole number after optional spaces and sign, saturated to 32
// bits; false when the text starts with no digit.  With `end`, *end is set
// to the first character after the digits (after the text's start when
// there is no number).
bool writable_read_integer(const char* text, int32_t* out, const char** end = nullptr);
