// Look-up of message tokens in the built-in message table.
//
// A looked-up token is at most 31 characters, optionally followed by a colon
// and a default text: "Token:Default text".  Look-up walks the table from
// its first pair; a '?' in a table token matches any one character of the
// token (but not its end), every other character must be equal, case
// mattering.  The first matching pair wins; without one the default is the
// answer, and without a default the token itself.
#pragma once

#include <cstddef>

// Never null.  The answer points into the table, into `token` (the default
// or the token itself), and lives as long as those do.
const char* msgs_lookup(const char* token);

// Copies the looked-up text into `buffer`, at most `size` bytes, the way a
// bounded string copy does: a text of `size` bytes or more is not terminated.
// A token that neither the table nor a default answers gives "".
void msgs_lookup_into(const char* token, char* buffer, size_t size);

// True when the table itself holds the token (defaults do not count).
bool msgs_has(const char* token);

// The name of a RISC OS file type: the text of "File$Type_XXX" when the table
// has one ("Database" for &C27), else "&XXX".  Static buffer.
const char* filetype_name(int filetype);

// The type as three upper-case hexadecimal digits ("C27", "69C", "0FF").
// Static buffer.
const char* filetype_hex_text(int filetype);

// Copies bytes of 32 and above, stopping at the first control character, and
// terminates the copy.  `dst` must be large enough.
void str_copy_ctrl(char* dst, const char* src);
