// What a writable icon may hold, by its validation string.
//
// The "A" command of a validation string lists the characters allowed:
// single characters and ranges ("0-9"), a "\" taking the next character
// literally (on either side of a range, so "\-" is the minus sign itself and
// "\;" a semicolon), and a "~" after which the list says what is NOT
// allowed.  The command ends at a ";" that no "\" protects, or at a control
// character.  A character that matches an element is allowed when the
// element stands before any "~" and refused after one; a character that
// matches nothing is allowed only when a "~" was seen.
#pragma once

#include <cstddef>
#include <cstdint>

// Whether the "A" list `allowed` (its `length` bytes at most) allows
// the character.
bool validation_allows_char(unsigned char c, const char* allowed, size_t length);

// Filters an indirected icon's text by its "A" command, in place: the
// characters up to the first control character stay or go, the text is
// terminated after those that stay.  True when something was removed;
// nothing happens to icons that are not indirected or have no "A" command.
bool icon_filter_text(uint8_t* icon);

// An option or radio icon: text, sprite and indirected, with an "S" command
// that begins "optoff,opton" or "radiooff,radioon" (in either case).  `radio`
// (optional) says which.
bool icon_is_option(const uint8_t* icon, bool* radio = nullptr);
