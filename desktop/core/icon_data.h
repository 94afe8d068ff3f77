// The data of an icon block: its text (inline or indirected), its
// validation string and the commands in it.
//
// An indirected icon's data words are address words (host/base/addr32.h): the
// text buffer, the validation string (or, for a sprite icon, a sprite
// area) and the buffer length.  Texts end at the first control character,
// and never past their buffer or region.
#pragma once

#include <cstddef>
#include <cstdint>

// The text of the icon data under `flags`: the indirected buffer (flag bit
// 8) or the inline bytes; null when an indirected word is 0 or 1 or names
// nothing.  `room` (optional) receives the bytes it may span.
const char* icon_text_pointer(uint32_t flags, const uint8_t* data, size_t* room = nullptr);
// As icon_text_pointer, but inline text is copied, terminated, into a static
// buffer of 13 bytes (12 characters and the terminator).
const char* icon_text_or_copy(uint32_t flags, const uint8_t* data);
// The validation string of an indirected icon, or null.
const char* icon_validation_pointer(uint32_t flags, const uint8_t* data, size_t* room = nullptr);
// The length of a text up to its first control character, at most `room`.
size_t icon_text_length(const char* text, size_t room);

// Finds a command of the validation string (commands separated by ";",
// matched on their first letter in either case): the text after the
// letter and its length up to the next ";" or the end.  Null when there is
// none, or when the icon has no validation string.
const char* icon_validation_command(uint32_t flags, const uint8_t* data, char letter, size_t* length);
// The number after the "R" command (0 when there is none).
int32_t icon_validation_int(const uint8_t* icon);
